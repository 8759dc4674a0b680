import { afterEach, describe, expect, it } from "vitest";
import { setFormattingLocale } from "../lib/format";
import {
  MISSING,
  currencySymbol,
  documentDate,
  documentQuantity,
  formatAmount,
  headerWithCurrency,
  orMissing,
} from "./format";

afterEach(() => setFormattingLocale("en-PK", null));

describe("document formats", () => {
  it.each([
    ["PKR", "Rs."],
    ["usd", "$"],
    ["EUR", "€"],
    ["GBP", "£"],
    ["AED", "AED"],
    ["SAR", "SAR"],
    ["JPY", "JPY"],
    [undefined, "Rs."],
  ])("gives %s the symbol %s", (code, symbol) => {
    expect(currencySymbol(code)).toBe(symbol);
  });

  it("writes amounts and currency headers in the tenant's currency", () => {
    setFormattingLocale("en-PK", "PKR");
    expect(formatAmount("1234.5", "PKR")).toBe("Rs. 1,234.50");
    expect(formatAmount("1235", "PKR")).toBe("Rs. 1,235");
    expect(formatAmount("n/a", "PKR")).toBe("Rs. n/a");
    expect(formatAmount(null, "PKR")).toBe(MISSING);
    expect(headerWithCurrency("Total", "PKR")).toBe("Total (Rs.)");
  });

  it("marks what is missing", () => {
    expect(orMissing(" ")).toBe(MISSING);
    expect(orMissing("INV-1")).toBe("INV-1");
    expect(documentDate(null)).toBe(MISSING);
    expect(documentDate("2026-06-28")).toBe("28 Jun 2026");
    expect(documentQuantity("12.5", "Box")).toBe("12.5 Box");
    expect(documentQuantity(undefined)).toBe(MISSING);
  });
});
