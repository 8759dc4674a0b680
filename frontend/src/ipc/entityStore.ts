// The generic per-record store most areas use: list and detail queries and
// the create, update, action and delete mutations, with the cache kept in
// step after each change and one automatic retry after a lost version race.
import { useQuery, useQueryClient, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { readSince, storeAnswer, useMutation } from "./mutation";
import { isCommandError, type OperationOptions } from "./errors";
import { useSession } from "../state/session";
import type { PermissionCode } from "../lib/permissions";

export interface FamilyKeys<F = unknown> {
  all: QueryKey;
  list: (filter?: F) => QueryKey;
  detail: (id: string) => QueryKey;
}

/** A family's key factory: [family], [family, "list", filter?], [family, "detail", id]. */
export function familyKeys<F = unknown>(family: string): FamilyKeys<F> {
  return {
    all: [family],
    list: (filter?: F) => (filter === undefined ? [family, "list"] : [family, "list", filter]),
    detail: (id: string) => [family, "detail", id],
  };
}

type WithId = { id: string; version?: number };

export interface EntityStoreConfig<T extends WithId, F, C, U> {
  queryKeys: FamilyKeys<F>;
  emptyDetailKey?: QueryKey;
  kind: string;
  skipSyncTriggerOnCreate?: boolean;
  listFn: (filter?: F) => Promise<T[] | { items: T[] }>;
  getFn: (id: string) => Promise<T>;
  createFn?: (input: C) => Promise<T>;
  updateFn?: (input: U) => Promise<T>;
  deleteFn?: (id: string) => Promise<unknown>;
  dependencyKeys?: QueryKey[];
  toastKeys?: { created?: string; updated?: string; deleted?: string };
  mutationOptions?: Partial<
    Record<
      "create" | "update" | "delete" | "action",
      { suppressErrorToast?: boolean; onError?: (err: unknown) => void }
    >
  >;
  entityLabel?: string;
  /**
   * The code the back end checks for the list (and the detail read). A user
   * without it is never sent the call: the query stays idle, and the page
   * shows which right is missing (`MissingRight`) instead of a refusal toast.
   */
  listPermission?: PermissionCode;
}

/** Runs a change; when it loses a version race and its input names a record and version, re-reads and repeats once. */
export async function withVersionRetry<I, R>(
  input: I,
  run: (input: I) => Promise<R>,
  reread: (id: string) => Promise<WithId>,
): Promise<R> {
  try {
    return await run(input);
  } catch (err) {
    const target = input as Partial<WithId> | null;
    if (
      !isCommandError(err) ||
      err.code !== "VERSION_CONFLICT" ||
      typeof target?.id !== "string" ||
      target.version === undefined
    ) {
      throw err;
    }
    const fresh = await reread(target.id);
    return run({ ...(input as object), version: fresh.version } as I);
  }
}

function replaceInLists<T extends WithId>(
  client: QueryClient,
  keys: FamilyKeys<unknown>,
  record: T,
): void {
  for (const query of client.getQueryCache().findAll({ queryKey: keys.list() })) {
    if (readSince(client, query.queryKey, record)) continue;
    client.setQueryData<T[] | { items: T[] }>(query.queryKey, (old) => {
      if (!old) return old;
      const items = Array.isArray(old) ? old : old.items;
      if (!Array.isArray(items)) return old;
      const at = items.findIndex((r) => r.id === record.id);
      const next = at >= 0 ? items.map((r, i) => (i === at ? record : r)) : [record, ...items];
      return Array.isArray(old) ? next : { ...old, items: next };
    });
  }
}

function removeFromLists<T extends WithId>(
  client: QueryClient,
  keys: FamilyKeys<unknown>,
  id: string,
): void {
  client.setQueriesData<T[] | { items: T[] }>({ queryKey: keys.list() }, (old) => {
    if (!old) return old;
    if (Array.isArray(old)) return old.filter((r) => r.id !== id);
    return Array.isArray(old.items) ? { ...old, items: old.items.filter((r) => r.id !== id) } : old;
  });
}

export function deleteTargetId(input: unknown, entityLabel: string): string {
  if (typeof input === "string") return input;
  if (
    typeof input === "object" &&
    input !== null &&
    typeof (input as { id?: unknown }).id === "string"
  ) {
    return (input as { id: string }).id;
  }
  throw new Error(`${entityLabel} delete input must be a string or carry an id`);
}

export function createEntityStore<
  T extends WithId,
  F = unknown,
  C = unknown,
  U extends Partial<WithId> = Partial<T>,
>(config: EntityStoreConfig<T, F, C, U>) {
  const keys = config.queryKeys as FamilyKeys<unknown>;
  const label = config.entityLabel ?? "Record";
  const skipOnCreate = config.skipSyncTriggerOnCreate ?? true;

  function useAfterChange() {
    const client = useQueryClient();
    return {
      stored: (record: T | null | undefined) => {
        if (!record || typeof record !== "object" || typeof record.id !== "string") return;
        storeAnswer(client, keys.detail(record.id), record);
        replaceInLists(client, keys, record);
      },
      settled: () => {
        for (const key of config.dependencyKeys ?? [])
          void client.invalidateQueries({ queryKey: key });
      },
    };
  }

  function meta(
    op: "create" | "update" | "delete" | "action",
    extra: OperationOptions,
  ): OperationOptions {
    return { suppressErrorToast: config.mutationOptions?.[op]?.suppressErrorToast, ...extra };
  }

  return {
    keys: config.queryKeys,

    /** The code the list needs, when the store names one. */
    listPermission: config.listPermission,

    /** Whether the signed-in user may read this family's list. */
    useCanList(): boolean {
      return useSession((s) => !config.listPermission || s.permissions.has(config.listPermission));
    },

    useListQuery(filter?: F) {
      const allowed = useSession(
        (s) => !config.listPermission || s.permissions.has(config.listPermission),
      );
      return useQuery({
        queryKey: keys.list(filter),
        queryFn: () => config.listFn(filter),
        enabled: allowed,
      });
    },

    useDetailQuery(id: string | null | undefined, options: { force?: boolean } = {}) {
      return useQuery({
        queryKey: id ? keys.detail(id) : (config.emptyDetailKey ?? [...keys.all, "detail", null]),
        queryFn: () =>
          id ? config.getFn(id) : Promise.reject(new Error(`${label} id is required`)),
        enabled: !!id || options.force === true,
      });
    },

    useCreateMutation() {
      const after = useAfterChange();
      return useMutation({
        mutationFn: (input: C) => config.createFn!(input),
        meta: meta("create", {
          skipSyncTrigger: skipOnCreate,
          successToast: config.toastKeys?.created
            ? { titleKey: config.toastKeys.created }
            : undefined,
        }),
        onSuccess: (record) => after.stored(record),
        onError: config.mutationOptions?.create?.onError,
        onSettled: after.settled,
      });
    },

    useUpdateMutation() {
      const after = useAfterChange();
      return useMutation({
        mutationFn: (input: U) => withVersionRetry(input, config.updateFn!, config.getFn),
        meta: meta("update", {
          versionConflictErrorKey: "common:errors.VERSION_CONFLICT",
          successToast: config.toastKeys?.updated
            ? { titleKey: config.toastKeys.updated }
            : undefined,
        }),
        onSuccess: (record) => after.stored(record),
        onError: config.mutationOptions?.update?.onError,
        onSettled: after.settled,
      });
    },

    useSilentUpdateMutation() {
      const after = useAfterChange();
      return useMutation({
        mutationFn: (input: U) => withVersionRetry(input, config.updateFn!, config.getFn),
        meta: meta("update", { versionConflictErrorKey: "common:errors.VERSION_CONFLICT" }),
        onSuccess: (record) => after.stored(record),
        onError: config.mutationOptions?.update?.onError,
        onSettled: after.settled,
      });
    },

    /** A record action (confirm, post, cancel…): syncs at once; the caller names the record it changes. */
    makeActionMutation<I extends Partial<WithId>>(
      actionFn: (input: I) => Promise<T>,
      options: {
        successToast?: OperationOptions["successToast"];
        detailId?: (input: I) => string | undefined;
      } = {},
    ) {
      return function useActionMutation() {
        const after = useAfterChange();
        const client = useQueryClient();
        return useMutation({
          mutationFn: (input: I) => withVersionRetry(input, actionFn, config.getFn),
          meta: meta("action", {
            syncNow: true,
            versionConflictErrorKey: "common:errors.VERSION_CONFLICT",
            successToast: options.successToast,
          }),
          onSuccess: (record, input) => {
            after.stored(record);
            const id = options.detailId?.(input);
            if (id && id !== record?.id)
              void client.invalidateQueries({ queryKey: keys.detail(id) });
          },
          onError: config.mutationOptions?.action?.onError,
          onSettled: after.settled,
        });
      };
    },

    useDeleteMutation() {
      const after = useAfterChange();
      const client = useQueryClient();
      return useMutation({
        mutationFn: async (input: string | WithId) => {
          const id = deleteTargetId(input, label);
          await config.deleteFn!(id);
          return id;
        },
        meta: meta("delete", {
          successToast: config.toastKeys?.deleted
            ? { titleKey: config.toastKeys.deleted }
            : undefined,
        }),
        onSuccess: (id) => {
          removeFromLists(client, keys, id);
          client.removeQueries({ queryKey: keys.detail(id) });
        },
        onError: config.mutationOptions?.delete?.onError,
        onSettled: after.settled,
      });
    },
  };
}

/** Invalidation groups: the families to refresh after a change of one kind. */
export const INVALIDATION_GROUPS = {
  tenantSettings: [
    "tenant",
    "locations",
    "priceLevels",
    "quotations",
    "purchaseOrders",
    "salesOrders",
    "deliveries",
  ],
  priceLevel: ["priceLevels", "productPrices", "tenant"],
  stockDocument: ["stockOverview", "inventoryLedger"],
  product: [
    "products",
    "productPrices",
    "stockOverview",
    "inventoryLedger",
    "stockTransfers",
    "stockTakes",
    "adjustments",
    "quotations",
    "purchaseOrders",
    "salesOrders",
    "deliveries",
    "attributeTemplates",
  ],
  tradingDocument: [
    "customers",
    "suppliers",
    "drivers",
    "deliveries",
    "purchaseOrders",
    "quotations",
    "salesOrders",
    "salesReturns",
    "purchaseReturns",
    "damageCases",
    "stockOverview",
    "inventoryLedger",
    "printing",
  ],
  reporting: ["reporting"],
  attributeTemplate: ["attributeTemplates", "products"],
  investor: ["investor"],
  productionOrder: ["productionOrders", "stockOverview", "inventoryLedger", "products"],
} as const;

/** Marks the group's families stale; what is on screen refetches. A stock document adds its own family. */
export function invalidateGroup(
  client: QueryClient,
  group: keyof typeof INVALIDATION_GROUPS,
  ownFamily?: string,
): void {
  const families: string[] = [...INVALIDATION_GROUPS[group]];
  if (ownFamily) families.unshift(ownFamily);
  for (const family of families) void client.invalidateQueries({ queryKey: [family] });
}
