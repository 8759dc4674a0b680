// The rules of the document line editor without React: which of a product's
// units a line may be entered in, the unit a new line starts in, the price
// carried over when the unit changes, the quantity a stored line shows in
// its unit, and the stock equivalent shown under a quantity.
import {
  decCompare,
  decMul,
  decMulDiv,
  decSub,
  isPlainDecimal,
  normalizeDecimal,
} from "../../lib/decimal";
import { convertQuantity, displayQuantity, orderUnits } from "../../lib/uom";
import type { ProductUomDetail, ProductUomEdge } from "../catalog/uomApi";

/** Which units a document offers: sales documents the sales units, purchases the purchase units, stock documents all. */
export type UnitRole = "sales" | "purchase" | "stock";

/** The units a line may use, largest first; the stock unit and the line's current unit always among them. */
export function unitsFor(
  detail: ProductUomDetail | null | undefined,
  role: UnitRole,
  current = "",
): ProductUomEdge[] {
  const edges = detail?.edges ?? [];
  const offered = edges.filter(
    (e) =>
      e.isStock ||
      e.unitId === current ||
      role === "stock" ||
      (role === "sales" ? e.isSales : e.isPurchase),
  );
  return orderUnits(offered.map((e) => ({ ...e, code: e.unitCode })));
}

/** The unit a new line of the product starts in: the document's default unit, else the stock unit. */
export function defaultUnitFor(
  detail: ProductUomDetail | null | undefined,
  role: UnitRole,
): ProductUomEdge | undefined {
  if (!detail?.profile) return undefined;
  const units = unitsFor(detail, role);
  const wanted =
    role === "sales"
      ? detail.profile.defaultSalesUnitId
      : role === "purchase"
        ? detail.profile.defaultPurchaseUnitId
        : detail.profile.stockUnitId;
  return (
    units.find((u) => u.unitId === wanted) ??
    units.find((u) => u.unitId === detail.profile.stockUnitId) ??
    units.find((u) => u.isStock)
  );
}

/** The edge of the chosen unit ("" is the stock unit). */
export function chosenUnit(
  detail: ProductUomDetail | null | undefined,
  unitId: string,
): ProductUomEdge | undefined {
  const edges = detail?.edges ?? [];
  const id = unitId || detail?.profile?.stockUnitId || "";
  return edges.find((e) => e.unitId === id) ?? edges.find((e) => e.isStock);
}

const positive = (text: string) => {
  const n = normalizeDecimal(text, "");
  return isPlainDecimal(n) && decCompare(n, "0") > 0 ? n : null;
};

/**
 * Stock units in one of a line's unit as its product's units give it: the factor the editor
 * takes for the unit it shows once they are read. None while they are not, or when they give
 * no size (a product without units).
 */
export function unitFactor(
  detail: ProductUomDetail | null | undefined,
  unitId: string,
): string | undefined {
  return positive(chosenUnit(detail, unitId)?.toStockFactor ?? "") ?? undefined;
}

/**
 * A price per unit carried to another unit: per stock unit it is the same, so
 * the price of a box of 12 is 12 times that of a piece. An unreadable price,
 * or a factor that is not positive, leaves the price as it is.
 */
export function priceInUnit(price: string, fromFactor: string, toFactor: string): string {
  const p = normalizeDecimal(price.trim(), "");
  const from = positive(fromFactor);
  const to = positive(toFactor);
  if (!isPlainDecimal(p) || !from || !to || decCompare(from, to) === 0) return price;
  return displayQuantity(convertQuantity(p, to, from));
}

/** A quantity held in stock units, in a unit of `factor` stock units, for display ("24" pieces → "2" boxes). */
export function quantityInUnit(stockQuantity: string, factor: string): string {
  const f = positive(factor);
  if (!f) return displayQuantity(normalizeDecimal(stockQuantity));
  return displayQuantity(convertQuantity(normalizeDecimal(stockQuantity), "1", f));
}

/** The stock units of a quantity entered in a unit of `factor`; null when either is unreadable or the unit is the stock unit. */
export function stockEquivalent(quantity: string, factor: string): string | null {
  const q = positive(quantity.trim());
  const f = positive(factor);
  if (!q || !f || decCompare(f, "1") === 0) return null;
  return displayQuantity(convertQuantity(q, f, "1"));
}

/**
 * A saved line as stored (per stock unit) beside how an editor first showed it: the shown
 * quantity is cut to four places (10 pieces read as 3.3333 boxes of 3), so an untouched line
 * goes back as stored, not as 3.3333 × 3. The line's factor is no part of it: the editor takes
 * the unit's own factor once the product's units are read (12 where 10 pieces shown as 0.8333
 * boxes gave 12.0005), and a unit changed since keeps what the line booked.
 */
export interface StoredLine {
  productId: string;
  unitId: string;
  quantity: string;
  unitPrice: string;
  shownQuantity: string;
  shownPrice: string;
  /** The line as entered in its unit, when the back end keeps it (its money is worked from it). */
  entered?: Entered;
}

/** A line as entered in its unit: the quantity of that unit and the price of one of it. */
export interface Entered {
  enteredQuantity: string;
  enteredPrice: string;
}

/** The entry a saved line keeps, from its record's enteredQuantity and enteredPrice. */
export function storedEntry(item: {
  enteredQuantity?: string | null;
  enteredPrice?: string | null;
}): Entered | undefined {
  return item.enteredQuantity != null && item.enteredPrice != null
    ? {
        enteredQuantity: normalizeDecimal(item.enteredQuantity),
        enteredPrice: normalizeDecimal(item.enteredPrice),
      }
    : undefined;
}

/**
 * What a line sends of its entry: what was typed, in the unit it was typed in, so the back end
 * works the line's money from it (1 box at 1,700 is 1,700, not 12 × 141.6667); nothing for a line
 * in no particular unit.
 */
export function typedEntry(unitId: string, quantity: string, price: string): Entered | undefined {
  return unitId ? { enteredQuantity: quantity.trim(), enteredPrice: price.trim() } : undefined;
}

/** The stored figures of a line still as first shown (product, unit, quantity and price); else null. */
export function untouchedStored(line: {
  productId: string;
  unitId: string;
  quantity: string;
  unitPrice: string;
  stored?: StoredLine;
}): { quantity: string; unitPrice: string; entered?: Entered } | null {
  const quantity = line.quantity.trim();
  const price = line.unitPrice.trim();
  const s = line.stored;
  return s &&
    s.productId === line.productId &&
    s.unitId === line.unitId &&
    isPlainDecimal(quantity) &&
    isPlainDecimal(price) &&
    decCompare(quantity, s.shownQuantity) === 0 &&
    decCompare(price, s.shownPrice) === 0
    ? { quantity: s.quantity, unitPrice: s.unitPrice, ...(s.entered ? { entered: s.entered } : {}) }
    : null;
}

/** A line's amounts from its stock quantity and price. */
export interface LineFigures {
  gross: string;
  discount: string;
  net: string;
  tax: string;
}

/**
 * A line's amounts as the back end makes them from what is sent (per stock unit), each at four
 * places where it is first worked out: gross = quantity × price; discount = gross × rate %;
 * net = gross − discount; tax = net × rate %. The rates are plain decimals.
 */
export function lineAmounts(
  quantity: string,
  unitPrice: string,
  discountRate: string,
  taxRate: string,
): LineFigures {
  const gross = decMul(quantity, unitPrice);
  const discount = decMulDiv(gross, discountRate, "100");
  const net = decSub(gross, discount);
  const tax = decMulDiv(net, taxRate, "100");
  return { gross, discount, net, tax };
}
