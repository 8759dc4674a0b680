import { describe, expect, it } from "vitest";
import {
  actionsFor,
  emptyExpenseForm,
  expenseRequest,
  totalOf,
  validateExpenseForm,
} from "./expenseModel";

describe("expense form", () => {
  const base = {
    ...emptyExpenseForm("2026-03-01"),
    categoryId: "c",
    locationId: "l",
    payeeName: "City Properties",
    payerName: "Front desk",
    description: "Rent",
    subtotalAmount: "0.1",
    taxAmount: "0.2",
  };

  it("adds subtotal and tax exactly and sends the total", () => {
    expect(totalOf(base)).toBe("0.3000");
    expect(expenseRequest(base)).toMatchObject({
      subtotalAmount: "0.1",
      taxAmount: "0.2",
      totalAmount: "0.3000",
      locationId: "l",
      payeeName: "City Properties",
      payerName: "Front desk",
    });
  });

  it.each([
    ["no category", { categoryId: "" }, "categoryId", "expenses.errors.categoryRequired"],
    ["no amount", { subtotalAmount: " " }, "subtotalAmount", "expenses.errors.amountRequired"],
    ["a zero amount", { subtotalAmount: "0" }, "subtotalAmount", "expenses.errors.amountPositive"],
    ["a negative tax", { taxAmount: "-1" }, "taxAmount", "expenses.errors.taxNotNegative"],
    ["no description", { description: "  " }, "description", "expenses.errors.descriptionRequired"],
    ["no branch", { locationId: "" }, "locationId", "expenses.errors.locationRequired"],
    ["a blank payee", { payeeName: " " }, "payeeName", "expenses.errors.payeeRequired"],
    ["no payer", { payerName: "" }, "payerName", "expenses.errors.payerRequired"],
  ])("refuses %s", (_name, change, field, key) => {
    expect(validateExpenseForm({ ...base, ...change })).toEqual({ [field]: key });
  });

  it("offers each status only its actions", () => {
    expect(actionsFor("draft")).toEqual(["edit", "approve", "cancel", "delete"]);
    expect(actionsFor("approved")).toEqual(["pay", "cancel"]);
    expect(actionsFor("paid")).toEqual(["cancel"]);
    expect(actionsFor("cancelled")).toEqual([]);
  });
});
