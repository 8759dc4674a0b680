// The expense editor's form, its checks and the requests it sends; which
// actions an expense's status allows.
import { decAdd, decCompare, isPlainDecimal } from "../../lib/decimal";
import type { ExpenseRecord, ExpenseStatus } from "./expensesApi";

export interface ExpenseForm {
  expenseDate: string;
  locationId: string;
  categoryId: string;
  payeeName: string;
  payerName: string;
  description: string;
  subtotalAmount: string;
  taxAmount: string;
  notes: string;
}

export type ExpenseFormErrors = Partial<Record<keyof ExpenseForm, string>>;

export function emptyExpenseForm(today: string, locationId = ""): ExpenseForm {
  return {
    expenseDate: today,
    locationId,
    categoryId: "",
    payeeName: "",
    payerName: "",
    description: "",
    subtotalAmount: "",
    taxAmount: "0",
    notes: "",
  };
}

export function formOf(e: ExpenseRecord): ExpenseForm {
  return {
    expenseDate: e.expenseDate.slice(0, 10),
    locationId: e.locationId ?? "",
    categoryId: e.categoryId,
    payeeName: e.payeeName ?? "",
    payerName: e.payerName ?? "",
    description: e.description ?? "",
    subtotalAmount: e.subtotalAmount,
    taxAmount: e.taxAmount,
    notes: e.notes ?? "",
  };
}

/** Subtotal plus tax, exactly; "" while either is not a number. */
export function totalOf(form: ExpenseForm): string {
  const tax = form.taxAmount.trim() || "0";
  if (!isPlainDecimal(form.subtotalAmount.trim()) || !isPlainDecimal(tax)) return "";
  return decAdd(form.subtotalAmount.trim(), tax);
}

/** Message keys of the namespace "finance" by field. */
export function validateExpenseForm(form: ExpenseForm): ExpenseFormErrors {
  const errors: ExpenseFormErrors = {};
  if (!form.categoryId) errors.categoryId = "expenses.errors.categoryRequired";
  if (!form.locationId) errors.locationId = "expenses.errors.locationRequired";
  if (!form.expenseDate) errors.expenseDate = "expenses.errors.dateRequired";
  if (!form.payeeName.trim()) errors.payeeName = "expenses.errors.payeeRequired";
  if (!form.payerName.trim()) errors.payerName = "expenses.errors.payerRequired";
  if (!form.description.trim()) errors.description = "expenses.errors.descriptionRequired";
  const amount = form.subtotalAmount.trim();
  if (!amount) errors.subtotalAmount = "expenses.errors.amountRequired";
  else if (!isPlainDecimal(amount) || decCompare(amount, "0") <= 0)
    errors.subtotalAmount = "expenses.errors.amountPositive";
  const tax = form.taxAmount.trim() || "0";
  if (!isPlainDecimal(tax) || decCompare(tax, "0") < 0)
    errors.taxAmount = "expenses.errors.taxNotNegative";
  return errors;
}

function optional(text: string): string | null {
  return text.trim() ? text.trim() : null;
}

export function expenseRequest(form: ExpenseForm): Record<string, unknown> {
  return {
    expenseDate: form.expenseDate,
    locationId: form.locationId || null,
    categoryId: form.categoryId,
    payeeName: optional(form.payeeName),
    payerName: optional(form.payerName),
    description: optional(form.description),
    subtotalAmount: form.subtotalAmount.trim(),
    taxAmount: form.taxAmount.trim() || "0",
    totalAmount: totalOf(form),
    notes: optional(form.notes),
  };
}

export type ExpenseAction = "edit" | "approve" | "pay" | "cancel" | "delete";

/** The actions an expense in `status` allows, in the order the page shows them. */
export function actionsFor(status: ExpenseStatus): ExpenseAction[] {
  switch (status) {
    case "draft":
      return ["edit", "approve", "cancel", "delete"];
    case "approved":
      return ["pay", "cancel"];
    case "paid":
      return ["cancel"];
    default:
      return [];
  }
}
