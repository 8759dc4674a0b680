/**
 * The payslip of one employee in one payroll run. Its labels are fixed English texts (a payslip
 * is kept with the books, in one language whatever the screen's).
 */
import { decAdd, decCompare, normalizeDecimal } from "../lib/decimal";
import { formatDate, formatDateTime } from "../lib/format";
import type { CompanyBlock } from "./branding";
import { formatAmount, MISSING } from "./format";

export interface PayslipRun {
  runNumber?: string | null;
  periodStart?: string | null;
  periodEnd?: string | null;
}

export interface PayslipItem {
  employeeName?: string | null;
  employeeCode?: string | null;
  grossAmount?: string | null;
  allowancesAmount?: string | null;
  overtimeAmount?: string | null;
  commission?: string | null;
  commissionAmount?: string | null;
  deductionsAmount?: string | null;
  advanceDeductionAmount?: string | null;
  netAmount?: string | null;
  notes?: string | null;
}

export interface PayslipEmployee {
  fullName?: string | null;
  code?: string | null;
  designation?: string | null;
  department?: string | null;
}

export interface PayslipModel {
  company: CompanyBlock;
  title: string;
  employeeName: string;
  employeeCode: string;
  designation?: string;
  department?: string;
  periodLabel: string;
  runNumber: string;
  earnings: { label: string; value: string }[];
  deductions: { label: string; value: string }[];
  totalEarnings: string;
  totalDeductions: string;
  /** No deductions: the total prints as "0". */
  hasDeductions: boolean;
  netPay: string;
  notes: string;
  generatedAtNote: string;
}

const first = (...values: (string | null | undefined)[]) =>
  values.find((v) => typeof v === "string" && v.trim() !== "")?.trim();
const dec = (v: string | null | undefined) => normalizeDecimal(v ?? "0");
const positive = (v: string) => decCompare(v, "0") > 0;

export function payslipModel(
  run: PayslipRun,
  item: PayslipItem,
  employee: PayslipEmployee | null | undefined,
  ctx: { company: CompanyBlock; currencyCode: string; now?: Date },
): PayslipModel {
  const amount = (v: string) => formatAmount(v, ctx.currencyCode);
  const gross = dec(item.grossAmount);
  const allowances = dec(item.allowancesAmount);
  const overtime = dec(item.overtimeAmount);
  const commission = dec(first(item.commission, item.commissionAmount));
  const deductions = dec(item.deductionsAmount);
  const advance = dec(item.advanceDeductionAmount);

  const earnings = [{ label: "Gross", value: amount(gross) }];
  if (positive(allowances)) earnings.push({ label: "Allowances", value: amount(allowances) });
  if (positive(overtime)) earnings.push({ label: "Overtime", value: amount(overtime) });
  if (positive(commission)) earnings.push({ label: "Commission", value: amount(commission) });
  const deductionRows: { label: string; value: string }[] = [];
  if (positive(deductions)) deductionRows.push({ label: "Deductions", value: amount(deductions) });
  if (positive(advance)) deductionRows.push({ label: "Advance", value: amount(advance) });
  const totalDeductions = decAdd(
    positive(deductions) ? deductions : "0",
    positive(advance) ? advance : "0",
  );
  const period =
    run.periodStart && run.periodEnd
      ? `${formatDate(run.periodStart)} – ${formatDate(run.periodEnd)}`
      : MISSING;

  return {
    company: ctx.company,
    title: "Payslip",
    employeeName: first(item.employeeName, employee?.fullName) ?? MISSING,
    employeeCode: first(item.employeeCode, employee?.code) ?? MISSING,
    designation: first(employee?.designation),
    department: first(employee?.department),
    periodLabel: period,
    runNumber: first(run.runNumber) ?? MISSING,
    earnings,
    deductions: deductionRows,
    totalEarnings: amount(decAdd(decAdd(gross, allowances), decAdd(overtime, commission))),
    totalDeductions: amount(totalDeductions),
    hasDeductions: deductionRows.length > 0,
    netPay: amount(dec(item.netAmount)),
    notes: item.notes?.trim() ?? "",
    generatedAtNote: `Report generated on ${formatDateTime(ctx.now ?? new Date())}`,
  };
}
