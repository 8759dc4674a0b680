// The measurement profile of a product not saved yet: its stock unit and the
// further units added to it, each with its factor and roles. It goes out with
// the create request as the draft profile.
import { isPlainDecimal, normalizeDecimal, toScaled } from "../../lib/decimal";

export interface ProfileUnitDraft {
  unitId: string;
  code: string;
  /** Stock units in one of this unit. */
  toStockFactor: string;
  isStock: boolean;
  isSales: boolean;
  isPurchase: boolean;
}

export type ProfileUnitErrors = Partial<Record<"unitId" | "toStockFactor" | "roles", string>>;

/** Checks a unit before it joins the profile; the keys are catalogue keys (namespace "catalog"). */
export function checkProfileUnit(
  unit: ProfileUnitDraft,
  stockUnitId: string | null,
  extra: readonly ProfileUnitDraft[],
): ProfileUnitErrors {
  const errors: ProfileUnitErrors = {};
  if (!unit.unitId) errors.unitId = "products.units.errors.unitRequired";
  else if (unit.unitId === stockUnitId || extra.some((u) => u.unitId === unit.unitId))
    errors.unitId = "products.units.errors.duplicate";
  const factor = normalizeDecimal(unit.toStockFactor.trim(), "");
  if (!isPlainDecimal(factor) || toScaled(factor) <= 0n)
    errors.toStockFactor = "products.units.errors.factor";
  if (!unit.isStock && !unit.isSales && !unit.isPurchase)
    errors.roles = "products.units.errors.roles";
  return errors;
}

/**
 * The draft profile of the create request, or none when the product has only
 * its stock unit (the back end then builds that profile itself).
 */
export function draftProfile(
  stockUnitId: string | null,
  extra: readonly ProfileUnitDraft[],
): Record<string, unknown> | undefined {
  if (!stockUnitId || extra.length === 0) return undefined;
  return {
    stockUnitId,
    // The stock unit carries every role and stays the default for buying and selling.
    defaultPurchaseUnitId: stockUnitId,
    defaultSalesUnitId: stockUnitId,
    defaultPriceUnitId: null,
    edges: [
      {
        unitId: stockUnitId,
        toStockFactor: "1",
        isStock: true,
        isSales: true,
        isPurchase: true,
        isLoose: false,
        isReporting: true,
      },
      ...extra.map((u) => ({
        unitId: u.unitId,
        toStockFactor: normalizeDecimal(u.toStockFactor.trim()),
        isStock: u.isStock,
        isSales: u.isSales,
        isPurchase: u.isPurchase,
        isLoose: false,
        isReporting: false,
      })),
    ],
    cascadeGroups: [],
  };
}
