// The expense and expense category commands behind the expenses pages, with
// their cache families "expenses" and "expenseCategories". A payment posts,
// and a cancellation reverses, a transaction: both refresh the transactions.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { transactionKeys } from "./transactionsApi";
import type { PaymentMethod } from "./transactionModel";

export type ExpenseStatus = "draft" | "approved" | "paid" | "cancelled";
export type CategoryStatus = "active" | "inactive";

export interface ExpenseRecord {
  id: string;
  expenseNumber?: string;
  expenseDate: string;
  locationId?: string;
  categoryId: string;
  categoryName?: string;
  payeeName?: string;
  payerName?: string;
  description?: string;
  subtotalAmount: string;
  taxAmount: string;
  totalAmount: string;
  paidAmount: string;
  status: ExpenseStatus;
  paymentMethod?: PaymentMethod;
  paidAt?: string;
  notes?: string;
  createdBy: string;
  approvedBy?: string;
  approvedAt?: string;
  sourceDocumentType?: string;
  sourceDocumentId?: string;
  version: number;
  createdAt: string;
  updatedAt: string;
}

export interface ExpenseSummary {
  pendingApprovalCount: number;
  awaitingPaymentCount: number;
  paidTotalAmount: string;
}

export interface ExpenseCategoryRecord {
  id: string;
  code: string;
  name: string;
  status: CategoryStatus;
  version: number;
  createdAt: string;
  updatedAt: string;
}

export const expenseKeys = familyKeys("expenses");
export const expenseCategoryKeys = familyKeys("expenseCategories");

export function useExpenses() {
  return useQuery({
    queryKey: expenseKeys.list({}),
    queryFn: () => invoke<ExpenseRecord[]>("finance_list_expenses"),
  });
}

export function useExpense(id: string | undefined) {
  return useQuery({
    queryKey: expenseKeys.detail(id ?? ""),
    queryFn: () => invoke<ExpenseRecord>("finance_get_expense", { id }),
    enabled: !!id,
  });
}

export function useExpenseSummary() {
  return useQuery({
    queryKey: [...expenseKeys.all, "summary"],
    queryFn: () => invoke<ExpenseSummary>("finance_get_expense_summary"),
  });
}

export function useExpenseCategories(enabled = true) {
  return useQuery({
    queryKey: expenseCategoryKeys.list({}),
    queryFn: () => invoke<ExpenseCategoryRecord[]>("finance_list_expense_categories"),
    enabled,
  });
}

function useFinanceMutation<Input, Output>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: Input) => invoke<Output>(command, wrap(input)),
    meta: { suppressErrorToast: true },
    onSuccess: () => {
      void client.invalidateQueries({ queryKey: expenseKeys.all });
      void client.invalidateQueries({ queryKey: expenseCategoryKeys.all });
      void client.invalidateQueries({ queryKey: transactionKeys.all });
    },
  });
}

type Versioned = { id: string; version: number };

export const useCreateExpense = () =>
  useFinanceMutation<Record<string, unknown>, ExpenseRecord>("finance_create_expense", (req) => ({
    req,
  }));
export const useUpdateExpense = () =>
  useFinanceMutation<Record<string, unknown>, ExpenseRecord>("finance_update_expense", (req) => ({
    req,
  }));
export const useApproveExpense = () =>
  useFinanceMutation<Versioned, ExpenseRecord>("finance_approve_expense", (v) => v);
export const usePayExpense = () =>
  useFinanceMutation<Versioned & { paymentMethod: PaymentMethod }, ExpenseRecord>(
    "finance_pay_expense",
    (req) => ({ req }),
  );
export const useCancelExpense = () =>
  useFinanceMutation<Versioned, ExpenseRecord>("finance_cancel_expense", (v) => v);
export const useDeleteExpense = () =>
  useFinanceMutation<Versioned, null>("finance_delete_expense", (v) => v);

export const useCreateExpenseCategory = () =>
  useFinanceMutation<{ name: string }, ExpenseCategoryRecord>(
    "finance_create_expense_category",
    (req) => ({ req }),
  );
export const useUpdateExpenseCategory = () =>
  useFinanceMutation<
    { id: string; name: string; status: CategoryStatus; version: number },
    ExpenseCategoryRecord
  >("finance_update_expense_category", (req) => ({ req }));
export const useDeleteExpenseCategory = () =>
  useFinanceMutation<Versioned, null>("finance_delete_expense_category", (v) => v);
