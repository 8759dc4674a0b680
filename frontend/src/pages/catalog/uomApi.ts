// The unit catalogue behind the catalogue pages, with its cache keys.
import { useMemo } from "react";
import { useQueries, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { FACTOR_SCALE, readScaled } from "../../lib/uom";
import type { UnitChoice } from "./productModel";
import { createUnitWithUniqueCode } from "./unitCode";

/** One unit of the tenant's catalogue as the back end writes it. */
export interface UomUnitRecord {
  id: string;
  tenantId?: string;
  code: string;
  name: string;
  symbol: string;
  dimensionKind: string;
  status: string;
  precisionScale: number;
  baseFactor: string;
  version: number;
  createdAt?: string;
  updatedAt?: string;
}

export const uomKeys = {
  all: ["uom"] as const,
  units: () => ["uom", "units"] as const,
  productUom: (productId: string) => ["uom", "productUom", productId] as const,
  presets: () => ["uom", "presets"] as const,
};

/** Every unit of the catalogue, archived ones included. */
export function useUomUnits() {
  return useQuery({
    queryKey: uomKeys.units(),
    queryFn: () => invoke<UomUnitRecord[]>("catalog_list_uom_units"),
  });
}

export function unitChoice(unit: UomUnitRecord): UnitChoice {
  return { id: unit.id, code: unit.code, name: unit.name, symbol: unit.symbol };
}

/** The active units on offer, by code. */
export function activeUnitChoices(units: readonly UomUnitRecord[] | undefined): UnitChoice[] {
  return (units ?? [])
    .filter((u) => u.status === "active")
    .map(unitChoice)
    .sort((a, b) => a.code.localeCompare(b.code));
}

/** The active units of the catalogue as choices (empty while loading or after a failure). */
export function useUnitChoices(): UnitChoice[] {
  const units = useUomUnits();
  return useMemo(
    () => activeUnitChoices(Array.isArray(units.data) ? units.data : []),
    [units.data],
  );
}

/** A new unit from a name and a symbol, with a generated code; the new unit joins the cached list at once. */
export function useCreateUnitFromName() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: ({ name, symbol }: { name: string; symbol: string }) =>
      createUnitWithUniqueCode(name, symbol, (req) =>
        invoke<UomUnitRecord>("catalog_create_uom_unit", { req }),
      ),
    // The form shows its own failure.
    meta: { suppressErrorToast: true },
    onSuccess: (unit) => {
      client.setQueryData<UomUnitRecord[]>(uomKeys.units(), (cur) =>
        Array.isArray(cur) ? [...cur.filter((u) => u.id !== unit.id), unit] : [unit],
      );
      void client.invalidateQueries({ queryKey: uomKeys.units() });
    },
  });
}

/** One unit of a product's set-up, with its factor to the stock unit and its roles. */
export interface ProductUomEdge {
  id: string;
  unitId: string;
  unitCode: string;
  unitName: string;
  unitSymbol?: string;
  toStockFactor: string;
  isStock: boolean;
  isSales: boolean;
  isPurchase: boolean;
  isLoose: boolean;
  isReporting: boolean;
  sortOrder: number;
}

/** A product's unit set-up; none when the product has no profile. */
export interface ProductUomDetail {
  profile: {
    productId: string;
    stockUnitId: string;
    stockUnitCode: string;
    defaultPurchaseUnitId: string;
    defaultSalesUnitId: string;
    defaultPriceUnitId?: string | null;
  };
  edges?: ProductUomEdge[];
  cascadeGroups?: { id: string; label: string; unitIds?: string[] }[];
}

/** At most this many product ids go in one `catalog_get_product_uoms` call. */
export const PROFILE_BATCH_LIMIT = 2000;

type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

const fetchOne = async (call: Invoke, productId: string) =>
  ((await call("catalog_get_product_uom", { productId })) as ProductUomDetail | null) ?? null;

/**
 * Gathers the profile requests made in the same moment and sends them as
 * `catalog_get_product_uoms`, at most PROFILE_BATCH_LIMIT ids per call. When
 * such a call fails, each id of that batch is fetched alone, so a failure
 * rejects only that product's profile. A product without a profile answers null.
 */
export function createProfileBatcher(call: Invoke = invoke) {
  let waiting = new Map<
    string,
    { resolve: (d: ProductUomDetail | null) => void; reject: (e: unknown) => void }[]
  >();
  let scheduled = false;

  async function runBatch(ids: string[], waiters: typeof waiting) {
    const settle = (
      id: string,
      outcome: { ok: true; value: ProductUomDetail | null } | { ok: false; error: unknown },
    ) => {
      for (const w of waiters.get(id) ?? []) {
        if (outcome.ok) w.resolve(outcome.value);
        else w.reject(outcome.error);
      }
    };
    try {
      const details = (await call("catalog_get_product_uoms", { productIds: ids })) as
        ProductUomDetail[] | null;
      const byId = new Map(
        (details ?? []).filter((d) => d?.profile).map((d) => [d.profile.productId, d]),
      );
      for (const id of ids) settle(id, { ok: true, value: byId.get(id) ?? null });
    } catch {
      await Promise.all(
        ids.map(async (id) => {
          try {
            settle(id, { ok: true, value: await fetchOne(call, id) });
          } catch (error) {
            settle(id, { ok: false, error });
          }
        }),
      );
    }
  }

  function flush() {
    scheduled = false;
    const batch = waiting;
    waiting = new Map();
    const ids = [...batch.keys()];
    for (let i = 0; i < ids.length; i += PROFILE_BATCH_LIMIT)
      void runBatch(ids.slice(i, i + PROFILE_BATCH_LIMIT), batch);
  }

  return {
    load(productId: string): Promise<ProductUomDetail | null> {
      return new Promise((resolve, reject) => {
        const list = waiting.get(productId) ?? [];
        list.push({ resolve, reject });
        waiting.set(productId, list);
        if (!scheduled) {
          scheduled = true;
          setTimeout(flush, 0);
        }
      });
    },
  };
}

const profileBatcher = createProfileBatcher((command, args) => invoke(command, args));

/** The unit set-up of one saved product. */
export function useProductUom(productId: string | undefined) {
  return useQuery({
    queryKey: uomKeys.productUom(productId ?? ""),
    queryFn: () => fetchOne((command, args) => invoke(command, args), productId ?? ""),
    enabled: !!productId,
  });
}

/** The unit set-ups of many products, fetched in batches; shares its cache entries with `useProductUom`. */
export function useProductUoms(productIds: readonly string[]) {
  return useQueries({
    queries: productIds.map((id) => ({
      queryKey: uomKeys.productUom(id),
      queryFn: () => profileBatcher.load(id),
    })),
  });
}

/** One product's unit set-up: the cached one, else read through the batch. */
export function loadProductUom(
  client: QueryClient,
  productId: string,
): Promise<ProductUomDetail | null> {
  return client.ensureQueryData({
    queryKey: uomKeys.productUom(productId),
    queryFn: () => profileBatcher.load(productId),
  });
}

/** The units of a set-up as choices, in their order. */
export function edgeChoices(detail: ProductUomDetail | null | undefined): UnitChoice[] {
  if (!detail?.profile) return [];
  return [...(detail.edges ?? [])]
    .sort((a, b) => a.sortOrder - b.sortOrder)
    .map((e) => ({ id: e.unitId, code: e.unitCode, name: e.unitName, symbol: e.unitSymbol }));
}

/** The unit a new price tier starts with: the default sales unit, else the first sales unit. */
export function defaultTierUnitId(detail: ProductUomDetail | null | undefined): string | undefined {
  if (!detail?.profile) return undefined;
  const edges = [...(detail.edges ?? [])].sort((a, b) => a.sortOrder - b.sortOrder);
  if (edges.some((e) => e.unitId === detail.profile.defaultSalesUnitId))
    return detail.profile.defaultSalesUnitId;
  return edges.find((e) => e.isSales)?.unitId;
}

/**
 * The unit a product's prices are entered in: its set-up's default price
 * unit, else its stock unit; none without a set-up. A unit without a usable
 * factor counts as absent.
 */
export function priceUnitEdge(uom: ProductUomDetail | null | undefined): ProductUomEdge | null {
  if (!uom?.profile) return null;
  const usable = (e: ProductUomEdge | undefined) =>
    e && readScaled(e.toStockFactor, FACTOR_SCALE) > 0n ? e : undefined;
  const edges = uom.edges ?? [];
  const byId = (id: string | null | undefined) =>
    id ? edges.find((e) => e.unitId === id) : undefined;
  return (
    usable(byId(uom.profile.defaultPriceUnitId)) ??
    usable(byId(uom.profile.stockUnitId) ?? edges.find((e) => e.isStock)) ??
    null
  );
}
