// The parties pages' own rules: the editor's checks, the saved form of a
// name, the list's search and status filter, and the list's figures. Amounts
// stay decimal texts and are added with the decimal routines.
import { decAdd, decCompare, normalizeDecimal } from "../../lib/decimal";
import { activeLocaleConfig } from "../../lib/format";
import type { CustomerRecord, PartyRecord, PartyStatus } from "./partiesApi";

export interface PartyForm {
  name: string;
  phone: string;
  mobile: string;
  email: string;
  taxId: string;
  notes: string;
  line1: string;
  city: string;
  country: string;
  // customers
  customerType: string;
  creditLimit: string;
  // suppliers
  contactPerson: string;
  paymentTermsDays: string;
  currencyCode: string;
  status: PartyStatus;
}

/** Error keys of the "parties" namespace, by field; with the digits a phone must have. */
export type PartyFormErrors = Partial<Record<keyof PartyForm, string>>;

const PHONE_CHARS = /^[0-9 +()-]*$/;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function validatePartyForm(form: PartyForm): PartyFormErrors {
  const errors: PartyFormErrors = {};
  if (form.name.trim() === "") errors.name = "form.errors.nameRequired";
  const phone = form.phone.trim();
  if (phone === "") errors.phone = "form.errors.phoneRequired";
  else if (phone.length > 20) errors.phone = "form.errors.phoneTooLong";
  else if (!PHONE_CHARS.test(phone)) errors.phone = "form.errors.phoneInvalid";
  else if (phoneDigits(phone).length !== activeLocaleConfig().phoneDigits)
    errors.phone = "form.errors.phoneDigits";
  if (form.email.trim() !== "" && !EMAIL.test(form.email.trim()))
    errors.email = "form.errors.emailInvalid";
  if (form.taxId.length > 30) errors.taxId = "form.errors.taxIdTooLong";
  return errors;
}

export function phoneDigits(phone: string): string {
  return phone.replace(/[^0-9]/g, "");
}

/** Each word's first letter in upper case, the rest as typed. */
export function titleCase(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .map((w) => (w ? w[0].toLocaleUpperCase() + w.slice(1) : w))
    .join(" ");
}

/** Case-insensitive match on name, code, phone, mobile or e-mail; digits of a phone match too. */
export function matchesParty(p: PartyRecord, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  const texts = [p.name, p.code, p.contact.phone, p.contact.mobile, p.contact.email];
  if (texts.some((t) => (t ?? "").toLowerCase().includes(q))) return true;
  const digits = phoneDigits(q);
  return (
    digits.length >= 3 &&
    [p.contact.phone, p.contact.mobile].some((t) => phoneDigits(t ?? "").includes(digits))
  );
}

export function isOverCreditLimit(c: CustomerRecord): boolean {
  const limit = normalizeDecimal(c.creditLimit);
  return decCompare(limit, "0") > 0 && decCompare(normalizeDecimal(c.currentBalance), limit) > 0;
}

export interface PartyFigures {
  count: number;
  active: number;
  inactive: number;
  creditAlerts: number;
  receivable: string;
  advances: string;
  advanceCount: number;
}

export function partyFigures(parties: readonly PartyRecord[]): PartyFigures {
  let receivable = "0";
  let advances = "0";
  let advanceCount = 0;
  let creditAlerts = 0;
  for (const p of parties) {
    const balance = normalizeDecimal(p.currentBalance);
    if (decCompare(balance, "0") > 0) receivable = decAdd(receivable, balance);
    if (decCompare(balance, "0") < 0) {
      advances = decAdd(advances, balance);
      advanceCount += 1;
    }
    if ("creditLimit" in p && isOverCreditLimit(p)) creditAlerts += 1;
  }
  return {
    count: parties.length,
    active: parties.filter((p) => p.status === "active").length,
    inactive: parties.filter((p) => p.status !== "active").length,
    creditAlerts,
    receivable,
    advances,
    advanceCount,
  };
}

export function emptyForm(): PartyForm {
  return {
    name: "",
    phone: "",
    mobile: "",
    email: "",
    taxId: "",
    notes: "",
    line1: "",
    city: "",
    country: "PK",
    customerType: "retail",
    creditLimit: "0",
    contactPerson: "",
    paymentTermsDays: "30",
    currencyCode: "PKR",
    status: "active",
  };
}

export function formOf(p: PartyRecord): PartyForm {
  const base = emptyForm();
  return {
    ...base,
    name: p.name,
    phone: p.contact.phone ?? "",
    mobile: p.contact.mobile ?? "",
    email: p.contact.email ?? "",
    taxId: p.taxId ?? "",
    notes: p.notes ?? "",
    line1: p.address?.line1 ?? "",
    city: p.address?.city ?? "",
    country: p.address?.country ?? "PK",
    status: p.status,
    ...("creditLimit" in p
      ? { customerType: p.customerType, creditLimit: normalizeDecimal(p.creditLimit) }
      : {
          contactPerson: p.contactPerson ?? "",
          paymentTermsDays: String(p.paymentTermsDays),
          currencyCode: p.currencyCode,
        }),
  };
}

const optional = (text: string) => (text.trim() === "" ? undefined : text.trim());

/**
 * The request of a save: a create's whole record, or an update's patch of the
 * same fields. An update replaces the contact and the address whole, so the
 * parts of `stored` the editor does not show (a fax, a second address line,
 * the state and postal code) go back as they are.
 */
export function requestOf(
  kind: "customer" | "supplier",
  form: PartyForm,
  editing: boolean,
  stored?: PartyRecord | null,
) {
  const contact = {
    ...(stored?.contact ?? {}),
    phone: form.phone.trim(),
    mobile: optional(form.mobile),
    email: optional(form.email),
  };
  const address =
    optional(form.line1) || optional(form.city)
      ? {
          ...(stored?.address ?? {}),
          line1: optional(form.line1),
          city: optional(form.city),
          country: form.country || "PK",
        }
      : undefined;
  const common = {
    name: titleCase(form.name),
    contact,
    address,
    taxId: optional(form.taxId),
    notes: optional(form.notes),
    ...(editing ? { status: form.status } : {}),
  };
  if (kind === "customer") {
    return {
      ...common,
      customerType: form.customerType,
      creditLimit: normalizeDecimal(form.creditLimit),
      ...(editing ? {} : { invoiceNumbers: [] }),
    };
  }
  return {
    ...common,
    contactPerson: optional(form.contactPerson),
    paymentTermsDays: Number.parseInt(form.paymentTermsDays || "0", 10) || 0,
    currencyCode: form.currencyCode.trim() || "PKR",
  };
}
