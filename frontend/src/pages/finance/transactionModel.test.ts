import { describe, expect, it } from "vitest";
import { decCompare } from "../../lib/decimal";
import {
  candidateDocuments,
  emptyTransactionForm,
  formOf,
  MONEY_METHODS,
  methodsFor,
  soleBranch,
  spreadAmount,
  updateRequest,
  validateTransactionForm,
  type CandidateDocument,
  type TransactionRecord,
} from "./transactionModel";

function order(
  id: string,
  due: string,
  locationId: string | null = "A",
  direction: "in" | "out" = "in",
): CandidateDocument {
  return {
    type: "sales_order",
    id,
    number: id,
    locationId,
    direction,
    total: due,
    paid: "0",
    balanceDue: due,
  };
}

describe("transaction form", () => {
  it("spreads the amount over the documents in order, the rest getting 0", () => {
    const docs = [order("a", "0.1"), order("b", "0.2"), order("c", "5")];
    expect(spreadAmount("0.25", docs).map((l) => l.amount)).toEqual(["0.1", "0.1500", "0.0000"]);
    expect(spreadAmount("10", docs).map((l) => l.amount)).toEqual(["0.1", "0.2", "5"]);
    expect(spreadAmount("", docs).map((l) => decCompare(l.amount, "0"))).toEqual([0, 0, 0]);
  });

  it("offers the open documents of the branch and direction, counting back this transaction's share", () => {
    const docs = [
      order("open", "10"),
      order("settled", "0"),
      order("other-branch", "10", "B"),
      order("no-branch", "10", null),
      order("payment", "10", "A", "out"),
    ];
    expect(candidateDocuments(docs, "in", "A").map((d) => d.id)).toEqual(["open", "no-branch"]);
    const again = candidateDocuments(docs, "in", "A", { settled: "4" });
    expect(again.find((d) => d.id === "settled")?.balanceDue).toBe("4.0000");
    expect(soleBranch([order("x", "1"), order("y", "2", null)])).toBe("A");
    expect(soleBranch([order("x", "1"), order("y", "2", "B")])).toBeNull();
  });

  it("refuses allocations above a document's balance or together above the amount", () => {
    const docs = [order("a", "0.3")];
    const form = { ...emptyTransactionForm("A"), partyId: "c", amount: "0.3" };
    expect(
      validateTransactionForm(
        { ...form, allocations: [{ type: "sales_order", id: "a", amount: "0.3" }] },
        docs,
      ),
    ).toEqual({});
    expect(
      validateTransactionForm(
        { ...form, allocations: [{ type: "sales_order", id: "a", amount: "0.3001" }] },
        docs,
      ).lines,
    ).toEqual({ a: "finance:transactions.errors.overBalance" });
    expect(
      validateTransactionForm(
        { ...form, amount: "0.2", allocations: [{ type: "sales_order", id: "a", amount: "0.3" }] },
        docs,
      ).allocations,
    ).toBe("finance:transactions.errors.overAmount");
    expect(
      validateTransactionForm({ ...form, amount: "", partyId: "", locationId: "" }, docs),
    ).toEqual({
      amount: "finance:transactions.errors.amountRequired",
      partyId: "finance:transactions.errors.partyRequired",
      locationId: "finance:transactions.errors.branchRequired",
    });
  });

  it("takes credit only as a supplier's credit: it records no money", () => {
    expect(MONEY_METHODS).toEqual(["cash", "bank", "card", "other"]);
    const form = {
      ...emptyTransactionForm("A"),
      partyId: "c",
      amount: "1000",
      method: "credit" as const,
    };
    const refused = { method: "finance:transactions.errors.creditRecordsNoMoney" };
    expect(validateTransactionForm(form, [])).toEqual(refused);
    expect(validateTransactionForm({ ...form, txType: "out" }, [])).toEqual(refused);
    const supplierCredit = { ...form, txType: "out" as const, partyType: "supplier" as const };
    expect(methodsFor(supplierCredit)).toContain("credit");
    expect(validateTransactionForm(supplierCredit, [])).toEqual({});
    expect(validateTransactionForm({ ...form, method: "cash" }, [])).toEqual({});
  });

  it("keeps the stored notes of the allocations an edit keeps", () => {
    const stored: TransactionRecord = {
      id: "t1",
      txType: "in",
      txDate: "2026-03-02",
      partyType: "customer",
      partyId: "c1",
      locationId: "A",
      amount: "800",
      method: "cash",
      status: "draft",
      createdBy: "u1",
      version: 3,
      createdAt: "2026-03-02T09:00:00Z",
      updatedAt: "2026-03-02T09:00:00Z",
      allocations: [
        {
          id: "a1",
          appliesToType: "sales_order",
          appliesToId: "so1",
          amount: "500",
          notes: "first instalment",
          version: 1,
        },
        { id: "a2", appliesToType: "sales_order", appliesToId: "so2", amount: "300", version: 1 },
      ],
    };
    const form = formOf(stored);
    form.notes = "paid at the counter";
    form.allocations = [
      { type: "sales_order", id: "so1", amount: "400" },
      { type: "sales_order", id: "so2", amount: "300" },
      { type: "sales_order", id: "so3", amount: "100" },
    ];
    expect(updateRequest(form, stored, "draft").allocations).toEqual([
      {
        appliesToType: "sales_order",
        appliesToId: "so1",
        amount: "400",
        notes: "first instalment",
      },
      { appliesToType: "sales_order", appliesToId: "so2", amount: "300" },
      { appliesToType: "sales_order", appliesToId: "so3", amount: "100" },
    ]);
  });
});
