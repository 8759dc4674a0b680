import { describe, expect, it } from "vitest";
import {
  breakdownText,
  convertQuantity,
  displayQuantity,
  dottedQuantity,
  inverseFactor,
  orderUnits,
  parseDottedQuantity,
  pricePerUnit,
  readScaled,
  type QuantityUnit,
} from "./uom";

const u = (
  code: string,
  factor: string,
  symbol?: string,
  isStock = factor === "1",
): QuantityUnit => ({
  unitId: code,
  code,
  symbol,
  toStockFactor: factor,
  isStock,
});
const PIECE = u("PCS", "1", "pcs");
const BOX = u("BOX", "12", "box");
const CARTON = u("CTN", "48", "carton");

describe("reading decimal texts", () => {
  it.each([
    ["12.5", 4, 125000n],
    ["-0.00005", 4, -1n], // half away from zero on the first dropped digit
    ["0.00004", 4, 0n],
    ["1.23456", 4, 12346n],
    [".5", 4, 5000n],
    ["1,5", 4, 0n], // not a plain decimal
    ["1e3", 4, 0n],
    ["", 4, 0n],
    ["abc", 12, 0n],
    ["1.44", 12, 1_440_000_000_000n],
  ])("%s at %i places", (text, scale, expected) => {
    expect(readScaled(text, scale)).toBe(expected);
  });
});

describe("conversion", () => {
  it.each([
    ["30", "1", "12", "2.5000"],
    ["1", "12", "1", "12.0000"],
    ["1", "1", "3", "0.3333"],
    ["2", "1", "3", "0.6667"],
    ["-2", "1", "3", "-0.6667"],
    ["10", "1.44", "1", "14.4000"],
    ["junk", "12", "1", "0.0000"],
  ])("%s from factor %s to factor %s", (q, from, to, expected) => {
    expect(convertQuantity(q, from, to)).toBe(expected);
  });

  it("refuses a target factor of zero", () => {
    expect(() => convertQuantity("1", "1", "0")).toThrow("Target factor cannot be zero");
  });

  // A unit smaller than the stock unit has a factor of twelve places; cut to
  // four, a dozen at 120 came to 9.996 a piece.
  it.each([
    ["120", "0.083333333333", "10.0000"],
    ["100", "0.333333333333", "33.3333"],
    ["0.0006", "0.5", "0.0003"],
    ["-120", "0.083333333333", "-10.0000"],
    ["8.3333", "12", "99.9996"],
  ])("%s per stock unit at factor %s is %s per unit", (price, factor, expected) => {
    expect(pricePerUnit(price, factor)).toBe(expected);
  });

  it.each([
    ["2.5000", "2.5"],
    ["3.0000", "3"],
    ["1.234567", "1.2345"],
    ["-0.00001", "0"],
    ["007.10", "7.1"],
  ])("shows %s as %s", (text, shown) => {
    expect(displayQuantity(text)).toBe(shown);
  });
});

describe("units of a product", () => {
  it("orders units largest first and leaves out a factor of zero", () => {
    expect(orderUnits([PIECE, u("NIL", "0"), CARTON, BOX]).map((x) => x.code)).toEqual([
      "CTN",
      "BOX",
      "PCS",
    ]);
  });

  it.each([
    { q: "30", units: [PIECE, BOX], text: "2 box · 6 pcs", dotted: "2.6" },
    { q: "24", units: [BOX, PIECE], text: "2 box", dotted: "2.0" },
    { q: "0", units: [BOX, PIECE], text: "0 box", dotted: "0.0" },
    { q: "30.5", units: [BOX, PIECE], text: "2 box · 6.5 pcs", dotted: "2.6.5" },
    // Two units besides the stock unit: every unit shows the whole quantity.
    { q: "96", units: [PIECE, BOX, CARTON], text: "2 carton · 8 box · 96 pcs", dotted: "2.0.0" },
    { q: "7", units: [u("KG", "1")], text: "7 kg", dotted: "7" },
    { q: "3", units: [u("EA", "1", "")], text: "3 ea", dotted: "3" },
  ])("$q in $text", ({ q, units, text, dotted }) => {
    expect(breakdownText(q, units)).toBe(text);
    expect(dottedQuantity(q, units)).toBe(dotted);
  });

  it.each([
    ["1.18", [BOX, PIECE], "30.0000"],
    ["2.6", [BOX, PIECE], "30.0000"],
    ["2", [BOX, PIECE], "24.0000"],
    ["2.6.5", [BOX, PIECE], "30.5000"],
    ["1.1.1", [CARTON, BOX, PIECE], "61.0000"],
    ["2.5", [PIECE], "2.5000"],
  ])("dotted entry %s", (text, units, stock) => {
    expect(parseDottedQuantity(text, units)).toBe(stock);
  });

  it.each([
    ["12", "0.083333333333"],
    ["4", "0.25"],
    ["1", "1"],
    ["0.5", "2"],
    ["0", null],
    ["-2", null],
  ])("inverse of %s", (factor, inverse) => {
    expect(inverseFactor(factor)).toBe(inverse);
  });
});
