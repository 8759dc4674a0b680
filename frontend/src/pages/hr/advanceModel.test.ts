import { describe, expect, it } from "vitest";
import { advanceRequest, emptyAdvanceForm, validateAdvanceForm } from "./advanceModel";

describe("advance form", () => {
  const base = { ...emptyAdvanceForm("2026-03-05", "e1"), amount: "500" };

  it.each([
    ["no employee", { employeeId: "" }, "employeeId", "advances.errors.employeeRequired"],
    ["a zero amount", { amount: "0" }, "amount", "advances.errors.amountPositive"],
    [
      "a recovery that is no number",
      { recoveryPerPeriod: "x" },
      "recoveryPerPeriod",
      "advances.errors.invalidRecovery",
    ],
    [
      "a recovery above the amount",
      { recoveryPerPeriod: "500.0001" },
      "recoveryPerPeriod",
      "advances.errors.recoveryAboveAmount",
    ],
  ])("refuses %s", (_name, change, field, key) => {
    expect(validateAdvanceForm({ ...base, ...change })).toEqual({ [field]: key });
  });

  it("sends the payee name for the expense and leaves blanks out", () => {
    expect(advanceRequest({ ...base, recoveryPerPeriod: "100" }, "Rafiq")).toEqual({
      employeeId: "e1",
      employeeName: "Rafiq",
      advanceDate: "2026-03-05",
      amount: "500",
      recoveryPerPeriod: "100",
      paymentMethod: "cash",
      reason: null,
      notes: null,
    });
  });
});
