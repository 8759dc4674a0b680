// The product and product-price commands behind the catalogue pages, with
// their cache keys.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import {
  createEntityStore,
  familyKeys,
  invalidateGroup,
  INVALIDATION_GROUPS,
} from "../../ipc/entityStore";
import { useSession } from "../../state/session";
import type { ProductPriceRecord, ProductRecord } from "./productModel";

export const productKeys = familyKeys<{ status?: string; search?: string }>("products");

export const productPriceKeys = {
  all: ["productPrices"] as const,
  list: () => ["productPrices", "list"] as const,
  byProduct: (productId: string) => ["productPrices", "byProduct", productId] as const,
  detail: (id: string) => ["productPrices", "detail", id] as const,
};

export const productStore = createEntityStore<
  ProductRecord,
  { status?: string; search?: string },
  Record<string, unknown>,
  { id: string; req: Record<string, unknown>; version?: number }
>({
  queryKeys: productKeys,
  kind: "product",
  entityLabel: "Product",
  listPermission: "product:list",
  listFn: (filter) => invoke<ProductRecord[]>("catalog_list_products", { filter: filter ?? {} }),
  getFn: (id) => invoke<ProductRecord>("catalog_get_product", { id }),
  createFn: (req) => invoke<ProductRecord>("catalog_create_product", { req }),
  // The expected version travels inside the patch; a re-read version replaces it.
  updateFn: ({ id, req, version }) =>
    invoke<ProductRecord>("catalog_update_product", {
      id,
      req: { ...req, version: version ?? req.version },
    }),
  dependencyKeys: INVALIDATION_GROUPS.product.filter((f) => f !== "products").map((f) => [f]),
  // The workspace shows save failures itself (a duplicate SKU goes on its field).
  mutationOptions: { create: { suppressErrorToast: true }, update: { suppressErrorToast: true } },
  toastKeys: {
    created: "catalog:products.toasts.created",
    updated: "catalog:products.toasts.updated",
  },
});

export function useArchiveProduct() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ id, version }: { id: string; version: number }) =>
      invoke("catalog_archive_product", { id, version }),
    meta: { syncNow: true, successToast: { titleKey: "catalog:products.toasts.archived" } },
    onSuccess: (_r, { id }) => {
      client.removeQueries({ queryKey: productKeys.detail(id) });
      invalidateGroup(client, "product");
    },
  });
}

export function useProductPrices(productId: string | undefined) {
  const canRead = useSession((s) => s.permissions.has("product_price:read"));
  return useQuery({
    queryKey: productPriceKeys.byProduct(productId ?? ""),
    queryFn: () => invoke<ProductPriceRecord[]>("catalog_list_product_prices", { productId }),
    enabled: !!productId && canRead,
  });
}

export interface TierRequest {
  productId: string;
  priceLevelId: string;
  unitId: string;
  price: string;
  minQuantity: string;
}

export function useUpsertProductPrice() {
  const client = useQueryClient();
  return useMutation({
    // Tiers are written without a validity window.
    mutationFn: (req: TierRequest) =>
      invoke<ProductPriceRecord>("catalog_upsert_product_price", { req }),
    meta: {
      errorTitleKey: "catalog:products.tiers.errorTitle",
      errorFallbackKey: "catalog:products.tiers.errorFallback",
    },
    onSettled: () => void client.invalidateQueries({ queryKey: productPriceKeys.all }),
  });
}

export function useDeleteProductPrice() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => invoke("catalog_delete_product_price", { id }),
    meta: {
      errorTitleKey: "catalog:products.tiers.errorTitle",
      errorFallbackKey: "catalog:products.tiers.deleteFallback",
    },
    onSettled: () => void client.invalidateQueries({ queryKey: productPriceKeys.all }),
  });
}
