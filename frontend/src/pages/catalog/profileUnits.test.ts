import { describe, expect, it } from "vitest";
import { checkProfileUnit, draftProfile, type ProfileUnitDraft } from "./profileUnits";

const box: ProfileUnitDraft = {
  unitId: "box",
  code: "BOX",
  toStockFactor: "12",
  isStock: false,
  isSales: true,
  isPurchase: true,
};

describe("further units of a new product's profile", () => {
  it.each<[string, Partial<ProfileUnitDraft>, Record<string, string>]>([
    ["valid", {}, {}],
    ["no unit", { unitId: "" }, { unitId: "products.units.errors.unitRequired" }],
    ["the stock unit again", { unitId: "pcs" }, { unitId: "products.units.errors.duplicate" }],
    ["a unit already added", { unitId: "ctn" }, { unitId: "products.units.errors.duplicate" }],
    ["zero factor", { toStockFactor: "0" }, { toStockFactor: "products.units.errors.factor" }],
    [
      "negative factor",
      { toStockFactor: "-12" },
      { toStockFactor: "products.units.errors.factor" },
    ],
    ["no role", { isSales: false, isPurchase: false }, { roles: "products.units.errors.roles" }],
  ])("%s", (_name, over, errors) => {
    expect(
      checkProfileUnit({ ...box, ...over }, "pcs", [
        { ...box, unitId: "ctn", code: "CTN", toStockFactor: "48" },
      ]),
    ).toEqual(errors);
  });

  it("sends a draft profile only when there is more than the stock unit", () => {
    expect(draftProfile("pcs", [])).toBeUndefined();
    expect(draftProfile(null, [box])).toBeUndefined();
    expect(draftProfile("pcs", [{ ...box, toStockFactor: "1,000" }])).toEqual({
      stockUnitId: "pcs",
      defaultPurchaseUnitId: "pcs",
      defaultSalesUnitId: "pcs",
      defaultPriceUnitId: null,
      edges: [
        {
          unitId: "pcs",
          toStockFactor: "1",
          isStock: true,
          isSales: true,
          isPurchase: true,
          isLoose: false,
          isReporting: true,
        },
        {
          unitId: "box",
          toStockFactor: "1000",
          isStock: false,
          isSales: true,
          isPurchase: true,
          isLoose: false,
          isReporting: false,
        },
      ],
      cascadeGroups: [],
    });
  });
});
