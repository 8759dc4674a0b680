// The employee editor's own checks and the request it sends.
import { isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import type { EmployeeRecord, EmployeeStatus, PayType } from "./employeesApi";

export interface EmployeeForm {
  fullName: string;
  phone: string;
  email: string;
  department: string;
  designation: string;
  cnic: string;
  payType: PayType;
  baseRate: string;
  standardWorkingDays: string;
  joinDate: string;
  notes: string;
  status: EmployeeStatus;
  /** The branch whose payroll runs pay the employee; empty: none chosen. */
  locationId: string;
}

export type EmployeeFormErrors = Partial<Record<keyof EmployeeForm, string>>;

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function validateEmployeeForm(f: EmployeeForm): EmployeeFormErrors {
  const e: EmployeeFormErrors = {};
  if (f.fullName.trim() === "") e.fullName = "form.errors.nameRequired";
  if (f.phone !== "") {
    if (!/^[0-9 +()-]*$/.test(f.phone)) e.phone = "form.errors.phoneInvalid";
    else if (f.phone.length > 20) e.phone = "form.errors.phoneTooLong";
  }
  if (f.email.trim() !== "" && !EMAIL.test(f.email.trim())) e.email = "form.errors.emailInvalid";
  if (f.department.length > 120) e.department = "form.errors.tooLong";
  if (f.designation.length > 120) e.designation = "form.errors.tooLong";
  if (f.cnic !== "" && !/^[0-9-]+$/.test(f.cnic)) e.cnic = "form.errors.cnicInvalid";
  if (f.baseRate.trim() !== "" && !isPlainDecimal(f.baseRate.trim()))
    e.baseRate = "form.errors.amountInvalid";
  if (f.standardWorkingDays.trim() !== "" && !isPlainDecimal(f.standardWorkingDays.trim()))
    e.standardWorkingDays = "form.errors.daysInvalid";
  return e;
}

export function emptyEmployeeForm(branch = ""): EmployeeForm {
  return {
    fullName: "",
    phone: "",
    email: "",
    department: "",
    designation: "",
    cnic: "",
    payType: "monthly",
    baseRate: "",
    standardWorkingDays: "26",
    joinDate: "",
    notes: "",
    status: "active",
    locationId: branch,
  };
}

export function employeeFormOf(e: EmployeeRecord): EmployeeForm {
  return {
    fullName: e.fullName,
    phone: e.phone ?? "",
    email: e.email ?? "",
    department: e.department ?? "",
    designation: e.designation ?? "",
    cnic: e.cnic ?? "",
    payType: e.payType,
    baseRate: e.baseRate ? normalizeDecimal(e.baseRate) : "",
    standardWorkingDays: e.standardWorkingDays ? normalizeDecimal(e.standardWorkingDays) : "",
    joinDate: e.joinDate ?? "",
    notes: e.notes ?? "",
    status: e.status,
    locationId: e.locationId ?? "",
  };
}

const optional = (text: string) => (text.trim() === "" ? undefined : text.trim());

/** The fields of a create, or of an update's patch (the status only there). */
export function employeeRequest(f: EmployeeForm, editing: boolean) {
  return {
    fullName: f.fullName.trim(),
    phone: optional(f.phone),
    email: optional(f.email),
    department: optional(f.department),
    designation: optional(f.designation),
    cnic: optional(f.cnic),
    payType: f.payType,
    baseRate: optional(f.baseRate),
    standardWorkingDays: optional(f.standardWorkingDays),
    joinDate: optional(f.joinDate),
    notes: optional(f.notes),
    locationId: optional(f.locationId),
    ...(editing ? { status: f.status } : {}),
  };
}
