/**
 * The print dialog of every document: it previews the A4 document and prints it through the
 * system print dialog, shares it as a PDF (ShareButton), or, for kinds with a thermal receipt,
 * prints the receipt on this computer's receipt printer.
 *
 * The dialog loads nothing itself: the caller hands it the document as built for its kind and id,
 * and a function that draws the model's sheets (the dialog puts them inside its print root).
 *
 *   <PrintDialog
 *     open={open}
 *     onClose={close}
 *     kind="delivery"                       // description "Delivery note", stored format key
 *     documentKey={`delivery:${id}`}        // a new key resets the format
 *     a4={{ model, paper, loading, error }} // model: any PrintableDocument (first meta value =
 *                                           // title and file name; party name, share phone)
 *     renderSheets={(model, paper) => <DocumentSheet model={model} paper={paper} />}
 *     receipt={{ nodes, loading }}          // only for kinds that have a thermal receipt
 *   />
 *
 * The sheets drawn must carry the sheet classes (`sheetClass` of ./sheets); the model's
 * `landscape` turns the printed page.
 */
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Alert, Button, Modal, Spinner } from "../components/ui";
import { errorText } from "../ipc/errors";
import { toast } from "../state/toasts";
import type { ReceiptNode } from "./escpos";
import { PreviewFrame } from "./PreviewFrame";
import { PrinterHealthDialog } from "./PrinterHealthDialog";
import { ReceiptPreview } from "./ReceiptPreview";
import { ShareButton } from "./ShareButton";
import { ThermalPanel } from "./ThermalPanel";
import { usePrinters, useRefreshPrinting } from "./printingApi";
import { invoke } from "../ipc/client";
import {
  readPrintFormat,
  readReceiptPrinter,
  writePrintFormat,
  writeReceiptPrinter,
  type PaperWidth,
  type PrintFormat,
  type ReceiptPrinter,
} from "./printerSettings";

/** One raw print job: its bytes for the paper width. */
export type EncodeJob = (width: PaperWidth) => Uint8Array | Promise<Uint8Array>;
import { PRINT_ROOT_CLASS, printDocument, type PaperKey } from "./sheets";
import { MISSING } from "./format";

/** What the dialog reads of a document model. */
export interface PrintableDocument {
  metaRows: { label: string; value: string }[];
  party?: { name: string } | null;
  sharePhone?: string | null;
  landscape?: boolean;
  /** The first meta value is the record's own id, the document having no number of its own. */
  referenceIsRecordId?: boolean;
}

export interface PreparedA4<M extends PrintableDocument> {
  model: M | null | undefined;
  paper: PaperKey;
  loading: boolean;
  error?: unknown;
}

export interface PreparedReceipt {
  nodes: ReceiptNode[] | null | undefined;
  loading: boolean;
  error?: unknown;
}

/** The first meta value names the print job, the dialog and the shared file. */
export function documentReference(model: PrintableDocument | null | undefined): string | null {
  const value = model?.metaRows[0]?.value;
  return value && value !== MISSING ? value : null;
}

/** A prepared PDF's own title: the document's kind and its number, when it has one. */
export function documentTitle(kind: string, reference: string | null): string {
  return reference ? `${kind} ${reference}` : kind;
}

/** The format a dialog opens on: the stored one when the kind has a receipt, else A4. */
export function openingFormat(kind: string, hasReceipt: boolean): PrintFormat {
  return hasReceipt ? readPrintFormat(kind) : "a4";
}

/** A print root holding the sheets, with a ref for printing and sharing. */
export function PrintRoot({
  rootRef,
  children,
}: {
  rootRef: React.RefObject<HTMLDivElement | null>;
  children: ReactNode;
}) {
  return (
    <div ref={rootRef} className={PRINT_ROOT_CLASS} data-testid="print-root">
      {children}
    </div>
  );
}

/** The receipt printer of this computer as the dialogs keep it: read on opening, written on change. */
export function useReceiptPrinter(open: boolean) {
  const [setting, setSetting] = useState<ReceiptPrinter>(() => readReceiptPrinter());
  useEffect(() => {
    if (open) setSetting(readReceiptPrinter());
  }, [open]);
  const change = (next: Partial<ReceiptPrinter>) => setSetting(writeReceiptPrinter(next));
  return [setting, change] as const;
}

/**
 * The thermal side shared by the print dialog and the label dialogs: the panel, its health
 * dialog, the printer list and the print action with its toasts.
 */
export function useThermalPrinting(open: boolean) {
  const { t } = useTranslation("printing");
  const [setting, change] = useReceiptPrinter(open);
  const [healthOpen, setHealthOpen] = useState(false);
  const [printing, setPrinting] = useState(false);
  const printers = usePrinters({ polling: healthOpen });
  const refresh = useRefreshPrinting();

  /**
   * Sends each job in turn (a job encodes its bytes for the paper width); the first failure stops
   * the rest.
   */
  const printJobs = async (jobs: EncodeJob[]) => {
    const printerName = setting.printerName;
    if (!printerName || jobs.length === 0) return;
    setPrinting(true);
    try {
      for (const job of jobs) {
        const data = Array.from(await job(setting.width));
        await invoke("printing_print_raw", { printerName, data });
      }
      toast({ variant: "success", title: t("thermal.printed") });
    } catch (err) {
      toast({
        variant: "danger",
        title: t("thermal.printFailed"),
        description: errorText(err, t("dialog.loadFailed")),
      });
    } finally {
      setPrinting(false);
    }
  };
  /** Prints receipt nodes, the encoder loaded on first use. */
  const print = (nodes: ReceiptNode[]) =>
    printJobs([async (width) => (await import("./escpos")).encodeEscPos(nodes, width)]);

  const panel = (
    <>
      <ThermalPanel
        width={setting.width}
        printers={printers.data}
        loading={printers.isLoading}
        error={printers.error}
        printerName={setting.printerName}
        onWidth={(width) => change({ width })}
        onPrinter={(printerName) => change({ printerName: printerName || null })}
        onRefresh={() => refresh(setting.printerName)}
        onHealth={() => setHealthOpen(true)}
      />
      <PrinterHealthDialog
        open={healthOpen}
        onClose={() => setHealthOpen(false)}
        printerName={setting.printerName}
        width={setting.width}
        onPrinter={(printerName) => change({ printerName: printerName || null })}
      />
    </>
  );
  return { setting, printing, print, printJobs, panel };
}

/** "A4 document" / "Thermal receipt". */
export function FormatChoice({
  format,
  onFormat,
}: {
  format: PrintFormat;
  onFormat: (format: PrintFormat) => void;
}) {
  const { t } = useTranslation("printing");
  return (
    <div role="radiogroup" aria-label={t("thermal.format")} className="flex items-center gap-2">
      <span className="text-sm font-medium">{t("thermal.format")}</span>
      {(["a4", "thermal"] as const).map((f) => (
        <Button
          key={f}
          size="sm"
          role="radio"
          aria-checked={format === f}
          variant={format === f ? "primary" : "secondary"}
          onClick={() => onFormat(f)}
        >
          {f === "a4" ? t("thermal.a4Tab") : t("thermal.tab")}
        </Button>
      ))}
    </div>
  );
}

export function PrintDialog<M extends PrintableDocument>({
  open,
  onClose,
  kind,
  documentKey,
  a4,
  renderSheets,
  receipt,
}: {
  open: boolean;
  onClose: () => void;
  kind: string;
  documentKey?: string;
  a4: PreparedA4<M>;
  renderSheets: (model: M, paper: PaperKey) => ReactNode;
  receipt?: PreparedReceipt;
}) {
  const { t } = useTranslation(["printing", "common"]);
  const hasReceipt = receipt !== undefined;
  const [format, setFormat] = useState<PrintFormat>("a4");
  const rootRef = useRef<HTMLDivElement>(null);
  const thermal = useThermalPrinting(open);

  useEffect(() => {
    if (open) setFormat(openingFormat(kind, hasReceipt));
  }, [open, kind, documentKey, hasReceipt]);

  const chooseFormat = (next: PrintFormat) => {
    setFormat(next);
    writePrintFormat(kind, next);
  };

  const model = a4.model ?? null;
  const reference = documentReference(model);
  const kindName = t(`kinds.${kind}`, { defaultValue: kind });
  // A document without a number of its own is titled by its kind, not by its record's id.
  const named = model?.referenceIsRecordId ? kindName : reference;
  const title = named ? t("dialog.documentTitle", { document: named }) : t("dialog.title");
  const landscape = model?.landscape ?? false;
  const nodes = receipt && !receipt.error ? (receipt.nodes ?? null) : null;
  const showThermal = hasReceipt && format === "thermal";

  const printA4 = () => {
    if (!model) return;
    void printDocument(rootRef.current, a4.paper, reference ?? undefined, landscape);
  };

  let body: ReactNode;
  if (showThermal) {
    body = (
      <div className="flex flex-col gap-4 md:flex-row">
        <div className="md:w-72">{thermal.panel}</div>
        <div className="min-w-0 flex-1">
          {receipt.loading ? (
            <Spinner label={t("thermal.tab")} />
          ) : nodes && nodes.length > 0 ? (
            <ReceiptPreview nodes={nodes} width={thermal.setting.width} />
          ) : (
            <p className="text-sm text-muted">{t("thermal.noReceipt")}</p>
          )}
        </div>
      </div>
    );
  } else if (a4.loading) {
    body = <Spinner label={t("dialog.title")} />;
  } else if (a4.error || !model) {
    body = <Alert>{errorText(a4.error, t("dialog.loadFailed"))}</Alert>;
  } else {
    body = (
      <PreviewFrame>
        <PrintRoot rootRef={rootRef}>{renderSheets(model, a4.paper)}</PrintRoot>
      </PreviewFrame>
    );
  }

  return (
    <Modal open={open} title={title} onClose={onClose} wide edits={false}>
      <div className="flex flex-col gap-4" data-testid="print-dialog">
        <div>
          <h2 className="text-lg font-semibold">{title}</h2>
          <p className="text-sm text-muted">{kindName}</p>
        </div>
        {hasReceipt && <FormatChoice format={format} onFormat={chooseFormat} />}
        {body}
        <div className="flex flex-wrap justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            {t("common:actions.close")}
          </Button>
          {!showThermal && (
            <ShareButton
              getRoot={() => rootRef.current}
              fileName={reference ?? undefined}
              title={documentTitle(kindName, reference)}
              paper={a4.paper}
              landscape={landscape}
              partyName={model?.party?.name}
              partyPhone={model?.sharePhone ?? null}
              disabled={a4.loading || !model}
            />
          )}
          {showThermal ? (
            <Button
              disabled={!nodes || nodes.length === 0 || !thermal.setting.printerName}
              busy={thermal.printing}
              onClick={() => nodes && void thermal.print(nodes)}
            >
              {t("thermal.print")}
            </Button>
          ) : (
            <Button disabled={a4.loading || !model} onClick={printA4}>
              {t("dialog.print")}
            </Button>
          )}
        </div>
      </div>
    </Modal>
  );
}
