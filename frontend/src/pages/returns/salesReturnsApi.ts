// The sales-return commands behind the sales returns page, the sales order's
// "return goods" and the customer's returns tab, with the cache family
// "salesReturns". Returns move no stock or money before completion, but a
// draft changes what an order line can still take back, so every change
// refreshes the trading documents too; completion and settlement move stock,
// the customer's balance and orders' paid amounts, and refresh the money
// movements as well.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys, invalidateGroup } from "../../ipc/entityStore";
import { everySalesOrderOf } from "../trading/salesOrdersApi";
import type { ReturnStatus } from "./purchaseReturnsApi";

export type { ReturnStatus };
export type ItemCondition = "good" | "damaged" | "opened" | "unknown";
export type RestockAction = "restock" | "quarantine" | "scrap";
export const CONDITIONS: ItemCondition[] = ["good", "damaged", "opened", "unknown"];
export const RESTOCK_ACTIONS: RestockAction[] = ["restock", "quarantine", "scrap"];

export interface SalesReturnItem {
  id: string;
  salesOrderItemId?: string | null;
  productId: string;
  billReference?: string | null;
  sourceOrderNumber?: string | null;
  productName: string;
  productSku: string;
  unitId: string;
  stockQuantity: string;
  condition: ItemCondition;
  restockAction: RestockAction;
  /** Per stock unit. */
  unitPrice: string;
  lineTotal: string;
  notes?: string | null;
  /** The price per `unitId` as entered, when the line keeps it. */
  enteredPrice?: string;
}

export interface SalesReturnRecord {
  id: string;
  srNumber?: string;
  salesOrderId?: string;
  salesOrderNumber?: string;
  customer?: { id: string; code: string; name: string; phone?: string | null };
  location?: { id: string; code: string; name: string };
  status: ReturnStatus;
  returnDate: string;
  reason?: string;
  notes?: string;
  refundTotal: string;
  creditAmount: string;
  settledAmount: string;
  openCredit: string;
  createdAt: string;
  updatedAt: string;
  items?: SalesReturnItem[];
  activity?: {
    id: string;
    action: string;
    actorName: string;
    occurredAt: string;
    reason?: string | null;
  }[];
  version: number;
}

export interface ReturnableSalesLine {
  orderItemId: string;
  orderId: string;
  orderNumber?: string;
  orderDate: string;
  productId: string;
  productName: string;
  productSku: string;
  unitId?: string;
  billReference?: string;
  /** Per stock unit. */
  unitPrice: string;
  fulfilledQuantity: string;
  returnedQuantity: string;
  remainingQuantity: string;
  /** The order line's price per `unitId` as entered, when it keeps one and takes no discount. */
  enteredPrice?: string;
}

export interface SalesReturnLineRequest {
  salesOrderItemId: string;
  productId: string;
  unitId?: string;
  /** In stock units. */
  stockQuantity: string;
  /** Per unit of `unitId`. */
  unitPrice: string;
  condition: ItemCondition;
  restockAction: RestockAction;
  notes?: string;
}

export interface SalesReturnRequest {
  customerId: string;
  locationId?: string;
  salesOrderId?: string;
  returnDate: string;
  reason?: string;
  notes?: string;
  items: SalesReturnLineRequest[];
}

export type CashMethod = "cash" | "bank" | "card" | "credit" | "other";
export const CASH_METHODS: CashMethod[] = ["cash", "bank", "card", "other"];

export interface SettleCreditRequest {
  id: string;
  cashAmount?: string;
  cashMethod?: CashMethod;
  applications?: { salesOrderId: string; amount: string }[];
  deductionAmount?: string;
  deductionReason?: string;
}

/** A sales order the credit can go to: the customer's, open, with something still due. */
export interface CreditOrder {
  id: string;
  soNumber?: string | null;
  orderDate: string;
  status: string;
  amounts: { total_amount: string; paid_amount: string };
}

export const salesReturnKeys = familyKeys<{ customerId?: string }>("salesReturns");

export function useSalesReturns(customerId?: string) {
  return useQuery({
    queryKey: salesReturnKeys.list(customerId ? { customerId } : {}),
    queryFn: () =>
      invoke<SalesReturnRecord[]>("returns_list_sales_returns", {
        customerId: customerId ?? null,
      }),
  });
}

export function useSalesReturn(id: string | undefined) {
  return useQuery({
    queryKey: salesReturnKeys.detail(id ?? ""),
    queryFn: () => invoke<SalesReturnRecord>("returns_get_sales_return", { id }),
    enabled: !!id,
  });
}

/** The customer's shipped order lines with something left to take back (a return's own lines not counted). */
export function useReturnableSalesLines(customerId: string, excludeReturnId?: string) {
  return useQuery({
    queryKey: ["salesReturns", "returnable", customerId, excludeReturnId ?? ""],
    queryFn: () =>
      invoke<ReturnableSalesLine[]>("returns_list_returnable_sales_lines", {
        customerId,
        excludeReturnId: excludeReturnId ?? null,
      }),
    enabled: !!customerId,
  });
}

/** The customer's confirmed or completed orders, newest first, for applying credit. */
export function useCreditOrders(customerId: string | undefined) {
  return useQuery({
    queryKey: ["salesReturns", "creditOrders", customerId ?? ""],
    // Every order of the customer: an old confirmed order past the list's
    // first page can take the credit too.
    queryFn: () =>
      everySalesOrderOf<CreditOrder>(customerId ?? "").then((orders) =>
        orders.filter((o) => o.status === "confirmed" || o.status === "completed"),
      ),
    enabled: !!customerId,
  });
}

export function useSalesReturnMutations() {
  const client = useQueryClient();
  const refresh = () => invalidateGroup(client, "tradingDocument", "salesReturns");
  const create = useMutation({
    mutationFn: (req: SalesReturnRequest) =>
      invoke<SalesReturnRecord>("returns_create_sales_return", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const update = useMutation({
    mutationFn: (req: SalesReturnRequest & { id: string; version: number }) =>
      invoke<SalesReturnRecord>("returns_update_sales_return", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const approve = useMutation({
    mutationFn: (id: string) => invoke<SalesReturnRecord>("returns_approve_sales_return", { id }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const cancel = useMutation({
    mutationFn: ({ id, reason }: { id: string; reason?: string }) =>
      invoke<SalesReturnRecord>("returns_cancel_sales_return", { id, reason: reason ?? null }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  // Completion and settlement also change money movements.
  const refreshMoney = () => {
    refresh();
    void client.invalidateQueries({ queryKey: ["transactions"] });
  };
  const complete = useMutation({
    mutationFn: (id: string) => invoke<SalesReturnRecord>("returns_complete_sales_return", { id }),
    meta: { suppressErrorToast: true },
    onSuccess: refreshMoney,
  });
  const settle = useMutation({
    mutationFn: (req: SettleCreditRequest) =>
      invoke<null>("returns_settle_sales_return_credit", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: refreshMoney,
  });
  return { create, update, approve, cancel, complete, settle };
}
