/**
 * The units a line prints in. The display unit of a line is the caller's choice for the line,
 * else the one remembered for the document under "ferrovane.lineUnits.v1", else the line's own
 * unit; a unit the product does not have becomes the product's default sales unit. Cascade units
 * are not offered by the screens, so none is treated specially.
 */
import { decAdd, decCompare, normalizeDecimal } from "../lib/decimal";
import { formatQuantity } from "../lib/format";
import { readLineUnits } from "../lib/lineUnits";
import { convertQuantity, pricePerUnit } from "../lib/uom";
import { list, type Call, type UnitRecord } from "./records";
import type { TotalRow, Translate } from "./sheetModel";

/** One unit of a product's set-up (as `catalog_get_product_uoms` answers). */
export interface ProfileUnit {
  unitId: string;
  unitCode: string;
  unitSymbol?: string | null;
  toStockFactor: string;
  isStock?: boolean;
  sortOrder?: number;
}
export interface UnitProfile {
  profile: {
    productId: string;
    stockUnitId: string;
    defaultSalesUnitId?: string | null;
    defaultPriceUnitId?: string | null;
  };
  edges?: ProfileUnit[];
}
export type Profiles = Map<string, UnitProfile>;

/** The unit set-ups of the products; without them (offline, say) every line prints as it is. */
export async function loadProfiles(call: Call, productIds: (string | null | undefined)[]) {
  const ids = [...new Set(productIds.filter((id): id is string => !!id))];
  const out: Profiles = new Map();
  if (ids.length === 0) return out;
  try {
    const details = await call<UnitProfile[] | null>("catalog_get_product_uoms", {
      productIds: ids,
    });
    for (const d of list(details)) if (d?.profile) out.set(d.profile.productId, d);
  } catch {
    // Without unit set-ups every line prints in its own unit.
  }
  return out;
}

/** The unit choices of a document: the caller's, else the remembered ones. */
export function unitChoices(scope: string, given?: Record<string, string>): Record<string, string> {
  return { ...readLineUnits(scope), ...(given ?? {}) };
}

export interface LineView {
  unitLabel: string;
  /** The stock quantity in the display unit. */
  quantity: string;
  quantityText: string;
  /** Per display unit. */
  unitPrice: string;
  /** Per price unit, with the price unit's code when it differs from the display unit. */
  priceUnitPrice: string;
  priceUnitLabel: string | null;
  /** The quantity in every unit of the product, in the units' order. */
  inEveryUnit: { label: string; quantity: string }[];
}

export function edgesOf(profile: UnitProfile | undefined): ProfileUnit[] {
  return [...list(profile?.edges)].sort((a, b) => (a.sortOrder ?? 0) - (b.sortOrder ?? 0));
}

/** The line's quantity and price in its display unit; none without a unit set-up. */
export function lineView(
  profile: UnitProfile | undefined,
  line: { stockQuantity: string; unitPrice?: string | null; unitId?: string | null },
  chosenUnitId?: string | null,
): LineView | null {
  const edges = edgesOf(profile);
  if (!profile || edges.length === 0) return null;
  const byId = (id: string | null | undefined) =>
    id ? edges.find((e) => e.unitId === id) : undefined;
  const unit =
    byId(chosenUnitId) ??
    byId(line.unitId) ??
    byId(profile.profile.defaultSalesUnitId) ??
    byId(profile.profile.stockUnitId) ??
    edges[0];
  const priceUnit = byId(profile.profile.defaultPriceUnitId) ?? byId(profile.profile.stockUnitId);
  const stock = normalizeDecimal(line.stockQuantity);
  const perStock = normalizeDecimal(line.unitPrice);
  const inUnit = (factor: string) => {
    try {
      return convertQuantity(stock, "1", factor);
    } catch {
      return stock;
    }
  };
  const quantity = inUnit(unit.toStockFactor);
  return {
    unitLabel: unit.unitCode,
    quantity,
    quantityText: formatQuantity(quantity, unit.unitCode),
    unitPrice: pricePerUnit(perStock, normalizeDecimal(unit.toStockFactor)),
    priceUnitPrice: pricePerUnit(perStock, normalizeDecimal((priceUnit ?? unit).toStockFactor)),
    priceUnitLabel: priceUnit && priceUnit.unitId !== unit.unitId ? priceUnit.unitCode : null,
    inEveryUnit: edges.map((e) => ({ label: e.unitCode, quantity: inUnit(e.toStockFactor) })),
  };
}

/** A stock quantity in the view's unit; as it is without a view or when the unit is not found. */
export function inViewUnit(view: LineView | null, profile: UnitProfile | undefined, q: string) {
  if (!view || !profile) return q;
  const unit = edgesOf(profile).find((e) => e.unitCode === view.unitLabel);
  if (!unit) return q;
  try {
    return convertQuantity(q, "1", unit.toStockFactor);
  } catch {
    return q;
  }
}

/**
 * Stock quantities of one line in one unit: the line's display unit when every one of them
 * converts into it exactly at four places (18 pieces are 1.5 boxes), else the product's stock
 * unit (7 pieces stay 7 PCS, not 0.5833 BOX). Without a view the quantities stand as they are,
 * with `fallbackUnit`.
 */
export function stockQuantitiesInOneUnit(
  view: LineView | null,
  profile: UnitProfile | undefined,
  quantities: readonly string[],
  fallbackUnit: string,
): { unit: string; quantities: string[] } {
  const stock = quantities.map((q) => normalizeDecimal(q));
  const edges = edgesOf(profile);
  const shown = view ? edges.find((e) => e.unitCode === view.unitLabel) : undefined;
  if (!view || !profile || !shown) return { unit: fallbackUnit, quantities: stock };
  try {
    const converted = stock.map((q) => convertQuantity(q, "1", shown.toStockFactor));
    const back = converted.map((q) => convertQuantity(q, shown.toStockFactor, "1"));
    if (back.every((q, i) => decCompare(q, stock[i]!) === 0))
      return { unit: shown.unitCode, quantities: converted };
  } catch {
    // A unit without a factor: the stock unit below.
  }
  const base =
    edges.find((e) => e.unitId === profile.profile.stockUnitId) ?? edges.find((e) => e.isStock);
  return { unit: base?.unitCode ?? fallbackUnit, quantities: stock };
}

/**
 * A stock line (transfer, return, damage) as printed: its stock quantity converted exactly into
 * the unit the line was entered in, with that unit's label. Without a unit set-up the product
 * has its stock unit alone, so the stock quantity stands with the line's own unit.
 */
export function stockLineQuantity(
  profile: UnitProfile | undefined,
  line: { stockQuantity: string; unitId?: string | null },
  fallbackUnit: string,
): { view: LineView | null; quantity: string; unit: string } {
  const view = lineView(profile, { stockQuantity: line.stockQuantity || "0", unitId: line.unitId });
  if (view) return { view, quantity: view.quantity, unit: view.unitLabel };
  return { view: null, quantity: normalizeDecimal(line.stockQuantity || "0"), unit: fallbackUnit };
}

/**
 * The label of a unit of the unit list: its code, the form every document writes a unit in
 * (the product's units name theirs by code as well).
 */
export function unitListLabel(units: readonly UnitRecord[], unitId: string | null | undefined) {
  return units.find((x) => x.id === unitId)?.code ?? "";
}

/** Sums per unit label, in the order the labels are first met, as `qty` total rows. */
export class QuantityTotals {
  private sums = new Map<string, string>();

  add(label: string, quantity: string) {
    this.sums.set(label, decAdd(this.sums.get(label) ?? "0", normalizeDecimal(quantity)));
  }

  addLine(view: LineView | null, quantity: string, unit: string) {
    if (view) for (const u of view.inEveryUnit) this.add(u.label, u.quantity);
    else this.add(unit, quantity);
  }

  rows(t: Translate): TotalRow[] {
    return [...this.sums].map(([unit, q]) => ({
      label: t("totals.totalQtyByUnit", { unit }),
      value: formatQuantity(q, unit || undefined),
      section: "qty" as const,
    }));
  }
}
