// The pool form of the pools page: its fields, its checks (each a message key
// of the "investors" catalogue) and the requests it becomes. The back end
// checks the same rules again, and the shared profit ceiling besides.
import { decAdd, decCompare, isPlainDecimal } from "../../lib/decimal";
import type { PlanScope } from "./investmentsApi";
import type {
  InvestmentPoolRecord,
  PoolPeriod,
  PoolRequest,
  PoolStatus,
  UpdatePoolRequest,
} from "./poolsApi";

export interface PoolMemberForm {
  investmentId: string;
  sharePercent: string;
}

export interface PoolForm {
  name: string;
  scope: PlanScope;
  locationId: string;
  productIds: string[];
  retainedPercent: string;
  period: PoolPeriod;
  startDate: string;
  endDate: string;
  notes: string;
  members: PoolMemberForm[];
}

export type PoolFormErrors = Partial<
  Record<"name" | "locationId" | "productIds" | "dates" | "retainedPercent" | "members", string>
> & { memberRows?: Record<number, string> };

export const emptyMember = (): PoolMemberForm => ({ investmentId: "", sharePercent: "" });

export function poolFormOf(record?: InvestmentPoolRecord): PoolForm {
  if (!record)
    return {
      name: "",
      scope: "company",
      locationId: "",
      productIds: [],
      retainedPercent: "0",
      period: "monthly",
      startDate: "",
      endDate: "",
      notes: "",
      members: [emptyMember()],
    };
  return {
    name: record.name,
    scope: record.scope,
    locationId: record.locationId ?? "",
    productIds: [...record.productIds],
    retainedPercent: record.retainedPercent,
    period: record.period,
    startDate: record.startDate,
    endDate: record.endDate ?? "",
    notes: record.notes ?? "",
    members: record.members.map((m) => ({
      investmentId: m.investmentId,
      sharePercent: m.sharePercent,
    })),
  };
}

/** 0 to 100 with at most four places once trailing zeros are dropped. */
export function isPoolPercent(text: string): boolean {
  const value = text.trim();
  if (!isPlainDecimal(value)) return false;
  const fraction = (value.split(".")[1] ?? "").replace(/0+$/, "");
  return fraction.length <= 4 && decCompare(value, "100") <= 0;
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;
function isDay(text: string): boolean {
  if (!DAY.test(text)) return false;
  const d = new Date(`${text}T00:00:00Z`);
  return !Number.isNaN(d.getTime()) && d.toISOString().slice(0, 10) === text;
}

export function validatePoolForm(form: PoolForm): PoolFormErrors {
  const errors: PoolFormErrors = {};
  if (form.name.trim() === "") errors.name = "pools.errors.name";
  if (form.scope === "location" && !form.locationId) errors.locationId = "pools.errors.location";
  if (form.scope === "product" && form.productIds.length === 0)
    errors.productIds = "pools.errors.products";
  if (!isPoolPercent(form.retainedPercent)) errors.retainedPercent = "pools.errors.percent";
  if (
    !isDay(form.startDate) ||
    (form.endDate !== "" && (!isDay(form.endDate) || form.endDate < form.startDate))
  )
    errors.dates = "pools.errors.dates";
  const rows: Record<number, string> = {};
  const seen = new Set<string>();
  form.members.forEach((m, i) => {
    if (!m.investmentId) rows[i] = "pools.errors.memberInvestment";
    else if (seen.has(m.investmentId)) rows[i] = "pools.errors.memberTwice";
    else if (!isPoolPercent(m.sharePercent)) rows[i] = "pools.errors.percent";
    seen.add(m.investmentId);
  });
  if (Object.keys(rows).length > 0) errors.memberRows = rows;
  if (form.members.length === 0) errors.members = "pools.errors.noMembers";
  else if (
    Object.keys(rows).length === 0 &&
    decCompare(
      form.members.reduce((sum, m) => decAdd(sum, m.sharePercent), "0"),
      "100",
    ) !== 0
  )
    errors.members = "pools.errors.total";
  return errors;
}

export function poolRequest(form: PoolForm): PoolRequest {
  const req: PoolRequest = {
    name: form.name,
    scope: form.scope,
    productIds: form.scope === "product" ? form.productIds : [],
    retainedPercent: form.retainedPercent.trim(),
    period: form.period,
    startDate: form.startDate,
    members: form.members.map((m) => ({
      investmentId: m.investmentId,
      sharePercent: m.sharePercent.trim(),
    })),
  };
  if (form.scope === "location") req.locationId = form.locationId;
  if (form.endDate) req.endDate = form.endDate;
  if (form.notes.trim()) req.notes = form.notes;
  return req;
}

export function poolUpdateRequest(
  form: PoolForm,
  record: InvestmentPoolRecord,
  status: PoolStatus = record.status,
): UpdatePoolRequest {
  return { ...poolRequest(form), id: record.id, status, version: record.version };
}

/** The statuses a stored pool may move to: never back to draft, nothing once closed. */
export function nextPoolStatuses(status: PoolStatus): PoolStatus[] {
  if (status === "draft") return ["active", "closed"];
  if (status === "active") return ["closed"];
  return [];
}
