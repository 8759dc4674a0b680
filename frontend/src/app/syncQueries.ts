// The sync status query shared by the top bar, the banners and the sync pages.
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../ipc/client";
import { queryClient } from "../ipc/queryClient";
import { queryKeys } from "../ipc/queryKeys";

export interface SyncStatus {
  state?: string;
  isSyncing?: boolean;
  outboxCount?: number;
  conflictCount?: number;
  integrityDriftCount?: number;
  lastSyncedAt?: string | null;
  recoveryActive?: boolean;
  updateRequired?: boolean;
}

export const SYNC_FAST_MS = 4000;
export const SYNC_SLOW_MS = 30_000;

export function useSyncStatus() {
  return useQuery({
    queryKey: queryKeys.sync.status(),
    queryFn: () => invoke<SyncStatus>("get_sync_status"),
    staleTime: SYNC_FAST_MS,
    refetchInterval: (query) => {
      const data = query.state.data;
      return (data?.outboxCount ?? 0) > 0 || (data?.conflictCount ?? 0) > 0
        ? SYNC_FAST_MS
        : SYNC_SLOW_MS;
    },
    // Polled in the background: a back end without sync yet must not toast every poll.
    meta: { suppressErrorToast: true },
  });
}

/** "Sync now" from any place: trigger, then refresh what shows sync state. */
export async function syncNow(): Promise<void> {
  await invoke("trigger_sync").catch(() => undefined);
  for (const key of [
    queryKeys.sync.status(),
    queryKeys.sync.queue(),
    queryKeys.sync.auditLog(),
    queryKeys.sync.recovery(),
  ]) {
    void queryClient.invalidateQueries({ queryKey: key });
  }
}
