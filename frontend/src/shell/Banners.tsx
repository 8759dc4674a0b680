// The recovery, session-expired and stale-permissions banners.
import { useEffect, useRef, useState } from "react";
import { Link, useLocation } from "react-router";
import { useTranslation } from "react-i18next";
import { X } from "lucide-react";
import { useSession } from "../state/session";
import { useSyncProgress } from "../state/sync";
import { useSyncStatus, syncNow } from "../app/syncQueries";
import { isBuiltPath } from "../app/pages";
import { useSignOutAction } from "../app/session";
import { invoke } from "../ipc/client";
import { queryClient } from "../ipc/queryClient";
import { queryKeys } from "../ipc/queryKeys";
import { errorToast } from "../ipc/errors";
import { Button } from "../components/ui";
import { useShell } from "./shellStore";

export const STALE_PERMISSIONS_MS = 1_200_000;

function Banner({
  tone,
  children,
}: {
  tone: "danger" | "warning" | "info";
  children: React.ReactNode;
}) {
  const tones = {
    danger: "border-danger/40 bg-danger/10",
    warning: "border-warning/40 bg-warning/10",
    info: "border-info/40 bg-info/10",
  };
  return (
    <div
      role="status"
      className={`flex items-center gap-3 border-b px-4 py-2 text-sm ${tones[tone]}`}
    >
      {children}
    </div>
  );
}

function RecoveryBanner() {
  const { t } = useTranslation("common");
  const { pathname } = useLocation();
  const { data: status } = useSyncStatus();
  const dismissed = useShell((s) => s.recoveryBannerDismissed);
  const setDismissed = useShell((s) => s.setRecoveryBannerDismissed);
  const recoveryActive = status?.recoveryActive === true;
  useEffect(() => {
    if (recoveryActive) setDismissed(false);
  }, [pathname, recoveryActive, setDismissed]);
  useEffect(() => setDismissed(false), [recoveryActive, setDismissed]);
  if (!(recoveryActive || status?.updateRequired) || dismissed) return null;
  return (
    <Banner tone="warning">
      <span className="flex-1">
        {status?.updateRequired ? t("recovery.updateRequired") : t("recovery.active")}
      </span>
      {!status?.updateRequired && isBuiltPath("/sync/recovery") && (
        <Link to="/sync/recovery" className="font-medium text-accent hover:underline">
          {t("recovery.view")}
        </Link>
      )}
      <button type="button" aria-label={t("recovery.dismiss")} onClick={() => setDismissed(true)}>
        <X className="h-4 w-4" aria-hidden />
      </button>
    </Banner>
  );
}

function SessionExpiredBanner() {
  const { t } = useTranslation("auth");
  const syncAuthRequired = useSession((s) => s.syncAuthRequired);
  const isOnline = useSession((s) => s.isOnline);
  const { signOut, busy } = useSignOutAction();
  if (!syncAuthRequired) return null;
  return (
    <Banner tone="danger">
      <span className="flex-1">
        {isOnline ? t("sessionExpiredBanner.online") : t("sessionExpiredBanner.offline")}
      </span>
      {isOnline && !busy && (
        <Button size="sm" variant="danger" onClick={() => void signOut()}>
          {t("sessionExpiredBanner.action")}
        </Button>
      )}
    </Banner>
  );
}

function StalePermissionsBanner() {
  const { t } = useTranslation(["auth", "sync", "common"]);
  const cachedAt = useSession((s) => s.permissionsCachedAt);
  const isSyncing = useSyncProgress((s) => s.isSyncing);
  const dismissed = useShell((s) => s.staleBannerDismissed);
  const dismiss = useShell((s) => s.dismissStaleBanner);
  const [now, setNow] = useState(() => Date.now());
  const running = useRef(false);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);
  if (dismissed || isSyncing || cachedAt === 0 || now - cachedAt <= STALE_PERMISSIONS_MS)
    return null;
  return (
    <Banner tone="warning">
      <span className="flex-1">{t("auth:stalePermissions.text")}</span>
      <Button
        size="sm"
        variant="secondary"
        onClick={async () => {
          if (running.current) return;
          running.current = true;
          try {
            await invoke("trigger_sync");
            const s = useSession.getState();
            s.seedPermissions([...s.permissions], s.roles, Date.now());
            setNow(Date.now());
            void queryClient.invalidateQueries({ queryKey: queryKeys.sync.status() });
            void queryClient.invalidateQueries({ queryKey: queryKeys.sync.queue() });
          } catch (err) {
            errorToast(err, { errorFallback: t("sync:toasts.syncFailed") });
          } finally {
            running.current = false;
          }
        }}
      >
        {t("auth:stalePermissions.action")}
      </Button>
      <button
        type="button"
        aria-label={t("common:actions.close")}
        title={t("common:actions.close")}
        onClick={dismiss}
      >
        <X className="h-4 w-4" aria-hidden />
      </button>
    </Banner>
  );
}

export function Banners() {
  return (
    <>
      <RecoveryBanner />
      <SessionExpiredBanner />
      <StalePermissionsBanner />
    </>
  );
}

export { syncNow };
