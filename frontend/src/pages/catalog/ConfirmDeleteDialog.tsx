// The confirmation asked before a catalogue record is deleted.
import { useTranslation } from "react-i18next";
import { Button, Modal } from "../../components/ui";

export function ConfirmDeleteDialog({
  open,
  title,
  body,
  confirmLabel,
  busy,
  disabled,
  onCancel,
  onConfirm,
}: {
  open: boolean;
  title: string;
  body: string;
  confirmLabel: string;
  busy: boolean;
  disabled: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useTranslation("common");
  return (
    <Modal open={open} title={title} onClose={onCancel}>
      <h2 className="text-lg font-semibold">{title}</h2>
      <p className="mt-2 text-sm text-muted">{body}</p>
      <div className="mt-6 flex justify-end gap-2">
        <Button variant="secondary" onClick={onCancel}>
          {t("actions.cancel")}
        </Button>
        <Button variant="danger" busy={busy} disabled={disabled} onClick={onConfirm}>
          {confirmLabel}
        </Button>
      </div>
    </Modal>
  );
}
