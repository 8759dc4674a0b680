import { describe, expect, it } from "vitest";
import {
  findByBarcode,
  fuzzyScore,
  productMetrics,
  searchProducts,
  sortProducts,
} from "./productList";
import type { ProductRecord } from "./productModel";

const p = (id: string, over: Partial<ProductRecord>): ProductRecord => ({
  id,
  sku: id.toUpperCase(),
  name: id,
  status: "active",
  uom: { stockUnitId: null, stockUom: "N/A", purchaseUom: "N/A", salesUom: "N/A" },
  sellPrice: "0",
  version: 0,
  ...over,
});

const products = [
  p("a", { name: "Steel bolt", sellPrice: "9.5000", barcode: "111", status: "draft" }),
  p("b", { name: "Copper wire", sellPrice: "10.0000", description: "2.5 mm twin cable" }),
  p("c", { name: "Bolt cutter", sellPrice: "100", status: "archived", barcode: " " }),
  p("d", { name: "Nut", costPrice: "1.0000" }),
];

describe("product list", () => {
  it("counts the metrics", () => {
    expect(productMetrics(products)).toEqual({
      total: 4,
      active: 2,
      draft: 1,
      archived: 1,
      withBarcode: 1,
    });
  });

  it("searches SKU, name, barcode and description, contiguous matches first", () => {
    expect(searchProducts(products, "bolt").map((x) => x.id)).toEqual(["c", "a"]);
    expect(searchProducts(products, "twin").map((x) => x.id)).toEqual(["b"]);
    expect(searchProducts(products, "111").map((x) => x.id)).toEqual(["a"]);
    expect(searchProducts(products, "  ").length).toBe(4);
    expect(fuzzyScore("Steel bolt", "stbt")).not.toBeNull(); // letters in order with gaps
    expect(fuzzyScore("Steel bolt", "tbs")).toBeNull();
  });

  it("sorts amounts as decimals, not as texts, with missing values last", () => {
    expect(sortProducts(products, "sellPrice", "asc").map((x) => x.sellPrice)).toEqual([
      "0",
      "9.5000",
      "10.0000",
      "100",
    ]);
    expect(sortProducts(products, "sellPrice", "desc").map((x) => x.id)).toEqual([
      "c",
      "b",
      "a",
      "d",
    ]);
    expect(sortProducts(products, "costPrice", "desc").map((x) => x.id)[0]).toBe("d");
    expect(sortProducts(products, "costPrice", "asc").map((x) => x.id)[0]).toBe("d");
  });

  it("finds a product by its exact barcode, trimmed input", () => {
    expect(findByBarcode(products, " 111 ")?.id).toBe("a");
    expect(findByBarcode(products, "11")).toBeUndefined();
    expect(findByBarcode(products, "   ")).toBeUndefined();
  });
});
