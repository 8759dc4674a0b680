import { describe, expect, it } from "vitest";
import {
  actionsFor,
  emptyLine,
  emptyPayrollForm,
  generateRequest,
  itemRequest,
  lastMonthPeriod,
  lineError,
  netOf,
  runRequest,
  validatePayrollForm,
  validatePeriod,
  type PayrollForm,
} from "./payrollModel";
import type { PayrollItemRecord, PayrollRunRecord } from "./payrollApi";

const line = (gross: string, extra: Partial<ReturnType<typeof emptyLine>> = {}) => ({
  ...emptyLine("e1"),
  grossAmount: gross,
  ...extra,
});

function form(extra: Partial<PayrollForm> = {}): PayrollForm {
  return {
    ...emptyPayrollForm(),
    periodStart: "2026-03-01",
    periodEnd: "2026-03-31",
    payDate: "2026-04-01",
    lines: [line("100")],
    ...extra,
  };
}

describe("payroll net", () => {
  it("adds the parts and the commission exactly", () => {
    const l = line("100", {
      allowancesAmount: "10",
      overtimeAmount: "5",
      deductionsAmount: "7.5",
      advanceDeductionAmount: "10",
    });
    expect(netOf(l)).toBe("97.5000");
    expect(netOf(l, "2.5")).toBe("100.0000");
    expect(netOf(line("0.1", { allowancesAmount: "0.2" }))).toBe("0.3000");
  });

  it.each([
    ["no gross", line(""), "payroll.errors.grossRequired"],
    ["letters", line("1x"), "payroll.errors.invalidAmount"],
    ["five places", line("1.00001"), "payroll.errors.invalidAmount"],
    ["a negative part", line("10", { deductionsAmount: "-1" }), "payroll.errors.negativeAmount"],
    ["deductions above pay", line("10", { deductionsAmount: "11" }), "payroll.errors.negativeNet"],
    ["a fine line", line("10", { deductionsAmount: "10" }), null],
  ])("%s", (_, l, expected) => {
    expect(lineError(l)).toBe(expected);
  });
});

describe("payroll form", () => {
  it.each([
    ["complete", form(), {}],
    [
      "no dates",
      form({ periodStart: "", periodEnd: "", payDate: "" }),
      {
        periodStart: "payroll.errors.periodStartRequired",
        periodEnd: "payroll.errors.periodEndRequired",
        payDate: "payroll.errors.payDateRequired",
      },
    ],
    [
      "period backwards",
      form({ periodStart: "2026-04-01" }),
      {
        periodEnd: "payroll.errors.periodOrder",
      },
    ],
    [
      "paid before the period ends",
      form({ payDate: "2026-03-30" }),
      {
        payDate: "payroll.errors.payDateBeforeEnd",
      },
    ],
    ["no employee", form({ lines: [] }), { lines: "payroll.errors.noEmployees" }],
    ["a bad line", form({ lines: [line("-1")] }), { lines: "payroll.errors.lineInvalid" }],
  ])("%s", (_, f, expected) => {
    expect(validatePayrollForm(f)).toEqual(expected);
  });

  it("sends each line with its computed net", () => {
    const req = runRequest(form({ lines: [line("1,000", { deductionsAmount: "50" })] }));
    expect(req).toMatchObject({
      locationId: null,
      notes: null,
      items: [{ userId: "e1", grossAmount: "1000", deductionsAmount: "50", netAmount: "950.0000" }],
    });
  });

  it("keeps an item's commission in its edited net", () => {
    const item = { id: "i1", commissionAmount: "50", version: 3 } as PayrollItemRecord;
    const run = { id: "r1" } as PayrollRunRecord;
    expect(itemRequest(run, item, line("1000", { deductionsAmount: "100" }))).toMatchObject({
      payrollRunId: "r1",
      itemId: "i1",
      netAmount: "950.0000",
      itemVersion: 3,
    });
  });

  it("allows each status its steps", () => {
    expect(actionsFor("draft")).toEqual(["edit", "rerun", "approve", "cancel", "delete"]);
    expect(actionsFor("approved")).toEqual(["pay", "cancel"]);
    expect(actionsFor("paid")).toEqual([]);
    expect(actionsFor("cancelled")).toEqual([]);
  });

  it("asks a generated run for its period and pay date only", () => {
    const period = { periodStart: "2026-03-01", periodEnd: "2026-03-31", payDate: "2026-04-01" };
    expect(validatePeriod(period)).toEqual({});
    expect(validatePeriod({ ...period, payDate: "2026-03-30" })).toEqual({
      payDate: "payroll.errors.payDateBeforeEnd",
    });
    expect(validatePeriod({ periodStart: "", periodEnd: "", payDate: "" })).toEqual({
      periodStart: "payroll.errors.periodStartRequired",
      periodEnd: "payroll.errors.periodEndRequired",
      payDate: "payroll.errors.payDateRequired",
    });
    expect(generateRequest({ ...period, locationId: "", notes: "  " })).toEqual({
      ...period,
      locationId: null,
      notes: null,
    });
  });
});

describe("a generated run's starting period", () => {
  it.each([
    ["2027-01-01", "2026-12-01", "2026-12-31"],
    ["2028-03-15", "2028-02-01", "2028-02-29"],
    ["2027-03-31", "2027-02-01", "2027-02-28"],
    ["2027-05-01", "2027-04-01", "2027-04-30"],
  ])("on %s is %s to %s, paid that day", (today, periodStart, periodEnd) => {
    const period = lastMonthPeriod(today);
    expect(period).toEqual({ periodStart, periodEnd, payDate: today });
    expect(validatePeriod({ ...emptyPayrollForm(), ...period })).toEqual({});
  });
});
