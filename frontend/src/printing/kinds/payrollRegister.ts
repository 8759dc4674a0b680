/** A payroll run's register: one row per employee, in landscape. */
import { decAdd, normalizeDecimal } from "../../lib/decimal";
import { formatDateRange, formatMoney } from "../../lib/format";
import type { PayrollItemRecord } from "../../pages/finance/payrollApi";
import { documentDate, orMissing } from "../format";
import { list } from "../records";
import { currencyHeader, moneyText, startModel } from "../sheetModel";
import type { DocumentKindDefinition } from "./kind";

/** The figures of a row, in column order; the last is the net pay. */
const FIGURES = [
  "grossAmount",
  "allowancesAmount",
  "overtimeAmount",
  "deductionsAmount",
  "advanceDeductionAmount",
  "netAmount",
] as const;

export interface PayrollDoc {
  id: string;
  runNumber?: string | null;
  periodStart: string;
  periodEnd: string;
  payDate: string;
  locationId?: string | null;
  items?: (Pick<PayrollItemRecord, "id" | "userId" | (typeof FIGURES)[number]> & {
    notes?: string | null;
  })[];
}

export interface PayrollEmployee {
  id: string;
  employeeCode?: string;
  fullName: string;
}

export interface PayrollSource {
  kind: "payroll_register";
  run: PayrollDoc;
  employees: PayrollEmployee[];
}

export const payrollRegister: DocumentKindDefinition<PayrollSource> = {
  async load(id, call) {
    const [run, employees] = await Promise.all([
      call<PayrollDoc>("finance_get_payroll_run", { id }),
      call<PayrollEmployee[]>("hr_get_active_employees"),
    ]);
    return {
      kind: "payroll_register",
      run: { ...run, items: list(run.items) },
      employees: list(employees),
    };
  },
  brandingLocation: (source) => source.run.locationId ?? null,
  build(source, ctx, branding) {
    const { t } = ctx;
    const run = source.run;
    const model = startModel(
      ctx,
      branding,
      "titles.payroll",
      [
        ["labels.ref", orMissing(run.runNumber)],
        ["labels.period", formatDateRange(run.periodStart, run.periodEnd)],
        ["labels.date", documentDate(run.payDate)],
      ],
      {
        code: t("columns.employee"),
        amounts: ["gross", "allowances", "overtime", "deductions", "advance"].map((k) =>
          currencyHeader(ctx, `columns.${k}`),
        ),
        total: currencyHeader(ctx, "totals.netPay"),
        notes: t("columns.notes"),
      },
    );
    model.landscape = true;
    const people = new Map(source.employees.map((e) => [e.id, e]));
    const sums = FIGURES.map(() => "0");
    model.groups = [
      {
        items: list(run.items).map((i) => {
          const e = people.get(i.userId);
          const figures = FIGURES.map((f) => normalizeDecimal(i[f]));
          figures.forEach((v, k) => (sums[k] = decAdd(sums[k], v)));
          return {
            code: e?.fullName ?? i.userId.slice(0, 8),
            ...(e?.employeeCode ? { description: e.employeeCode } : {}),
            amounts: figures.slice(0, 5).map((v) => formatMoney(v)),
            lineTotal: formatMoney(figures[5]),
            notes: (i.notes ?? "")
              .split(" · ")
              .map((n) => n.trim())
              .filter(Boolean),
          };
        }),
      },
    ];
    const labels = [
      "totalBasic",
      "totalAllowances",
      "totalOvertime",
      "totalDeductions",
      "totalAdvance",
    ];
    model.totals = [
      ...labels.map((label, k) => ({
        label: t(`totals.${label}`),
        value: moneyText(ctx, sums[k]),
      })),
      { label: t("totals.netPay"), value: moneyText(ctx, sums[5]), emphasis: "grand" as const },
    ];
    return model;
  },
};
