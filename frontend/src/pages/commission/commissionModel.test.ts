import { describe, expect, it } from "vitest";
import {
  assignRequest,
  commissionStatus,
  commissionTotals,
  employeeCommissionRows,
  rowsOfBill,
} from "./commissionModel";
import type { CommissionEstimate, OrderSummary, SalesmanAssignment } from "./commissionApi";

const a = (id: string, salesOrderId: string) =>
  ({ id, salesOrderId, employeeId: "e1", commissionType: "product_based" }) as SalesmanAssignment;
const o = (id: string, status: string, orderDate: string, soNumber?: string): OrderSummary => ({
  id,
  status,
  orderDate,
  soNumber,
});
const e = (assignmentId: string, estimatedAmount: string, earnedAmount: string) =>
  ({ assignmentId, estimatedAmount, earnedAmount }) as CommissionEstimate;

describe("employee commission", () => {
  it.each([
    ["cancelled", "cancelled"],
    ["completed", "accrued"],
    ["draft", "estimatedDraft"],
    ["confirmed", "estimatedConfirmed"],
  ])("an order %s gives %s", (order, expected) => {
    expect(commissionStatus(order)).toBe(expected);
  });

  it("sorts newest order first and totals what is accrued and still expected", () => {
    const rows = employeeCommissionRows(
      [a("a1", "0190aaaa-1"), a("a2", "0190bbbb-2"), a("a3", "0190cccc-3")],
      [
        o("0190aaaa-1", "completed", "2026-01-05", "SO-2026-00001"),
        o("0190bbbb-2", "confirmed", "2026-02-01"),
        o("0190cccc-3", "cancelled", "2026-01-20", "SO-2026-00003"),
      ],
      [e("a1", "10", "10"), e("a2", "7.5", "2.5"), e("a3", "9", "4")],
    );
    expect(rows.map((r) => r.orderNumber)).toEqual(["0190bbbb", "SO-2026-00003", "SO-2026-00001"]);
    const totals = commissionTotals(rows);
    expect(Number(totals.accrued)).toBe(12.5); // the cancelled order's 4 is left out
    expect(Number(totals.estimated)).toBe(5); // 7.5 - 2.5 on the confirmed order
  });
});

describe("the salespeople of a bill", () => {
  it("gives back the notes stored with a salesman it keeps", () => {
    const stored = [
      {
        ...a("s1", "o1"),
        billReference: "B-1",
        commissionValue: "60",
        notes: "brought the customer in",
      },
      { ...a("s2", "o1"), employeeId: "e2", billReference: "B-1", notes: "delivered it" },
    ] as SalesmanAssignment[];
    const rows = rowsOfBill(stored, "B-1");
    rows[0] = { ...rows[0], commissionValue: "50" };
    rows[1] = { ...rows[1], employeeId: "e3" };
    expect(assignRequest("o1", "B-1", rows).assignments).toEqual([
      {
        employeeId: "e1",
        commissionType: "product_based",
        commissionValue: "50",
        notes: "brought the customer in",
      },
      { employeeId: "e3", commissionType: "product_based" },
    ]);
  });
});
