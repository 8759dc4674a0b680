import { describe, expect, it } from "vitest";
import { decCompare } from "../../lib/decimal";
import {
  candidateDocuments,
  emptyTransactionForm,
  soleBranch,
  spreadAmount,
  validateTransactionForm,
  type CandidateDocument,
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
});
