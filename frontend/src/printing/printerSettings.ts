/**
 * The receipt printer and the print format per document kind, kept on this computer only (the web
 * view's local storage), never in the tenant's settings. Every dialog reads them when it opens.
 */
import { PAPER_58MM, PAPER_80MM } from "./escpos";

export const RECEIPT_PRINTER_KEY = "ferrovane.receiptPrinter";
export const PRINT_FORMAT_KEY = "ferrovane.printFormat.v1";

export type PaperWidth = typeof PAPER_58MM | typeof PAPER_80MM;
export type PrintFormat = "thermal" | "a4";

export interface ReceiptPrinter {
  printerName: string | null;
  width: PaperWidth;
}

export const DEFAULT_RECEIPT_PRINTER: ReceiptPrinter = { printerName: null, width: PAPER_80MM };

function storage(): Storage | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

/** A stored width other than 32 reads as 56; an absent or unreadable entry reads as the default. */
export function readReceiptPrinter(): ReceiptPrinter {
  try {
    const raw = storage()?.getItem(RECEIPT_PRINTER_KEY);
    if (!raw) return { ...DEFAULT_RECEIPT_PRINTER };
    const parsed = JSON.parse(raw) as Partial<ReceiptPrinter> | null;
    if (!parsed || typeof parsed !== "object") return { ...DEFAULT_RECEIPT_PRINTER };
    return {
      printerName: typeof parsed.printerName === "string" ? parsed.printerName : null,
      width: parsed.width === PAPER_58MM ? PAPER_58MM : PAPER_80MM,
    };
  } catch {
    return { ...DEFAULT_RECEIPT_PRINTER };
  }
}

/** Writes the whole setting again, the other field read from storage first; failures are ignored. */
export function writeReceiptPrinter(change: Partial<ReceiptPrinter>): ReceiptPrinter {
  const next = { ...readReceiptPrinter(), ...change };
  try {
    storage()?.setItem(RECEIPT_PRINTER_KEY, JSON.stringify(next));
  } catch {
    // A full or closed storage keeps the old choice.
  }
  return next;
}

function readFormats(): Record<string, unknown> {
  try {
    const parsed = JSON.parse(storage()?.getItem(PRINT_FORMAT_KEY) ?? "{}") as unknown;
    return parsed && typeof parsed === "object" ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function readPrintFormat(kind: string): PrintFormat {
  return readFormats()[kind] === "thermal" ? "thermal" : "a4";
}

export function writePrintFormat(kind: string, format: PrintFormat): void {
  try {
    storage()?.setItem(PRINT_FORMAT_KEY, JSON.stringify({ ...readFormats(), [kind]: format }));
  } catch {
    // Ignored, as the stored printer.
  }
}
