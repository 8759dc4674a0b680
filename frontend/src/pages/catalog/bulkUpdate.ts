// Bulk update of the selected products: the fields set in the dialog replace
// each product's own value, blank fields keep it. Prices are entered per
// price unit of each product and stored per stock unit. Products are updated
// one after another; the first failure stops the run.
import { isCommandError } from "../../ipc/errors";
import { isPlainDecimal, normalizeDecimal } from "../../lib/decimal";
import { convertQuantity } from "../../lib/uom";
import {
  attributesForSave,
  attributesToList,
  type AttributeValue,
  type ProductRecord,
} from "./productModel";
import { priceUnitEdge, type ProductUomDetail } from "./uomApi";

/** The amounts of the dialog, as typed. */
export interface BulkAmounts {
  sellPrice: string;
  costPrice: string;
  weightValue: string;
  lowStockThreshold: string;
}

/** The commission rule choice: keep each product's rule, clear it, or set one rule's id. */
export const BULK_KEEP = "";
export const BULK_NO_RULE = "none";

export interface BulkFields extends BulkAmounts {
  /** BULK_KEEP, BULK_NO_RULE or a rule id. */
  commissionRule: string;
  /** BULK_KEEP or a template id. */
  attributeTemplateId: string;
  /** Values for the chosen template's fields; blank values keep each product's own. */
  attributes: AttributeValue[];
}

export const EMPTY_BULK_FIELDS: BulkFields = {
  sellPrice: "",
  costPrice: "",
  weightValue: "",
  lowStockThreshold: "",
  commissionRule: BULK_KEEP,
  attributeTemplateId: BULK_KEEP,
  attributes: [],
};

const AMOUNT_KEYS: (keyof BulkAmounts)[] = [
  "sellPrice",
  "costPrice",
  "weightValue",
  "lowStockThreshold",
];

export function bulkHasChanges(fields: BulkFields): boolean {
  return (
    AMOUNT_KEYS.some((k) => fields[k].trim() !== "") ||
    fields.commissionRule !== BULK_KEEP ||
    fields.attributeTemplateId !== BULK_KEEP
  );
}

/** Amount fields holding something other than a non-negative amount. */
export function bulkFieldErrors(fields: BulkFields): (keyof BulkAmounts)[] {
  return AMOUNT_KEYS.filter((k) => {
    const v = fields[k].trim();
    return v !== "" && !isPlainDecimal(normalizeDecimal(v, ""));
  });
}

/** True when a price is set, so the products' unit set-ups are needed. */
export function bulkNeedsUnits(fields: BulkFields): boolean {
  return fields.sellPrice.trim() !== "" || fields.costPrice.trim() !== "";
}

/**
 * A price per price unit of the product as the price per stock unit (a box of
 * 12 at 120 is 10 a piece). A product without a set-up keeps the price as
 * entered.
 */
export function stockUnitPrice(price: string, uom: ProductUomDetail | null | undefined): string {
  const amount = normalizeDecimal(price.trim());
  const unit = priceUnitEdge(uom);
  if (!unit) return amount;
  // A price per unit goes the other way of a quantity: one price unit holds `factor` stock units.
  return convertQuantity(amount, "1", unit.toStockFactor);
}

/**
 * The attribute values a product ends with. Values of the template it already
 * uses are merged by field key (entered values win, blank ones keep the
 * product's value); a product moving to another template takes only the
 * values entered.
 */
export function mergeBulkAttributes(
  product: Pick<ProductRecord, "attributeTemplateId" | "attributes">,
  templateId: string,
  entered: readonly AttributeValue[],
): Record<string, unknown> {
  const base =
    product.attributeTemplateId === templateId
      ? attributesForSave(attributesToList(product.attributes), product.attributes)
      : {};
  for (const { fieldKey, value } of entered)
    if (fieldKey && value.trim() !== "") base[fieldKey] = value;
  return base;
}

/**
 * The update patch of one product. Threshold and weight are written by
 * every update (left out, they would be cleared), so a blank field sends the
 * product's current value; the other fields are sent only when set.
 */
export function bulkPatch(
  product: ProductRecord,
  fields: BulkFields,
  uom?: ProductUomDetail | null,
): Record<string, unknown> {
  const set = (v: string) => (v.trim() === "" ? undefined : normalizeDecimal(v.trim()));
  const req: Record<string, unknown> = {
    lowStockThreshold: set(fields.lowStockThreshold) ?? product.lowStockThreshold ?? null,
    weightValue: set(fields.weightValue) ?? product.weightValue ?? null,
    version: product.version,
  };
  if (fields.sellPrice.trim() !== "") req.sellPrice = stockUnitPrice(fields.sellPrice, uom);
  if (fields.costPrice.trim() !== "") req.costPrice = stockUnitPrice(fields.costPrice, uom);
  if (fields.commissionRule === BULK_NO_RULE) req.commissionRuleId = null;
  else if (fields.commissionRule !== BULK_KEEP) req.commissionRuleId = fields.commissionRule;
  if (fields.attributeTemplateId !== BULK_KEEP) {
    req.attributeTemplateId = fields.attributeTemplateId;
    req.attributes = mergeBulkAttributes(product, fields.attributeTemplateId, fields.attributes);
  }
  return req;
}

export interface BulkDeps {
  update: (id: string, req: Record<string, unknown>) => Promise<ProductRecord>;
  get: (id: string) => Promise<ProductRecord>;
  /** The product's unit set-up (null without one); asked only when a price is set. */
  uom: (id: string) => Promise<ProductUomDetail | null>;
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
const isVersionRace = (err: unknown) =>
  isCommandError(err) && (err.code === "VERSION_CONFLICT" || err.code === "CONFLICT");

/** Updates the products in order; a lost version race re-reads that product and repeats once. Returns the count updated. */
export async function runBulkUpdate(
  products: readonly ProductRecord[],
  fields: BulkFields,
  deps: BulkDeps,
): Promise<number> {
  let updated = 0;
  for (const product of products) {
    try {
      // A set-up that cannot be read stops the run: the price would otherwise be stored in the wrong unit.
      const uom = bulkNeedsUnits(fields) ? await deps.uom(product.id) : null;
      try {
        await deps.update(product.id, bulkPatch(product, fields, uom));
      } catch (err) {
        if (!isVersionRace(err)) throw err;
        const fresh = await deps.get(product.id);
        await deps.update(product.id, bulkPatch(fresh, fields, uom));
      }
      updated += 1;
    } catch (err) {
      throw new BulkUpdateError(err, updated);
    }
  }
  return updated;
}
