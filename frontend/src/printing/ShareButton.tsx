/**
 * "Share to WhatsApp" of an A4 document: the PDF of the print root is prepared at once; when this
 * computer's WhatsApp link is active the send dialog opens with the pending preparation (and
 * reports its failure itself), otherwise the PDF is handed to WhatsApp on the computer
 * (`printing_share_whatsapp`). A failed status read counts as not linked.
 *
 *   <ShareButton getRoot={() => rootRef.current} fileName="SO-0001" title="Sales invoice SO-0001" paper="a4"
 *     partyName="Acme" partyPhone="0300 1234567" disabled={!model} />
 */
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQueryClient } from "@tanstack/react-query";
import { Button } from "../components/ui";
import { invoke } from "../ipc/client";
import { errorText } from "../ipc/errors";
import { toast } from "../state/toasts";
import { WhatsappSendDialog } from "../pages/whatsapp/WhatsappSendDialog";
import { whatsappKeys, type WhatsappStatus } from "../pages/whatsapp/whatsappApi";
import { preparePdf, type PaperKey } from "./sheets";

export type ShareAnswer = "direct" | "clipboard_fallback";

export function ShareButton({
  getRoot,
  fileName,
  title,
  paper,
  landscape = false,
  partyName,
  partyPhone,
  disabled = false,
}: {
  getRoot: () => HTMLElement | null;
  fileName?: string;
  /** The PDF's own title: the document's kind and number. */
  title?: string;
  paper: PaperKey;
  landscape?: boolean;
  partyName?: string;
  partyPhone?: string | null;
  disabled?: boolean;
}) {
  const { t } = useTranslation("printing");
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const [send, setSend] = useState<{ pending: Promise<string> } | null>(null);

  const party = useMemo(
    () => (partyPhone ? { name: partyName ?? "", phone: partyPhone } : undefined),
    [partyName, partyPhone],
  );

  const failed = (err: unknown) =>
    toast({
      variant: "danger",
      title: t("dialog.shareFailed"),
      description: errorText(err, t("dialog.shareFailed")),
    });

  const share = async () => {
    setBusy(true);
    try {
      const pending = preparePdf(getRoot(), fileName, paper, landscape, title);
      // The dialog reports a failed preparation; until then nothing may go unhandled here.
      pending.catch(() => undefined);
      let linked = false;
      try {
        const status = await client.fetchQuery({
          queryKey: whatsappKeys.status(),
          queryFn: () => invoke<WhatsappStatus>("whatsapp_status"),
          // Cached until a "whatsapp-status" event makes it stale.
          staleTime: Infinity,
          meta: { suppressErrorToast: true },
        });
        linked = status?.state === "linked";
      } catch {
        linked = false;
      }
      if (linked) {
        setSend({ pending });
        return;
      }
      const token = await pending;
      const answer = await invoke<ShareAnswer>("printing_share_whatsapp", {
        token,
        phone: partyPhone || null,
      });
      if (answer === "clipboard_fallback") {
        toast({
          variant: "success",
          title: t("dialog.shareCopied"),
          description: t("dialog.shareCopiedHint"),
        });
      }
    } catch (err) {
      failed(err);
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <Button variant="secondary" disabled={disabled} busy={busy} onClick={() => void share()}>
        {busy ? t("whatsappSend.preparing") : t("dialog.shareWhatsapp")}
      </Button>
      {send && (
        <WhatsappSendDialog
          open
          onClose={() => setSend(null)}
          pending={send.pending}
          party={party}
        />
      )}
    </>
  );
}
