/**
 * The model one sheet layout (DocumentSheet.tsx) draws for every printed document, and the pieces
 * every kind's builder starts from: the tenant's context, a model with the issuer block and the
 * currency texts.
 */
import type { TenantRecord } from "../app/tenantQueries";
import { companyBlock, tenantOf, type DocumentBranding } from "./branding";
import { normalizeDecimal } from "../lib/decimal";
import { MISSING, formatAmount, headerWithCurrency } from "./format";

export interface PartyBlock {
  name: string;
  lines: string[];
}

export type BadgeVariant = "success" | "warning" | "danger" | "info" | "neutral";
export type TotalSection = "qty" | "charges" | "payment";
export type TotalEmphasis = "grand" | "highlight";

export interface DocumentColumns {
  code: string;
  billNo?: string;
  progressColumns?: { ordered: string; prev: string; thisQty: string; remaining: string };
  quantity?: string;
  unitPrice?: string;
  amounts?: string[];
  total?: string;
  notes?: string;
}

export interface DocumentItem {
  code: string;
  description?: string;
  billNo?: string;
  progress?: { ordered: string; prev: string; thisQty: string; remaining: string };
  qtyDisplay?: string;
  unitPrice?: string;
  amounts?: string[];
  lineTotal?: string;
  notes?: string[];
}

export interface DocumentGroup {
  heading?: string;
  headingRight?: string;
  items: DocumentItem[];
}

export interface TotalRow {
  label: string;
  value: string;
  section?: TotalSection;
  emphasis?: TotalEmphasis;
}

export interface PrintDocumentModel {
  company: { name: string; lines: string[]; logoDataUrl: string | null };
  title: string;
  metaRows: { label: string; value: string }[];
  partyLabel?: string;
  party?: PartyBlock;
  sharePhone?: string;
  secondary?: { label: string; party: PartyBlock };
  statusLabel?: string;
  statusBadge?: { label: string; variant: BadgeVariant };
  columns: DocumentColumns;
  groups: DocumentGroup[];
  totals: TotalRow[];
  note?: { label: string; value: string };
  signatureLabels?: string[];
  footerNote: string;
  landscape: boolean;
  /** The first meta value is the record's own id, the document having no number of its own. */
  referenceIsRecordId?: boolean;
}

export type Translate = (key: string, values?: Record<string, unknown>) => string;

/** What every builder needs besides the records. */
export interface DocumentContext {
  tenantName: string;
  currencyCode: string;
  /** The tenant's branding; the builder applies the document's location. */
  branding: DocumentBranding;
  /** Texts of the printing namespace ("titles.bill", "labels.date", ...). */
  t: Translate;
}

/** The tenant's name, currency and branding from its settings record. */
export function documentContextOf(tenant: TenantRecord | undefined, t: Translate): DocumentContext {
  const { name, currencyCode, branding } = tenantOf(tenant);
  return { tenantName: name, currencyCode, branding, t };
}

/** A party's name (the missing mark when blank) and its non-blank lines, trimmed. */
export function partyBlock(
  name: string | null | undefined,
  lines: (string | null | undefined)[],
): PartyBlock {
  return {
    name: (name ?? "").trim() || MISSING,
    lines: lines.map((l) => (l ?? "").trim()).filter((l) => l !== ""),
  };
}

/** A line's code as the slips write it: its SKU, else its name, else the missing mark. */
export const itemCode = (sku: string | null | undefined, name: string | null | undefined) =>
  (sku ?? "").trim() || (name ?? "").trim() || MISSING;

/** An amount with the tenant's currency. */
export function moneyText(ctx: DocumentContext, value: string) {
  return formatAmount(value, ctx.currencyCode);
}

/** A column header or total label of the printing texts with the tenant's currency. */
export function currencyHeader(ctx: DocumentContext, key: string) {
  return headerWithCurrency(ctx.t(key), ctx.currencyCode);
}

/** A meta row of a document's head: the printing text of its label, and its value. */
export type MetaRow = [labelKey: string, value: string];

/** A model with the issuer, title, meta rows and columns (by their printing texts), no lines. */
export function startModel(
  ctx: DocumentContext,
  branding: DocumentBranding,
  titleKey: string,
  metaRows: MetaRow[],
  columns: DocumentColumns,
): PrintDocumentModel {
  return {
    company: companyBlock(ctx.tenantName, branding),
    title: ctx.t(titleKey),
    metaRows: metaRows.map(([label, value]) => ({ label: ctx.t(label), value })),
    columns,
    groups: [],
    totals: [],
    footerNote: branding.footerNote.trim(),
    landscape: false,
  };
}

/** The grand total row: the amount with the currency, in its section if it has one. */
export function grandTotal(
  ctx: DocumentContext,
  amount: string | null | undefined,
  section?: TotalSection,
): TotalRow {
  return {
    label: ctx.t("totals.grandTotal"),
    value: moneyText(ctx, normalizeDecimal(amount)),
    ...(section ? { section } : {}),
    emphasis: "grand",
  };
}
