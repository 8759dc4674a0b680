import { describe, expect, it, vi } from "vitest";
import {
  BULK_NO_RULE,
  BulkUpdateError,
  bulkFieldErrors,
  bulkHasChanges,
  bulkPatch,
  EMPTY_BULK_FIELDS,
  mergeBulkAttributes,
  runBulkUpdate,
  stockUnitPrice,
  type BulkFields,
} from "./bulkUpdate";
import type { ProductRecord } from "./productModel";
import type { ProductUomDetail } from "./uomApi";
import { unitEdge } from "../../test/uomFixture";

const product = (
  id: string,
  version: number,
  over: Partial<ProductRecord> = {},
): ProductRecord => ({
  id,
  sku: id,
  name: id,
  status: "active",
  uom: { stockUnitId: null, stockUom: "N/A", purchaseUom: "N/A", salesUom: "N/A" },
  sellPrice: "1",
  lowStockThreshold: "3.0000",
  weightValue: "0.5000",
  version,
  ...over,
});

const noUnits = { uom: async () => null };

/** A set-up with a stock unit "pcs" and further units given as [unit id, factor]. */
function setUp(priceUnitId: string | null, ...units: [string, string][]): ProductUomDetail {
  const edge = (unitId: string, factor: string, i: number) =>
    unitEdge(
      {
        id: `e-${unitId}`,
        unitId,
        unitCode: unitId.toUpperCase(),
        unitName: unitId,
        toStockFactor: factor,
      },
      i,
    );
  return {
    profile: {
      productId: "p",
      stockUnitId: "pcs",
      stockUnitCode: "PCS",
      defaultPurchaseUnitId: "pcs",
      defaultSalesUnitId: "pcs",
      defaultPriceUnitId: priceUnitId,
    },
    edges: [edge("pcs", "1.000000000000", 0), ...units.map(([u, f], i) => edge(u, f, i + 1))],
  };
}

describe("bulk update", () => {
  it("keeps each product's threshold and weight when those fields are blank, and sends only the prices set", () => {
    expect(bulkPatch(product("a", 4), { ...EMPTY_BULK_FIELDS, sellPrice: "1,200" }, null)).toEqual({
      sellPrice: "1200",
      lowStockThreshold: "3.0000",
      weightValue: "0.5000",
      version: 4,
    });
    expect(
      bulkPatch(product("b", 0, { lowStockThreshold: undefined }), {
        ...EMPTY_BULK_FIELDS,
        weightValue: "2",
      }),
    ).toEqual({
      lowStockThreshold: null,
      weightValue: "2",
      version: 0,
    });
  });

  it.each<[string, Partial<BulkFields>, boolean]>([
    ["nothing set", {}, false],
    ["blank amounts", { sellPrice: "  ", weightValue: "" }, false],
    ["a cost price", { costPrice: " 5 " }, true],
    ["no commission rule", { commissionRule: BULK_NO_RULE }, true],
    ["a commission rule", { commissionRule: "rule-1" }, true],
    ["a template", { attributeTemplateId: "tpl-1" }, true],
  ])("is enabled only with something set: %s", (_name, over, enabled) => {
    expect(bulkHasChanges({ ...EMPTY_BULK_FIELDS, ...over })).toBe(enabled);
  });

  it("refuses amounts that are no plain decimals", () => {
    expect(
      bulkFieldErrors({
        ...EMPTY_BULK_FIELDS,
        sellPrice: "-1",
        costPrice: "abc",
        weightValue: "2.5",
      }),
    ).toEqual(["sellPrice", "costPrice"]);
  });

  it.each<[string, string, ProductUomDetail | null, string]>([
    ["no set-up: as entered", "1,200", null, "1200"],
    [
      "a set-up without a profile counts as none",
      "120",
      { profile: undefined } as unknown as ProductUomDetail,
      "120",
    ],
    ["price unit box of 12", "120", setUp("box", ["box", "12.000000000000"]), "10.0000"],
    ["price unit half a piece", "5", setUp("half", ["half", "0.500000000000"]), "10.0000"],
    ["rounded half away from zero at four places", "20", setUp("box", ["box", "3"]), "6.6667"],
    ["no default price unit: the stock unit", "120", setUp(null, ["box", "12"]), "120.0000"],
    [
      "a default price unit not among the units: the stock unit",
      "120",
      setUp("gone", ["box", "12"]),
      "120.0000",
    ],
    ["a price unit with factor 0: the stock unit", "120", setUp("box", ["box", "0"]), "120.0000"],
  ])("converts a price to the stock unit: %s", (_name, price, uom, expected) => {
    expect(stockUnitPrice(price, uom)).toBe(expected);
  });

  it.each<
    [string, Pick<ProductRecord, "attributeTemplateId" | "attributes">, Record<string, unknown>]
  >([
    [
      "same template as a map: merged by key",
      { attributeTemplateId: "tpl", attributes: { colour: "red", size: "L" } },
      { colour: "blue", size: "L", grade: "A" },
    ],
    [
      "same template as a list: merged by key",
      {
        attributeTemplateId: "tpl",
        attributes: [
          { fieldKey: "colour", value: "red" },
          { fieldKey: "finish", value: "matt" },
        ],
      },
      { colour: "blue", finish: "matt", grade: "A" },
    ],
    [
      "another template: only the values entered",
      { attributeTemplateId: "other", attributes: { colour: "red", weight: "2" } },
      { colour: "blue", grade: "A" },
    ],
    [
      "same template, values of their own kind: kept as stored",
      { attributeTemplateId: "tpl", attributes: { colour: "red", size: 10, organic: true } },
      { colour: "blue", size: 10, organic: true, grade: "A" },
    ],
    ["no template yet", { attributes: {} }, { colour: "blue", grade: "A" }],
  ])("attribute values: %s", (_name, current, expected) => {
    const entered = [
      { fieldKey: "colour", value: "blue" },
      { fieldKey: "size", value: "  " }, // blank: keeps the product's value
      { fieldKey: "grade", value: "A" },
    ];
    expect(mergeBulkAttributes(current, "tpl", entered)).toEqual(expected);
  });

  it("sends the commission rule and the template only when chosen, null for no rule", () => {
    const p = product("a", 1, {
      commissionRuleId: "old",
      attributeTemplateId: "tpl",
      attributes: { colour: "red" },
    });
    expect(bulkPatch(p, { ...EMPTY_BULK_FIELDS, weightValue: "1" })).not.toHaveProperty(
      "commissionRuleId",
    );
    expect(bulkPatch(p, { ...EMPTY_BULK_FIELDS, commissionRule: BULK_NO_RULE })).toMatchObject({
      commissionRuleId: null,
    });
    expect(bulkPatch(p, { ...EMPTY_BULK_FIELDS, commissionRule: "rule-2" })).toMatchObject({
      commissionRuleId: "rule-2",
    });
    const withTemplate = bulkPatch(p, {
      ...EMPTY_BULK_FIELDS,
      attributeTemplateId: "tpl",
      attributes: [{ fieldKey: "size", value: "M" }],
    });
    expect(withTemplate).toMatchObject({
      attributeTemplateId: "tpl",
      attributes: { colour: "red", size: "M" },
    });
    expect(withTemplate).not.toHaveProperty("commissionRuleId");
  });

  it("converts the prices per product with each one's set-up, reading set-ups only when a price is set", async () => {
    const setUps: Record<string, ProductUomDetail | null> = {
      a: setUp("box", ["box", "12"]),
      b: setUp(null),
      c: null,
    };
    const uom = vi.fn(async (id: string) => setUps[id]);
    const update = vi.fn(async (id: string, _req: Record<string, unknown>) => product(id, 1));
    const listed = [product("a", 0), product("b", 0), product("c", 0)];
    await runBulkUpdate(
      listed,
      { ...EMPTY_BULK_FIELDS, sellPrice: "24", costPrice: "12" },
      { update, get: vi.fn(), uom },
    );
    expect(update.mock.calls.map(([id, req]) => [id, req.sellPrice, req.costPrice])).toEqual([
      ["a", "2.0000", "1.0000"],
      ["b", "24.0000", "12.0000"],
      ["c", "24", "12"],
    ]);
    uom.mockClear();
    await runBulkUpdate(
      listed,
      { ...EMPTY_BULK_FIELDS, commissionRule: "rule-1" },
      { update, get: vi.fn(), uom },
    );
    expect(uom).not.toHaveBeenCalled();
  });

  it("stops before writing a product whose set-up cannot be read", async () => {
    const failure = { code: "INTERNAL", message: "An unexpected error occurred." };
    const uom = vi.fn(async (id: string) => {
      if (id === "b") throw failure;
      return null;
    });
    const update = vi.fn(async (id: string) => product(id, 1));
    const run = runBulkUpdate(
      [product("a", 0), product("b", 0), product("c", 0)],
      { ...EMPTY_BULK_FIELDS, sellPrice: "9" },
      { update, get: vi.fn(), uom },
    );
    await expect(run).rejects.toMatchObject({ updated: 1, cause: failure });
    expect(update.mock.calls.map(([id]) => id)).toEqual(["a"]);
  });

  it("re-reads a product that lost a version race, retries once and goes on with the next", async () => {
    const stored = new Map([
      ["a", product("a", 1)],
      ["b", product("b", 7)], // changed since it was listed at version 6
      ["c", product("c", 2)],
    ]);
    const update = vi.fn(async (id: string, req: Record<string, unknown>) => {
      const cur = stored.get(id)!;
      if (req.version !== cur.version)
        throw { code: "CONFLICT", message: "An unexpected error occurred." };
      const next = { ...cur, ...req, version: cur.version + 1 } as ProductRecord;
      stored.set(id, next);
      return next;
    });
    const get = vi.fn(async (id: string) => stored.get(id)!);
    const listed = [product("a", 1), product("b", 6), product("c", 2)];
    await expect(
      runBulkUpdate(listed, { ...EMPTY_BULK_FIELDS, sellPrice: "9" }, { update, get, ...noUnits }),
    ).resolves.toBe(3);
    expect(get).toHaveBeenCalledWith("b");
    expect(update.mock.calls.map(([id]) => id)).toEqual(["a", "b", "b", "c"]);
    expect([...stored.values()].map((p) => p.sellPrice)).toEqual(["9", "9", "9"]);
  });

  it("stops at the first failure and tells how many were updated", async () => {
    const refusal = {
      code: "VALIDATION",
      message: "Validation error: Cannot modify an archived product",
    };
    const update = vi.fn(async (id: string) => {
      if (id === "b") throw refusal;
      return product(id, 1);
    });
    const run = runBulkUpdate(
      [product("a", 0), product("b", 0), product("c", 0)],
      { ...EMPTY_BULK_FIELDS, sellPrice: "9" },
      { update, get: vi.fn(), ...noUnits },
    );
    await expect(run).rejects.toBeInstanceOf(BulkUpdateError);
    await run.catch((e: BulkUpdateError) => {
      expect(e.updated).toBe(1);
      expect(e.cause).toBe(refusal);
    });
    expect(update).toHaveBeenCalledTimes(2);
  });
});
