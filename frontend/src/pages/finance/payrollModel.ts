// The payroll run editor's form, its checks and the requests it sends; an
// item's net from its parts; which steps a run's status allows.
import { decAdd, decCompare, decSub, normalizeDecimal } from "../../lib/decimal";
import type { PayrollItemRecord, PayrollRunRecord, PayrollStatus } from "./payrollApi";

export const AMOUNT_KEYS = [
  "grossAmount",
  "allowancesAmount",
  "overtimeAmount",
  "deductionsAmount",
  "advanceDeductionAmount",
] as const;
export type AmountKey = (typeof AMOUNT_KEYS)[number];

export type PayrollLine = { userId: string; notes: string } & Record<AmountKey, string>;

export interface PayrollForm {
  periodStart: string;
  periodEnd: string;
  payDate: string;
  locationId: string;
  notes: string;
  lines: PayrollLine[];
}

export type PayrollFormErrors = Partial<
  Record<"periodStart" | "periodEnd" | "payDate" | "lines", string>
>;

export function emptyLine(userId = ""): PayrollLine {
  return {
    userId,
    grossAmount: "",
    allowancesAmount: "0",
    overtimeAmount: "0",
    deductionsAmount: "0",
    advanceDeductionAmount: "0",
    notes: "",
  };
}

export function emptyPayrollForm(locationId = ""): PayrollForm {
  return { periodStart: "", periodEnd: "", payDate: "", locationId, notes: "", lines: [] };
}

/**
 * A generated run's starting period: the last whole month before `today` (a business day,
 * "YYYY-MM-DD"), paid today, which is never before the period's end.
 */
export function lastMonthPeriod(
  today: string,
): Pick<PayrollForm, "periodStart" | "periodEnd" | "payDate"> {
  const [year, month] = today.split("-").map(Number) as [number, number];
  const startYear = month === 1 ? year - 1 : year;
  const startMonth = month === 1 ? 12 : month - 1;
  // Day 0 of this month is the last day of the one before.
  const lastDay = new Date(Date.UTC(year, month - 1, 0)).getUTCDate();
  const mm = String(startMonth).padStart(2, "0");
  return {
    periodStart: `${startYear}-${mm}-01`,
    periodEnd: `${startYear}-${mm}-${String(lastDay).padStart(2, "0")}`,
    payDate: today,
  };
}

export function lineOf(item: PayrollItemRecord): PayrollLine {
  return {
    userId: item.userId,
    grossAmount: item.grossAmount,
    allowancesAmount: item.allowancesAmount,
    overtimeAmount: item.overtimeAmount,
    deductionsAmount: item.deductionsAmount,
    advanceDeductionAmount: item.advanceDeductionAmount,
    notes: item.notes ?? "",
  };
}

export function formOf(run: PayrollRunRecord): PayrollForm {
  return {
    periodStart: run.periodStart,
    periodEnd: run.periodEnd,
    payDate: run.payDate,
    locationId: run.locationId ?? "",
    notes: run.notes ?? "",
    lines: (run.items ?? []).map(lineOf),
  };
}

// An amount as the back end stores it: at most four places.
const AMOUNT = /^-?\d+(\.\d{1,4})?$/;

function amount(text: string): string | null {
  const t = normalizeDecimal(text.trim() || "0", "");
  return AMOUNT.test(t) ? t : null;
}

/**
 * gross + allowances + overtime + commission − deductions − advance deduction,
 * exactly; null while a part is not a number.
 */
export function netOf(line: Record<AmountKey, string>, commission = "0"): string | null {
  const parts = AMOUNT_KEYS.map((k) => amount(line[k]));
  const c = amount(commission);
  if (parts.some((p) => p === null) || c === null) return null;
  const [gross, allowances, overtime, deductions, advance] = parts as string[];
  return decSub(
    decSub(decAdd(decAdd(decAdd(gross, allowances), overtime), c), deductions),
    advance,
  );
}

/** The first problem of a line (a message key of "finance"), or null. */
export function lineError(line: Record<AmountKey, string>, commission = "0"): string | null {
  if (!line.grossAmount.trim()) return "payroll.errors.grossRequired";
  for (const k of AMOUNT_KEYS) {
    const a = amount(line[k]);
    if (a === null) return "payroll.errors.invalidAmount";
    if (decCompare(a, "0") < 0) return "payroll.errors.negativeAmount";
  }
  const net = netOf(line, commission);
  if (net === null || decCompare(net, "0") < 0) return "payroll.errors.negativeNet";
  return null;
}

/** The period and pay date checks of a run, entered or generated (message keys by field). */
export function validatePeriod(
  form: Pick<PayrollForm, "periodStart" | "periodEnd" | "payDate">,
): PayrollFormErrors {
  const errors: PayrollFormErrors = {};
  if (!form.periodStart) errors.periodStart = "payroll.errors.periodStartRequired";
  if (!form.periodEnd) errors.periodEnd = "payroll.errors.periodEndRequired";
  if (!form.payDate) errors.payDate = "payroll.errors.payDateRequired";
  if (form.periodStart && form.periodEnd && form.periodStart > form.periodEnd)
    errors.periodEnd = "payroll.errors.periodOrder";
  if (!errors.payDate && form.periodEnd && form.payDate && form.payDate < form.periodEnd)
    errors.payDate = "payroll.errors.payDateBeforeEnd";
  return errors;
}

/** Message keys of the namespace "finance" by field. */
export function validatePayrollForm(form: PayrollForm): PayrollFormErrors {
  const errors = validatePeriod(form);
  if (form.lines.filter((l) => l.userId).length === 0) errors.lines = "payroll.errors.noEmployees";
  else if (form.lines.some((l) => !l.userId || lineError(l) !== null))
    errors.lines = "payroll.errors.lineInvalid";
  return errors;
}

function optional(text: string): string | null {
  return text.trim() ? text.trim() : null;
}

function amountsOf(line: Record<AmountKey, string>, commission = "0") {
  const out: Record<string, string> = {};
  for (const k of AMOUNT_KEYS) out[k] = amount(line[k]) ?? line[k];
  out.netAmount = netOf(line, commission) ?? "";
  return out;
}

/** The request of a generated run: the period, pay date, branch and notes. */
export function generateRequest(
  form: Pick<PayrollForm, "periodStart" | "periodEnd" | "payDate" | "locationId" | "notes">,
): Record<string, unknown> {
  return {
    periodStart: form.periodStart,
    periodEnd: form.periodEnd,
    payDate: form.payDate,
    locationId: form.locationId || null,
    notes: optional(form.notes),
  };
}

export function runRequest(form: PayrollForm): Record<string, unknown> {
  return {
    periodStart: form.periodStart,
    periodEnd: form.periodEnd,
    payDate: form.payDate,
    locationId: form.locationId || null,
    notes: optional(form.notes),
    items: form.lines.map((l) => ({ userId: l.userId, ...amountsOf(l), notes: optional(l.notes) })),
  };
}

/** The edit of one item: its commission counts in its net and cannot change here. */
export function itemRequest(
  run: PayrollRunRecord,
  item: PayrollItemRecord,
  line: PayrollLine,
): Record<string, unknown> {
  return {
    payrollRunId: run.id,
    itemId: item.id,
    ...amountsOf(line, item.commissionAmount),
    notes: optional(line.notes),
    itemVersion: item.version,
  };
}

export const PAYROLL_STATUS_TONE: Record<PayrollStatus, "neutral" | "info" | "success" | "danger"> =
  {
    draft: "neutral",
    approved: "info",
    paid: "success",
    cancelled: "danger",
  };

export type PayrollAction = "edit" | "rerun" | "approve" | "pay" | "cancel" | "delete";

/** The steps a run in `status` allows, in the order the page shows them. */
export function actionsFor(status: PayrollStatus): PayrollAction[] {
  switch (status) {
    case "draft":
      return ["edit", "rerun", "approve", "cancel", "delete"];
    case "approved":
      return ["pay", "cancel"];
    default:
      return [];
  }
}
