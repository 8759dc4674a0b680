import { describe, expect, it } from "vitest";
import { lineView, type UnitProfile } from "./units";

// Eggs kept by the dozen and sold by the piece or the tray of 30.
const EGGS: UnitProfile = {
  profile: {
    productId: "eggs",
    stockUnitId: "dozen",
    defaultSalesUnitId: "piece",
    defaultPriceUnitId: "tray",
  },
  edges: [
    { unitId: "dozen", unitCode: "DOZ", toStockFactor: "1", isStock: true, sortOrder: 0 },
    { unitId: "piece", unitCode: "PCS", toStockFactor: "0.083333333333", sortOrder: 1 },
    { unitId: "tray", unitCode: "TRAY", toStockFactor: "2.5", sortOrder: 2 },
  ],
};

describe("lineView", () => {
  it("prints the price of a unit smaller than the stock unit from its whole factor", () => {
    const view = lineView(EGGS, { stockQuantity: "2", unitPrice: "120", unitId: "piece" });
    expect(view).toMatchObject({
      unitLabel: "PCS",
      quantity: "24.0000",
      unitPrice: "10.0000",
      priceUnitPrice: "300.0000",
      priceUnitLabel: "TRAY",
    });
  });
});
