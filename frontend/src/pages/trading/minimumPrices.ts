// The minimum prices the order workspace checks its lines against: the rules
// of the price level whose slug is "minimum", read from the cached price
// levels and price rules with the unit set-ups of the order's products, each
// converted to a price per stock unit. Only a user who holds both
// "price_level:list" and "product_price:list" gets the check. Until the levels,
// the rules and the products' units are read (`ready` false) the prices are
// not known: a save waits, so that a line below its minimum is never let
// through unasked, nor a rule per box taken as a price per piece. A read that
// failed is not read: the save keeps waiting, and `error` says why until a
// `retry` reads it again.
import { useCallback, useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../../ipc/client";
import { normalizeDecimal } from "../../lib/decimal";
import { useSession } from "../../state/session";
import { usePriceLevels } from "../catalog/priceLevelsApi";
import type { ProductPriceRecord } from "../catalog/productModel";
import { productPriceKeys } from "../catalog/productsApi";
import { useProductUoms } from "../catalog/uomApi";
import { minimumPrices, type PriceRule } from "./salesOrderModel";

export function useMinimumPrices(
  productIds: readonly string[],
  orderDate: string,
): {
  active: boolean;
  ready: boolean;
  prices: Map<string, string>;
  error: unknown;
  retry: () => void;
} {
  const permissions = useSession((s) => s.permissions);
  const active = permissions.has("price_level:list") && permissions.has("product_price:list");
  const levels = usePriceLevels();
  // The rules as the pricing matrix caches them, read here with the list permission.
  const prices = useQuery({
    queryKey: productPriceKeys.list(),
    queryFn: () => invoke<ProductPriceRecord[]>("catalog_list_all_product_prices"),
    meta: { suppressErrorToast: true },
    enabled: active,
  });
  const ids = useMemo(() => [...new Set(productIds)].sort(), [productIds]);
  const uoms = useProductUoms(active ? ids : []);
  const minimumLevel = (levels.data ?? []).find((l) => l.slug === "minimum");
  const uomKey = uoms.map((u) => u.dataUpdatedAt).join(",");
  const ready =
    !active ||
    (levels.isSuccess && (!minimumLevel || (prices.isSuccess && uoms.every((u) => !u.isPending))));
  // The units' own failure is the line editor's to show; these are the check's.
  const error = !active
    ? null
    : levels.isError
      ? levels.error
      : minimumLevel && prices.isError
        ? prices.error
        : null;
  const refetchLevels = levels.refetch;
  const refetchPrices = prices.refetch;
  const retry = useCallback(() => {
    void refetchLevels();
    void refetchPrices();
  }, [refetchLevels, refetchPrices]);
  return useMemo(() => {
    if (!active || !minimumLevel) return { active, ready, prices: new Map(), error, retry };
    const factors = new Map<string, string>();
    for (const u of uoms) {
      for (const e of u.data?.edges ?? [])
        factors.set(`${u.data?.profile.productId}:${e.unitId}`, normalizeDecimal(e.toStockFactor));
    }
    const rules: PriceRule[] = (prices.data ?? [])
      .filter((r) => r.priceLevelId === minimumLevel.id && ids.includes(r.productId))
      .map((r) => ({
        productId: r.productId,
        minQuantity: r.minQuantity,
        price: r.price,
        factor: factors.get(`${r.productId}:${r.unitId}`) ?? "1",
        startsOn: r.effectiveFrom ?? null,
        endsOn: r.effectiveUntil ?? null,
      }));
    return { active, ready, prices: minimumPrices(rules, orderDate), error, retry };
  }, [active, ready, minimumLevel, prices.data, ids, orderDate, uomKey, error, retry]);
}
