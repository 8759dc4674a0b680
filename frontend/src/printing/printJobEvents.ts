// A receipt job lost after its print call answered. The back end answers `printing_print_raw`
// as soon as the spooler has the job, then watches it; a job lost meanwhile (cancelled, given up,
// or gone with its printer) comes as the event "print-job-failed":
// {"printerName": text, "documentName": text, "message": "print failed: ..."}. The clerk may be on
// any page by then, so it is told by a toast that stays until dismissed.
import { i18next } from "../i18n";
import { toast } from "../state/toasts";

export const PRINT_JOB_FAILED_EVENT = "print-job-failed";

export async function onPrintJobFailed(payload: unknown): Promise<void> {
  const p =
    typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : {};
  const text = (v: unknown): string => (typeof v === "string" ? v : "");
  const printer = text(p.printerName);
  await i18next.loadNamespaces("printing").catch(() => undefined);
  toast({
    variant: "danger",
    title: printer
      ? i18next.t("printing:thermal.jobLost", { printer })
      : i18next.t("printing:thermal.printFailed"),
    description: text(p.message) || undefined,
    duration: 0,
  });
}
