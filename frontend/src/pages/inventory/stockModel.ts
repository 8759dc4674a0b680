// The rules of the stock overview, the stock ledger and the product's Stock
// tab, kept apart from the pages so they can be tested alone. Quantities are
// compared as exact decimals, never as floating-point numbers.
import { decAdd, decCompare, decPercent } from "../../lib/decimal";
import type { LedgerEntry, StockSnapshot } from "./stockApi";

export const STOCK_STATUS_FILTERS = ["all", "negative", "healthy", "low"] as const;
export type StockStatusFilter = (typeof STOCK_STATUS_FILTERS)[number];

/** On hand above zero, a threshold set, and on hand strictly below it. */
export function isLowStock(row: Pick<StockSnapshot, "onHand" | "lowStockThreshold">): boolean {
  return (
    decCompare(row.onHand, "0") > 0 &&
    row.lowStockThreshold !== undefined &&
    decCompare(row.onHand, row.lowStockThreshold) < 0
  );
}

export function isNegative(row: Pick<StockSnapshot, "onHand">): boolean {
  return decCompare(row.onHand, "0") < 0;
}

/** Rows of the overview after the status filter and a search over product name, SKU and location name. */
export function filterSnapshots(
  rows: readonly StockSnapshot[],
  status: StockStatusFilter,
  search: string,
): StockSnapshot[] {
  const needle = search.trim().toLocaleLowerCase();
  return rows.filter((row) => {
    if (status === "negative" && !isNegative(row)) return false;
    if (status === "healthy" && (isNegative(row) || isLowStock(row))) return false;
    if (status === "low" && !isLowStock(row)) return false;
    if (!needle) return true;
    return [row.productName, row.sku, row.locationName].some((text) =>
      text.toLocaleLowerCase().includes(needle),
    );
  });
}

/** Distinct products and locations among the rows. */
export function coverage(rows: readonly StockSnapshot[]): { products: number; locations: number } {
  return {
    products: new Set(rows.map((r) => r.productId)).size,
    locations: new Set(rows.map((r) => r.locationId)).size,
  };
}

/**
 * Where a ledger entry's source document opens. Manual adjustments live on
 * the adjustments page (the back end names an older route for them).
 */
export function referenceLink(entry: Pick<LedgerEntry, "referenceRoute">): string | undefined {
  if (!entry.referenceRoute) return undefined;
  return entry.referenceRoute === "/inventory" ? "/adjustments" : entry.referenceRoute;
}

/**
 * The closing balance is the stock of one product at one location; over
 * several locations it would show one location's stock as if it were all of
 * it, so it is shown only when both a product and a location are chosen.
 */
export function shownClosingBalance(
  closingBalance: string | null | undefined,
  filter: { productId?: string; locationId?: string },
): string | undefined {
  if (closingBalance === null || closingBalance === undefined) return undefined;
  return filter.productId && filter.locationId ? closingBalance : undefined;
}

/** The signed movement of an entry: quantity in, or minus quantity out. */
export function signedQuantity(entry: Pick<LedgerEntry, "quantityIn" | "quantityOut">): string {
  if (entry.quantityIn !== undefined) return entry.quantityIn;
  return entry.quantityOut !== undefined ? `-${entry.quantityOut}` : "0";
}

export interface LocationShare {
  locationId: string;
  locationName: string;
  available: string;
  /** Percent of the total available stock (one decimal), or 0 when the total is not above zero. */
  share: number;
}

/** A product's available stock per location, largest first, with each one's share of the total. */
export function stockByLocation(
  rows: readonly StockSnapshot[],
  productId: string,
): { total: string; locations: LocationShare[] } {
  const own = rows.filter((r) => r.productId === productId);
  const total = own.reduce((sum, r) => decAdd(sum, r.available), "0");
  const positive = decCompare(total, "0") > 0;
  const locations = own
    .map((r) => ({
      locationId: r.locationId,
      locationName: r.locationName,
      available: r.available,
      share:
        positive && decCompare(r.available, "0") > 0
          ? Number(decPercent(r.available, total) ?? "0")
          : 0,
    }))
    .sort((a, b) => decCompare(b.available, a.available));
  return { total, locations };
}
