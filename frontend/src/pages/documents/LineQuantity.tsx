// A stored line's quantity in the unit it was entered in ("6 Box", not
// "72.0000"): the record keeps the stock quantity and the unit, and the
// product's units give the factor between them. Until they are read (or when
// the unit is gone) the stock quantity shows with the stock unit's name.
import { normalizeDecimal } from "../../lib/decimal";
import { formatNumber } from "../../lib/format";
import { pricePerUnit } from "../../lib/uom";
import { useProductUoms, type ProductUomEdge } from "../catalog/uomApi";
import { chosenUnit, quantityInUnit } from "./lineEditorModel";

/** The unit a stored line was entered in, once the product's units are read. */
export function useLineUnit(
  productId: string | null | undefined,
  unitId: string | null | undefined,
): ProductUomEdge | undefined {
  const [uom] = useProductUoms(productId ? [productId] : []);
  return chosenUnit(uom?.data, unitId ?? "");
}

/** A price or cost kept per stock unit as the price of one `unit`. */
export function perUnit(stockPrice: string, unit: ProductUomEdge | undefined): string {
  return unit
    ? pricePerUnit(normalizeDecimal(stockPrice), normalizeDecimal(unit.toStockFactor))
    : stockPrice;
}

export function LineQuantity({
  productId,
  unitId,
  stockQuantity,
}: {
  productId: string | null | undefined;
  unitId: string | null | undefined;
  stockQuantity: string;
}) {
  const unit = useLineUnit(productId, unitId);
  if (!unit) return <>{formatNumber(stockQuantity)}</>;
  return (
    <>
      {formatNumber(quantityInUnit(stockQuantity, unit.toStockFactor))} {unit.unitName}
    </>
  );
}

/** A stored line's price or cost per stock unit, as the price of the unit the line was entered in. */
export function LinePrice({
  productId,
  unitId,
  stockPrice,
}: {
  productId: string | null | undefined;
  unitId: string | null | undefined;
  stockPrice: string;
}) {
  const unit = useLineUnit(productId, unitId);
  return <>{formatNumber(perUnit(stockPrice, unit))}</>;
}
