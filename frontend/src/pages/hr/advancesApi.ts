// The salary advance commands behind the advances page and the employee's
// advances tab, with the cache family "advances". Paying out and cancelling
// also change an expense and a transaction: both families are refreshed.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { expenseKeys } from "../finance/expensesApi";
import { transactionKeys } from "../finance/transactionsApi";

export type AdvanceStatus = "outstanding" | "partially_recovered" | "recovered" | "cancelled";
export const ADVANCE_STATUSES: readonly AdvanceStatus[] = [
  "outstanding",
  "partially_recovered",
  "recovered",
  "cancelled",
];

export interface AdvanceRecord {
  id: string;
  tenantId: string;
  employeeId: string;
  advanceNumber: string;
  advanceDate: string;
  amount: string;
  outstandingAmount: string;
  recoveryPerPeriod?: string;
  status: AdvanceStatus;
  paymentMethod: string;
  expenseId?: string;
  reason?: string;
  notes?: string;
  createdAt: string;
  updatedAt: string;
  version: number;
}

export const advanceKeys = familyKeys("advances");

export function useAdvances(enabled = true) {
  return useQuery({
    queryKey: advanceKeys.list({}),
    queryFn: () => invoke<AdvanceRecord[]>("hr_list_advances"),
    enabled,
  });
}

function useAdvanceMutation<Input>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: Input) => invoke<AdvanceRecord>(command, wrap(input)),
    meta: { suppressErrorToast: true },
    onSuccess: () => {
      void client.invalidateQueries({ queryKey: advanceKeys.all });
      void client.invalidateQueries({ queryKey: expenseKeys.all });
      void client.invalidateQueries({ queryKey: transactionKeys.all });
    },
  });
}

export const useCreateAdvance = () =>
  useAdvanceMutation("hr_create_advance", (req: Record<string, unknown>) => ({ req }));
export const useCancelAdvance = () =>
  useAdvanceMutation("hr_cancel_advance", (v: { id: string; version: number }) => v);
