/**
 * Printed documents from one data-driven model: each kind declares, in its file under kinds/,
 * how its records are loaded, whose branding it prints with and how they become a
 * `PrintDocumentModel`; the registry (kinds/registry.ts) lists the kinds, and one sheet layout
 * (DocumentSheet.tsx) draws every model. The thermal receipts of the same records are dispatched
 * in receiptTemplates.ts. Shared pieces: the model (sheetModel.ts), the records several kinds
 * read (records.ts), the units of a line (units.ts), order lines (orderLines.ts), sales amounts
 * (salesAmounts.ts), stock slips (stockSlips.ts) and branding (branding.ts).
 */
import { invoke } from "../ipc/client";
import { brandingForLocation } from "./branding";
import type { BuildOptions } from "./kinds/kind";
import { KINDS, kindDefinition, type LoadedKind, type PrintSource } from "./kinds/registry";
import type { Call } from "./records";
import type { DocumentContext, PrintDocumentModel } from "./sheetModel";

export const DOCUMENT_KINDS = [
  ...(Object.keys(KINDS) as LoadedKind[]),
  "party_statement",
  "payslip",
] as const;
export type DocumentKind = LoadedKind | "party_statement" | "payslip";
export type { BuildOptions, LoadedKind, PrintSource };

// The names the printing screens, pages and tests use, from where they live.
export { brandingForLocation, readBranding, type DocumentBranding } from "./branding";
export type { DeliveryDoc, OrderLine, PartyRecord, SalesOrderDoc } from "./records";
export { paymentStatus } from "./salesAmounts";
export {
  documentContextOf,
  type DocumentContext,
  type PrintDocumentModel,
  type Translate,
} from "./sheetModel";
export type { UnitProfile } from "./units";

export class UnknownKindError extends Error {
  constructor(kind: string) {
    super(`Printing not yet implemented for document kind: ${kind}`);
    this.name = "UnknownKindError";
  }
}

const defaultCall: Call = (command, args) => invoke(command, args);

/** The records of one document, by kind; an unknown kind fails. */
export async function loadPrintSource(
  kind: string,
  id: string,
  call: Call = defaultCall,
): Promise<PrintSource> {
  const definition = kindDefinition(kind);
  if (!definition) throw new UnknownKindError(kind);
  return definition.load(id, call);
}

function definitionOf(source: PrintSource) {
  const definition = kindDefinition(source.kind);
  if (!definition) throw new UnknownKindError(source.kind);
  return definition;
}

/** The location whose branding a document prints with (none: the tenant's values). */
export function brandingLocation(source: PrintSource): string | null {
  return definitionOf(source).brandingLocation(source);
}

/** The model of one document. */
export function buildDocumentModel(
  source: PrintSource,
  ctx: DocumentContext,
  options: BuildOptions = {},
): PrintDocumentModel {
  const definition = definitionOf(source);
  const branding = brandingForLocation(ctx.branding, definition.brandingLocation(source));
  return definition.build(source, ctx, branding, options);
}
