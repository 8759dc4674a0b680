// The price rule commands behind the pricing matrix: every rule of the
// tenant, and writing and removing one rule. Shares the "productPrices"
// cache family with the product workspace's price tiers.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { useSession } from "../../state/session";
import type { ProductPriceRecord } from "./productModel";
import { productPriceKeys } from "./productsApi";
import type { ruleRequest } from "./priceRuleModel";

/** Every live price rule of the tenant, read only for a user who holds "product_price:read". */
export function useAllProductPrices() {
  const canRead = useSession((s) => s.permissions.has("product_price:read"));
  return useQuery({
    queryKey: productPriceKeys.list(),
    queryFn: () => invoke<ProductPriceRecord[]>("catalog_list_all_product_prices"),
    // The page shows a load failure itself, with its Retry.
    meta: { suppressErrorToast: true },
    enabled: canRead,
  });
}

export interface SaveRuleInput {
  req: ReturnType<typeof ruleRequest>;
  /** The rule being edited. */
  replacing?: ProductPriceRecord;
}

/**
 * Writes a rule. Rules are keyed by product, level, unit and minimum
 * quantity: an edit that keeps the key updates the rule in place; one that
 * changes it writes the rule under its new key and then removes the old one.
 */
export function useSaveProductPrice() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: async ({ req, replacing }: SaveRuleInput) => {
      const stored = await invoke<ProductPriceRecord>("catalog_upsert_product_price", { req });
      if (replacing && stored?.id && stored.id !== replacing.id)
        await invoke("catalog_delete_product_price", { id: replacing.id });
      return stored;
    },
    // The page puts a duplicate on its form and toasts every failure itself.
    meta: {
      suppressErrorToast: true,
      successToast: { titleKey: "catalog:pricingMatrix.toasts.saved" },
    },
    onSettled: () => void client.invalidateQueries({ queryKey: productPriceKeys.all }),
  });
}

export function useDeleteRule() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => invoke("catalog_delete_product_price", { id }),
    meta: {
      errorFallbackKey: "catalog:pricingMatrix.deleteFailed",
      successToast: { titleKey: "catalog:pricingMatrix.toasts.deleted" },
    },
    onSettled: () => void client.invalidateQueries({ queryKey: productPriceKeys.all }),
  });
}
