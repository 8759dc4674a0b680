// The change-outbox queue: the list, and retry and discard of one item.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { isCommandError } from "../../ipc/errors";
import { queryKeys } from "../../ipc/queryKeys";
import { syncNow } from "../../app/syncQueries";

export interface SyncQueueItem {
  id: string;
  tableName: string;
  operation: string;
  recordReference: string;
  status: string;
  attempts: number;
  maxAttempts: number;
  nextRetryAt: string | null;
  route: string | null;
  lastErrorCode: string | null;
  lastError: string | null;
  /** The user of this PC the entry waits for (his name, else his email): the push sends the signed-in user's own changes only. Absent for his own. */
  waitsFor?: string;
  /** True when a retry would send the change over a newer copy the server holds (a conflict, a move made on an out-of-date copy): the page offers it as "Overwrite", for "sync:resolve_conflict" only. Absent otherwise. */
  overwrites?: boolean;
  /** The key a clash of keys was refused by, where the server says it in the key's own words ("oneDefault": another device made another price level the default first). Absent otherwise. */
  refusedKey?: string;
}

export function useSyncQueue() {
  return useQuery({
    queryKey: queryKeys.sync.queue(),
    queryFn: () => invoke<SyncQueueItem[]>("list_sync_queue"),
    refetchInterval: 4000,
    meta: { suppressErrorToast: true },
  });
}

/** A failed row, or a pending one that has failed more than three times, may be acted on. */
export function hasActions(item: SyncQueueItem): boolean {
  return item.status === "failed" || (item.status === "pending" && item.attempts > 3);
}

/** Retry; the returned row replaces the old one, then a sync runs. */
export function useRetryQueueItem() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => invoke<SyncQueueItem>("retry_sync_queue_item", { id }),
    meta: { errorFallbackKey: "sync:queue.retryFailed", skipSyncTrigger: true },
    onSuccess: (item) => {
      client.setQueryData<SyncQueueItem[]>(queryKeys.sync.queue(), (list) =>
        list?.map((row) => (row.id === item.id ? item : row)),
      );
      void syncNow();
    },
  });
}

/** What a discard answers: the queue that remains, or that changes of the record's
 * dependants still wait and would reach the server without it. */
export type DiscardOutcome = { queue: SyncQueueItem[] } | { unsentChildren: true };

/**
 * Discard; the returned queue replaces the list. A record the server holds deleted
 * (or not at all) after the discard, while changes of the records that belong to it
 * still wait, is refused unless `takeChildren`: the page then offers to discard
 * them with it.
 */
export function useDiscardQueueItem() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: async ({
      id,
      takeChildren = false,
    }: {
      id: string;
      takeChildren?: boolean;
    }): Promise<DiscardOutcome> => {
      try {
        return {
          queue: await invoke<SyncQueueItem[]>("discard_sync_queue_item", { id, takeChildren }),
        };
      } catch (error) {
        if (isCommandError(error) && error.code === "SYNC_UNSENT_CHILDREN")
          return { unsentChildren: true };
        throw error;
      }
    },
    meta: { errorFallbackKey: "sync:queue.discardFailed", skipSyncTrigger: true },
    onSuccess: (outcome) => {
      if (!("queue" in outcome)) return;
      client.setQueryData<SyncQueueItem[]>(queryKeys.sync.queue(), outcome.queue);
      void client.invalidateQueries({ queryKey: queryKeys.sync.status() });
    },
  });
}
