// The rules of production orders without React.
import { decCompare, normalizeDecimal } from "../../lib/decimal";
import { convertQuantity } from "../../lib/uom";
import type { ProductionLineRequest } from "./productionApi";
import type { StockSnapshot } from "./stockApi";

/**
 * How many input lines need more than the location has of their product, each
 * line's quantity turned into stock units at its unit's factor. A line whose
 * unit's factor is not known fails with "unit factor unknown".
 */
export function shortInputs(
  lines: readonly ProductionLineRequest[],
  snapshots: readonly StockSnapshot[],
): number {
  let short = 0;
  for (const line of lines) {
    if (line.lineKind !== "input") continue;
    const snapshot = snapshots.find((s) => s.productId === line.productId);
    const edge = snapshot?.uomEdges?.find((e) => e.unitId === line.unitId);
    const factor = snapshot?.stockUnitId === line.unitId ? "1" : edge?.toStockFactor;
    if (!factor) throw new Error("unit factor unknown");
    const needed = convertQuantity(
      normalizeDecimal(line.stockQuantity ?? "0"),
      normalizeDecimal(factor),
      "1",
    );
    if (decCompare(needed, snapshot?.available ?? "0") > 0) short += 1;
  }
  return short;
}
