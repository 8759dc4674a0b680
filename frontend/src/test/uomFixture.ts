// A product's unit set-up of pieces (its stock unit) and boxes of 12, as the
// catalogue answers it, for page tests that enter quantities in boxes.
import type { ProductUomDetail, ProductUomEdge } from "../pages/catalog/uomApi";

export function piecesAndBoxes(
  productId: string,
  pieceId: string,
  boxId: string,
  defaults: { purchase?: string; sales?: string } = {},
): ProductUomDetail {
  return {
    profile: {
      productId,
      stockUnitId: pieceId,
      stockUnitCode: "PCS",
      defaultPurchaseUnitId: defaults.purchase ?? pieceId,
      defaultSalesUnitId: defaults.sales ?? pieceId,
    },
    edges: [
      { id: "e1", unitId: pieceId, unitCode: "PCS", unitName: "Piece", toStockFactor: "1" },
      { id: "e2", unitId: boxId, unitCode: "BOX", unitName: "Box", toStockFactor: "12" },
    ].map(unitEdge),
  };
}

/** A unit of a set-up, the `i`th in its order (the first is the stock unit), sold and bought in. */
export function unitEdge(
  unit: Pick<ProductUomEdge, "id" | "unitId" | "unitCode" | "unitName" | "toStockFactor">,
  i: number,
): ProductUomEdge {
  return {
    ...unit,
    isStock: i === 0,
    isSales: true,
    isPurchase: true,
    isLoose: false,
    isReporting: false,
    sortOrder: i,
  };
}
