// The purchase-order commands behind the purchase orders page and the
// supplier pane, with the cache family "purchaseOrders"; every change
// refreshes the trading documents and stock families (a receipt or a
// correction moves stock, a price change moves its cost).
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { LONG_LIST_GC_TIME_MS } from "../../ipc/queryClient";
import { familyKeys, invalidateGroup } from "../../ipc/entityStore";
import { usePagedList } from "../../ipc/pagedList";
import type { PaymentRecord } from "../trading/salesOrdersApi";

export type PurchaseOrderStatus = "draft" | "confirmed" | "received" | "cancelled";

export interface OrderAmounts {
  subtotal: string;
  tax_amount: string;
  discount_amount: string;
  shipping_amount: string;
  total_amount: string;
  paid_amount: string;
}

export interface PurchaseOrderItem {
  id: string;
  productId: string;
  productName: string;
  productSku: string;
  quantity: string;
  receivedQuantity: string;
  damagedQuantity: string;
  returnedStockQuantity: string;
  unitPrice: string;
  taxRate: string;
  discountRate: string;
  lineTotal: string;
  unitId: string | null;
  baseUom: string;
  salesUom?: string;
  displayQuantity: string;
  displayUnitPrice: string;
  /** The line as entered in its unit, when it keeps it. */
  enteredQuantity?: string;
  enteredPrice?: string;
}

export interface PurchaseOrder {
  id: string;
  poNumber?: string;
  supplierId: string;
  locationId: string;
  status: PurchaseOrderStatus;
  orderDate: string;
  expectedDate?: string;
  receivedDate?: string;
  amounts: OrderAmounts;
  supplierReference?: string;
  notes?: string;
  createdBy: { id: string; name: string };
  items?: PurchaseOrderItem[];
  version: number;
  createdAt: string;
  updatedAt: string;
}

/** One line as the back end takes it: quantity and price in the product's stock unit. */
export interface PurchaseOrderLineRequest {
  productId: string;
  unitId?: string | null;
  quantity: string;
  unitPrice: string;
  taxRate: string;
  discountRate: string;
  /** The line as typed in `unitId`: its money is worked from it. */
  enteredQuantity?: string;
  enteredPrice?: string;
}

export interface PurchaseOrderRequest {
  supplierId: string;
  locationId: string;
  orderDate: string;
  expectedDate?: string | null;
  supplierReference?: string | null;
  shippingAmount: string;
  notes?: string | null;
  items: PurchaseOrderLineRequest[];
}

export interface PurchaseOrderFilter {
  supplierId?: string;
  status?: PurchaseOrderStatus;
}

export interface SupplierLineItem {
  id: string;
  documentId: string;
  documentNumber: string | null;
  orderDate: string;
  productId: string | null;
  productSku: string | null;
  productName: string;
  unitId: string | null;
  stockQuantity: string;
  unitPrice: string;
  lineTotal: string;
}

export type CorrectionAction =
  | { type: "remove" }
  | {
      type: "edit";
      quantity: string;
      unitPrice: string;
      taxRate: string;
      discountRate: string;
    }
  | {
      /** Another product in place of the line's, in its stock unit. */
      type: "replace";
      productId: string;
      unitId: string;
      quantity: string;
      unitPrice: string;
      taxRate: string;
      discountRate: string;
    };

export const purchaseOrderKeys = familyKeys<PurchaseOrderFilter>("purchaseOrders");

export function usePurchaseOrders(filter: PurchaseOrderFilter = {}) {
  return useQuery({
    queryKey: purchaseOrderKeys.list(filter),
    queryFn: () =>
      invoke<PurchaseOrder[]>("trading_list_purchase_orders", {
        filter: { ...filter, page: 1, pageSize: 100 },
      }),
    // The program answers every matching order whatever the page asks for.
    gcTime: LONG_LIST_GC_TIME_MS,
  });
}

/** The list a page at a time, narrowed and searched by the program over every order. */
export function usePurchaseOrderPages(filter: PurchaseOrderFilter & { search?: string }) {
  return usePagedList<PurchaseOrder>({
    queryKey: [...purchaseOrderKeys.list(), "pages", filter],
    fetchPage: (window) =>
      invoke<PurchaseOrder[]>("trading_list_purchase_orders", {
        filter: { ...filter, ...window, page: 1, pageSize: window.limit },
      }),
  });
}

export interface PurchaseOrderFigures {
  open: number;
  toReceive: number;
  openValue: string;
  unpaid: string;
}

/** The list's figures over every order the filter keeps (its search aside). */
export function usePurchaseOrderFigures(filter: PurchaseOrderFilter) {
  return useQuery({
    queryKey: [...purchaseOrderKeys.all, "figures", filter],
    queryFn: () =>
      invoke<PurchaseOrderFigures>("trading_purchase_order_figures", {
        filter: { ...filter, page: 1, pageSize: 50 },
      }),
  });
}

export function usePurchaseOrder(id: string | undefined) {
  return useQuery({
    queryKey: purchaseOrderKeys.detail(id ?? ""),
    queryFn: () => invoke<PurchaseOrder>("trading_get_purchase_order", { id }),
    enabled: !!id,
  });
}

export function useSupplierLineItems(supplierId: string, search: string, page: number) {
  return useQuery({
    queryKey: ["purchaseOrders", "supplierLines", supplierId, search, page],
    queryFn: () =>
      invoke<SupplierLineItem[]>("trading_list_supplier_line_items", {
        filter: { partyId: supplierId, search: search || null, page, pageSize: 50 },
      }),
  });
}

/** Every change of an order; each success refreshes orders, parties and stock. */
export function usePurchaseOrderMutations() {
  const client = useQueryClient();
  const refresh = () => invalidateGroup(client, "tradingDocument", "purchaseOrders");
  const options = { meta: { suppressErrorToast: true }, onSuccess: refresh };
  const save = useMutation({
    mutationFn: ({
      id,
      version,
      req,
    }: {
      id?: string;
      version?: number;
      req: PurchaseOrderRequest;
    }) =>
      id
        ? invoke<PurchaseOrder>("trading_update_purchase_order", { id, req: { ...req, version } })
        : invoke<PurchaseOrder>("trading_create_purchase_order", { req }),
    ...options,
  });
  const act = useMutation({
    mutationFn: ({ id, action }: { id: string; action: "confirm" | "cancel" }) =>
      invoke<PurchaseOrder>(`trading_${action}_purchase_order`, { id }),
    ...options,
  });
  const receive = useMutation({
    mutationFn: ({ id, items }: { id: string; items: { itemId: string; quantity: string }[] }) =>
      invoke<PurchaseOrder>("trading_receive_purchase_order", { id, req: { items } }),
    ...options,
  });
  const adjust = useMutation({
    mutationFn: ({
      id,
      version,
      reason,
      items,
    }: {
      id: string;
      version: number;
      reason: string;
      items: { itemId: string; unitPrice: string }[];
    }) =>
      invoke<PurchaseOrder>("trading_adjust_purchase_order_prices", {
        id,
        req: { version, reason, items },
      }),
    ...options,
  });
  const correct = useMutation({
    mutationFn: ({
      id,
      itemId,
      version,
      reason,
      action,
    }: {
      id: string;
      itemId: string;
      version: number;
      reason: string;
      action: CorrectionAction;
    }) =>
      invoke<PurchaseOrder>("trading_correct_purchase_order_line", {
        id,
        req: { itemId, version, reason, action },
      }),
    ...options,
  });
  return { save, act, receive, adjust, correct };
}

/** The supplier's transactions allocated to the order (the credits applied to it among them). */
export function usePurchaseOrderSettlements(
  orderId: string | undefined,
  supplierId: string | undefined,
  allowed = true,
) {
  return useQuery({
    queryKey: ["transactions", "purchaseOrder", orderId],
    queryFn: async () => {
      const all = await invoke<PaymentRecord[]>("finance_list_transactions", {
        partyType: "supplier",
        partyId: supplierId,
      });
      return all.filter((t) => (t.allocations ?? []).some((a) => a.appliesToId === orderId));
    },
    enabled: allowed && !!orderId && !!supplierId,
  });
}
