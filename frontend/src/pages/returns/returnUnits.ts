// What a return's editor shows of a line's units: the unit a line starts in
// (the one it was sold in when what is returnable is whole units of it, else
// the stock unit), and what is returnable in the unit the clerk chose.
import { decCompare, decRound, normalizeDecimal } from "../../lib/decimal";
import type { ProductUomDetail } from "../catalog/uomApi";
import { quantityInUnit } from "../documents/lineEditorModel";
import { displayQuantity, exactlyInUnit } from "../../lib/uom";

export interface UnitAmount {
  /** The quantity in the unit, as shown. */
  quantity: string;
  /** The unit's code ("BOX"); empty until the product's units are read. */
  unit: string;
  /** The same quantity in stock units with the stock unit's code, when the unit is another. */
  inStock: string | null;
}

function edgeOf(uom: ProductUomDetail | null | undefined, unitId: string) {
  return uom?.edges?.find((e) => e.unitId === unitId);
}

/**
 * The unit a returned line starts in: the unit it was sold in when the
 * returnable stock quantity is a whole number of that unit, so 24 pieces
 * sold in boxes of 12 start as 2 boxes and 5 pieces stay pieces.
 */
export function startingUnit(
  uom: ProductUomDetail | null | undefined,
  soldUnitId: string | undefined,
  returnable: string,
): string {
  const stock = uom?.profile?.stockUnitId ?? "";
  const sold = soldUnitId ? edgeOf(uom, soldUnitId) : undefined;
  const factor = sold ? normalizeDecimal(sold.toStockFactor) : "0";
  const left = normalizeDecimal(returnable);
  if (!sold || decCompare(factor, "0") <= 0 || decCompare(left, "0") <= 0)
    return stock || soldUnitId || "";
  const inSold = exactlyInUnit(left, factor);
  return inSold !== null && decCompare(decRound(inSold, 0), inSold) === 0
    ? sold.unitId
    : stock || sold.unitId;
}

/** A stock quantity in the chosen unit, with the unit's code and, for another unit, its stock equivalent. */
export function inChosenUnit(
  uom: ProductUomDetail | null | undefined,
  unitId: string,
  stockQuantity: string,
): UnitAmount {
  const edge = edgeOf(uom, unitId);
  const stock = uom?.edges?.find((e) => e.isStock);
  if (!edge)
    return {
      quantity: displayQuantity(normalizeDecimal(stockQuantity)),
      unit: stock?.unitCode ?? "",
      inStock: null,
    };
  const factor = normalizeDecimal(edge.toStockFactor);
  return {
    quantity: quantityInUnit(stockQuantity, factor),
    unit: edge.unitCode,
    inStock:
      edge.isStock || decCompare(factor, "1") === 0
        ? null
        : `${displayQuantity(normalizeDecimal(stockQuantity))} ${stock?.unitCode ?? ""}`.trim(),
  };
}

/**
 * The unit a stored line shows in: the unit it was entered in when its stock
 * quantity is a whole number of that unit, else the stock unit, so 24 pieces
 * entered as 2 boxes read "2 BOX" and 6 pieces never read "0.5 BOX".
 */
export function storedLineUnit(
  uom: ProductUomDetail | null | undefined,
  unitId: string,
  stockQuantity: string,
): string {
  if (!uom) return unitId;
  return startingUnit(uom, unitId, stockQuantity) || unitId;
}

/**
 * The price a returned line starts at in `unitId`: the order line's price as it was entered,
 * when the line keeps it and the return is in that unit (1 box sold at 2,300 comes back at
 * 2,300), else the charged price per stock unit carried to the unit (`pricePerUnit`).
 */
export function startingPrice(
  line: { unitId?: string; unitPrice: string; enteredPrice?: string },
  unitId: string,
  carried: (stockPrice: string) => string,
): string {
  if (line.enteredPrice && line.unitId && line.unitId === unitId)
    return displayQuantity(normalizeDecimal(line.enteredPrice));
  return carried(normalizeDecimal(line.unitPrice));
}
