// The rules of the commission views without React: the rows of the
// salespeople dialog with their checks (a salesman once per bill, a fixed
// amount needs its value, product shares of one bill within 100 %), and the
// employee's commission rows with their statuses and totals.
import { decAdd, decCompare, decSub, isPlainDecimal } from "../../lib/decimal";
import type {
  AssignInput,
  CommissionEstimate,
  CommissionType,
  OrderSummary,
  SalesmanAssignment,
} from "./commissionApi";

export interface SalespersonRow {
  key: string;
  employeeId: string;
  commissionType: Exclude<CommissionType, "percentage">;
  commissionValue: string;
  /** The stored assignment's salesman and notes: the dialog does not show notes. */
  stored?: { employeeId: string; notes?: string };
}

let next = 0;
export const rowKey = () => `s${++next}`;

export function emptyRow(): SalespersonRow {
  return { key: rowKey(), employeeId: "", commissionType: "product_based", commissionValue: "" };
}

/** The assignments of one bill (none: the order level) as editable rows; old percentage rows become product shares. */
export function rowsOfBill(
  list: readonly SalesmanAssignment[],
  billReference: string | null,
): SalespersonRow[] {
  return list
    .filter((a) => (a.billReference ?? null) === billReference)
    .map((a) => ({
      key: rowKey(),
      employeeId: a.employeeId,
      commissionType: a.commissionType === "fixed_amount" ? "fixed_amount" : "product_based",
      commissionValue: a.commissionValue ?? "",
      stored: { employeeId: a.employeeId, notes: a.notes },
    }));
}

/** The sum of the product shares given (blank shares count nothing). */
export function productShareTotal(rows: readonly SalespersonRow[]): string {
  return rows
    .filter((r) => r.commissionType === "product_based" && isPlainDecimal(r.commissionValue.trim()))
    .reduce((sum, r) => decAdd(sum, r.commissionValue.trim()), "0");
}

/** A decimal without trailing fraction zeros: "110.0000" is "110". */
export function plain(text: string): string {
  return text.includes(".") ? text.replace(/\.?0+$/, "") : text;
}

export type RowError = "employee" | "duplicate" | "value" | "share";
export interface SalespeopleErrors {
  rows: Record<string, RowError>;
  shareTotal?: string; // the total when it passes 100
}

export function validateSalespeople(rows: readonly SalespersonRow[]): SalespeopleErrors {
  const errors: SalespeopleErrors = { rows: {} };
  const seen = new Set<string>();
  for (const r of rows) {
    const value = r.commissionValue.trim();
    if (!r.employeeId) errors.rows[r.key] = "employee";
    else if (seen.has(r.employeeId)) errors.rows[r.key] = "duplicate";
    else if (r.commissionType === "fixed_amount" && !isPlainDecimal(value))
      errors.rows[r.key] = "value";
    else if (
      r.commissionType === "product_based" &&
      value !== "" &&
      (!isPlainDecimal(value) || decCompare(value, "0.0001") < 0 || decCompare(value, "100") > 0)
    )
      errors.rows[r.key] = "share";
    seen.add(r.employeeId);
  }
  const total = productShareTotal(rows);
  if (decCompare(total, "100") > 0) errors.shareTotal = plain(total);
  return errors;
}

export function hasErrors(e: SalespeopleErrors): boolean {
  return Object.keys(e.rows).length > 0 || e.shareTotal !== undefined;
}

export function assignRequest(
  salesOrderId: string,
  billReference: string | null,
  rows: readonly SalespersonRow[],
): AssignInput {
  return {
    salesOrderId,
    billReference,
    // The bill's assignments are replaced whole: a row still naming its stored
    // salesman gives back the notes stored with it.
    assignments: rows.map((r) => {
      const notes = r.stored?.employeeId === r.employeeId ? r.stored.notes : undefined;
      return {
        employeeId: r.employeeId,
        commissionType: r.commissionType,
        ...(r.commissionValue.trim() ? { commissionValue: r.commissionValue.trim() } : {}),
        ...(notes ? { notes } : {}),
      };
    }),
  };
}

export type CommissionStatus = "cancelled" | "accrued" | "estimatedDraft" | "estimatedConfirmed";

export function commissionStatus(orderStatus: string): CommissionStatus {
  if (orderStatus === "cancelled") return "cancelled";
  if (orderStatus === "completed") return "accrued";
  if (orderStatus === "draft") return "estimatedDraft";
  return "estimatedConfirmed";
}

export interface EmployeeCommissionRow {
  assignment: SalesmanAssignment;
  orderNumber: string;
  orderDate: string;
  customerName: string;
  status: CommissionStatus;
  estimated: string;
  earned: string;
}

/** One row per assignment, newest order first, with the estimate's figures. */
export function employeeCommissionRows(
  assignments: readonly SalesmanAssignment[],
  orders: readonly OrderSummary[],
  estimates: readonly CommissionEstimate[],
): EmployeeCommissionRow[] {
  const orderOf = new Map(orders.map((o) => [o.id, o]));
  const estimateOf = new Map(estimates.map((e) => [e.assignmentId, e]));
  return assignments
    .map((a) => {
      const order = orderOf.get(a.salesOrderId);
      const estimate = estimateOf.get(a.id);
      return {
        assignment: a,
        orderNumber: order?.soNumber ?? a.salesOrderId.slice(0, 8),
        orderDate: order?.orderDate ?? "",
        customerName: order?.customerName ?? "—",
        status: commissionStatus(order?.status ?? "draft"),
        estimated: estimate?.estimatedAmount ?? "0",
        earned: estimate?.earnedAmount ?? "0",
      };
    })
    .sort((x, y) => y.orderDate.localeCompare(x.orderDate));
}

/** Accrued = earned on rows not cancelled; estimated = what estimated rows have still to earn. */
export function commissionTotals(rows: readonly EmployeeCommissionRow[]): {
  accrued: string;
  estimated: string;
} {
  let accrued = "0";
  let estimated = "0";
  for (const r of rows) {
    if (r.status === "cancelled") continue;
    accrued = decAdd(accrued, r.earned);
    if (r.status === "estimatedDraft" || r.status === "estimatedConfirmed") {
      const rest = decSub(r.estimated, r.earned);
      if (decCompare(rest, "0") > 0) estimated = decAdd(estimated, rest);
    }
  }
  return { accrued, estimated };
}
