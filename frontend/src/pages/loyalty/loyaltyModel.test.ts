import { describe, expect, it } from "vitest";
import { requestOf, validateLoyaltyForm, type LoyaltyForm } from "./loyaltyModel";

const base: LoyaltyForm = {
  enabled: true,
  conversionMode: "fixed_value",
  conversionValue: "1",
  earnBasis: "post_discount_pre_tax",
  redeemMaxPercent: "",
  pointsExpireDays: "",
};

describe("validateLoyaltyForm", () => {
  it.each([
    ["zero conversion", { conversionValue: "0" }, {}],
    [
      "negative conversion",
      { conversionValue: "-0.01" },
      { conversionValue: "form.conversionValueMin" },
    ],
    ["blank conversion", { conversionValue: " " }, { conversionValue: "form.conversionValueMin" }],
    ["ceiling of 100", { redeemMaxPercent: "100" }, {}],
    [
      "ceiling above 100",
      { redeemMaxPercent: "100.01" },
      { redeemMaxPercent: "form.redeemMaxTooHigh" },
    ],
    [
      "ceiling not a number",
      { redeemMaxPercent: "ten" },
      { redeemMaxPercent: "form.redeemMaxInvalid" },
    ],
    ["fractional days", { pointsExpireDays: "1.5" }, { pointsExpireDays: "form.expiryDaysWhole" }],
  ])("%s", (_what, change, expected) => {
    expect(validateLoyaltyForm({ ...base, ...change })).toEqual(expected);
  });
});

describe("requestOf", () => {
  it("sends empty optional fields as null and days as a number", () => {
    expect(requestOf({ ...base, pointsExpireDays: " 30 " }, 3)).toEqual({
      enabled: true,
      conversionMode: "fixed_value",
      conversionValue: "1",
      earnBasis: "post_discount_pre_tax",
      redeemMaxPercent: null,
      pointsExpireDays: 30,
      version: 3,
    });
  });
});
