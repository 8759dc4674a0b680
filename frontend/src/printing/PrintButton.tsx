// The print button of the document screens and the dialogs it opens: the print dialog of one
// document (built here from its kind and id, the screen's lines and unit choices and a bill
// reference) and the bulk dialog that prints several sales invoices as one run of sheets.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQueryClient } from "@tanstack/react-query";
import { Printer } from "lucide-react";
import { Alert, Button, Modal, Spinner } from "../components/ui";
import { useTenantSettings } from "../app/tenantQueries";
import { useSession } from "../state/session";
import type { PermissionCode } from "../lib/permissions";
import { DocumentSheet, DocumentSheets } from "./DocumentSheet";
import {
  buildDocumentModel,
  documentContextOf,
  loadPrintSource,
  type OrderLine,
  type PrintDocumentModel,
  type Translate,
} from "./documentModel";
import { PrintDialog, PrintRoot } from "./PrintDialog";
import { PreviewFrame } from "./PreviewFrame";
import { printDocument } from "./sheets";
import { printSourceKey, usePrintDocument } from "./usePrintDocument";

export interface DocumentPrintProps {
  kind: string;
  id: string | null | undefined;
  /** The screen's current lines of a sales order (stock units). */
  lines?: OrderLine[];
  /** The unit the screen shows per line id. */
  lineUnits?: Record<string, string>;
  billReference?: string | null;
}

export function DocumentPrintDialog({
  open,
  onClose,
  ...doc
}: DocumentPrintProps & { open: boolean; onClose: () => void }) {
  const state = usePrintDocument({ ...doc, enabled: open });
  return (
    <PrintDialog
      open={open}
      onClose={onClose}
      kind={doc.kind}
      documentKey={`${doc.kind}:${doc.id ?? ""}:${doc.billReference ?? ""}`}
      a4={{ model: state.model, paper: state.paper, loading: state.loading, error: state.error }}
      renderSheets={(model, paper) => <DocumentSheet model={model} paper={paper} />}
      receipt={
        state.thermal
          ? { nodes: state.receipt, loading: state.loading, error: state.error }
          : undefined
      }
    />
  );
}

export function PrintButton({
  permission,
  variant = "ghost",
  size = "sm",
  label,
  iconOnly = false,
  testId,
  ...doc
}: DocumentPrintProps & {
  permission?: PermissionCode;
  variant?: "primary" | "secondary" | "ghost";
  size?: "sm" | "md";
  label?: string;
  iconOnly?: boolean;
  testId?: string;
}) {
  const { t } = useTranslation("printing");
  const permissions = useSession((s) => s.permissions);
  const [open, setOpen] = useState(false);
  if (permission && !permissions.has(permission)) return null;
  const text = label ?? t("actions.print");
  return (
    <>
      <Button
        variant={variant}
        size={size}
        disabled={!doc.id}
        aria-label={iconOnly ? text : undefined}
        title={iconOnly ? text : undefined}
        data-testid={testId}
        onClick={() => setOpen(true)}
      >
        <Printer className="h-4 w-4" aria-hidden />
        {!iconOnly && text}
      </Button>
      {open && <DocumentPrintDialog {...doc} open={open} onClose={() => setOpen(false)} />}
    </>
  );
}

type BulkEntry =
  { state: "pending" } | { state: "failed" } | { state: "ready"; model: PrintDocumentModel };

/**
 * Builds the documents one after the other (one load at a time, each record let go once its
 * model is built), so a long selection never holds more than one document's records.
 */
function useBulkModels(kind: string, ids: readonly string[], open: boolean) {
  const { t } = useTranslation("printing");
  const tenant = useTenantSettings();
  const client = useQueryClient();
  const [entries, setEntries] = useState<Record<string, BulkEntry>>({});
  const tenantData = tenant.data;
  const idsKey = ids.join(",");
  useEffect(() => {
    if (!open || tenant.isPending) {
      setEntries({});
      return;
    }
    let cancelled = false;
    const ctx = documentContextOf(tenantData, t as unknown as Translate);
    setEntries(Object.fromEntries(ids.map((id) => [id, { state: "pending" } as BulkEntry])));
    void (async () => {
      for (const id of ids) {
        if (cancelled) return;
        let entry: BulkEntry;
        try {
          const source = await client.fetchQuery({
            queryKey: printSourceKey(kind, id),
            queryFn: () => loadPrintSource(kind, id),
            gcTime: 0,
          });
          entry = { state: "ready", model: buildDocumentModel(source, ctx) };
        } catch {
          entry = { state: "failed" };
        }
        if (cancelled) return;
        setEntries((cur) => ({ ...cur, [id]: entry }));
      }
    })();
    return () => {
      cancelled = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, kind, idsKey, tenant.isPending, tenantData, t, client]);
  return {
    entries,
    paper: documentContextOf(tenantData, t as unknown as Translate).branding.defaultPaperSize,
  };
}

export function BulkPrintDialog({
  kind,
  ids,
  open,
  onClose,
}: {
  kind: string;
  ids: readonly string[];
  open: boolean;
  onClose: () => void;
}) {
  const { t } = useTranslation(["printing", "common"]);
  const rootRef = useRef<HTMLDivElement>(null);
  const { entries, paper } = useBulkModels(kind, ids, open);
  const list = ids.map((id) => ({ id, entry: entries[id] ?? ({ state: "pending" } as BulkEntry) }));
  const pending = list.filter((e) => e.entry.state === "pending").length;
  const failed = list.filter((e) => e.entry.state === "failed").map((e) => e.id);
  const models = list.flatMap((e) => (e.entry.state === "ready" ? [e.entry.model] : []));
  const title = t("bulk.dialogTitle");
  return (
    <Modal open={open} title={title} onClose={onClose} wide edits={false}>
      <div className="flex flex-col gap-4" data-testid="bulk-print-dialog">
        <div>
          <h2 className="text-lg font-semibold">{title}</h2>
          <p className="text-sm text-muted">{t("bulk.selected", { count: ids.length })}</p>
        </div>
        {failed.length > 0 && (
          <Alert tone="danger">
            <span data-testid="bulk-failed">
              {t("bulk.loadFailed", { ids: failed.join(", ") })}
            </span>
          </Alert>
        )}
        {pending > 0 && (
          <Spinner label={t("bulk.loading", { done: ids.length - pending, count: ids.length })} />
        )}
        {models.length > 0 && (
          <PreviewFrame>
            <PrintRoot rootRef={rootRef}>
              <DocumentSheets models={models} paper={paper} />
            </PrintRoot>
          </PreviewFrame>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            {t("common:actions.close")}
          </Button>
          <Button
            disabled={pending > 0 || models.length === 0}
            data-testid="bulk-print"
            onClick={() =>
              void printDocument(rootRef.current, paper, t(`kinds.${kind}`, { defaultValue: kind }))
            }
          >
            {t("dialog.print")}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
