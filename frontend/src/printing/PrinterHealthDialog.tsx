// Printer health: the chosen receipt printer's state and queue, resume, cancel, a test slip, and
// what to do when the printer is not listed.
import { useTranslation } from "react-i18next";
import { Alert, Badge, Button, Modal } from "../components/ui";
import { invoke } from "../ipc/client";
import { errorText, showSuccess } from "../ipc/errors";
import { toast } from "../state/toasts";
import { PrinterChoice } from "./ThermalPanel";
import {
  isHealthy,
  printReceipt,
  testSlipNodes,
  usePrinters,
  usePrintJobs,
  useRefreshPrinting,
} from "./printingApi";
import type { PaperWidth } from "./printerSettings";

const STATE_TONES: Record<string, "success" | "info" | "danger" | "warning"> = {
  READY: "success",
  PRINTING: "info",
  PAUSED: "danger",
  OFFLINE: "warning",
};

export function PrinterHealthDialog({
  open,
  onClose,
  printerName,
  width,
  onPrinter,
}: {
  open: boolean;
  onClose: () => void;
  printerName: string | null;
  width: PaperWidth;
  onPrinter: (name: string) => void;
}) {
  const { t, i18n } = useTranslation("printing");
  const printers = usePrinters({ polling: open });
  const chosen = printers.data?.find((p) => p.systemName === printerName);
  const jobs = usePrintJobs(printerName, open && !!chosen);
  const refresh = useRefreshPrinting();
  const failed = (title: string, err: unknown) =>
    toast({ variant: "danger", title, description: errorText(err, title) });
  const stateText = (state: string) =>
    t(`health.states.${state}`, { defaultValue: state }) as string;
  const jobStateText = (state: string) =>
    t(`health.jobStates.${state}`, { defaultValue: state }) as string;

  const resume = async () => {
    if (!printerName) return;
    try {
      await invoke("printing_resume_printer", { printerName });
      showSuccess(t("health.resumed"));
    } catch (err) {
      failed(t("health.resumeFailed"), err);
    } finally {
      refresh(printerName);
    }
  };
  const cancel = async (jobIds: number[]) => {
    if (!printerName) return;
    try {
      await invoke("printing_cancel_jobs", { printerName, jobIds });
    } catch (err) {
      failed(t("health.cancelFailed"), err);
    } finally {
      refresh(printerName);
    }
  };
  const testSlip = async () => {
    if (!printerName) return;
    try {
      // The slip prints in code page 437: its title stays in English in every language.
      const nodes = await testSlipNodes(
        t("health.testTitle", { lng: "en" }),
        chosen?.name || printerName,
        new Date(),
      );
      await printReceipt(printerName, nodes, width);
      showSuccess(t("health.testSent"));
      refresh(printerName);
    } catch (err) {
      failed(t("thermal.printFailed"), err);
    }
  };
  const openSettings = async () => {
    try {
      await invoke("printing_open_system_settings");
    } catch (err) {
      failed(t("health.openSettingsFailed"), err);
    }
  };
  const windows = typeof navigator !== "undefined" && navigator.userAgent.includes("Windows");
  const steps = windows
    ? [
        "health.stepsWindows.connect",
        "health.stepsWindows.driver",
        "health.stepsWindows.generic",
        "health.stepsWindows.refresh",
      ]
    : ["health.steps.connect", "health.steps.add", "health.steps.refresh"];
  const queue = jobs.data ?? [];

  return (
    <Modal open={open} onClose={onClose} title={t("health.title")} wide edits={false}>
      <div className="flex flex-col gap-4" data-testid="printer-health">
        <div>
          <h2 className="text-lg font-semibold">{t("health.title")}</h2>
          <p className="text-sm text-muted">{t("health.description")}</p>
        </div>
        <div className="flex items-end gap-2">
          <div className="flex-1">
            <PrinterChoice
              idPrefix="health"
              printers={printers.data}
              loading={printers.isLoading}
              error={printers.error}
              printerName={printerName}
              onPrinter={onPrinter}
            />
          </div>
          <Button variant="secondary" onClick={() => refresh(printerName)}>
            {t("thermal.refreshPrinters")}
          </Button>
        </div>
        {chosen && (
          <section className="flex flex-col gap-2">
            <div className="flex items-center gap-2">
              <span className="text-sm font-medium">{t("health.status")}</span>
              <Badge tone={STATE_TONES[chosen.state] ?? "neutral"}>{stateText(chosen.state)}</Badge>
            </div>
            {!isHealthy(chosen) && (
              <Alert tone="warning">
                <p className="font-medium">{t("health.stoppedTitle")}</p>
                <p>{t("health.stoppedMessage")}</p>
              </Alert>
            )}
            <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
              <dt>{t("health.driver")}</dt>
              <dd>{chosen.driverName || "—"}</dd>
              <dt>{t("health.connection")}</dt>
              <dd className="font-mono">{chosen.connection || "—"}</dd>
              <dt>{t("health.reasons")}</dt>
              <dd className="font-mono">{chosen.stateReasons.join(", ") || "—"}</dd>
            </dl>
            <div className="flex gap-2">
              <Button variant="secondary" onClick={() => void resume()}>
                {t("health.resume")}
              </Button>
              <Button onClick={() => void testSlip()}>{t("health.testPrint")}</Button>
            </div>
            <div className="flex items-center justify-between">
              <h3 className="font-medium">{t("health.queue", { count: queue.length })}</h3>
              <Button
                variant="secondary"
                disabled={queue.length === 0}
                onClick={() => void cancel(queue.map((j) => j.id))}
              >
                {t("health.cancelAll")}
              </Button>
            </div>
            {queue.length === 0 ? (
              <p className="text-sm text-muted">{t("health.queueEmpty")}</p>
            ) : (
              <table className="text-sm">
                <thead>
                  <tr>
                    <th className="text-start">{t("health.jobId")}</th>
                    <th className="text-start">{t("health.jobName")}</th>
                    <th className="text-start">{t("health.jobState")}</th>
                    <th className="text-start">{t("health.jobCreated")}</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {queue.map((job) => (
                    <tr key={job.id}>
                      <td>#{job.id}</td>
                      <td>{job.name}</td>
                      <td>
                        <Badge tone={job.state === "PROCESSING" ? "info" : "neutral"}>
                          {jobStateText(job.state)}
                        </Badge>
                      </td>
                      <td>{new Date(job.createdAtMs).toLocaleString(i18n.language)}</td>
                      <td>
                        <Button size="sm" variant="ghost" onClick={() => void cancel([job.id])}>
                          {t("health.cancelJob")}
                        </Button>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </section>
        )}
        <section className="flex flex-col gap-2">
          <h3 className="font-medium">{t("health.notListedTitle")}</h3>
          <ol className="list-decimal ps-5 text-sm">
            {steps.map((key) => (
              <li key={key}>{t(key)}</li>
            ))}
          </ol>
          <div>
            <Button variant="secondary" onClick={() => void openSettings()}>
              {t("health.openSettings")}
            </Button>
          </div>
        </section>
        <div className="flex justify-end">
          <Button variant="secondary" onClick={onClose}>
            {t("common:actions.close", { defaultValue: "Close" })}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
