// The change-outbox queue: the list, and retry and discard of one item.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke } from "../../ipc/client";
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

/** Discard; the returned queue replaces the list. */
export function useDiscardQueueItem() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => invoke<SyncQueueItem[]>("discard_sync_queue_item", { id }),
    meta: { errorFallbackKey: "sync:queue.discardFailed", skipSyncTrigger: true },
    onSuccess: (list) => {
      client.setQueryData<SyncQueueItem[]>(queryKeys.sync.queue(), list);
      void client.invalidateQueries({ queryKey: queryKeys.sync.status() });
    },
  });
}
