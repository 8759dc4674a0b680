import { describe, expect, it } from "vitest";
import { brandingForLocation, companyBlock, DEFAULT_BRANDING, readBranding } from "./branding";

describe("document branding", () => {
  it("reads stored values of the wrong kind as the defaults", () => {
    expect(readBranding(undefined)).toEqual(DEFAULT_BRANDING);
    const b = readBranding({
      documentBranding: {
        companyAddress: 12,
        companyPhone: "0300",
        logoDataUrl: "",
        defaultPaperSize: "A4",
        showPaymentStatus: false,
        showDeliveryGrouping: "no",
        locationOverrides: { l1: { companyAddress: "Shop 2" }, l2: null },
      },
    });
    expect(b).toEqual({
      ...DEFAULT_BRANDING,
      companyPhone: "0300",
      showPaymentStatus: false,
      locationOverrides: {
        l1: { companyAddress: "Shop 2", companyPhone: "" },
        l2: { companyAddress: "", companyPhone: "" },
      },
    });
    expect(
      readBranding({ documentBranding: { defaultPaperSize: "Letter" } }).defaultPaperSize,
    ).toBe("letter");
  });

  it("puts in a location's address and phone only when they are not blank", () => {
    const tenant = {
      ...DEFAULT_BRANDING,
      companyAddress: "Main road",
      companyPhone: "042 111",
      companyEmail: "a@b.pk",
      locationOverrides: {
        l1: { companyAddress: "   ", companyPhone: "0300 222" },
        l2: { companyAddress: "Branch 2", companyPhone: "" },
      },
    };
    expect(companyBlock("  Khan Steel ", brandingForLocation(tenant, "l1"))).toEqual({
      name: "Khan Steel",
      lines: ["Main road", "0300 222", "a@b.pk"],
      logoDataUrl: null,
    });
    expect(brandingForLocation(tenant, "l2").companyAddress).toBe("Branch 2");
    expect(brandingForLocation(tenant, "l2").companyPhone).toBe("042 111");
    expect(brandingForLocation(tenant, "nowhere")).toBe(tenant);
    expect(companyBlock("", DEFAULT_BRANDING)).toEqual({ name: "—", lines: [], logoDataUrl: null });
  });
});
