import { describe, expect, it } from "vitest";
import { clearBusinessZone, setBusinessZone, todayText } from "../../lib/format";
import type { InvestmentLedgerLine } from "./investmentsApi";
import {
  investmentBalances,
  lifetimePayouts,
  payoutChoices,
  validatePayoutForm,
  validateRecordForm,
  recordFormOf,
} from "./investmentModel";

let n = 0;
const line = (
  investmentId: string,
  investorId: string,
  entryType: InvestmentLedgerLine["entryType"],
  amountIn: string,
  amountOut: string,
): InvestmentLedgerLine => ({
  id: `e${++n}`,
  tenantId: "t",
  investmentId,
  investorId,
  investorName: investorId === "a" ? "Amina" : "Bilal",
  occurredAt: "2026-01-01",
  reference: "",
  referenceType: null,
  referenceId: null,
  entryType,
  amountIn,
  amountOut,
  balanceAfter: "0",
  notes: null,
  version: 0,
});

const ledger = [
  line("i1", "a", "principal_in", "1000.0000", "0"),
  line("i1", "a", "accrual", "50.2500", "0"),
  line("i1", "a", "payout", "0", "300.0000"),
  line("i1", "a", "adjustment", "0", "10.0000"),
  line("i2", "a", "principal_in", "200.0000", "0"),
  line("i2", "a", "payout", "0", "200.0000"),
  line("i3", "b", "principal_in", "0.0100", "0"),
  line("i3", "b", "offset", "0", "5.0000"),
];

describe("ledger figures", () => {
  it("balances each investment, sums payouts per investor and offers what is outstanding", () => {
    expect(Object.fromEntries(investmentBalances(ledger))).toEqual({
      i1: "740.2500",
      i2: "0.0000",
      i3: "-4.9900",
    });
    // Offsets and adjustments are money out, not payouts.
    expect(Object.fromEntries(lifetimePayouts(ledger))).toEqual({ a: "500.0000" });
    expect(payoutChoices(ledger)).toEqual([
      { investmentId: "i1", investorId: "a", investorName: "Amina", balance: "740.2500" },
    ]);
  });
});

describe("forms", () => {
  it.each<[string, Record<string, string>]>([
    ["740.25", {}],
    ["740.2501", { amount: "payouts.errors.exceedsBalance" }],
    ["0", { amount: "investments.errors.amountPositive" }],
    ["0.00004", { amount: "investments.errors.amountPositive" }],
    ["", { amount: "investments.errors.amountRequired" }],
    ["1,000", { amount: "payouts.errors.exceedsBalance" }],
  ])("a payout of %s against 740.25", (amount, errors) => {
    const form = {
      investmentId: "i1",
      amount,
      date: "2026-03-01",
      method: "cash" as const,
      notes: "",
    };
    expect(validatePayoutForm(form, "740.2500")).toEqual(errors);
  });

  it("checks the record form's amount and dates", () => {
    const base = recordFormOf("2026-03-01");
    expect(validateRecordForm({ ...base, principalAmount: "-5" })).toEqual({
      principalAmount: "investments.errors.amountPositive",
    });
    expect(validateRecordForm({ ...base, principalAmount: "5", endDate: "2026-02-28" })).toEqual({
      endDate: "investments.errors.endBeforeStart",
    });
    expect(validateRecordForm({ ...base, principalAmount: "5", startDate: "" })).toEqual({
      startDate: "investments.errors.dateRequired",
    });
  });

  it("pre-fills payouts with the workspace's business day", () => {
    // 21:00 UTC on the 31st is 02:00 on the 1st in a Karachi workspace (UTC+5).
    const at = new Date("2026-01-31T21:00:00Z");
    setBusinessZone("Asia/Karachi");
    expect(todayText(at)).toBe("2026-02-01");
    setBusinessZone("UTC");
    expect(todayText(at)).toBe("2026-01-31");
    clearBusinessZone();
  });
});
