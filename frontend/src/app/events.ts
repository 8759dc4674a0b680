// Reactions to the back end's events, registered once the back end is ready.
import { useEffect } from "react";
import { i18next } from "../i18n";
import { invoke, listen } from "../ipc/client";
import { queryClient } from "../ipc/queryClient";
import { queryKeys } from "../ipc/queryKeys";
import { onPrintJobFailed, PRINT_JOB_FAILED_EVENT } from "../printing/printJobEvents";
import { useSession } from "../state/session";
import { onSyncCompleted, onSyncError, onSyncProgress, onSyncStarted } from "../state/sync";
import { signOutClient } from "./session";

function refetchSyncStatus(): void {
  void queryClient.invalidateQueries({ queryKey: queryKeys.sync.status() });
}

async function onDbSynced(): Promise<void> {
  await queryClient.invalidateQueries();
  const session = useSession.getState();
  if (!session.isAuthenticated) return;
  try {
    // What the pulled role tables grant, none included: a user whose every grant was taken
    // away elsewhere is offered no page whose commands this computer refuses him.
    const codes = await invoke<string[]>("auth_refresh_local_permissions");
    if (Array.isArray(codes)) {
      useSession.getState().seedPermissions(codes, useSession.getState().roles, Date.now());
    }
  } catch {
    // A failed refresh keeps the cached permissions.
  }
}

export const EVENT_HANDLERS: Record<string, (payload: unknown) => void> = {
  "sync-started": (payload) => {
    onSyncStarted(payload);
    refetchSyncStatus();
  },
  "sync-progress": (payload) => onSyncProgress(payload),
  "sync-completed": () => {
    onSyncCompleted();
    useSession.getState().setSyncAuthRequired(false);
    void onDbSynced();
  },
  "sync-error": (payload) => {
    onSyncError(payload, i18next.t("sync:toasts.defaultError"));
    refetchSyncStatus();
  },
  "db-synced": () => void onDbSynced(),
  "session-expired": () => {
    useSession.getState().setSyncAuthRequired(true);
    refetchSyncStatus();
  },
  "session-revoked": () => {
    if (!useSession.getState().isAuthenticated) return;
    void signOutClient().then(() => queryClient.clear());
  },
  // The WhatsApp link may have changed: read its status again.
  "whatsapp-status": () => {
    void queryClient.invalidateQueries({ queryKey: ["whatsapp", "status"] });
  },
  "session-locked": () => {
    void queryClient.invalidateQueries({ queryKey: queryKeys.sync.all });
    void queryClient.invalidateQueries({ queryKey: queryKeys.tenant.all });
  },
  [PRINT_JOB_FAILED_EVENT]: (payload) => void onPrintJobFailed(payload),
};

export function useBackendEvents(): void {
  useEffect(() => {
    const stops = Object.entries(EVENT_HANDLERS).map(([event, handler]) => listen(event, handler));
    return () => stops.forEach((stop) => stop());
  }, []);
}
