import { describe, expect, it } from "vitest";
import { emptyAdjustmentForm, validateAdjustmentForm } from "./adjustmentModel";
import type { LocationRecord } from "./inventoryApi";
import {
  EMPTY_LOCATION_FORM,
  filterLocations,
  locationMetrics,
  requestOf,
  validateLocationForm,
} from "./locationModel";

const location = (over: Partial<LocationRecord>): LocationRecord => ({
  id: over.code ?? "x",
  name: "Main",
  code: "MAIN",
  locationType: "warehouse",
  isDefault: false,
  isActive: true,
  version: 0,
  ...over,
});

describe("location form", () => {
  it.each([
    ["a blank new code asks for a generated one", "", true, {}],
    ["capitals, digits, _ and -", "WH_1-A", true, {}],
    ["lower case", "wh-1", true, { code: "locations.form.codeFormat" }],
    ["a blank code on an existing location", "", false, { code: "locations.form.codeFormat" }],
  ])("%s", (_what, code, isNew, errors) => {
    const form = { ...EMPTY_LOCATION_FORM, name: "Main", code, locationType: "store" as const };
    expect(validateLocationForm(form, isNew)).toEqual(errors);
  });

  it("needs a name and a chosen type, and sends blank optional texts as null", () => {
    // A new location starts with no type: a shop is not saved as a warehouse unasked.
    expect(EMPTY_LOCATION_FORM.locationType).toBe("");
    expect(validateLocationForm({ ...EMPTY_LOCATION_FORM, name: "  " }, true)).toEqual({
      name: "locations.form.nameRequired",
      locationType: "locations.form.typeRequired",
    });
    const req = requestOf({
      ...EMPTY_LOCATION_FORM,
      name: " Main ",
      code: " A1 ",
      city: " ",
      locationType: "showroom",
    });
    expect(req).toMatchObject({
      name: "Main",
      code: "A1",
      city: null,
      isActive: true,
      locationType: "showroom",
    });
  });

  it("filters by type, status and search, and counts the metrics", () => {
    const rows = [
      location({ code: "A", name: "Alpha", isDefault: true }),
      location({ code: "B", name: "Beta", locationType: "store", isActive: false }),
    ];
    expect(filterLocations(rows, "", "store", "all").map((l) => l.code)).toEqual(["B"]);
    expect(filterLocations(rows, "", "all", "active").map((l) => l.code)).toEqual(["A"]);
    expect(filterLocations(rows, "bet", "all", "all").map((l) => l.code)).toEqual(["B"]);
    expect(locationMetrics(rows)).toEqual({
      total: 2,
      active: 1,
      inactive: 1,
      defaultName: "Alpha",
    });
  });
});

describe("adjustment form", () => {
  it.each([
    ["", "adjustments.form.quantityRequired"],
    ["0", "adjustments.form.quantityPositive"],
    ["0.000", "adjustments.form.quantityPositive"],
    ["-2", "adjustments.form.quantityPositive"],
    ["1e3", "adjustments.form.quantityPositive"],
    ["2.5", undefined],
  ])("quantity %j", (quantity, error) => {
    const form = { ...emptyAdjustmentForm("L"), productId: "P", unitId: "U", quantity };
    expect(validateAdjustmentForm(form).quantity).toBe(error);
  });

  it("names every missing choice", () => {
    expect(validateAdjustmentForm({ ...emptyAdjustmentForm(), quantity: "1" })).toEqual({
      productId: "adjustments.form.productRequired",
      locationId: "adjustments.form.locationRequired",
      unitId: "adjustments.form.unitRequired",
    });
  });
});
