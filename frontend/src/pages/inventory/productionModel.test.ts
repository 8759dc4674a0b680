import { describe, expect, it } from "vitest";
import { shortInputs } from "./productionModel";
import type { StockSnapshot } from "./stockApi";

// Eggs kept by the dozen and used by the piece (a factor of twelve places).
const eggs = (available: string) =>
  ({
    productId: "eggs",
    stockUnitId: "dozen",
    available,
    uomEdges: [{ unitId: "piece", toStockFactor: "0.083333333333" }],
  }) as StockSnapshot;
const input = (unitId: string, stockQuantity: string) => ({
  lineKind: "input" as const,
  productId: "eggs",
  unitId,
  stockQuantity,
});

describe("inputs short at the location", () => {
  it.each([
    ["12 pieces against 1 dozen", input("piece", "12"), "1.0000", 0],
    ["12 pieces against 0.9997 dozen", input("piece", "12"), "0.9997", 1],
    ["2 dozen against 1 dozen", input("dozen", "2"), "1", 1],
  ])("%s", (_name, line, available, short) => {
    expect(shortInputs([line], [eggs(available)])).toBe(short);
  });

  it("leaves charges out, and fails on a unit whose factor is not known", () => {
    expect(shortInputs([{ lineKind: "charge", amount: "50" }], [])).toBe(0);
    expect(() => shortInputs([input("tray", "1")], [eggs("5")])).toThrow("unit factor unknown");
  });
});
