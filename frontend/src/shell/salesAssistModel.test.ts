import { describe, expect, it } from "vitest";
import type { ProductUomDetail, UomUnitRecord } from "../pages/catalog/uomApi";
import {
  assistUnits,
  priceIn,
  quantityIn,
  salesAssistEntry,
  stockPriceFrom,
  stockQuantityFrom,
  summaryLines,
  type AssistUnit,
} from "./salesAssistModel";

const edge = (
  unitId: string,
  factor: string,
  roles: { stock?: boolean; sales?: boolean; purchase?: boolean } = {},
  sortOrder = 0,
) => ({
  id: `e-${unitId}`,
  unitId,
  unitCode: unitId.toUpperCase(),
  unitName: "",
  toStockFactor: factor,
  isStock: !!roles.stock,
  isSales: !!roles.sales,
  isPurchase: !!roles.purchase,
  isLoose: false,
  isReporting: false,
  sortOrder,
});

const catalogueUnit = (id: string, name: string, dimensionKind: string): UomUnitRecord => ({
  id,
  code: id.toUpperCase(),
  name,
  symbol: "",
  dimensionKind,
  status: "active",
  precisionScale: 4,
  baseFactor: "1",
  version: 1,
});

const detail = (edges: ReturnType<typeof edge>[]): ProductUomDetail => ({
  profile: {
    productId: "p1",
    stockUnitId: "pc",
    stockUnitCode: "PC",
    defaultPurchaseUnitId: "ctn",
    defaultSalesUnitId: "box",
  },
  edges,
});

const catalogue = [
  catalogueUnit("pc", "Piece", "count"),
  catalogueUnit("box", "Box", "count"),
  catalogueUnit("ctn", "Carton", "count"),
  catalogueUnit("kg", "Kilogram", "mass"),
];

const texts = {
  total: (total: string) => `Total ${total}`,
  money: (amount: string) => `PKR ${amount}`,
  weight: (weight: string) => `Weight ${weight}`,
};

describe("units of the grid", () => {
  it("drops factor-zero units, orders the rest largest first and takes names from the catalogue", () => {
    const units = assistUnits(
      detail([
        edge("pc", "1", { stock: true }),
        edge("ctn", "144", { purchase: true }),
        edge("kg", "0"),
        edge("box", "12", { sales: true }),
      ]),
      catalogue,
    );
    expect(units.map((u) => [u.code, u.name, u.dimensionKind])).toEqual([
      ["CTN", "Carton", "count"],
      ["BOX", "Box", "count"],
      ["PC", "Piece", "count"],
    ]);
  });

  it("has no units without a profile", () => {
    expect(assistUnits(null, catalogue)).toEqual([]);
  });
});

describe("conversions through the stock unit", () => {
  it.each([
    // typed, factor, stock quantity, stock-unit price when typed as a price
    ["2", "12", "24.0000", "0.1667"],
    ["1.5", "0.5", "0.7500", "3.0000"],
    ["100", "3", "300.0000", "33.3333"],
    ["", "12", "0.0000", "0.0000"],
    ["abc", "12", "0.0000", "0.0000"],
  ])("%s at factor %s", (typed, factor, stockQuantity, stockPrice) => {
    expect(stockQuantityFrom(typed, factor)).toBe(stockQuantity);
    expect(stockPriceFrom(typed, factor)).toBe(stockPrice);
  });

  it.each([
    // stock quantity or price, factor, shown quantity, shown price
    ["24", "12", "2", "288"],
    ["10", "3", "3.3333", "30"],
    ["33.3333", "3", "11.1111", "99.9999"],
  ])("%s shown at factor %s", (stock, factor, qty, price) => {
    expect(quantityIn(stock, factor)).toBe(qty);
    expect(priceIn(stock, factor)).toBe(price);
  });
});

describe("summary", () => {
  const chainUnits = assistUnits(
    detail([
      edge("pc", "1", { stock: true }),
      edge("box", "12", { sales: true }),
      edge("ctn", "144"),
    ]),
    catalogue,
  );

  it("splits across the chain, gives the stock quantity, the money and the weight", () => {
    expect(
      summaryLines(
        { stockQuantity: "170", stockPrice: "2.5", units: chainUnits, weightValue: "0.25" },
        texts,
      ),
    ).toEqual(["1 ctn · 2 box · 2 pc", "170 pc", "PKR 425.0000", "Weight 42.5000"]);
  });

  it("leaves the weight out when there is none, and the chain line when only the stock unit is in it", () => {
    const units: AssistUnit[] = assistUnits(
      detail([
        edge("pc", "1", { stock: true }, 0),
        edge("kg", "2.5", {}, 2),
        edge("box", "0.5", {}, 1),
      ]),
      catalogue,
    );
    expect(
      summaryLines({ stockQuantity: "5", stockPrice: "1", units, weightValue: "" }, texts),
    ).toEqual(["5 pc", "Total 10 box", "Total 2 kg", "PKR 5.0000"]);
  });

  it("is empty without units", () => {
    expect(summaryLines({ stockQuantity: "5", stockPrice: "1", units: [] }, texts)).toEqual([]);
  });

  it("saves the summary as one uom history entry", () => {
    expect(salesAssistEntry("2 BOX", ["2 box", "24 pc", "PKR 240.00"], "p1")).toEqual({
      mode: "uom",
      inputs: { qty: "2 BOX" },
      outputs: { result: "2 box · 24 pc · PKR 240.00" },
      productId: "p1",
    });
  });
});
