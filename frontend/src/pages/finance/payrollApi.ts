// The payroll commands behind the payroll page and the employee's payroll
// tab, with the cache family "payroll" (a change also refreshes the
// transactions, expenses and salary advances a payment writes). The list carries each run's figures
// (employees, gross and net totals) without its items; one run is read with
// all of them; an employee's runs carry only that employee's items.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { storeAnswer, useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { advanceKeys } from "../hr/advancesApi";
import { expenseCategoryKeys, expenseKeys } from "./expensesApi";
import { transactionKeys } from "./transactionsApi";

export type PayrollStatus = "draft" | "approved" | "paid" | "cancelled";

export interface PayrollItemRecord {
  id: string;
  userId: string;
  grossAmount: string;
  allowancesAmount: string;
  overtimeAmount: string;
  deductionsAmount: string;
  commissionAmount: string;
  advanceDeductionAmount: string;
  netAmount: string;
  paymentMethod?: "cash" | "bank" | "other";
  paidAt?: string;
  notes?: string;
  version: number;
  createdAt: string;
  updatedAt: string;
}

export interface PayrollRunRecord {
  id: string;
  runNumber?: string;
  periodStart: string;
  periodEnd: string;
  payDate: string;
  locationId?: string;
  paidAmount: string;
  status: PayrollStatus;
  notes?: string;
  createdBy: string;
  approvedBy?: string;
  approvedAt?: string;
  version: number;
  createdAt: string;
  updatedAt: string;
  itemCount: number;
  totalGross: string;
  totalNet: string;
  items?: PayrollItemRecord[];
}

export interface PayrollEmployeeOption {
  id: string;
  employeeCode: string;
  fullName: string;
}

export const payrollKeys = familyKeys("payroll");

export function usePayrollRuns() {
  return useQuery({
    queryKey: payrollKeys.list({}),
    queryFn: () => invoke<PayrollRunRecord[]>("finance_list_payroll_runs"),
  });
}

export function usePayrollRun(id: string | undefined) {
  return useQuery({
    queryKey: payrollKeys.detail(id ?? ""),
    queryFn: () => invoke<PayrollRunRecord>("finance_get_payroll_run", { id }),
    enabled: !!id,
  });
}

/** The runs holding the employee, each with only the employee's items. */
export function useEmployeePayroll(employeeId: string) {
  return useQuery({
    queryKey: payrollKeys.list({ employeeId }),
    queryFn: () => invoke<PayrollRunRecord[]>("finance_list_payroll_runs", { employeeId }),
  });
}

export function usePayrollEmployees(enabled = true) {
  return useQuery({
    queryKey: ["employees", "active"],
    queryFn: () => invoke<PayrollEmployeeOption[]>("hr_get_active_employees"),
    enabled,
  });
}

function usePayrollMutation<Input, Output>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: Input) => invoke<Output>(command, wrap(input)),
    meta: { suppressErrorToast: true },
    onSuccess: (answer) => {
      // The answer is the run as stored now (an item's edit raises its run's
      // version too): the page holds it at once, so its next step sends that
      // version rather than the one it read before.
      const run = answer as Partial<PayrollRunRecord> | null;
      if (run && typeof run.id === "string" && Array.isArray(run.items))
        storeAnswer(client, payrollKeys.detail(run.id), run);
      // A payment also books an expense with its transaction and recovers advances.
      for (const family of [
        payrollKeys,
        transactionKeys,
        expenseKeys,
        expenseCategoryKeys,
        advanceKeys,
      ])
        void client.invalidateQueries({ queryKey: family.all });
    },
  });
}

type Versioned = { id: string; version: number };

export const useCreatePayrollRun = () =>
  usePayrollMutation<Record<string, unknown>, PayrollRunRecord>(
    "finance_create_payroll_run",
    (req) => ({ req }),
  );
export const useUpdatePayrollRun = () =>
  usePayrollMutation<Record<string, unknown>, PayrollRunRecord>(
    "finance_update_payroll_run",
    (req) => ({ req }),
  );
export const useUpdatePayrollItem = () =>
  usePayrollMutation<Record<string, unknown>, PayrollRunRecord>(
    "finance_update_payroll_item",
    (req) => ({ req }),
  );
/** A draft built from the staff data (or the period's draft re-run). */
export const useGeneratePayrollRun = () =>
  usePayrollMutation<Record<string, unknown>, PayrollRunRecord>(
    "finance_generate_payroll_run",
    (req) => ({ req }),
  );
export const useRegeneratePayrollRun = () =>
  usePayrollMutation<Versioned, PayrollRunRecord>("finance_regenerate_payroll_run", (v) => v);
export const usePayPayrollRun = () =>
  usePayrollMutation<Versioned, PayrollRunRecord>("finance_pay_payroll_run", (v) => v);
export const useApprovePayrollRun = () =>
  usePayrollMutation<Versioned, PayrollRunRecord>("finance_approve_payroll_run", (v) => v);
export const useCancelPayrollRun = () =>
  usePayrollMutation<Versioned, PayrollRunRecord>("finance_cancel_payroll_run", (v) => v);
export const useDeletePayrollRun = () =>
  usePayrollMutation<Versioned, null>("finance_delete_payroll_run", (v) => v);
