// The modal over the whole window during the first sync of a workspace.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { invoke } from "../ipc/client";
import { closeOverlay, useSyncProgress } from "../state/sync";
import { Alert, Button, Modal } from "../components/ui";

export const OVERLAY_AUTO_CLOSE_MS = 700;

export function SyncOverlay() {
  const { t } = useTranslation("sync");
  const state = useSyncProgress();
  const [retrying, setRetrying] = useState(false);
  const failed = state.phase === "error" || !!state.errorMessage;
  const completed = !failed && state.phase === "completed";

  useEffect(() => {
    if (!state.isOverlayOpen || !completed) return;
    const timer = setTimeout(() => closeOverlay(false), OVERLAY_AUTO_CLOSE_MS);
    return () => clearTimeout(timer);
  }, [state.isOverlayOpen, completed]);

  if (!state.isOverlayOpen) return null;
  return (
    <Modal open title={t("initialSync.title")} dismissable={false}>
      {failed ? (
        <div className="flex flex-col gap-3">
          <h2 className="text-lg font-semibold">{t("initialSync.failedTitle")}</h2>
          <p className="text-sm text-muted">{t("initialSync.failedText")}</p>
          {state.errorMessage && <Alert>{state.errorMessage}</Alert>}
          <div className="flex justify-end gap-2">
            <Button
              busy={retrying}
              onClick={async () => {
                setRetrying(true);
                await invoke("trigger_sync").catch(() => undefined);
                setRetrying(false);
              }}
            >
              {t("initialSync.retry")}
            </Button>
            <Button variant="secondary" onClick={() => closeOverlay(true)}>
              {t("initialSync.continueOffline")}
            </Button>
          </div>
        </div>
      ) : completed ? (
        <div className="flex flex-col gap-2">
          <h2 className="text-lg font-semibold">{t("initialSync.readyTitle")}</h2>
          <p className="text-sm text-muted">{t("initialSync.readyText")}</p>
        </div>
      ) : (
        <div className="flex flex-col gap-3">
          <h2 className="text-lg font-semibold">{t("initialSync.title")}</h2>
          <p className="text-sm text-muted">{state.statusMessage || t("initialSync.text")}</p>
          <div
            className="h-1.5 overflow-hidden rounded bg-surface-2"
            role="progressbar"
            aria-label={t("initialSync.title")}
          >
            <div className="h-full w-1/3 animate-pulse rounded bg-accent" />
          </div>
          {state.recordsPulled > 0 && (
            <span className="self-start rounded-full bg-surface-2 px-2 py-0.5 text-xs">
              {t("initialSync.records", { count: state.recordsPulled })}
            </span>
          )}
          <div className="flex justify-end">
            <Button variant="secondary" onClick={() => closeOverlay(true)}>
              {t("initialSync.continueBackground")}
            </Button>
          </div>
        </div>
      )}
    </Modal>
  );
}
