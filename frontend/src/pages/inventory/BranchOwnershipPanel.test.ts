import { describe, expect, it } from "vitest";
import type { InvestmentPlanRecord } from "../investors/investmentsApi";
import { ownerPlans, ownerRequest, validateOwnerForm } from "./BranchOwnershipPanel";

const plan = (over: Partial<InvestmentPlanRecord>): InvestmentPlanRecord => ({
  id: "p",
  investmentId: "i",
  method: "profit_share",
  period: "monthly",
  scope: "location",
  locationId: "L1",
  profitBasis: "net",
  profitSharePercent: "40.0000",
  displayName: "x",
  targetAmount: "0",
  startDate: "2026-01-01",
  status: "active",
  version: 0,
  createdAt: "",
  updatedAt: "",
  ...over,
});

describe("branch owners", () => {
  it("are the active profit plans of this location", () => {
    const plans = [
      plan({ id: "owner" }),
      plan({ id: "ended", status: "ended" }),
      plan({ id: "other branch", locationId: "L2" }),
      plan({ id: "sales share", profitBasis: undefined }),
      plan({ id: "company", scope: "company", locationId: undefined }),
      plan({ id: "fixed", method: "fixed_amount", profitBasis: undefined, fixedAmount: "5" }),
    ];
    expect(ownerPlans(plans, "L1").map((p) => p.id)).toEqual(["owner"]);
  });

  it("are recorded as an equity investment with its location plan", () => {
    const form = { investorId: "v", capital: "250000", share: "30", startDate: "2026-04-01" };
    expect(validateOwnerForm(form)).toEqual({});
    expect(ownerRequest(form, { id: "L1", name: "Saddar" }, "Saddar ownership")).toEqual({
      investorId: "v",
      investmentKind: "equity",
      principalAmount: "250000",
      startDate: "2026-04-01",
      plan: {
        investmentId: "00000000-0000-0000-0000-000000000000",
        displayName: "Saddar ownership",
        method: "profit_share",
        period: "monthly",
        scope: "location",
        locationId: "L1",
        profitBasis: "net",
        profitSharePercent: "30",
        targetAmount: "0",
        startDate: "2026-04-01",
        productIds: [],
      },
    });
    expect(validateOwnerForm({ ...form, investorId: "", capital: "0", share: "100.5" })).toEqual({
      investorId: "ownership.errors.investorRequired",
      capital: "investments.errors.amountPositive",
      share: "plans.errors.profitShareRange",
    });
  });
});
