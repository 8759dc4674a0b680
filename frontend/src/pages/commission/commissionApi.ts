// The sales commission commands: the salesmen of a sales order (by bill),
// replacing one bill's salesmen, the estimate of what each earns, and an
// employee's assignments over every order. Cache family "salesmen".
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";

export type CommissionType = "percentage" | "fixed_amount" | "product_based";

export interface SalesmanAssignment {
  id: string;
  tenantId: string;
  salesOrderId: string;
  billReference?: string;
  employeeId: string;
  commissionType: CommissionType;
  commissionValue?: string;
  notes?: string;
  version: number;
  createdAt: string;
  updatedAt: string;
}

export interface CommissionEstimate {
  salesOrderId: string;
  assignmentId: string;
  employeeId: string;
  billReference: string | null;
  effectiveSharePercent: string | null;
  estimatedAmount: string;
  earnedAmount: string;
}

/** The few fields of a sales order the commission views show. */
export interface OrderSummary {
  id: string;
  soNumber?: string | null;
  status: string;
  orderDate: string;
  customerName?: string | null;
}

export const salesmenKeys = {
  all: ["salesmen"] as const,
  order: (id: string) => ["salesmen", "order", id] as const,
  employee: (id: string) => ["salesmen", "employee", id] as const,
  estimate: (ids: readonly string[]) => ["salesmen", "estimate", ...ids] as const,
  orders: (ids: readonly string[]) => ["salesmen", "orders", ...ids] as const,
};

export function useOrderSalesmen(salesOrderId: string) {
  return useQuery({
    queryKey: salesmenKeys.order(salesOrderId),
    queryFn: () => invoke<SalesmanAssignment[]>("trading_list_salesmen", { salesOrderId }),
  });
}

export function useEmployeeSalesmen(employeeId: string) {
  return useQuery({
    queryKey: salesmenKeys.employee(employeeId),
    queryFn: () =>
      invoke<SalesmanAssignment[]>("trading_list_salesmen_for_employee", { employeeId }),
  });
}

export function useCommissionEstimates(salesOrderIds: readonly string[], enabled = true) {
  return useQuery({
    queryKey: salesmenKeys.estimate(salesOrderIds),
    queryFn: () => invoke<CommissionEstimate[]>("trading_estimate_commissions", { salesOrderIds }),
    enabled: enabled && salesOrderIds.length > 0,
  });
}

export function useOrderSummaries(ids: readonly string[], enabled = true) {
  return useQuery({
    queryKey: salesmenKeys.orders(ids),
    queryFn: () => invoke<OrderSummary[]>("trading_get_sales_orders_by_ids", { ids }),
    enabled: enabled && ids.length > 0,
  });
}

export interface AssignInput {
  salesOrderId: string;
  billReference: string | null;
  assignments: Array<{
    employeeId: string;
    commissionType: CommissionType;
    commissionValue?: string;
    notes?: string;
  }>;
}

export function useAssignSalesmen() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (req: AssignInput) =>
      invoke<SalesmanAssignment[]>("trading_assign_salesmen", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: (list, req) => {
      client.setQueryData(salesmenKeys.order(req.salesOrderId), list);
      void client.invalidateQueries({ queryKey: salesmenKeys.all });
    },
  });
}
