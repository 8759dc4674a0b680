// The locations page's rules without React: the editor's form and its checks,
// the request it sends, search and filters, and the metrics.
import type { LocationRecord, LocationRequest, LocationType } from "./inventoryApi";

export interface LocationForm {
  name: string;
  code: string;
  /** Empty until chosen: a new location is not taken for a warehouse unasked. */
  locationType: LocationType | "";
  addressLine1: string;
  city: string;
  phone: string;
  email: string;
  isActive: boolean;
  isDefault: boolean;
}

export type LocationFormErrors = Partial<Record<"name" | "code" | "locationType", string>>;

export const EMPTY_LOCATION_FORM: LocationForm = {
  name: "",
  code: "",
  locationType: "",
  addressLine1: "",
  city: "",
  phone: "",
  email: "",
  isActive: true,
  isDefault: false,
};

export function formOf(location: LocationRecord): LocationForm {
  return {
    name: location.name,
    code: location.code,
    locationType: location.locationType,
    addressLine1: location.addressLine1 ?? "",
    city: location.city ?? "",
    phone: location.phone ?? "",
    email: location.email ?? "",
    isActive: location.isActive,
    isDefault: location.isDefault,
  };
}

const CODE = /^[A-Z0-9_-]+$/;

/** Keys of the inventory catalogue; a blank code on a new location asks for a generated one. */
export function validateLocationForm(form: LocationForm, isNew: boolean): LocationFormErrors {
  const errors: LocationFormErrors = {};
  if (form.name.trim() === "") errors.name = "locations.form.nameRequired";
  const code = isNew ? form.code.trim() : form.code;
  if ((code !== "" || !isNew) && !CODE.test(code)) errors.code = "locations.form.codeFormat";
  if (form.locationType === "") errors.locationType = "locations.form.typeRequired";
  return errors;
}

const optional = (text: string) => (text.trim() === "" ? null : text.trim());

/** The request of a form that passed its checks (its type chosen). */
export function requestOf(form: LocationForm): LocationRequest {
  return {
    name: form.name.trim(),
    code: form.code.trim(),
    locationType: form.locationType as LocationType,
    addressLine1: optional(form.addressLine1),
    city: optional(form.city),
    phone: optional(form.phone),
    email: optional(form.email),
    isActive: form.isActive,
    isDefault: form.isDefault,
  };
}

export type StatusFilter = "all" | "active" | "inactive";

export function filterLocations(
  locations: readonly LocationRecord[],
  search: string,
  type: LocationType | "all",
  status: StatusFilter,
): LocationRecord[] {
  const needle = search.trim().toLowerCase();
  return locations.filter(
    (l) =>
      (type === "all" || l.locationType === type) &&
      (status === "all" || (status === "active") === l.isActive) &&
      (needle === "" ||
        [l.code, l.name, l.locationType].some((v) => v.toLowerCase().includes(needle))),
  );
}

export function locationMetrics(locations: readonly LocationRecord[]) {
  const active = locations.filter((l) => l.isActive).length;
  return {
    total: locations.length,
    active,
    inactive: locations.length - active,
    defaultName: locations.find((l) => l.isDefault)?.name ?? null,
  };
}
