/**
 * The parts every thermal receipt is made of: the head with the issuer, label rows, signature
 * lines and the foot. Receipts print in code page 437, so their texts are always the English
 * ones of the printing namespace (the caller passes an English `t`): Urdu would print as "?".
 */
import { normalizeDecimal } from "../lib/decimal";
import { formatMoney } from "../lib/format";
import type { DocumentBranding } from "./branding";
import { blank, cut, divider, labelValue, text, type ReceiptNode } from "./escpos";
import { MISSING } from "./format";
import { currencyHeader, type DocumentContext } from "./sheetModel";

/** A label row of a receipt: the label and a colon at the left, the value at the right. */
export const row = (label: string, value: string) => labelValue(`${label}:`, value);

/** The title, the issuer's name, address and phone, and a divider. */
export function head(title: string, ctx: DocumentContext, b: DocumentBranding): ReceiptNode[] {
  return [
    text(title, "center", true),
    blank(),
    text(ctx.tenantName.trim() || MISSING, "center", true),
    ...[b.companyAddress, b.companyPhone]
      .map((s) => s.trim())
      .filter((s) => s !== "")
      .map((s) => text(s, "center")),
    divider(),
  ];
}

/** The footer note, if any, and the cut. */
export function foot(note: string): ReceiptNode[] {
  const n = note.trim();
  return [...(n ? [blank(), text(n, "center")] : []), blank(), cut()];
}

/** A line to sign on per label, each after a blank line. */
export function signatureLines(ctx: DocumentContext, keys: string[]): ReceiptNode[] {
  return keys.flatMap((k) => [blank(), text(`${ctx.t(k)}: ______________`)]);
}

/** The grand total row: the label with the currency, the amount. */
export function grandTotalRow(ctx: DocumentContext, amount: string | null | undefined) {
  return row(currencyHeader(ctx, "totals.grandTotal"), formatMoney(normalizeDecimal(amount)));
}

/** The non-blank values, trimmed. */
export const present = (...values: (string | null | undefined)[]) =>
  values.map((v) => (v ?? "").trim()).filter((v) => v !== "");
