import { describe, expect, it } from "vitest";
import type { ProductUomDetail, ProductUomEdge } from "../catalog/uomApi";
import { inChosenUnit, startingPrice, startingUnit, storedLineUnit } from "./returnUnits";

const edge = (unitId: string, unitCode: string, toStockFactor: string, isStock: boolean) =>
  ({ unitId, unitCode, unitName: unitCode, toStockFactor, isStock }) as ProductUomEdge;

// Kept in pieces, sold in boxes of 12.
const tap = {
  profile: { stockUnitId: "PC", stockUnitCode: "PCS" },
  edges: [edge("PC", "PCS", "1", true), edge("BX", "BOX", "12.0000", false)],
} as ProductUomDetail;

describe("return units", () => {
  it("starts in the unit sold when what is returnable is whole units of it", () => {
    const cases: Array<[string, string | undefined, string]> = [
      ["24.0000", "BX", "BX"],
      ["12", "BX", "BX"],
      ["5.0000", "BX", "PC"],
      ["18", "BX", "PC"],
      ["0", "BX", "PC"],
      ["24", undefined, "PC"],
      ["24", "PC", "PC"],
    ];
    for (const [returnable, sold, unit] of cases)
      expect(startingUnit(tap, sold, returnable), `${returnable} sold in ${sold}`).toBe(unit);
    // Units not read yet: the unit sold, as given.
    expect(startingUnit(null, "BX", "24")).toBe("BX");
  });

  it("starts in a unit smaller than the stock unit at its whole factor: 5 dozen are 60 pieces", () => {
    const eggs = {
      profile: { stockUnitId: "DZ", stockUnitCode: "DOZ" },
      edges: [edge("DZ", "DOZ", "1", true), edge("PC", "PCS", "0.083333333333", false)],
    } as ProductUomDetail;
    expect(startingUnit(eggs, "PC", "5.0000")).toBe("PC");
    expect(startingUnit(eggs, "PC", "5.0001")).toBe("DZ");
  });

  it("shows what is returnable in the chosen unit with its code and its pieces", () => {
    expect(inChosenUnit(tap, "BX", "24.0000")).toEqual({
      quantity: "2",
      unit: "BOX",
      inStock: "24 PCS",
    });
    expect(inChosenUnit(tap, "PC", "12.0000")).toEqual({
      quantity: "12",
      unit: "PCS",
      inStock: null,
    });
    expect(inChosenUnit(tap, "BX", "6").quantity).toBe("0.5");
  });

  it("reads a stored line in the unit it was entered in, converted exactly", () => {
    const cases: Array<[string, string, string]> = [
      // [stored unit, stock quantity, shown]
      ["PC", "6.0000", "6 PCS"],
      ["BX", "24.0000", "2 BOX"],
      ["BX", "36", "3 BOX"],
      // A quantity that is no whole number of its stored unit (a line once
      // entered in pieces but kept in boxes) reads in pieces, never "0.5 BOX".
      ["BX", "6.0000", "6 PCS"],
      ["GONE", "6", "6 PCS"],
    ];
    for (const [unit, quantity, shown] of cases) {
      const a = inChosenUnit(tap, storedLineUnit(tap, unit, quantity), quantity);
      expect(`${a.quantity} ${a.unit}`, `${quantity} kept in ${unit}`).toBe(shown);
    }
    // Units not read yet: the stored unit as it is.
    expect(storedLineUnit(null, "BX", "6")).toBe("BX");
  });
});

describe("the price a returned line starts at", () => {
  const carried = (p: string) => `${p} carried`;
  it.each([
    ["the order line's box price, returned in boxes", "box", "2300", "2300"],
    ["the piece price carried, returned in pieces", "pc", "2300", "191.6667 carried"],
    ["the piece price carried, for a line without an entry", "box", undefined, "191.6667 carried"],
  ])("%s", (_, unitId, enteredPrice, expected) => {
    const line = { unitId: "box", unitPrice: "191.6667", enteredPrice };
    expect(startingPrice(line, unitId, carried)).toBe(expected);
  });
});
