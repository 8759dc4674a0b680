// A document of a kind and id as the print dialogs show it: the records loaded once per kind, id
// and bill reference (and only with an id), the tenant's settings, and the A4 model and receipt
// built from them again whenever the caller's lines or unit choices change.
import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { i18next } from "../i18n";
import { useTenantSettings } from "../app/tenantQueries";
import {
  buildDocumentModel,
  documentContextOf,
  loadPrintSource,
  type BuildOptions,
  type DocumentContext,
  type PrintDocumentModel,
  type PrintSource,
  type Translate,
} from "./documentModel";
import { buildReceipt, hasReceipt } from "./receiptTemplates";
import type { ReceiptNode } from "./escpos";
import type { PaperKey } from "./sheets";

export const printSourceKey = (kind: string, id: string, bill?: string | null) =>
  ["printing", "source", kind, id, bill?.trim() || null] as const;

export interface PrintDocumentRequest extends BuildOptions {
  kind: string;
  id: string | null | undefined;
  enabled?: boolean;
}

export interface PrintDocumentState {
  model: PrintDocumentModel | null;
  receipt: ReceiptNode[] | null;
  /** Whether the kind (with this bill reference) prints as a receipt at all. */
  thermal: boolean;
  paper: PaperKey;
  loading: boolean;
  error: unknown;
}

/** The English texts of the printing namespace: receipts print in code page 437. */
export function englishPrinting(): Translate {
  return i18next.getFixedT("en", "printing") as unknown as Translate;
}

/** Builds both forms; a builder failure (a malformed record) counts as a loading error. */
export function buildBoth(
  source: PrintSource,
  ctx: DocumentContext,
  english: DocumentContext,
  options: BuildOptions,
): { model: PrintDocumentModel | null; receipt: ReceiptNode[] | null; error: unknown } {
  try {
    return {
      model: buildDocumentModel(source, ctx, options),
      receipt: buildReceipt(source, english, options),
      error: null,
    };
  } catch (error) {
    return { model: null, receipt: null, error };
  }
}

export function usePrintDocument({
  kind,
  id,
  enabled = true,
  lines,
  lineUnits,
  billReference,
}: PrintDocumentRequest): PrintDocumentState {
  const { t } = useTranslation("printing");
  const tenant = useTenantSettings();
  const source = useQuery({
    queryKey: printSourceKey(kind, id ?? "", billReference),
    queryFn: () => loadPrintSource(kind, id!),
    enabled: enabled && !!id,
    staleTime: 0,
    retry: false,
    meta: { suppressErrorToast: true },
  });
  const built = useMemo(() => {
    if (!source.data) return null;
    const ctx = documentContextOf(tenant.data, t as unknown as Translate);
    const english = { ...ctx, t: englishPrinting() };
    return buildBoth(source.data, ctx, english, { lines, lineUnits, billReference });
  }, [source.data, tenant.data, t, lines, lineUnits, billReference]);
  const paper = documentContextOf(tenant.data, t as unknown as Translate).branding.defaultPaperSize;
  return {
    model: built?.model ?? null,
    receipt: built?.receipt ?? null,
    thermal: hasReceipt(kind, billReference),
    paper,
    loading: !!id && enabled && (source.isPending || tenant.isPending),
    error: source.error ?? built?.error ?? null,
  };
}
