// The investor form: its fields as typed, the checks made before anything is
// sent (each a message key of the "investors" catalogue) and the request it
// becomes. A new investor carries no code (the back end draws it); an
// existing one has its code, which may be edited but not left empty.
import type { InvestorRecord, InvestorStatus, InvestorType } from "./investorsApi";

export interface InvestorForm {
  code: string;
  name: string;
  investorType: InvestorType | "";
  phone: string;
  email: string;
  address: string;
  status: InvestorStatus;
  notes: string;
}

export type InvestorFormErrors = Partial<Record<keyof InvestorForm, string>>;

export function investorFormOf(record?: InvestorRecord): InvestorForm {
  return {
    code: record?.code ?? "",
    name: record?.name ?? "",
    investorType: record?.investorType ?? "individual",
    phone: record?.phone ?? "",
    email: record?.email ?? "",
    address: record?.address ?? "",
    status: record?.status ?? "active",
    notes: record?.notes ?? "",
  };
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function validateInvestorForm(form: InvestorForm, editing: boolean): InvestorFormErrors {
  const errors: InvestorFormErrors = {};
  if (editing && !form.code.trim()) errors.code = "errors.codeRequired";
  if (!form.name.trim()) errors.name = "errors.nameRequired";
  if (!form.investorType) errors.investorType = "errors.typeRequired";
  if (form.email.trim() && !EMAIL.test(form.email.trim())) errors.email = "errors.emailInvalid";
  return errors;
}

function optional(text: string): string | undefined {
  const trimmed = text.trim();
  return trimmed ? trimmed : undefined;
}

/** The create request, or the update request of `record` (every field replaced). */
export function investorRequest(form: InvestorForm, record?: InvestorRecord) {
  const fields = {
    name: form.name.trim(),
    investorType: form.investorType,
    phone: optional(form.phone),
    email: optional(form.email),
    address: optional(form.address),
    notes: optional(form.notes),
  };
  if (!record) return fields;
  return {
    ...fields,
    id: record.id,
    code: form.code.trim(),
    status: form.status,
    version: record.version,
  };
}
