// The backup and restore section of the settings page. A backup asks the back
// end to save the whole local database under a passphrase; the back end shows
// the save dialog itself. A restore asks for confirmation, lets the user pick
// the backup file and hands it to the back end with the passphrase; when the
// back end accepts the file it swaps the database and restarts the
// application, so the page only sees its connection go away.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { DatabaseBackup, HardDriveUpload } from "lucide-react";
import { Button, Card, Field, Input } from "../../components/ui";
import { invoke } from "../../ipc/client";
import { showSuccess } from "../../ipc/errors";
import { toast } from "../../state/toasts";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import {
  BACKUP_EXTENSIONS,
  MIN_PASSPHRASE_LENGTH,
  backupErrorText,
  isConnectionLost,
  passphraseIsLongEnough,
  reloadPage,
  waitForBackEnd,
} from "./backupModel";

export function BackupSection() {
  const { t } = useTranslation("settings");
  const [passphrase, setPassphrase] = useState("");
  const [error, setError] = useState<string | undefined>();
  const [busy, setBusy] = useState<"backup" | "restore" | "restarting" | null>(null);
  const [confirming, setConfirming] = useState(false);

  const checkPassphrase = () => {
    if (passphraseIsLongEnough(passphrase)) {
      setError(undefined);
      return true;
    }
    setError(t("backup.passphraseTooShort", { count: MIN_PASSPHRASE_LENGTH }));
    return false;
  };

  const backUp = async () => {
    if (!checkPassphrase()) return;
    setBusy("backup");
    try {
      const saved = await invoke<boolean>("backup_database", { passphrase });
      if (saved === true) showSuccess(t("backup.saved"));
    } catch (err) {
      toast({
        variant: "danger",
        title: t("backup.failed"),
        description: backupErrorText(err, t("backup.failed")),
      });
    } finally {
      setBusy(null);
    }
  };

  const restore = async () => {
    setConfirming(false);
    let sourcePath: string | null = null;
    try {
      sourcePath = await invoke<string | null>("plugin:dialog|open", {
        options: {
          title: t("restore.pick"),
          multiple: false,
          directory: false,
          filters: [{ name: "SQLite Database", extensions: BACKUP_EXTENSIONS }],
        },
      });
    } catch (err) {
      toast({
        variant: "danger",
        title: t("restore.failed"),
        description: backupErrorText(err, t("restore.failed")),
      });
      return;
    }
    if (typeof sourcePath !== "string" || sourcePath === "") return;
    setBusy("restore");
    try {
      await invoke("restore_database", { sourcePath, passphrase });
      // The back end restarts instead of answering; an answer is not expected.
      setBusy(null);
    } catch (err) {
      if (isConnectionLost(err)) {
        setBusy("restarting");
        showSuccess(t("restore.restarting"));
        await waitForBackEnd();
        reloadPage();
        return;
      }
      setBusy(null);
      toast({
        variant: "danger",
        title: t("restore.failed"),
        description: backupErrorText(err, t("restore.failed")),
      });
    }
  };

  return (
    <Card className="flex flex-col gap-3 p-4">
      <section aria-labelledby="backup-title" data-testid="backup-section">
        <div>
          <h2 id="backup-title" className="text-lg font-semibold">
            {t("backup.title")}
          </h2>
          <p className="text-sm text-muted">{t("backup.text")}</p>
        </div>
        <div className="mt-3 grid gap-3 md:grid-cols-2">
          <Field
            id="backup-passphrase"
            label={t("backup.passphrase")}
            hint={t("backup.passphraseHint")}
            error={error}
          >
            <Input
              id="backup-passphrase"
              type="password"
              autoComplete="new-password"
              className="ltr-field"
              value={passphrase}
              aria-invalid={!!error}
              onChange={(e) => setPassphrase(e.target.value)}
            />
          </Field>
        </div>
        <div className="mt-3 flex flex-wrap gap-2">
          <Button busy={busy === "backup"} disabled={busy !== null} onClick={() => void backUp()}>
            <DatabaseBackup className="h-4 w-4" aria-hidden />
            {t("backup.action")}
          </Button>
          <Button
            variant="secondary"
            busy={busy === "restore" || busy === "restarting"}
            disabled={busy !== null}
            onClick={() => {
              if (checkPassphrase()) setConfirming(true);
            }}
          >
            <HardDriveUpload className="h-4 w-4" aria-hidden />
            {t("restore.action")}
          </Button>
        </div>
        {busy === "restarting" && (
          <p role="status" className="mt-3 text-sm text-muted">
            {t("restore.restarting")}
          </p>
        )}
      </section>
      <ConfirmDeleteDialog
        open={confirming}
        title={t("restore.confirmTitle")}
        body={t("restore.confirmText")}
        confirmLabel={t("restore.pick")}
        busy={false}
        disabled={false}
        onCancel={() => setConfirming(false)}
        onConfirm={() => void restore()}
      />
    </Card>
  );
}
