/**
 * What a printable document kind declares, once, in its file under kinds/: how its records are
 * loaded, whose branding it prints with, its A4 model and, if it has one, its thermal receipt.
 * The registry (registry.ts) holds one line per kind; documentModel.ts and receiptTemplates.ts
 * dispatch through it.
 */
import type { DocumentBranding } from "../branding";
import type { ReceiptNode } from "../escpos";
import type { Call, OrderLine } from "../records";
import type { DocumentContext, PrintDocumentModel } from "../sheetModel";

export interface BuildOptions {
  /** The screen's current lines of a sales order (stock units). */
  lines?: OrderLine[];
  /** The unit the screen shows per line id. */
  lineUnits?: Record<string, string>;
  /** A bill reference: the sales order prints as that bill. */
  billReference?: string | null;
}

/** A kind's A4 model or receipt from its records and the branding of its location. */
export type Builder<S, Out> = (
  source: S,
  ctx: DocumentContext,
  branding: DocumentBranding,
  options: BuildOptions,
) => Out;

export interface DocumentKindDefinition<S extends { kind: string }> {
  /** The document's records, by the commands the pages use. */
  load(id: string, call: Call): Promise<S>;
  /** The location whose branding the document prints with (none: the tenant's values). */
  brandingLocation(source: S): string | null;
  build: Builder<S, PrintDocumentModel>;
  /** The thermal receipt; a kind without one prints on sheets only. */
  receipt?: Builder<S, ReceiptNode[]>;
  /** Whether the receipt prints with this bill reference; without this, always. */
  receiptWith?(billReference: string | null | undefined): boolean;
}

/** The kind's source type of a definition. */
export type SourceOf<D> = D extends DocumentKindDefinition<infer S> ? S : never;
