// The unit and low-stock threshold cells of one product row: the product's
// units (largest first) to choose from, the choice remembered in the browser,
// and the threshold shown in the chosen unit.
import { useTranslation } from "react-i18next";
import { Select } from "../../components/ui";
import { formatQuantity } from "../../lib/format";
import { convertQuantity, orderUnits, unitLabel, type QuantityUnit } from "../../lib/uom";
import type { ProductRecord } from "./productModel";
import type { ProductUomDetail } from "./uomApi";

/** The scope under which the list remembers each row's unit. */
export const PRODUCT_LIST_UNIT_SCOPE = "products";

export function rowUnits(detail: ProductUomDetail | null | undefined): QuantityUnit[] {
  if (!detail?.profile) return [];
  return orderUnits(
    (detail.edges ?? []).map((e) => ({
      unitId: e.unitId,
      code: e.unitCode,
      symbol: e.unitSymbol,
      toStockFactor: e.toStockFactor,
      isStock: e.isStock,
      sortOrder: e.sortOrder,
    })),
  );
}

/** The threshold (held in stock units) in `unit`, for display. */
export function thresholdIn(
  threshold: string,
  unit: QuantityUnit | undefined,
  fallbackUnit: string,
): string {
  if (!unit) return formatQuantity(threshold, fallbackUnit || undefined);
  return formatQuantity(convertQuantity(threshold, "1", unit.toStockFactor), unitLabel(unit));
}

export function RowUnitCells({
  product,
  detail,
  chosenUnitId,
  onChoose,
}: {
  product: ProductRecord;
  detail: ProductUomDetail | null | undefined;
  chosenUnitId: string | undefined;
  onChoose: (unitId: string) => void;
}) {
  const { t } = useTranslation("catalog");
  const units = rowUnits(detail);
  const stockCode =
    product.uom?.stockUom && product.uom.stockUom !== "N/A" ? product.uom.stockUom : "";
  const chosen =
    units.find((u) => u.unitId === chosenUnitId) ??
    units.find((u) => u.unitId === detail?.profile.stockUnitId) ??
    units.find((u) => u.isStock);
  return (
    <>
      <td className="px-3 py-2">
        {units.length > 1 && chosen ? (
          <Select
            aria-label={t("products.rowUnit", { sku: product.sku })}
            value={chosen.unitId}
            onChange={(e) => onChoose(e.target.value)}
            className="min-w-[6rem]"
          >
            {units.map((u) => (
              <option key={u.unitId} value={u.unitId}>
                {u.code}
              </option>
            ))}
          </Select>
        ) : (
          (chosen?.code ?? stockCode)
        )}
      </td>
      <td className="px-3 py-2 text-end font-mono">
        {product.lowStockThreshold ? thresholdIn(product.lowStockThreshold, chosen, stockCode) : ""}
      </td>
    </>
  );
}
