// The production order commands behind the production page, with the cache
// family "productionOrders"; posting and cancelling move stock, so the stock
// families are read again after them.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys, invalidateGroup } from "../../ipc/entityStore";

export type ProductionStatus = "draft" | "posted" | "cancelled";

export interface ProductionLine {
  id: string;
  lineKind: "input" | "charge";
  sortOrder: number;
  productId: string | null;
  productName: string;
  sku: string;
  unitId: string | null;
  unitName: string;
  stockQuantity: string | null;
  unitCost: string | null;
  label: string | null;
  amount: string | null;
}

export interface ProductionOrder {
  id: string;
  productionNumber: string;
  locationId: string;
  locationName: string;
  productionDate: string;
  outputProductId: string;
  outputProductName: string;
  outputProductSku: string;
  outputUnitId: string;
  outputUnitName: string;
  outputQuantity: string;
  status: ProductionStatus;
  notes: string | null;
  createdByName: string | null;
  materialCost: string | null;
  unitCost: string | null;
  postedAt: string | null;
  version: number;
  createdAt: string;
  updatedAt: string;
  lineItems: ProductionLine[];
}

export interface ProductionPostResult {
  order: ProductionOrder;
  negativeStockProductIds: string[];
}

export interface ProductionLineRequest {
  id?: string | null;
  lineKind: "input" | "charge";
  productId?: string | null;
  unitId?: string | null;
  stockQuantity?: string | null;
  label?: string | null;
  amount?: string | null;
}

export interface ProductionRequest {
  locationId: string;
  productionDate: string;
  outputProductId: string;
  outputUnitId: string;
  outputQuantity: string;
  notes?: string | null;
  lineItems: ProductionLineRequest[];
  version?: number;
}

export const productionKeys = familyKeys("productionOrders");

export function useProductionOrders() {
  return useQuery({
    queryKey: productionKeys.list({}),
    queryFn: () => invoke<ProductionOrder[]>("list_production_orders", {}),
  });
}

export function useProductionOrder(id: string | undefined) {
  return useQuery({
    queryKey: productionKeys.detail(id ?? ""),
    queryFn: () => invoke<ProductionOrder>("get_production_order", { id }),
    enabled: !!id,
  });
}

export type ProductionAction = "post" | "cancel" | "delete";

/** Saving (optionally posting in the same step) and the status actions. */
export function useProductionMutations() {
  const client = useQueryClient();
  const refresh = () => invalidateGroup(client, "productionOrder");
  const save = useMutation({
    mutationFn: ({
      id,
      req,
      post,
    }: {
      id?: string;
      req: ProductionRequest;
      post: boolean;
    }): Promise<ProductionOrder | ProductionPostResult> => {
      if (post) {
        return id
          ? invoke<ProductionPostResult>("update_and_post_production_order", { id, req })
          : invoke<ProductionPostResult>("create_and_post_production_order", { req });
      }
      return id
        ? invoke<ProductionOrder>("update_production_order", { id, req })
        : invoke<ProductionOrder>("create_production_order", { req });
    },
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  const act = useMutation({
    mutationFn: ({ id, action }: { id: string; action: ProductionAction }) =>
      invoke<unknown>(`${action}_production_order`, { id }),
    meta: { suppressErrorToast: true },
    onSuccess: refresh,
  });
  return { save, act };
}
