// The printers and their queues, through the printing commands: the printer list is shared by
// every dialog and kept fresh for 30 s (every 3 s while the health dialog is open); a printer's
// job list is read only while the health dialog shows it, every 3 s.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke } from "../ipc/client";
import { PAPER_58MM, PAPER_80MM, type ReceiptNode } from "./escpos";

export interface PrinterInfo {
  name: string;
  systemName: string;
  isDefault: boolean;
  state: string;
  stateReasons: string[];
  driverName: string;
  connection: string;
}

export interface PrintJobInfo {
  id: number;
  name: string;
  state: string;
  createdAtMs: number;
}

export const printerKeys = {
  printers: () => ["printing", "printers"] as const,
  jobs: (printerName: string) => ["printing", "jobs", printerName] as const,
};

export const isHealthy = (printer: PrinterInfo) =>
  printer.state === "READY" || printer.state === "PRINTING";

export function usePrinters({ polling = false }: { polling?: boolean } = {}) {
  return useQuery({
    queryKey: printerKeys.printers(),
    queryFn: () => invoke<PrinterInfo[]>("printing_list_printers"),
    staleTime: 30_000,
    refetchInterval: polling ? 3000 : false,
    meta: { suppressErrorToast: true },
  });
}

export function usePrintJobs(printerName: string | null, enabled: boolean) {
  return useQuery({
    queryKey: printerKeys.jobs(printerName ?? ""),
    queryFn: () => invoke<PrintJobInfo[]>("printing_list_jobs", { printerName }),
    enabled: enabled && !!printerName,
    refetchInterval: 3000,
    meta: { suppressErrorToast: true },
  });
}

/** Refetches both lists (after a cancel or resume, whether it worked or not). */
export function useRefreshPrinting() {
  const client = useQueryClient();
  return (printerName: string | null) => {
    void client.invalidateQueries({ queryKey: printerKeys.printers() });
    if (printerName) void client.invalidateQueries({ queryKey: printerKeys.jobs(printerName) });
  };
}

/** Encodes receipt nodes for the paper (the encoder loads on first use) and sends them raw. */
export async function printReceipt(
  printerName: string,
  nodes: ReceiptNode[],
  width: typeof PAPER_58MM | typeof PAPER_80MM,
): Promise<void> {
  const { encodeEscPos } = await import("./escpos");
  const data = Array.from(encodeEscPos(nodes, width));
  await invoke("printing_print_raw", { printerName, data });
}

/** The printer health dialog's test slip. */
export async function testSlipNodes(title: string, printer: string, at: Date, locale?: string) {
  const { text, divider, cut } = await import("./escpos");
  const when = at.toLocaleString(locale ?? "en-GB", {
    day: "2-digit",
    month: "short",
    year: "numeric",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
    hour12: false,
  });
  return [
    text(title, "center", true),
    divider(),
    text(printer, "center"),
    text(when, "center"),
    cut(),
  ];
}
