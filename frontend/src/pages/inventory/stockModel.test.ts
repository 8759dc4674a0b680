import { describe, expect, it } from "vitest";
import type { StockSnapshot } from "./stockApi";
import {
  filterSnapshots,
  isLowStock,
  referenceLink,
  shownClosingBalance,
  stockByLocation,
} from "./stockModel";

const row = (over: Partial<StockSnapshot>): StockSnapshot => ({
  id: over.productId ?? "s",
  productId: "p1",
  productName: "Apple",
  sku: "AP-1",
  locationId: "l1",
  locationName: "North",
  locationType: "store",
  onHand: "0",
  reserved: "0",
  available: "0",
  lastUpdatedAt: "2026-03-01T00:00:00Z",
  ...over,
});

describe("stock overview rules", () => {
  it.each([
    ["at the threshold", "5", "5", false],
    ["just below it", "4.9999", "5", true],
    ["zero is out of stock, not low", "0", "5", false],
    ["negative is not low", "-1", "5", false],
    ["no threshold is never low", "1", undefined, false],
  ])("low stock: %s", (_what, onHand, lowStockThreshold, low) => {
    expect(isLowStock({ onHand, lowStockThreshold })).toBe(low);
  });

  it("filters by status and by product, SKU or location text", () => {
    const rows = [
      row({ id: "a", onHand: "-2" }),
      row({ id: "b", onHand: "1", lowStockThreshold: "3", sku: "BX-9" }),
      row({ id: "c", onHand: "7", locationName: "South" }),
    ];
    const ids = (r: StockSnapshot[]) => r.map((x) => x.id);
    expect(ids(filterSnapshots(rows, "negative", ""))).toEqual(["a"]);
    expect(ids(filterSnapshots(rows, "low", ""))).toEqual(["b"]);
    expect(ids(filterSnapshots(rows, "healthy", ""))).toEqual(["c"]);
    expect(ids(filterSnapshots(rows, "all", "bx-"))).toEqual(["b"]);
    expect(ids(filterSnapshots(rows, "all", " south "))).toEqual(["c"]);
  });
});

describe("stock ledger rules", () => {
  it("sends manual adjustments to the adjustments page and keeps other routes", () => {
    expect(referenceLink({ referenceRoute: "/inventory" })).toBe("/adjustments");
    expect(referenceLink({ referenceRoute: "/sales-orders" })).toBe("/sales-orders");
    expect(referenceLink({})).toBeUndefined();
  });

  it("shows the closing balance only for one product at one location", () => {
    expect(shownClosingBalance("9", { productId: "p", locationId: "l" })).toBe("9");
    expect(shownClosingBalance("9", { productId: "p" })).toBeUndefined();
    expect(shownClosingBalance(null, { productId: "p", locationId: "l" })).toBeUndefined();
  });
});

describe("product stock tab", () => {
  it("gives each location its exact share of the available total", () => {
    const rows = [
      row({ locationId: "l1", available: "0.1" }),
      row({ locationId: "l2", available: "0.2" }),
      row({ locationId: "l3", available: "0" }),
      row({ productId: "other", locationId: "l1", available: "50" }),
    ];
    const { total, locations } = stockByLocation(rows, "p1");
    expect(total).toBe("0.3000");
    expect(locations.map((l) => [l.locationId, l.share])).toEqual([
      ["l2", 66.7],
      ["l1", 33.3],
      ["l3", 0],
    ]);
  });
});
