// The confirmation asked before a record is deleted or a workflow action is
// taken: its title, what it does, cancel or go ahead (a danger button for
// what cannot be undone, unless `tone` says otherwise). While the step it
// asked for is on its way (`busy`) it stays open: closed, the page would drop
// the step's answer, and a refusal would reach the user nowhere.
import { useTranslation } from "react-i18next";
import { Button, Modal } from "../../components/ui";

export function ConfirmDeleteDialog({
  open,
  title,
  body,
  confirmLabel,
  busy,
  disabled = false,
  tone = "danger",
  onCancel,
  onConfirm,
}: {
  open: boolean;
  title: string;
  body: string;
  confirmLabel: string;
  busy: boolean;
  disabled?: boolean;
  tone?: "danger" | "primary";
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useTranslation("common");
  return (
    <Modal open={open} title={title} onClose={onCancel} dismissable={!busy}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="mt-2 text-sm text-muted">{body}</p>
      <div className="mt-6 flex justify-end gap-2">
        <Button variant="secondary" disabled={busy} onClick={onCancel}>
          {t("actions.cancel")}
        </Button>
        <Button variant={tone} busy={busy} disabled={disabled} onClick={onConfirm}>
          {confirmLabel}
        </Button>
      </div>
    </Modal>
  );
}
