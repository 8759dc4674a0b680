import { describe, expect, it } from "vitest";
import type { InvestmentLedgerLine, InvestmentPlanRecord } from "./investmentsApi";
import {
  RETURN_TYPES,
  lastAccruedEnds,
  nextAccrualDate,
  planFormOf,
  planRequest,
  planStatusRequest,
  returnTypeOf,
  validatePlanForm,
  type PlanForm,
} from "./planModel";

const plan = (over: Partial<InvestmentPlanRecord> = {}): InvestmentPlanRecord => ({
  id: "p1",
  investmentId: "i1",
  method: "profit_share",
  period: "monthly",
  scope: "location",
  locationId: "l1",
  profitBasis: "net",
  profitSharePercent: "25.0000",
  displayName: "Branch",
  targetAmount: "0.0000",
  startDate: "2026-01-31",
  status: "active",
  version: 2,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
  ...over,
});

const form = (over: Partial<PlanForm>): PlanForm => ({
  ...planFormOf(undefined, { investmentId: "i1", displayName: "P", startDate: "2026-01-01" }),
  ...over,
});

describe("return types", () => {
  it.each(RETURN_TYPES)("%s is read back from the plan it makes", (returnType) => {
    const made = planRequest(
      form({
        returnType,
        locationId: "l1",
        productIds: ["x"],
        percent: "10",
        amount: "500",
        endDate: "2026-12-31",
      }),
    );
    expect(returnTypeOf(made)).toBe(returnType);
  });

  it("sends only the fields of its method and scope", () => {
    expect(
      planRequest(
        form({
          returnType: "percent_of_branch_net_profit",
          locationId: "l1",
          productIds: ["x"],
          percent: "12.5",
          amount: "9",
          period: "quarterly",
        }),
      ),
    ).toMatchObject({
      method: "profit_share",
      scope: "location",
      locationId: "l1",
      profitBasis: "net",
      profitSharePercent: "12.5",
      fixedAmount: undefined,
      period: "quarterly",
      productIds: [],
      targetAmount: "0",
    });
    expect(
      planRequest(
        form({
          returnType: "fixed_per_unit_sold",
          locationId: "l1",
          productIds: ["x"],
          amount: "2",
        }),
      ),
    ).toMatchObject({
      method: "fixed_amount",
      scope: "product",
      locationId: undefined,
      profitBasis: undefined,
      profitSharePercent: undefined,
      fixedAmount: "2",
      productIds: ["x"],
    });
    expect(
      planRequest(form({ returnType: "fixed_amount", amount: "1", endDate: "2026-06-30" })).period,
    ).toBe("custom");
  });

  it("leaves plans no type covers without one", () => {
    expect(returnTypeOf(plan({ method: "percent_principal", ratePercent: "2" }))).toBeNull();
    expect(returnTypeOf(plan({ scope: "company", locationId: undefined }))).toBeNull();
  });
});

describe("plan form", () => {
  it.each<[Partial<PlanForm>, Record<string, string>]>([
    [
      { returnType: "percent_of_branch_sales", percent: "5" },
      { locationId: "plans.errors.locationRequired" },
    ],
    [
      { returnType: "percent_of_product_sales", percent: "5" },
      { productIds: "plans.errors.productsRequired" },
    ],
    [{ percent: "0" }, { percent: "plans.errors.rateRange" }],
    [{ percent: "100" }, {}],
    [{ percent: "100.0001" }, { percent: "plans.errors.rateRange" }],
    [
      { returnType: "percent_of_branch_net_profit", locationId: "l1", percent: "" },
      { percent: "plans.errors.profitShareRange" },
    ],
    [{ returnType: "fixed_per_period", amount: "" }, { amount: "plans.errors.amountRequired" }],
    [{ returnType: "fixed_amount", amount: "10" }, { endDate: "plans.errors.endRequired" }],
    [{ percent: "5", endDate: "2025-12-31" }, { endDate: "plans.errors.endBeforeStart" }],
    [{ percent: "5", endDate: "2026-01-01" }, {}],
    [
      { percent: "5", displayName: " ", investmentId: "" },
      {
        displayName: "plans.errors.nameRequired",
        investmentId: "plans.errors.investmentRequired",
      },
    ],
  ])("checks %o", (change, errors) => {
    expect(validatePlanForm(form(change))).toEqual(errors);
  });

  it("saves a stored plan with only its status changed", () => {
    const stored = plan({ productIds: undefined, notes: "kept" });
    expect(planStatusRequest(stored, "ended")).toEqual({
      id: "p1",
      investmentId: "i1",
      displayName: "Branch",
      method: "profit_share",
      period: "monthly",
      scope: "location",
      locationId: "l1",
      profitBasis: "net",
      profitSharePercent: "25.0000",
      ratePercent: undefined,
      fixedAmount: undefined,
      targetAmount: "0.0000",
      notes: "kept",
      startDate: "2026-01-31",
      endDate: undefined,
      status: "ended",
      version: 2,
      productIds: [],
    });
  });
});

describe("next accrual", () => {
  it.each<[Partial<InvestmentPlanRecord>, string | undefined, string | null]>([
    // A start on the 31st: the next start falls on the month's last day and keeps it.
    [{}, undefined, "2026-02-27"],
    [{}, "2026-02-27", "2026-03-27"],
    [{ startDate: "2026-01-01", period: "quarterly" }, undefined, "2026-03-31"],
    [{ startDate: "2026-01-01", period: "quarterly" }, "2026-03-31", "2026-06-30"],
    // The last period is cut at the end date; nothing is left after it.
    [{ startDate: "2026-01-01", endDate: "2026-02-15" }, "2026-01-31", "2026-02-15"],
    [{ startDate: "2026-01-01", endDate: "2026-02-15" }, "2026-02-15", null],
    [{ period: "custom", endDate: "2026-06-30" }, undefined, "2026-06-30"],
    [{ period: "custom", endDate: "2026-06-30" }, "2026-06-30", null],
    [{ period: "custom" }, undefined, null],
    [{ status: "paused" }, undefined, null],
    [{ startDate: "2026-02-30" }, undefined, null],
  ])("%o after %s: %s", (over, last, expected) => {
    expect(nextAccrualDate(plan(over), last)).toBe(expected);
  });

  it("takes each plan's latest accrued period end from the ledger", () => {
    const line = (referenceId: string, occurredAt: string, entryType = "accrual") =>
      ({
        referenceId,
        occurredAt,
        entryType,
        referenceType: "investment_plan",
      }) as InvestmentLedgerLine;
    const ends = lastAccruedEnds([
      line("p1", "2026-03-31"),
      line("p1", "2026-01-31"),
      line("p2", "2026-02-28"),
      line("p2", "2026-09-30", "payout"),
    ]);
    expect(Object.fromEntries(ends)).toEqual({ p1: "2026-03-31", p2: "2026-02-28" });
  });
});
