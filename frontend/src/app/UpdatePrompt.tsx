// Offers an available update once the back end is ready (desktop window only);
// while it downloads and installs, a bar shows the download's progress from
// the back end's "updater-download-progress" events.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { invoke, listenReady } from "../ipc/client";
import { errorText } from "../ipc/errors";
import { Alert, Button, Modal } from "../components/ui";
import { useShell } from "../shell/shellStore";
import {
  NO_PROGRESS,
  UPDATE_PROGRESS_EVENT,
  nextProgress,
  progressPercent,
  type DownloadProgress,
} from "./updateProgress";

interface UpdateInfo {
  version: string;
  body?: string | null;
}

export function UpdatePrompt() {
  const { t } = useTranslation("common");
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [open, setOpen] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [progress, setProgress] = useState<DownloadProgress>(NO_PROGRESS);

  useEffect(() => {
    let cancelled = false;
    invoke<UpdateInfo | null>("plugin:updater|check").then(
      (info) => {
        if (!cancelled && info && typeof info.version === "string") {
          setUpdate(info);
          setOpen(true);
        }
      },
      () => undefined, // a failed check opens nothing
    );
    return () => {
      cancelled = true;
    };
  }, []);

  if (!update || !open) return null;
  const install = async () => {
    setInstalling(true);
    setFailure(null);
    setProgress(NO_PROGRESS);
    let unlisten: (() => void) | null = null;
    try {
      unlisten = await listenReady(UPDATE_PROGRESS_EVENT, (payload) =>
        setProgress((p) => nextProgress(p, payload)),
      );
      await invoke("plugin:updater|download_and_install");
      await invoke("plugin:process|restart");
    } catch (err) {
      setFailure(t("updater.failed", { message: errorText(err) }));
    } finally {
      unlisten?.();
      setInstalling(false);
    }
  };
  return (
    <Modal open title={t("updater.title")} onClose={() => !installing && setOpen(false)}>
      <h2 className="mb-1 text-lg font-semibold">{t("updater.title")}</h2>
      <p className="mb-3 text-sm text-muted">{t("updater.version", { version: update.version })}</p>
      {update.body && <p className="mb-3 whitespace-pre-line text-sm">{update.body}</p>}
      {installing && (
        <div className="mb-3 flex flex-col gap-1">
          <p className="text-sm text-muted">{t("updater.downloading")}</p>
          <div
            role="progressbar"
            aria-label={t("updater.progress")}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={progressPercent(progress)}
            className="h-2 w-full overflow-hidden rounded bg-line"
            data-testid="update-progress"
          >
            <div
              className="h-full bg-accent transition-all"
              style={{ width: `${progressPercent(progress)}%` }}
            />
          </div>
          <p className="text-xs text-muted" data-testid="update-progress-text">
            {t("updater.percent", { percent: progressPercent(progress) })}
          </p>
        </div>
      )}
      {failure && <Alert>{failure}</Alert>}
      <div className="mt-4 flex justify-end gap-2">
        {!installing && (
          <Button variant="secondary" onClick={() => setOpen(false)}>
            {t("updater.later")}
          </Button>
        )}
        <Button
          busy={installing}
          // The program restarts once the update is in: what a page holds typed would go with it.
          onClick={() => useShell.getState().confirmLeave(() => void install())}
        >
          {installing ? t("updater.installing") : t("updater.install")}
        </Button>
      </div>
    </Modal>
  );
}
