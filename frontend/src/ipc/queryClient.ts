// The query cache: results shared by key across pages, failure toasts and the
// sync trigger after every successful change.
import { MutationCache, QueryCache, QueryClient } from "@tanstack/react-query";
import { i18next } from "../i18n";
import { invoke } from "./client";
import {
  errorToast,
  forbiddenPermission,
  isCommandError,
  isStaleRecord,
  type OperationOptions,
} from "./errors";
import { queryKeys } from "./queryKeys";
import { toast } from "../state/toasts";
import { useSession } from "../state/session";
import {
  editMark,
  noteAnswered,
  noteSaved,
  pressedNow,
  type PressedEditor,
} from "../shell/editGuard";

declare module "@tanstack/react-query" {
  interface Register {
    queryMeta: OperationOptions;
    mutationMeta: OperationOptions;
  }
}

export const GC_TIME_MS = 1_800_000;

/**
 * How long a whole long list (every quotation, every transaction, a month's
 * evaluations) is kept after its last user: a few seconds, so that its page's
 * memory goes back soon after the page is left instead of half an hour later.
 */
export const LONG_LIST_GC_TIME_MS = 5_000;

// The permission codes a background read was refused for in this signed-in
// period: the first refusal names the missing right, the reads that follow
// (every refetch after a change) stay quiet instead of stacking toasts.
const refusedRights = new Set<string>();

/** True when `error` is a refusal for a right already named once. */
export function alreadyRefused(error: unknown): boolean {
  if (!isCommandError(error) || error.code !== "FORBIDDEN") return false;
  const code = forbiddenPermission(error);
  if (code === null) return false;
  if (refusedRights.has(code)) return true;
  refusedRights.add(code);
  return false;
}

/** Forgets the refusals named so far (a new sign-in may hold other rights). */
export function forgetRefusals(): void {
  refusedRights.clear();
}

// The editor each write on its way was begun from, and the mark of the user's latest change then:
// its answer is that editor's save of what was typed up to that change.
const begunFrom = new WeakMap<object, { pressed: PressedEditor; mark: number }>();

export function createQueryClient(): QueryClient {
  const client: QueryClient = new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 0,
        gcTime: GC_TIME_MS,
        refetchOnWindowFocus: false,
        retry: false,
        networkMode: "always",
      },
      mutations: { retry: false, networkMode: "always" },
    },
    queryCache: new QueryCache({
      onError: (error, query) => {
        if (query.meta?.suppressErrorToast) return;
        if (alreadyRefused(error)) return;
        errorToast(error, query.meta ?? {});
      },
    }),
    mutationCache: new MutationCache({
      onMutate: (_vars, mutation) => {
        begunFrom.set(mutation, { pressed: pressedNow(), mark: editMark() });
      },
      onError: (error, _vars, _ctx, mutation) => {
        const meta: OperationOptions = mutation.meta ?? {};
        // A record changed since the page read it (a sync gave it the
        // server's version, or another user saved it): every page reloads
        // what it shows, whoever shows the refusal, and the refusal says so.
        if (isStaleRecord(error)) {
          noteAnswered(begunFrom.get(mutation)?.mark);
          void client.invalidateQueries();
        }
        if (meta.suppressErrorToast) return;
        errorToast(error, meta);
      },
      onSuccess: async (_data, _vars, _ctx, mutation) => {
        const meta: OperationOptions = mutation.meta ?? {};
        // Before the page's own answer, which may leave for the saved record's path; the editor
        // the write was begun from, not whatever was pressed while it was on its way.
        const begun = begunFrom.get(mutation);
        noteSaved(begun ? begun.pressed : pressedNow(), begun?.mark);
        void client.invalidateQueries({ queryKey: queryKeys.sync.status() });
        if (!meta.skipSyncTrigger) {
          const args = meta.syncNow ? {} : { ifUrgent: true };
          await invoke("trigger_sync", args).catch(() => undefined);
        }
        const success = meta.successToast;
        if (success) {
          toast({
            variant: "success",
            title: i18next.t(success.titleKey, success.values ?? {}),
            description: success.descriptionKey
              ? i18next.t(success.descriptionKey, success.values ?? {})
              : undefined,
          });
        }
      },
    }),
  });
  return client;
}

export const queryClient = createQueryClient();

// However a session ends (the sign-out button, a revoked session or token,
// the offline grace running out), what its user read goes with it: the next
// user of this window starts from an empty cache.
useSession.subscribe((s, before) => {
  if (s.isAuthenticated === before.isAuthenticated) return;
  forgetRefusals();
  if (!s.isAuthenticated) queryClient.clear();
});
