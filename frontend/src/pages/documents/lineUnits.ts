// The products' units a document editor waits for before it saves: a line shows its quantity in
// its unit at a factor taken from its own rounded figures until its product's units are read
// (10 pieces shown as 0.8333 boxes give 12.0005), so a quantity typed then is sent at the
// unit's own factor, and only once that is known.
import { useProductUoms } from "../catalog/uomApi";
import { unitFactor } from "./lineEditorModel";

interface UnitLine {
  productId: string;
  unitId: string;
  factor: string;
}

/**
 * `atUnitFactor` gives a line with the factor of its unit among its product's units (as it was
 * when they give none); `read` is false while any line's product's units are still read,
 * `error` the failure of one that could not be.
 */
export function useLineUnits(lines: readonly UnitLine[]): {
  atUnitFactor: <L extends UnitLine>(line: L) => L;
  read: boolean;
  error: unknown;
} {
  const productIds = [...new Set(lines.map((l) => l.productId).filter((id) => !!id))];
  const uoms = useProductUoms(productIds);
  return {
    atUnitFactor: (line) => {
      const at = productIds.indexOf(line.productId);
      const factor = at < 0 ? undefined : unitFactor(uoms[at]?.data, line.unitId);
      return factor ? { ...line, factor } : line;
    },
    read: uoms.every((q) => q.isSuccess),
    error: uoms.find((q) => q.isError)?.error ?? null,
  };
}
