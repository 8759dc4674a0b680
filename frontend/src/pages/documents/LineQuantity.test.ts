import { describe, expect, it } from "vitest";
import type { ProductUomEdge } from "../catalog/uomApi";
import { perUnit } from "./LineQuantity";

const unit = (toStockFactor: string): ProductUomEdge => ({
  id: "edge",
  unitId: "piece",
  unitCode: "PCS",
  unitName: "Piece",
  toStockFactor,
  isStock: false,
  isSales: true,
  isPurchase: false,
  isLoose: false,
  isReporting: false,
  sortOrder: 1,
});

describe("perUnit", () => {
  it.each([
    ["120.0000", "0.083333333333", "10.0000"], // a piece of a dozen kept as the stock unit
    ["8.3333", "12", "99.9996"],
  ])("%s per stock unit at factor %s is %s per unit", (price, factor, expected) => {
    expect(perUnit(price, unit(factor))).toBe(expected);
  });

  it("keeps the stock price until the unit is known", () => {
    expect(perUnit("120.0000", undefined)).toBe("120.0000");
  });
});
