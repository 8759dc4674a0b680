import { describe, expect, it } from "vitest";
import {
  attributesToList,
  attributesToMap,
  checkProductForSave,
  checkTier,
  createRequest,
  draftFromRecord,
  newProductDraft,
  updateRequest,
  type ProductDraft,
  type ProductRecord,
} from "./productModel";

const UNIT = "0190a2b4-0000-7000-8000-000000000001";
const LEVEL = "0190a2b4-0000-7000-8000-0000000000aa";

const record: ProductRecord = {
  id: "0190a2b4-0000-7000-8000-000000000100",
  tenantId: "t",
  sku: "BOLT-10",
  name: "Bolt 10 mm",
  barcode: "8901234",
  status: "active",
  uom: { stockUnitId: UNIT, stockUom: "PCS", purchaseUom: "PCS", salesUom: "PCS" },
  costPrice: "12.5000",
  sellPrice: "20.0000",
  commissionRuleId: null,
  lowStockThreshold: "5.0000",
  attributes: { colour: "grey", size: 10 },
  version: 3,
};

const valid = (over: Partial<ProductDraft> = {}): ProductDraft => ({
  ...newProductDraft(),
  sku: "SKU-1",
  name: "Widget",
  uom: { ...newProductDraft().uom, stockUnitId: UNIT },
  ...over,
});

describe("checks before a save", () => {
  const units = new Set([UNIT]);
  it.each<[string, Partial<ProductDraft>, string | null, string | undefined]>([
    ["valid", {}, null, undefined],
    ["blank name", { name: "  " }, "products.errors.nameSkuRequired", "name"],
    ["blank SKU", { sku: "" }, "products.errors.nameSkuRequired", "sku"],
    [
      "negative threshold",
      { lowStockThreshold: "-1" },
      "products.errors.thresholdNonNegative",
      "lowStockThreshold",
    ],
    [
      "threshold that is no number",
      { lowStockThreshold: "abc" },
      "products.errors.thresholdNonNegative",
      "lowStockThreshold",
    ],
    ["blank threshold is allowed", { lowStockThreshold: "" }, null, undefined],
    ["grouped sell price is read", { sellPrice: "1,250.50" }, null, undefined],
    [
      "sell price that is no number",
      { sellPrice: "12a" },
      "products.errors.amountInvalid",
      "sellPrice",
    ],
    ["negative cost", { costPrice: "-3" }, "products.errors.amountInvalid", "costPrice"],
    [
      "negative weight",
      { weightValue: "-0.5" },
      "products.errors.weightNonNegative",
      "weightValue",
    ],
    [
      "no stock unit",
      { uom: { ...newProductDraft().uom, stockUnitId: null } },
      "products.errors.profileRequiredTitle",
      "stockUnitId",
    ],
    [
      "tier in a unit outside the profile",
      {
        draftPriceTiers: [
          { key: "k", priceLevelId: LEVEL, unitId: "other", price: "5", minQuantity: "1" },
        ],
      },
      "products.errors.tierUnitTitle",
      undefined,
    ],
  ])("%s", (_name, over, titleKey, field) => {
    const problem = checkProductForSave(valid(over), "create", units);
    expect(problem?.titleKey ?? null).toBe(titleKey);
    expect(problem?.field).toBe(field);
  });

  it("takes the first failing check: a missing name wins over a bad threshold and a missing unit", () => {
    const problem = checkProductForSave(
      valid({
        name: "",
        lowStockThreshold: "-1",
        uom: { ...newProductDraft().uom, stockUnitId: null },
      }),
      "create",
      units,
    );
    expect(problem).toMatchObject({ tab: "details", titleKey: "products.errors.nameSkuRequired" });
  });

  it("runs the checks in their order, each on its own tab", () => {
    // Every fault at once: each row's fault is reported while the rows before it are fixed.
    const faults: [Partial<ProductDraft>, string, string][] = [
      [{ name: "" }, "products.errors.nameSkuRequired", "details"],
      [{ lowStockThreshold: "-1" }, "products.errors.thresholdNonNegative", "details"],
      [
        {
          formula: {
            outputQuantity: "1",
            lines: [{ key: "l", inputProductId: "", unitId: UNIT, quantity: "1" }],
            known: true,
            touched: true,
          },
        },
        "products.formula.errors.productRequired",
        "formula",
      ],
      [
        { attributeTemplateId: "deleted-template" },
        "products.errors.templateUnavailableTitle",
        "attributes",
      ],
      [
        { uom: { ...newProductDraft().uom, stockUnitId: null } },
        "products.errors.profileRequiredTitle",
        "pricing",
      ],
      [
        {
          draftPriceTiers: [
            { key: "k", priceLevelId: LEVEL, unitId: "other", price: "5", minQuantity: "1" },
          ],
        },
        "products.errors.tierUnitTitle",
        "pricing",
      ],
    ];
    const templates = new Set(["live-template"]);
    faults.forEach(([, titleKey, tab], i) => {
      const draft = valid(Object.assign({}, ...faults.slice(i).map(([fault]) => fault)));
      expect(checkProductForSave(draft, "create", units, templates)).toMatchObject({
        titleKey,
        tab,
      });
    });
  });

  it.each<[string, string | null, ReadonlySet<string> | null, string | null]>([
    ["a live template", "live-template", new Set(["live-template"]), null],
    ["no template", null, new Set(["live-template"]), null],
    [
      "a deleted template",
      "gone",
      new Set(["live-template"]),
      "products.errors.templateUnavailableTitle",
    ],
    ["templates not known yet", "gone", null, null],
  ])("template check: %s", (_name, attributeTemplateId, templates, titleKey) => {
    const problem = checkProductForSave(valid({ attributeTemplateId }), "edit", units, templates);
    expect(problem?.titleKey ?? null).toBe(titleKey);
    if (problem)
      expect(problem).toMatchObject({
        field: "attributeTemplateId",
        descriptionKey: "products.errors.templateUnavailable",
      });
  });

  it("asks for a stock unit only on create", () => {
    expect(
      checkProductForSave(
        valid({ uom: { ...newProductDraft().uom, stockUnitId: null } }),
        "edit",
        units,
      ),
    ).toBeNull();
  });
});

describe("create request", () => {
  it("sends blanks as none, amounts as normalised decimal texts and the tiers", () => {
    const req = createRequest(
      valid({
        barcode: "   ",
        description: "",
        costPrice: "1,250.5",
        sellPrice: "2000",
        lowStockThreshold: "",
        weightValue: "0.25",
        attributes: [{ fieldKey: "colour", value: "red" }],
        draftPriceTiers: [
          { key: "k", priceLevelId: LEVEL, unitId: UNIT, price: "99.90", minQuantity: "12" },
        ],
      }),
      { id: UNIT, code: "PCS" },
    );
    expect(req).toEqual({
      sku: "SKU-1",
      name: "Widget",
      description: null,
      barcode: null,
      status: "draft",
      uom: {
        stockUnitId: UNIT,
        stockUom: "PCS",
        looseUom: null,
        purchaseUom: "PCS",
        salesUom: "PCS",
      },
      costPrice: "1250.5",
      sellPrice: "2000",
      commissionRuleId: null,
      lowStockThreshold: null,
      weightValue: "0.25",
      attributeTemplateId: null,
      attributes: { colour: "red" },
      draftPriceTiers: [{ priceLevelId: LEVEL, unitId: UNIT, price: "99.90", minQuantity: "12" }],
    });
  });

  it("leaves the tiers out when there are none", () => {
    expect(createRequest(valid(), { id: UNIT, code: "PCS" })).not.toHaveProperty("draftPriceTiers");
  });
});

describe("update request", () => {
  it("always sends threshold and weight (leaving them out would clear them) and carries the version", () => {
    const req = updateRequest(draftFromRecord(record));
    expect(req).toMatchObject({
      lowStockThreshold: "5.0000",
      weightValue: null,
      version: 3,
      costPrice: "12.5000",
      barcode: "8901234",
    });
    expect(req).not.toHaveProperty("uom");
    expect(req).not.toHaveProperty("description");
  });

  it("never sends a cost price the user could not see", () => {
    const req = updateRequest({ ...draftFromRecord(record), costPrice: undefined });
    expect(req).not.toHaveProperty("costPrice");
  });

  it("keeps each attribute value the form did not change as stored, not as its text", () => {
    const stored = {
      ...record,
      attributes: { colour: "grey", size: 10, organic: true, dims: { w: 2 } },
    };
    const renamed = { ...draftFromRecord(stored), name: "Bolt 10 mm zinc" };
    expect(updateRequest(renamed).attributes).toEqual(stored.attributes);
    const edited = draftFromRecord(stored);
    edited.attributes = edited.attributes
      .map((a) => (a.fieldKey === "size" ? { ...a, value: "12" } : a))
      .filter((a) => a.fieldKey !== "dims");
    expect(updateRequest(edited).attributes).toEqual({ colour: "grey", size: "12", organic: true });
  });

  it("clears a stored barcode with an empty text, but does not invent one", () => {
    expect(updateRequest({ ...draftFromRecord(record), barcode: "" }).barcode).toBe("");
    expect(
      updateRequest({ ...draftFromRecord({ ...record, barcode: undefined }) }),
    ).not.toHaveProperty("barcode");
  });
});

describe("record to working copy", () => {
  it("turns the attribute map into a list and back", () => {
    const draft = draftFromRecord(record);
    expect(draft.attributes).toEqual([
      { fieldKey: "colour", value: "grey" },
      { fieldKey: "size", value: "10" },
    ]);
    expect(attributesToMap(draft.attributes)).toEqual({ colour: "grey", size: "10" });
    expect(attributesToList([{ fieldKey: "a", value: null }, "junk"])).toEqual([
      { fieldKey: "a", value: "" },
    ]);
    expect(attributesToList(null)).toEqual([]);
  });

  it("reads a product without a profile as having no units", () => {
    const draft = draftFromRecord({
      ...record,
      uom: { stockUnitId: null, stockUom: "N/A", purchaseUom: "N/A", salesUom: "N/A" },
    });
    expect(draft.uom).toMatchObject({ stockUnitId: null, baseUOM: "", salesUOM: "" });
  });

  it("starts a new product as a draft in Each with zero prices and a threshold of one", () => {
    expect(newProductDraft()).toMatchObject({
      status: "draft",
      uom: {
        baseUOM: "Each",
        purchaseUOM: "Each",
        salesUOM: "Each",
        purchaseConversionFactor: "1.0000",
        salesConversionFactor: "1.0000",
      },
      costPrice: "0.0000",
      sellPrice: "0.0000",
      lowStockThreshold: "1.0000",
      attributeTemplateId: null,
      attributes: [],
    });
  });
});

describe("price tier checks", () => {
  const tier = { priceLevelId: LEVEL, unitId: UNIT, price: "10", minQuantity: "1" };
  it.each<[string, Partial<typeof tier>, Record<string, string>]>([
    ["valid", {}, {}],
    ["zero price", { price: "0.00" }, { price: "products.tiers.errors.priceAboveZero" }],
    [
      "price below the fourth place",
      { price: "0.00001" },
      { price: "products.tiers.errors.priceAboveZero" },
    ],
    ["negative price", { price: "-5" }, { price: "products.tiers.errors.priceAboveZero" }],
    [
      "grouped price is not plain",
      { price: "1,000" },
      { price: "products.tiers.errors.priceAboveZero" },
    ],
    [
      "fractional minimum",
      { minQuantity: "1.5" },
      { minQuantity: "products.tiers.errors.minQuantityAboveZero" },
    ],
    [
      "zero minimum",
      { minQuantity: "0" },
      { minQuantity: "products.tiers.errors.minQuantityAboveZero" },
    ],
    [
      "no level and no unit",
      { priceLevelId: "", unitId: "" },
      {
        priceLevelId: "products.tiers.errors.levelRequired",
        unitId: "products.tiers.errors.unitRequired",
      },
    ],
  ])("%s", (_name, over, errors) => {
    expect(checkTier({ ...tier, ...over })).toEqual(errors);
  });
});
