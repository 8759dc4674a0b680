// The advance editor's form, its checks and its request.
import { decCompare, isPlainDecimal } from "../../lib/decimal";

export interface AdvanceForm {
  employeeId: string;
  advanceDate: string;
  amount: string;
  recoveryPerPeriod: string;
  paymentMethod: string;
  reason: string;
  notes: string;
}

export type AdvanceFormErrors = Partial<Record<keyof AdvanceForm, string>>;

export function emptyAdvanceForm(today: string, employeeId = ""): AdvanceForm {
  return {
    employeeId,
    advanceDate: today,
    amount: "",
    recoveryPerPeriod: "",
    paymentMethod: "cash",
    reason: "",
    notes: "",
  };
}

/** Message keys of the namespace "staff" by field. */
export function validateAdvanceForm(form: AdvanceForm): AdvanceFormErrors {
  const errors: AdvanceFormErrors = {};
  if (!form.employeeId) errors.employeeId = "advances.errors.employeeRequired";
  if (!form.advanceDate) errors.advanceDate = "advances.errors.dateRequired";
  const amount = form.amount.trim();
  if (!isPlainDecimal(amount) || decCompare(amount, "0") <= 0)
    errors.amount = "advances.errors.amountPositive";
  const recovery = form.recoveryPerPeriod.trim();
  if (recovery) {
    if (!isPlainDecimal(recovery) || decCompare(recovery, "0") < 0)
      errors.recoveryPerPeriod = "advances.errors.invalidRecovery";
    else if (!errors.amount && decCompare(recovery, amount) > 0)
      errors.recoveryPerPeriod = "advances.errors.recoveryAboveAmount";
  }
  return errors;
}

export function advanceRequest(form: AdvanceForm, employeeName?: string): Record<string, unknown> {
  const optional = (text: string) => (text.trim() ? text.trim() : null);
  return {
    employeeId: form.employeeId,
    employeeName: employeeName ?? null,
    advanceDate: form.advanceDate,
    amount: form.amount.trim(),
    recoveryPerPeriod: optional(form.recoveryPerPeriod),
    paymentMethod: form.paymentMethod,
    reason: optional(form.reason),
    notes: optional(form.notes),
  };
}
