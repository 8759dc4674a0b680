import { describe, expect, it } from "vitest";
import { buildPickerIndex, searchPickerIndex } from "./productPickerIndex";
import type { ProductRecord } from "./productModel";

const product = (id: string, name: string, sku: string, status = "active") =>
  ({ id, name, sku, status }) as ProductRecord;

const LIST = [
  product("a", "Wall tile white", "WT-100"),
  product("b", "Tile adhesive", "ADH-1"),
  product("c", "Grout bag", "GRT-5"),
  product("d", "Floor tile", "TILE-1"),
  product("e", "Old tile", "TILE-0", "archived"),
  product("f", "Tilex cleaner", "CLN-2"),
];

describe("product picker search", () => {
  const index = buildPickerIndex(LIST);
  const ids = (q: string, limit = 50, accept?: (p: ProductRecord) => boolean) =>
    searchPickerIndex(index, q, limit, accept).items.map((p) => p.id);

  it.each([
    // SKU prefix, then name prefix, then a word of the name, then SKU and name anywhere.
    ["tile", ["d", "e", "b", "f", "a"]],
    ["TILE-1", ["d"]],
    ["grt", ["c"]],
    ["  adh ", ["b"]],
    ["bag", ["c"]],
    ["zzz", []],
  ])("%s -> %s", (q, expected) => {
    expect(ids(q)).toEqual(expected);
  });

  it("lists the first products by name for an empty query and leaves out what is not accepted", () => {
    expect(ids("", 3)).toEqual(["d", "c", "e"]);
    expect(ids("tile", 50, (p) => p.status !== "archived")).toEqual(["d", "b", "f", "a"]);
  });

  it("keeps the best matches within the limit and counts them all", () => {
    const many = Array.from({ length: 100_000 }, (_, i) =>
      product(`p${i}`, `Item ${String(i).padStart(6, "0")}`, `SKU-${i}`),
    );
    // The one exact SKU comes last in the list and still comes first.
    many.push(product("exact", "Zebra", "item"));
    const found = searchPickerIndex(buildPickerIndex(many), "item", 50);
    expect(found.total).toBe(100_001);
    expect(found.items).toHaveLength(50);
    expect(found.items[0]!.id).toBe("exact");
    expect(found.items[1]!.id).toBe("p0");
  });
});
