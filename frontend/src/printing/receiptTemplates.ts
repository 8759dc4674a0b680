/**
 * The thermal receipts of the kinds that have one (each declared in its file under kinds/), as
 * receipt nodes for the ESC/POS encoder. They read the same records, branding and unit rules as
 * the A4 documents. Receipts print in code page 437, so their texts are always the English ones
 * of the printing namespace (the caller passes an English `t`): Urdu would print as "?".
 */
import { brandingForLocation } from "./branding";
import type { ReceiptNode } from "./escpos";
import type { BuildOptions } from "./kinds/kind";
import { kindDefinition, type PrintSource } from "./kinds/registry";
import type { DocumentContext } from "./sheetModel";

/** Whether a kind prints as a receipt: a sales order only as one of its bills. */
export function hasReceipt(kind: string, billReference?: string | null): boolean {
  const definition = kindDefinition(kind);
  if (!definition?.receipt) return false;
  return definition.receiptWith?.(billReference) ?? true;
}

/** The nodes of a kind's receipt; null when the kind (or a sales order without bill) has none. */
export function buildReceipt(
  source: PrintSource,
  ctx: DocumentContext,
  options: BuildOptions = {},
): ReceiptNode[] | null {
  const definition = kindDefinition(source.kind);
  if (!definition?.receipt || !hasReceipt(source.kind, options.billReference)) return null;
  const b = brandingForLocation(ctx.branding, definition.brandingLocation(source));
  return definition.receipt(source, ctx, b, options);
}
