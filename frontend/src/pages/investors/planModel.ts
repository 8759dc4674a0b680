// Earning plans as the workspace offers them: seven return types, each one
// combination of the back end's method, scope and profit basis; the plan
// form with its checks (each a message key of the "investors" catalogue);
// the requests it becomes; and the date of a plan's next accrual.
import { decCompare, isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import type {
  EarningMethod,
  InvestmentLedgerLine,
  InvestmentPlanRecord,
  PlanPeriod,
  PlanRequest,
  PlanScope,
  PlanStatus,
  ProfitBasis,
} from "./investmentsApi";

export const RETURN_TYPES = [
  "fixed_amount",
  "fixed_per_period",
  "fixed_per_unit_sold",
  "percent_of_company_sales",
  "percent_of_branch_sales",
  "percent_of_product_sales",
  "percent_of_branch_net_profit",
] as const;
export type ReturnType = (typeof RETURN_TYPES)[number];

/**
 * What each return type is on the back end. The back end knows a method
 * (profit share, percent of principal, fixed amount), a scope (company,
 * location, product), a profit basis (none: a share of net sales) and a
 * period; the nearest combination for each type:
 *
 * - fixed_amount: one fixed sum over the plan's dates: fixed_amount,
 *   company, the "custom" period (one period from start to end, so the end
 *   date is required).
 * - fixed_per_period: the same sum every month or quarter: fixed_amount,
 *   company, monthly or quarterly.
 * - fixed_per_unit_sold: the sum times the units of the chosen products sold
 *   in the period: fixed_amount, product scope (the accrual multiplies a
 *   product plan's fixed amount by the units sold).
 * - percent_of_company_sales, percent_of_branch_sales,
 *   percent_of_product_sales: a share of net sales (revenue less returns):
 *   profit_share without a profit basis, company, location or product scope.
 * - percent_of_branch_net_profit: a share of the branch's profit:
 *   profit_share, location scope, with a profit basis ("net" unless "gross"
 *   is chosen); the only type counted against the 100% profit-share limit.
 *
 * Plans of the back end that no type covers (percent of principal, a
 * profit basis at company or product scope) are shown by their method and
 * may be paused, ended or deleted, not edited here.
 */
export const RETURN_TYPE_PLAN: Record<
  ReturnType,
  { method: EarningMethod; scope: PlanScope; basis: boolean; fixedPeriod?: PlanPeriod }
> = {
  fixed_amount: { method: "fixed_amount", scope: "company", basis: false, fixedPeriod: "custom" },
  fixed_per_period: { method: "fixed_amount", scope: "company", basis: false },
  fixed_per_unit_sold: { method: "fixed_amount", scope: "product", basis: false },
  percent_of_company_sales: { method: "profit_share", scope: "company", basis: false },
  percent_of_branch_sales: { method: "profit_share", scope: "location", basis: false },
  percent_of_product_sales: { method: "profit_share", scope: "product", basis: false },
  percent_of_branch_net_profit: { method: "profit_share", scope: "location", basis: true },
};

/** The return type a stored plan shows as, or null when none of the seven covers it. */
export function returnTypeOf(
  plan: Pick<InvestmentPlanRecord, "method" | "scope" | "period" | "profitBasis">,
): ReturnType | null {
  if (plan.method === "fixed_amount") {
    if (plan.scope === "product") return "fixed_per_unit_sold";
    return plan.period === "custom" ? "fixed_amount" : "fixed_per_period";
  }
  if (plan.method !== "profit_share") return null;
  if (plan.profitBasis) return plan.scope === "location" ? "percent_of_branch_net_profit" : null;
  if (plan.scope === "company") return "percent_of_company_sales";
  return plan.scope === "location" ? "percent_of_branch_sales" : "percent_of_product_sales";
}

export const isFixedType = (type: ReturnType) => RETURN_TYPE_PLAN[type].method === "fixed_amount";
export const needsLocation = (type: ReturnType) => RETURN_TYPE_PLAN[type].scope === "location";
export const needsProducts = (type: ReturnType) => RETURN_TYPE_PLAN[type].scope === "product";
export const isProfitType = (type: ReturnType) => RETURN_TYPE_PLAN[type].basis;

export interface PlanForm {
  returnType: ReturnType;
  investmentId: string;
  displayName: string;
  period: "monthly" | "quarterly";
  locationId: string;
  productIds: string[];
  /** The percent of a sales or profit type. */
  percent: string;
  profitBasis: ProfitBasis;
  /** The sum of a fixed type. */
  amount: string;
  targetAmount: string;
  startDate: string;
  endDate: string;
  notes: string;
  status: PlanStatus;
}

export type PlanFormErrors = Partial<Record<keyof PlanForm, string>>;

export function planFormOf(
  plan?: InvestmentPlanRecord,
  defaults: Partial<PlanForm> = {},
): PlanForm {
  const type = plan ? (returnTypeOf(plan) ?? "fixed_per_period") : "percent_of_company_sales";
  return {
    returnType: type,
    investmentId: plan?.investmentId ?? "",
    displayName: plan?.displayName ?? "",
    period: plan?.period === "quarterly" ? "quarterly" : "monthly",
    locationId: plan?.locationId ?? "",
    productIds: plan?.productIds ?? [],
    percent: plan?.profitSharePercent ?? "",
    profitBasis: plan?.profitBasis ?? "net",
    amount: plan?.fixedAmount ?? "",
    targetAmount: plan?.targetAmount ?? "",
    startDate: plan?.startDate ?? "",
    endDate: plan?.endDate ?? "",
    notes: plan?.notes ?? "",
    status: plan?.status ?? "active",
    ...defaults,
  };
}

const DATE = /^\d{4}-\d{2}-\d{2}$/;

function decimalOf(text: string): string | null {
  const value = normalizeDecimal(text.trim(), "");
  return value !== "" && isPlainDecimal(value) ? value : null;
}

export function validatePlanForm(form: PlanForm): PlanFormErrors {
  const errors: PlanFormErrors = {};
  const type = form.returnType;
  if (!form.investmentId) errors.investmentId = "plans.errors.investmentRequired";
  if (!form.displayName.trim()) errors.displayName = "plans.errors.nameRequired";
  if (needsLocation(type) && !form.locationId) errors.locationId = "plans.errors.locationRequired";
  if (needsProducts(type) && form.productIds.length === 0)
    errors.productIds = "plans.errors.productsRequired";
  if (isFixedType(type)) {
    if (decimalOf(form.amount) === null) errors.amount = "plans.errors.amountRequired";
  } else {
    const percent = decimalOf(form.percent);
    if (percent === null || decCompare(percent, "0") <= 0 || decCompare(percent, "100") > 0)
      errors.percent = isProfitType(type)
        ? "plans.errors.profitShareRange"
        : "plans.errors.rateRange";
  }
  if (form.targetAmount.trim() && decimalOf(form.targetAmount) === null)
    errors.targetAmount = "plans.errors.targetInvalid";
  if (!DATE.test(form.startDate)) errors.startDate = "plans.errors.startRequired";
  if (form.endDate && !DATE.test(form.endDate)) errors.endDate = "plans.errors.endInvalid";
  else if (RETURN_TYPE_PLAN[type].fixedPeriod === "custom" && !form.endDate)
    errors.endDate = "plans.errors.endRequired";
  else if (form.endDate && form.endDate < form.startDate)
    errors.endDate = "plans.errors.endBeforeStart";
  return errors;
}

function optional(text: string): string | undefined {
  const trimmed = text.trim();
  return trimmed ? trimmed : undefined;
}

/** The create request of a checked form. */
export function planRequest(form: PlanForm): PlanRequest {
  const shape = RETURN_TYPE_PLAN[form.returnType];
  const fixed = shape.method === "fixed_amount";
  return {
    investmentId: form.investmentId,
    displayName: form.displayName.trim(),
    method: shape.method,
    period: shape.fixedPeriod ?? form.period,
    scope: shape.scope,
    locationId: shape.scope === "location" ? form.locationId : undefined,
    profitBasis: shape.basis ? form.profitBasis : undefined,
    profitSharePercent: fixed ? undefined : normalizeDecimal(form.percent.trim()),
    fixedAmount: fixed ? normalizeDecimal(form.amount.trim()) : undefined,
    targetAmount: normalizeDecimal(form.targetAmount.trim(), "0"),
    notes: optional(form.notes),
    startDate: form.startDate,
    endDate: optional(form.endDate),
    productIds: shape.scope === "product" ? form.productIds : [],
  };
}

/** The update request of `plan` from a checked form: a complete record, its status as chosen. */
export function planUpdateRequest(form: PlanForm, plan: InvestmentPlanRecord) {
  return {
    ...planRequest(form),
    investmentId: plan.investmentId,
    id: plan.id,
    status: form.status,
    version: plan.version,
  };
}

/**
 * The update request that saves a stored plan unchanged but for its status
 * (ending an ownership, pausing or resuming a plan): every field as stored.
 */
export function planStatusRequest(plan: InvestmentPlanRecord, status: PlanStatus) {
  return {
    id: plan.id,
    investmentId: plan.investmentId,
    displayName: plan.displayName,
    method: plan.method,
    period: plan.period,
    scope: plan.scope,
    locationId: plan.locationId,
    profitBasis: plan.profitBasis,
    profitSharePercent: plan.profitSharePercent,
    ratePercent: plan.ratePercent,
    fixedAmount: plan.fixedAmount,
    targetAmount: plan.targetAmount,
    notes: plan.notes,
    startDate: plan.startDate,
    endDate: plan.endDate,
    status,
    version: plan.version,
    productIds: plan.productIds ?? [],
  };
}

/** The latest period end accrued for each plan, from the ledger's accrual lines. */
export function lastAccruedEnds(lines: readonly InvestmentLedgerLine[]): Map<string, string> {
  const ends = new Map<string, string>();
  for (const line of lines) {
    if (line.entryType !== "accrual" || line.referenceType !== "investment_plan") continue;
    if (!line.referenceId) continue;
    const seen = ends.get(line.referenceId);
    if (seen === undefined || line.occurredAt > seen) ends.set(line.referenceId, line.occurredAt);
  }
  return ends;
}

interface Day {
  y: number;
  m: number; // 1..12
  d: number;
}

function parseDay(text: string | undefined): Day | null {
  if (!text || !DATE.test(text)) return null;
  const [y, m, d] = text.split("-").map(Number) as [number, number, number];
  if (m < 1 || m > 12 || d < 1 || d > daysIn(y, m)) return null;
  return { y, m, d };
}

function daysIn(y: number, m: number): number {
  return new Date(Date.UTC(y, m, 0)).getUTCDate();
}

const dayText = ({ y, m, d }: Day) =>
  `${String(y).padStart(4, "0")}-${String(m).padStart(2, "0")}-${String(d).padStart(2, "0")}`;

/** `months` calendar months on; a day the month lacks becomes its last day. */
function addMonths(day: Day, months: number): Day {
  const index = day.y * 12 + (day.m - 1) + months;
  const y = Math.floor(index / 12);
  const m = (index % 12) + 1;
  return { y, m, d: Math.min(day.d, daysIn(y, m)) };
}

function dayBefore(day: Day): Day {
  if (day.d > 1) return { ...day, d: day.d - 1 };
  const prev = addMonths({ ...day, d: 1 }, -1);
  return { ...prev, d: daysIn(prev.y, prev.m) };
}

/**
 * The end of the plan's next period that is not accrued yet (accruals post
 * at each period end), or null when nothing is left to accrue: a paused or
 * ended plan, a custom period without an end date or already accrued, or a
 * plan whose end date has passed its last accrued period. The periods are
 * those of the accrual run: from the start date, one month (or three) at a
 * time, each ending the day before the next begins, the last cut at the end
 * date.
 */
export function nextAccrualDate(
  plan: Pick<InvestmentPlanRecord, "period" | "startDate" | "endDate" | "status">,
  lastAccruedEnd?: string,
): string | null {
  if (plan.status !== "active") return null;
  const start = parseDay(plan.startDate);
  if (!start) return null;
  const end = parseDay(plan.endDate);
  const endText = end ? dayText(end) : null;
  if (plan.period === "custom") {
    if (!endText) return null;
    return lastAccruedEnd === undefined || lastAccruedEnd < endText ? endText : null;
  }
  const step = plan.period === "quarterly" ? 3 : 1;
  let periodStart = start;
  for (let i = 0; i < 1200; i++) {
    const next = addMonths(periodStart, step);
    let periodEnd = dayText(dayBefore(next));
    if (endText && endText < periodEnd) periodEnd = endText;
    if (endText && endText < dayText(periodStart)) return null;
    if (lastAccruedEnd === undefined || periodEnd > lastAccruedEnd) return periodEnd;
    if (endText && endText < dayText(next)) return null;
    periodStart = next;
  }
  return null;
}
