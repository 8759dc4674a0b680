// The pricing matrix's rules as the page shows them, the rule form with its
// checks, and the upsert request built from it. Prices and quantities stay
// decimal texts; validity dates are edited as calendar days ("YYYY-MM-DD").
import { decCompare, isPlainDecimal, normalizeDecimal, toScaled } from "../../lib/decimal";
import type { ProductPriceRecord, ProductRecord } from "./productModel";
import type { PriceLevelRecord } from "./priceLevelsApi";
import { priceUnitEdge, type ProductUomDetail, type UomUnitRecord } from "./uomApi";

/** A price rule with the names it is shown by. */
export interface PriceRuleRow extends ProductPriceRecord {
  productName?: string;
  productSku?: string;
  levelName?: string;
  /** The level's priority, for ordering; rules of an unknown level go last. */
  levelPriority: number;
  unitLabel?: string;
}

export interface PriceRuleForm {
  productId: string;
  priceLevelId: string;
  price: string;
  minQuantity: string;
  /** A calendar day, or "" for no start. */
  effectiveFrom: string;
  /** A calendar day, or "" for no end. */
  effectiveUntil: string;
}

export type PriceRuleErrors = Partial<Record<keyof PriceRuleForm | "unitId" | "form", string>>;

/** A new rule: price "0" and minimum quantity "1", no validity window. */
export function newRuleForm(priceLevelId = ""): PriceRuleForm {
  return {
    productId: "",
    priceLevelId,
    price: "0",
    minQuantity: "1",
    effectiveFrom: "",
    effectiveUntil: "",
  };
}

/** The calendar day of a stored time stamp ("" when there is none). */
export function dayOf(stamp: string | null | undefined): string {
  const m = /^(\d{4}-\d{2}-\d{2})/.exec(stamp ?? "");
  return m ? m[1] : "";
}

/** A stored minimum quantity ("10.0000") as the whole number the form edits. */
function wholeText(text: string): string {
  const m = /^(\d+)(?:\.0*)?$/.exec(text.trim());
  return m ? m[1].replace(/^0+(?=\d)/, "") : text;
}

export function ruleFormFrom(rule: ProductPriceRecord): PriceRuleForm {
  return {
    productId: rule.productId,
    priceLevelId: rule.priceLevelId,
    price: rule.price,
    minQuantity: wholeText(rule.minQuantity),
    effectiveFrom: dayOf(rule.effectiveFrom),
    effectiveUntil: dayOf(rule.effectiveUntil),
  };
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;

/** The form's checks; the values are catalogue keys (namespace "catalog"). */
export function validateRuleForm(form: PriceRuleForm): PriceRuleErrors {
  const errors: PriceRuleErrors = {};
  if (!form.productId) errors.productId = "pricingMatrix.form.productRequired";
  if (!form.priceLevelId) errors.priceLevelId = "pricingMatrix.form.levelRequired";

  const price = form.price.trim();
  if (price === "") errors.price = "pricingMatrix.form.priceRequired";
  else {
    const plain = normalizeDecimal(price, "");
    if (!isPlainDecimal(plain) || toScaled(plain) <= 0n)
      errors.price = "pricingMatrix.form.priceAboveZero";
  }

  const min = form.minQuantity.trim();
  if (min === "") errors.minQuantity = "pricingMatrix.form.minQuantityRequired";
  else if (!/^\d+$/.test(min) || BigInt(min) <= 0n)
    errors.minQuantity = "pricingMatrix.form.minQuantityWhole";

  if (form.effectiveFrom && !DAY.test(form.effectiveFrom))
    errors.effectiveFrom = "pricingMatrix.form.dateInvalid";
  if (form.effectiveUntil && !DAY.test(form.effectiveUntil))
    errors.effectiveUntil = "pricingMatrix.form.dateInvalid";
  else if (
    form.effectiveFrom &&
    form.effectiveUntil &&
    !errors.effectiveFrom &&
    form.effectiveUntil < form.effectiveFrom
  ) {
    errors.effectiveUntil = "pricingMatrix.form.endBeforeStart";
  }
  return errors;
}

/**
 * The unit a new rule's price is entered in: the product's price unit as the
 * bulk update reads it (the default price unit, else the stock unit), else the
 * stock unit the product record names.
 */
export function priceUnitOf(
  detail: ProductUomDetail | null | undefined,
  product: ProductRecord | undefined,
): string | undefined {
  return priceUnitEdge(detail)?.unitId ?? product?.uom?.stockUnitId ?? undefined;
}

/** The request of `catalog_upsert_product_price`; a validity day covers the whole day (UTC). */
export function ruleRequest(form: PriceRuleForm, unitId: string) {
  return {
    productId: form.productId,
    priceLevelId: form.priceLevelId,
    unitId,
    price: normalizeDecimal(form.price.trim()),
    minQuantity: form.minQuantity.trim(),
    effectiveFrom: form.effectiveFrom ? `${form.effectiveFrom}T00:00:00Z` : null,
    effectiveUntil: form.effectiveUntil ? `${form.effectiveUntil}T23:59:59Z` : null,
  };
}

/**
 * Another rule with the same key (product, level, unit, minimum quantity) as
 * the one about to be written. The back end would overwrite that rule in
 * place, so the form refuses it first.
 */
export function findClash(
  rules: readonly ProductPriceRecord[],
  key: { productId: string; priceLevelId: string; unitId: string; minQuantity: string },
  ownId?: string,
): ProductPriceRecord | undefined {
  return rules.find(
    (r) =>
      r.id !== ownId &&
      r.productId === key.productId &&
      r.priceLevelId === key.priceLevelId &&
      r.unitId === key.unitId &&
      decCompare(r.minQuantity, key.minQuantity) === 0,
  );
}

/** The label of a unit: its symbol, else its code. */
export function unitLabel(
  unit: Pick<UomUnitRecord, "code" | "symbol"> | undefined,
): string | undefined {
  if (!unit) return undefined;
  return unit.symbol && unit.symbol.trim() !== "" ? unit.symbol : unit.code;
}

/** The rules with their names, by product name, level priority, unit and minimum quantity. */
export function matrixRows(
  rules: readonly ProductPriceRecord[],
  products: readonly ProductRecord[],
  levels: readonly PriceLevelRecord[],
  units: readonly UomUnitRecord[],
): PriceRuleRow[] {
  const product = new Map(products.map((p) => [p.id, p]));
  const level = new Map(levels.map((l) => [l.id, l]));
  const unit = new Map(units.map((u) => [u.id, u]));
  const rows = rules.map((r) => ({
    ...r,
    productName: product.get(r.productId)?.name,
    productSku: product.get(r.productId)?.sku,
    levelName: level.get(r.priceLevelId)?.name,
    levelPriority: level.get(r.priceLevelId)?.priority ?? Number.MAX_SAFE_INTEGER,
    unitLabel: unitLabel(unit.get(r.unitId)),
  }));
  return rows.sort(
    (a, b) =>
      (a.productName ?? a.productId).localeCompare(b.productName ?? b.productId) ||
      a.levelPriority - b.levelPriority ||
      (a.unitLabel ?? a.unitId).localeCompare(b.unitLabel ?? b.unitId) ||
      decCompare(a.minQuantity, b.minQuantity),
  );
}

/** A rule matches a search by product name, SKU or level name. */
export function matchesRuleSearch(row: PriceRuleRow, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (q === "") return true;
  return [row.productName, row.productSku, row.levelName].some((v) =>
    (v ?? "").toLowerCase().includes(q),
  );
}
