// The sync status query shared by the top bar, the banners and the sync pages.
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../ipc/client";
import { queryClient } from "../ipc/queryClient";
import { queryKeys } from "../ipc/queryKeys";

export interface SyncStatus {
  state?: string;
  isSyncing?: boolean;
  outboxCount?: number;
  /** The entries the server refused (conflicts among them), as the queue page's FAILED card counts them. */
  failedCount?: number;
  /** The entries that wait for another user of this PC to sign in (counted in outboxCount too). */
  waitingCount?: number;
  conflictCount?: number;
  integrityDriftCount?: number;
  lastSyncedAt?: string | null;
  lastSyncError?: string | null;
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

/** Refetches everything that shows sync state. */
function refreshSyncQueries(): void {
  for (const key of [
    queryKeys.sync.status(),
    queryKeys.sync.queue(),
    queryKeys.sync.auditLog(),
    queryKeys.sync.recovery(),
  ]) {
    void queryClient.invalidateQueries({ queryKey: key });
  }
}

/** "Sync now" from any place: trigger, then refresh what shows sync state. */
export async function syncNow(): Promise<void> {
  await invoke("trigger_sync").catch(() => undefined);
  refreshSyncQueries();
}

export interface SyncOutcome {
  ok: boolean;
  /** The failure as the back end words it, when the cycle failed. */
  error: string | null;
}

function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e && typeof e === "object" && "message" in e)
    return String((e as { message: unknown }).message);
  return "";
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * "Sync now" that reports: runs `trigger_sync`, waits (bounded) until no cycle
 * is running (a cycle already running takes the request over), and reads the
 * outcome from the sync status. The sync queries are refreshed either way.
 */
export async function runSyncNow(settleMs = 60_000): Promise<SyncOutcome> {
  let outcome: SyncOutcome = { ok: true, error: null };
  try {
    await invoke("trigger_sync");
  } catch (e) {
    outcome = { ok: false, error: errorText(e) };
  }
  if (outcome.ok) {
    const deadline = Date.now() + settleMs;
    let status: SyncStatus | null = null;
    while (Date.now() < deadline) {
      status = await invoke<SyncStatus>("get_sync_status").catch(() => null);
      if (!status || !(status.isSyncing === true || status.state === "syncing")) break;
      await sleep(250);
    }
    if (status?.lastSyncError) outcome = { ok: false, error: status.lastSyncError };
    if (status) queryClient.setQueryData(queryKeys.sync.status(), status);
  }
  refreshSyncQueries();
  return outcome;
}
