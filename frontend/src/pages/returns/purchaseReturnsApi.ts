// The purchase-return commands behind the purchase returns page and the
// purchase order's "return goods", with the cache family "purchaseReturns".
// Closing moves stock, so every change refreshes the trading documents and
// stock families too.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys, invalidateGroup } from "../../ipc/entityStore";

export type ReturnStatus = "draft" | "approved" | "completed" | "cancelled";

export interface PurchaseReturnItem {
  id: string;
  purchaseOrderItemId: string | null;
  sourceOrderNumber: string | null;
  productId: string;
  productName: string;
  productSku: string;
  unitId: string;
  stockQuantity: string;
  unitCost: string | null;
  lineTotal: string;
  notes: string | null;
}

export interface PurchaseReturnRecord {
  id: string;
  prNumber: string | null;
  purchaseOrderId: string | null;
  purchaseOrderNumber: string | null;
  supplier?: { id: string; code: string; name: string; phone: string | null };
  location?: { id: string; code: string; name: string };
  status: ReturnStatus;
  returnDate: string;
  reason: string | null;
  notes: string | null;
  createdAt: string;
  updatedAt: string;
  totalCost: string;
  items?: PurchaseReturnItem[];
  activity?: {
    id: string;
    action: string;
    actorName: string;
    occurredAt: string;
    reason: string | null;
  }[];
  version: number;
}

export interface ReturnableLine {
  orderItemId: string;
  orderId: string;
  orderNumber?: string;
  orderDate: string;
  productId: string;
  productName: string;
  productSku: string;
  unitPrice: string;
  fulfilledQuantity: string;
  returnedQuantity: string;
  remainingQuantity: string;
}

export interface PurchaseReturnLineRequest {
  purchaseOrderItemId: string;
  productId: string;
  /** The unit the quantity was entered in (the stock unit). */
  unitId?: string;
  stockQuantity: string;
  unitCost?: string;
  notes?: string;
}

export interface PurchaseReturnRequest {
  supplierId: string;
  locationId?: string;
  purchaseOrderId?: string;
  returnDate: string;
  reason?: string;
  notes?: string;
  items: PurchaseReturnLineRequest[];
}

export const purchaseReturnKeys = familyKeys<Record<string, never>>("purchaseReturns");

export function usePurchaseReturns() {
  return useQuery({
    queryKey: purchaseReturnKeys.list({}),
    queryFn: () => invoke<PurchaseReturnRecord[]>("returns_list_purchase_returns", {}),
  });
}

export function usePurchaseReturn(id: string | undefined) {
  return useQuery({
    queryKey: purchaseReturnKeys.detail(id ?? ""),
    queryFn: () => invoke<PurchaseReturnRecord>("returns_get_purchase_return", { id }),
    enabled: !!id,
  });
}

/** The supplier's order lines with something left to send back (a return's own lines not counted). */
export function useReturnableLines(supplierId: string, excludeReturnId?: string) {
  return useQuery({
    queryKey: ["purchaseReturns", "returnable", supplierId, excludeReturnId ?? ""],
    queryFn: () =>
      invoke<ReturnableLine[]>("returns_list_returnable_purchase_lines", {
        supplierId,
        excludeReturnId: excludeReturnId ?? null,
      }),
    enabled: !!supplierId,
  });
}

export type PurchaseReturnAction = "approve" | "close";

export function usePurchaseReturnMutations() {
  const client = useQueryClient();
  const refresh = () => invalidateGroup(client, "tradingDocument", "purchaseReturns");
  const create = useMutation({
    mutationFn: (req: PurchaseReturnRequest) =>
      invoke<PurchaseReturnRecord>("returns_create_purchase_return", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const update = useMutation({
    mutationFn: (req: PurchaseReturnRequest & { id: string; version: number }) =>
      invoke<PurchaseReturnRecord>("returns_update_purchase_return", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const act = useMutation({
    mutationFn: ({ id, action }: { id: string; action: PurchaseReturnAction }) =>
      invoke<PurchaseReturnRecord>(`returns_${action}_purchase_return`, { id }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const cancel = useMutation({
    mutationFn: ({ id, reason }: { id: string; reason?: string }) =>
      invoke<PurchaseReturnRecord>("returns_cancel_purchase_return", {
        id,
        reason: reason ?? null,
      }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  return { create, update, act, cancel };
}
