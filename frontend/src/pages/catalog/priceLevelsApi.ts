// The price level commands behind the price levels page and the price pickers
// of other pages (product price tiers, the pricing matrix), with their cache
// keys: the family "priceLevels".
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { createEntityStore, familyKeys, INVALIDATION_GROUPS } from "../../ipc/entityStore";
import { isCommandError } from "../../ipc/errors";
import { useSession } from "../../state/session";

/** One live price level as the back end answers it. */
export interface PriceLevelRecord {
  id: string;
  tenantId?: string;
  name: string;
  slug: string;
  description?: string;
  priority: number;
  isDefault: boolean;
  version: number;
  createdAt?: string;
  updatedAt?: string;
}

export interface CreatePriceLevelRequest {
  name: string;
  slug: string;
  description?: string | null;
  priority: number;
  isDefault: boolean;
}

/** A patch: fields left out stay as stored; `version` is the one last read. */
export interface UpdatePriceLevelInput {
  id: string;
  req: {
    name?: string;
    slug?: string;
    description?: string;
    priority?: number;
    isDefault?: boolean;
  };
  version: number;
}

export const priceLevelKeys = familyKeys("priceLevels");

/** Levels by priority, then name. */
export function sortPriceLevels(levels: readonly PriceLevelRecord[]): PriceLevelRecord[] {
  return [...levels].sort((a, b) => a.priority - b.priority || a.name.localeCompare(b.name));
}

/** A build without the price level commands answers this way: it counts as having no levels. */
function notInThisBuild(err: unknown): boolean {
  return (
    isCommandError(err) &&
    err.message === "Command catalog_list_price_levels is not available in this build"
  );
}

export const priceLevelStore = createEntityStore<
  PriceLevelRecord,
  undefined,
  CreatePriceLevelRequest,
  UpdatePriceLevelInput
>({
  queryKeys: priceLevelKeys,
  kind: "priceLevel",
  entityLabel: "Price level",
  listPermission: "price_level:list",
  listFn: () => invoke<PriceLevelRecord[]>("catalog_list_price_levels"),
  getFn: (id) => invoke<PriceLevelRecord>("catalog_get_price_level", { id }),
  createFn: (req) => invoke<PriceLevelRecord>("catalog_create_price_level", { req }),
  // The expected version travels inside the patch.
  updateFn: ({ id, req, version }) =>
    invoke<PriceLevelRecord>("catalog_update_price_level", { id, req: { ...req, version } }),
  deleteFn: (id) => invoke("catalog_delete_price_level", { id }),
  // Prices name levels, and the tenant settings offer them as options;
  // A default-setting write changes other levels too, so the list is read again.
  dependencyKeys: INVALIDATION_GROUPS.priceLevel.map((f) => [f]),
  // The page puts a duplicate slug on its field and toasts the rest itself.
  mutationOptions: { create: { suppressErrorToast: true }, update: { suppressErrorToast: true } },
  toastKeys: {
    created: "catalog:priceLevels.toasts.created",
    updated: "catalog:priceLevels.toasts.updated",
    deleted: "catalog:priceLevels.toasts.deleted",
  },
});

/**
 * The tenant's live price levels by ascending priority, read only for a user
 * who holds "price_level:list" (others get an empty, idle query).
 */
export function usePriceLevels() {
  const canList = useSession((s) => s.permissions.has("price_level:list"));
  return useQuery({
    queryKey: priceLevelKeys.list(),
    queryFn: async () => {
      try {
        return await invoke<PriceLevelRecord[]>("catalog_list_price_levels");
      } catch (err) {
        if (notInThisBuild(err)) return [];
        throw err;
      }
    },
    // Sorted when read: a created or changed level is put into the cached list as it comes.
    select: sortPriceLevels,
    enabled: canList,
  });
}

/**
 * Saves a new order (ids, first = priority 0). The list shows the new order
 * at once; the back end's answer replaces it, and a failure restores the
 * stored order.
 */
export function useReorderPriceLevels() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (ids: string[]) =>
      invoke<PriceLevelRecord[]>("catalog_reorder_price_levels", { req: { ids } }),
    meta: { errorFallbackKey: "catalog:priceLevels.reorderFailed" },
    onMutate: async (ids) => {
      await client.cancelQueries({ queryKey: priceLevelKeys.list() });
      const before = client.getQueryData<PriceLevelRecord[]>(priceLevelKeys.list());
      if (before) {
        const position = new Map(ids.map((id, i) => [id, i]));
        client.setQueryData<PriceLevelRecord[]>(
          priceLevelKeys.list(),
          before.map((l) => (position.has(l.id) ? { ...l, priority: position.get(l.id)! } : l)),
        );
      }
      return { before };
    },
    onSuccess: (levels) => client.setQueryData(priceLevelKeys.list(), levels),
    onError: (_err, _ids, context) => {
      if (context?.before) client.setQueryData(priceLevelKeys.list(), context.before);
    },
    onSettled: () => void client.invalidateQueries({ queryKey: priceLevelKeys.all }),
  });
}
