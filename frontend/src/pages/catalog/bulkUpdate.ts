// Bulk update of the selected products: the fields set in the dialog replace
// each product's own value, blank fields keep it. Products are updated one
// after another; the first failure stops the run.
import { isCommandError } from "../../ipc/errors";
import { isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import type { ProductRecord } from "./productModel";

export interface BulkFields {
  sellPrice: string;
  costPrice: string;
  weightValue: string;
  lowStockThreshold: string;
}

export const EMPTY_BULK_FIELDS: BulkFields = { sellPrice: "", costPrice: "", weightValue: "", lowStockThreshold: "" };

export function bulkHasChanges(fields: BulkFields): boolean {
  return Object.values(fields).some((v) => v.trim() !== "");
}

/** Fields holding something other than a non-negative amount. */
export function bulkFieldErrors(fields: BulkFields): (keyof BulkFields)[] {
  return (Object.keys(fields) as (keyof BulkFields)[]).filter((k) => {
    const v = fields[k].trim();
    return v !== "" && !isPlainDecimal(normalizeDecimal(v, ""));
  });
}

/**
 * The update patch of one product. Threshold and weight are written by
 * every update (left out, they would be cleared), so a blank field sends the
 * product's current value; prices are sent only when set.
 */
export function bulkPatch(product: ProductRecord, fields: BulkFields): Record<string, unknown> {
  const set = (v: string) => (v.trim() === "" ? undefined : normalizeDecimal(v.trim()));
  const req: Record<string, unknown> = {
    lowStockThreshold: set(fields.lowStockThreshold) ?? product.lowStockThreshold ?? null,
    weightValue: set(fields.weightValue) ?? product.weightValue ?? null,
    version: product.version,
  };
  const sell = set(fields.sellPrice);
  if (sell !== undefined) req.sellPrice = sell;
  const cost = set(fields.costPrice);
  if (cost !== undefined) req.costPrice = cost;
  return req;
}

export interface BulkDeps {
  update: (id: string, req: Record<string, unknown>) => Promise<ProductRecord>;
  get: (id: string) => Promise<ProductRecord>;
}

export class BulkUpdateError extends Error {
  constructor(
    readonly cause: unknown,
    readonly updated: number,
  ) {
    super("Bulk update stopped");
  }
}

/** A lost version race: the product changed since it was listed. */
const isVersionRace = (err: unknown) => isCommandError(err) && (err.code === "VERSION_CONFLICT" || err.code === "CONFLICT");

/** Updates the products in order; a lost version race re-reads that product and repeats once. Returns the count updated. */
export async function runBulkUpdate(products: readonly ProductRecord[], fields: BulkFields, deps: BulkDeps): Promise<number> {
  let updated = 0;
  for (const product of products) {
    try {
      try {
        await deps.update(product.id, bulkPatch(product, fields));
      } catch (err) {
        if (!isVersionRace(err)) throw err;
        const fresh = await deps.get(product.id);
        await deps.update(product.id, bulkPatch(fresh, fields));
      }
      updated += 1;
    } catch (err) {
      throw new BulkUpdateError(err, updated);
    }
  }
  return updated;
}
