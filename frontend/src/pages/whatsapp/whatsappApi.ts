// The WhatsApp link of this computer: its status (shared by the settings page
// and the share button), linking and unlinking, and the pairing code's image.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";

export type WhatsappLinkState = "unlinked" | "pairing" | "linked";

export interface WhatsappStatus {
  state: WhatsappLinkState;
  qr: string | null;
  phone: string | null;
  connected: boolean;
}

export const whatsappKeys = {
  all: ["whatsapp"] as const,
  status: () => ["whatsapp", "status"] as const,
  qr: (text: string) => ["whatsapp", "qr", text] as const,
};

export function useWhatsappStatus() {
  return useQuery({
    queryKey: whatsappKeys.status(),
    queryFn: () => invoke<WhatsappStatus>("whatsapp_status"),
    // The page shows the failure in place of the status.
    meta: { suppressErrorToast: true },
  });
}

/** The QR image of a pairing text, kept for good. */
export function useQrImage(text: string | null) {
  return useQuery({
    queryKey: whatsappKeys.qr(text ?? ""),
    queryFn: () => invoke<string>("generate_qr_png", { value: text }),
    enabled: !!text,
    staleTime: Infinity,
    gcTime: Infinity,
    meta: { suppressErrorToast: true },
  });
}

export function useLinkStart() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: () => invoke<WhatsappStatus>("whatsapp_link_start"),
    meta: { errorFallbackKey: "settings:whatsapp.linkFailed", skipSyncTrigger: true },
    onSuccess: (status) => client.setQueryData(whatsappKeys.status(), status),
  });
}

export function useUnlink() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: () => invoke<null>("whatsapp_unlink"),
    meta: { errorFallbackKey: "settings:whatsapp.unlinkFailed", skipSyncTrigger: true },
    onSettled: () => client.invalidateQueries({ queryKey: whatsappKeys.status() }),
  });
}

/** "+92 300 0000000" for Pakistani numbers, else "+" and the digits. */
export function formatLinkedPhone(digits: string): string {
  if (digits.startsWith("92") && digits.length >= 6) {
    return `+92 ${digits.slice(2, 5)} ${digits.slice(5)}`;
  }
  return `+${digits}`;
}
