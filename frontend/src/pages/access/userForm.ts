// The new-user form: its fields, the checks made before anything is sent, and
// the request built from a valid form.
import { z } from "zod";
import { MIN_PASSWORD_LENGTH, MIN_PASSWORD_SCORE } from "../passwordStrength";
import type { CreateUserRequest } from "./accessApi";

export interface NewUserForm {
  fullName: string;
  email: string;
  password: string;
  roleIds: string[];
  allLocations: boolean;
  locationId: string;
}

export type NewUserErrors = Partial<
  Record<"fullName" | "email" | "password" | "roleIds" | "location", string>
>;

export const EMPTY_USER_FORM: NewUserForm = {
  fullName: "",
  email: "",
  password: "",
  roleIds: [],
  allLocations: false,
  locationId: "",
};

const EMAIL = z.email();

/**
 * The form's errors as catalogue keys of the "access" namespace. The password
 * is scored only once it is long enough.
 */
export function validateNewUser(
  form: NewUserForm,
  score: (password: string) => number,
): NewUserErrors {
  const errors: NewUserErrors = {};
  if (form.fullName.trim() === "") errors.fullName = "users.errors.fullName";
  if (!EMAIL.safeParse(form.email.trim()).success) errors.email = "users.errors.email";
  if (form.password.length < MIN_PASSWORD_LENGTH) errors.password = "users.errors.passwordLength";
  else if (score(form.password) < MIN_PASSWORD_SCORE) errors.password = "users.errors.passwordWeak";
  if (form.roleIds.length === 0) errors.roleIds = "users.errors.roles";
  if (!form.allLocations && form.locationId === "") errors.location = "users.errors.location";
  return errors;
}

export function createUserRequest(form: NewUserForm): CreateUserRequest {
  return {
    email: form.email.trim(),
    passwordPlaintext: form.password,
    fullName: form.fullName.trim(),
    allLocations: form.allLocations,
    defaultLocationId: form.allLocations ? null : form.locationId,
    roleIds: form.roleIds,
  };
}
