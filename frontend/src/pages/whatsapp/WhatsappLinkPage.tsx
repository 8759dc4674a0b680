// The WhatsApp settings page ("/settings/whatsapp"): links this computer to
// the shop's WhatsApp by a pairing code scanned with the shop's phone, shows
// the link and unlinks it. It follows the back end's "whatsapp-status" events
// and never polls.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Badge, Button, Card, Spinner } from "../../components/ui";
import { ConfirmDeleteDialog } from "../catalog/ConfirmDeleteDialog";
import {
  formatLinkedPhone,
  useLinkStart,
  useQrImage,
  useUnlink,
  useWhatsappStatus,
  type WhatsappStatus,
} from "./whatsappApi";

function StatusChip({ status }: { status: WhatsappStatus | undefined }) {
  const { t } = useTranslation("settings");
  if (status?.state === "linked") {
    return status.connected ? (
      <Badge tone="success">{t("whatsapp.status.linked")}</Badge>
    ) : (
      <Badge tone="warning">{t("whatsapp.status.reconnecting")}</Badge>
    );
  }
  if (status?.state === "pairing") return <Badge tone="info">{t("whatsapp.status.pairing")}</Badge>;
  return <Badge tone="neutral">{t("whatsapp.status.unlinked")}</Badge>;
}

function PairingCode({ text }: { text: string | null }) {
  const { t } = useTranslation(["settings", "common"]);
  const image = useQrImage(text);
  return (
    <div
      className="flex h-56 w-56 items-center justify-center rounded-lg border border-line bg-white"
      data-testid="whatsapp-qr"
      data-qr={text ?? ""}
    >
      {image.data ? (
        <img src={image.data} alt="" width={224} height={224} />
      ) : image.isError ? (
        // A code that could not be drawn is no code on its way.
        <div className="flex flex-col items-center gap-2 p-3 text-center">
          <p className="text-sm text-danger">{t("whatsapp.qrFailed")}</p>
          <Button variant="secondary" size="sm" onClick={() => void image.refetch()}>
            {t("common:actions.retry")}
          </Button>
        </div>
      ) : (
        <Spinner label={t("whatsapp.qrRefreshing")} />
      )}
    </div>
  );
}

export function WhatsappLinkPage() {
  const { t } = useTranslation(["settings", "common"]);
  const status = useWhatsappStatus();
  const linkStart = useLinkStart();
  const unlink = useUnlink();
  const [confirming, setConfirming] = useState(false);
  const data = status.data;

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="whatsapp-page">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <div className="text-xs uppercase text-muted">{t("whatsapp.eyebrow")}</div>
          <h1 className="text-2xl font-semibold">{t("whatsapp.title")}</h1>
          <p className="text-sm text-muted">{t("whatsapp.subtitle")}</p>
        </div>
        <div data-testid="whatsapp-status">
          <StatusChip status={data} />
        </div>
      </div>
      <Alert tone="warning">{t("whatsapp.notice")}</Alert>

      {status.isPending ? (
        <Card>
          <div className="h-6 w-1/2 animate-pulse rounded bg-surface-2" />
          <div className="mt-3 h-4 w-2/3 animate-pulse rounded bg-surface-2" />
        </Card>
      ) : status.isError || !data ? (
        // One text whatever the cause: the link's state is unknown, and "Retry" reads it again.
        <div className="flex flex-col items-start gap-3" data-testid="whatsapp-load-failed">
          <Alert>{t("whatsapp.loadFailed")}</Alert>
          <Button variant="secondary" onClick={() => void status.refetch()}>
            {t("common:actions.retry")}
          </Button>
        </div>
      ) : data.state === "linked" ? (
        <Card className="flex flex-col gap-3">
          <div className="text-lg font-medium" data-testid="whatsapp-linked-as">
            {t("whatsapp.linkedAs", {
              phone: data.phone ? formatLinkedPhone(data.phone) : "",
              interpolation: { escapeValue: false },
            })}
          </div>
          <p className="text-sm text-muted">{t("whatsapp.linkedBody")}</p>
          <div>
            <Button
              variant="secondary"
              className="border-danger text-danger"
              onClick={() => setConfirming(true)}
            >
              {t("whatsapp.unlink")}
            </Button>
          </div>
        </Card>
      ) : data.state === "pairing" ? (
        <Card className="flex flex-col gap-4 sm:flex-row">
          <PairingCode text={data.qr} />
          <div className="flex flex-col gap-3">
            <h2 className="text-lg font-medium">{t("whatsapp.scanTitle")}</h2>
            <ol className="list-decimal ps-5 text-sm">
              <li>{t("whatsapp.steps.open")}</li>
              <li>{t("whatsapp.steps.linkedDevices")}</li>
              <li>{t("whatsapp.steps.point")}</li>
            </ol>
            <div>
              <Button variant="secondary" busy={unlink.isPending} onClick={() => unlink.mutate()}>
                {t("whatsapp.cancel")}
              </Button>
            </div>
          </div>
        </Card>
      ) : (
        <Card className="flex flex-col gap-3">
          <p className="text-sm">{t("whatsapp.unlinkedBody")}</p>
          <div>
            <Button busy={linkStart.isPending} onClick={() => linkStart.mutate()}>
              {t("whatsapp.link")}
            </Button>
          </div>
        </Card>
      )}

      <ConfirmDeleteDialog
        open={confirming}
        title={t("whatsapp.unlinkTitle")}
        body={t("whatsapp.unlinkDescription")}
        confirmLabel={t("whatsapp.unlink")}
        busy={unlink.isPending}
        onCancel={() => setConfirming(false)}
        onConfirm={() => unlink.mutate(undefined, { onSettled: () => setConfirming(false) })}
      />
    </div>
  );
}
