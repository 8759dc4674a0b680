import { afterEach, describe, expect, it } from "vitest";
import {
  activeLocaleConfig,
  formatDate,
  formatDateRange,
  formatDateTime,
  formatHours,
  editableMoney,
  formatMoney,
  formatMoneyWithCode,
  formatNumber,
  formatQuantitiesByUnit,
  formatQuantity,
  formatWeight,
  formatRelative,
  clearBusinessZone,
  getBusinessZone,
  monthEnd,
  setBusinessZone,
  setDisplayLanguage,
  setFormattingLocale,
  shiftDay,
  todayText,
} from "./format";
import { monthOf } from "../pages/reports/reportsApi";
import { quarterOf } from "../pages/reports/PartyStatementView";
import { openingPeriod } from "../printing/StatementDialog";
import { documentDate } from "../printing/format";
import { cellText } from "../pages/reports/reportColumns";

afterEach(() => {
  setFormattingLocale("en-PK");
  setDisplayLanguage("en");
  clearBusinessZone();
});

describe("money", () => {
  it("rounds to the currency's places of the active locale", () => {
    setFormattingLocale("en-PK");
    expect(formatMoney("1250.5")).toBe("1,250.50");
    // A whole amount in the currency's places; a fraction it does not show is
    // kept (two places at least, the four stored at most), never rounded away.
    expect(formatMoney("500.0000")).toBe("500");
    expect(formatMoney("275.50")).toBe("275.50");
    expect(formatMoney("0.3001")).toBe("0.3001");
    expect(formatMoney("-24.5")).toBe("-24.50");
    setFormattingLocale("en-US");
    expect(formatMoney("1250.5")).toBe("1,250.50");
    expect(formatMoneyWithCode("2")).toBe("USD 2.00");
  });

  it("names the tenant's own currency beside an amount", () => {
    // The set-up offers dirhams beside either locale; neither locale's currency is the tenant's.
    setFormattingLocale("en-US", "AED");
    expect(formatMoneyWithCode("1250.5")).toBe("AED 1,250.50");
    setFormattingLocale("en-PK", "AED");
    expect(formatMoneyWithCode("12500")).toBe("AED 12,500");
    setFormattingLocale("en-US", "PKR");
    expect(formatMoneyWithCode("7")).toBe("PKR 7.00");
    // No tenant currency known yet: the locale's.
    setFormattingLocale("en-PK");
    expect(formatMoneyWithCode("7")).toBe("PKR 7");
  });

  it("puts an amount into a field in the places it is shown in, without grouping", () => {
    const cases: [string, string, string][] = [
      // stored, in rupees, in dollars
      ["3306.0000", "3306", "3306.00"],
      ["13272.0000", "13272", "13272.00"],
      ["275.5", "275.50", "275.50"],
      ["1140.00000000", "1140", "1140.00"],
      ["0.0001", "0.0001", "0.0001"],
      ["n/a", "n/a", "n/a"],
    ];
    for (const [stored, rupees, dollars] of cases) {
      setFormattingLocale("en-PK");
      expect(editableMoney(stored)).toBe(rupees);
      setFormattingLocale("en-US");
      expect(editableMoney(stored)).toBe(dollars);
    }
  });

  it("shows a large amount digit for digit, as stored", () => {
    // Wider than a binary floating-point number holds exactly.
    const cases: [string, string, string | number, string][] = [
      ["en-PK", "money", "1234567890123.4567", "1,234,567,890,123.4567"],
      ["en-PK", "money", "12345678901234567", "12,345,678,901,234,567"],
      ["en-US", "money", "-98765432109876.54", "-98,765,432,109,876.54"],
      [
        "en-US",
        "money",
        "79228162514264337593543950335",
        "79,228,162,514,264,337,593,543,950,335.00",
      ],
      ["en-PK", "quantity", "9007199254740993", "9,007,199,254,740,993"],
      ["en-PK", "quantity", "1234567890123.4567", "1,234,567,890,123.4567"],
      ["en-PK", "quantity", 2.5, "2.5"],
    ];
    for (const [locale, kind, value, shown] of cases) {
      setFormattingLocale(locale);
      const text = kind === "money" ? formatMoney(value) : formatQuantity(value);
      expect(text, `${kind} ${value}`).toBe(shown);
    }
    setFormattingLocale("en-US");
    expect(formatWeight("123456789012345.675")).toBe("123,456,789,012,345.68 kg");
  });

  it("returns values that are not numbers as given", () => {
    expect(formatMoney("")).toBe("");
    expect(formatMoney("n/a")).toBe("n/a");
  });

  it("takes phone entries from the tenant currency's locale", () => {
    setFormattingLocale("en-US", "PKR");
    expect(activeLocaleConfig().currencyCode).toBe("USD");
    expect(activeLocaleConfig().phoneDigits).toBe(11);
    setFormattingLocale("fr-FR");
    expect(activeLocaleConfig().currencyCode).toBe("PKR");
  });
});

describe("formatHours", () => {
  it.each([
    ["0.0001", {}, "0h"],
    ["1.5", {}, "1h 30m"],
    ["2", {}, "2h"],
    ["2", { alwaysShowMinutes: true }, "2h 00m"],
    [5 + 5 / 60, {}, "5h 05m"],
    ["0.5", {}, "30m"],
    ["0.5", { alwaysShowHours: true }, "0h 30m"],
    ["-1", { zeroLabel: "—" }, "—"],
    ["abc", {}, "0h"],
    // Half minutes round up, as 0.025 hours (1.5 minutes) does; in binary
    // floating point these came out a minute short.
    ["0.025", {}, "2m"],
    ["1.0250", {}, "1h 02m"],
    ["8.0750", {}, "8h 05m"],
    ["8.3250", {}, "8h 20m"],
  ] as const)("%s -> %s", (value, options, expected) => {
    expect(formatHours(value, options)).toBe(expected);
  });
});

describe("formatter cache", () => {
  it("builds one number formatter per locale and digits, and a new one after a locale change", () => {
    const Original = Intl.NumberFormat;
    const built: unknown[] = [];
    Intl.NumberFormat = class extends Original {
      constructor(...args: ConstructorParameters<typeof Original>) {
        super(...args);
        built.push(args);
      }
    } as typeof Intl.NumberFormat;
    try {
      setFormattingLocale("en-US");
      for (let i = 0; i < 500; i += 1) {
        formatNumber(i + 0.5);
        formatMoney(String(i));
      }
      // The locale check, then one formatter per digit setting.
      const afterFirstLocale = built.length;
      expect(afterFirstLocale).toBeLessThanOrEqual(3);
      expect(formatNumber("1234.5")).toBe("1,234.5");
      expect(formatMoney("1234.5")).toBe("1,234.50");

      setFormattingLocale("en-PK");
      for (let i = 0; i < 500; i += 1) formatMoney(String(i));
      expect(built.length - afterFirstLocale).toBeLessThanOrEqual(2);
      expect(formatMoney("1250.5")).toBe("1,250.50");
      // Back to the first locale: its formatters are still there.
      setFormattingLocale("en-US");
      const before = built.length;
      formatNumber(1);
      formatMoney("1");
      expect(built.length - before).toBeLessThanOrEqual(1);
    } finally {
      Intl.NumberFormat = Original;
    }
  });

  it("falls back to en-PK for a locale the platform cannot read", () => {
    setFormattingLocale("not a locale!");
    expect(formatMoney("1250.5")).toBe("1,250.50");
  });
});

describe("dates in the window's language", () => {
  const at = new Date(2026, 11, 1, 10, 5);
  const now = new Date(2026, 11, 1, 13, 5);

  it("writes months and relative times in Urdu when the window is in Urdu", () => {
    expect(formatDate(at)).toBe("1 Dec 2026");
    expect(formatRelative(at, now)).toBe("3 hours ago");
    // The short style's abbreviation is the engine's (with or without its point).
    expect(formatRelative(new Date(2026, 11, 1, 13, 4, 16), now, "short")).toMatch(
      /^44 sec\.? ago$/,
    );
    const amount = formatMoney("125000.5");
    setDisplayLanguage("ur");
    expect(formatDate(at)).toBe("1 دسمبر، 2026");
    expect(formatDateTime(at)).toContain("دسمبر");
    expect(formatRelative(at, now)).toBe("3 گھنٹے پہلے");
    expect(formatRelative(new Date(2026, 10, 30, 13, 5), now)).toBe("گزشتہ کل");
    // Amounts keep the tenant's grouping in Urdu.
    expect(formatMoney("125000.5")).toBe(amount);
    setDisplayLanguage("en");
    expect(formatDate(at)).toBe("1 Dec 2026");
  });

  // The tests run on a clock east and on one west of UTC (tests/CMakeLists.txt):
  // a day is itself on both, whichever way the engine would have moved it.
  it.each([
    ["a day", "2026-06-28", "28 Jun 2026"],
    ["the first of a year", "2027-01-01", "1 Jan 2027"],
    ["a leap day", "2028-02-29", "29 Feb 2028"],
    ["a year below 100", "0099-03-01", "1 Mar 99"],
    ["a day February has not", "2026-02-30", "2026-02-30"],
    ["a month 13", "2026-13-01", "2026-13-01"],
    ["a moment keeps its clock", "2026-12-01T10:05:00", "1 Dec 2026"],
  ])("%s", (_name, text, shown) => {
    expect(formatDate(text)).toBe(shown);
  });

  it("writes a period of days as its own days", () => {
    expect(formatDateRange("2026-06-01", "2026-06-30")).toBe("1–30 Jun 2026");
  });

  it("keeps the tenant locale's order for English", () => {
    setFormattingLocale("en-US");
    expect(formatDate(at)).toBe("Dec 1, 2026");
    setDisplayLanguage("ur");
    expect(formatDate(at)).toBe("1 دسمبر، 2026");
  });
});

describe("quantities of different products", () => {
  it.each([
    [[{ quantity: "6.0000", unit: "Box" }], "6 Box"],
    [
      [
        { quantity: "6.0000", unit: "Box" },
        { quantity: "4.0000", unit: "Piece" },
        { quantity: "1.5000", unit: "Box" },
      ],
      "7.5 Box · 4 Piece",
    ],
    [
      [
        { quantity: "2", unit: null },
        { quantity: "3", unit: "" },
        { quantity: "1200", unit: "Piece" },
      ],
      "5 · 1,200 Piece",
    ],
    [[], ""],
  ])("%j is %s", (lines, expected) => {
    expect(formatQuantitiesByUnit(lines)).toBe(expected);
  });
});

describe("the business day", () => {
  // Each moment's day in the workspace's zone, whatever zone this machine runs in.
  it.each([
    ["2026-03-01T20:09:00Z", "Asia/Karachi", "2026-03-02"],
    ["2026-03-01T18:59:59Z", "Asia/Karachi", "2026-03-01"],
    ["2026-03-01T20:09:00Z", "UTC", "2026-03-01"],
    ["2026-03-01T03:00:00Z", "America/New_York", "2026-02-28"],
    // New York's clocks go forward at 07:00 UTC on 8 March 2026: 04:59 UTC is 23:59 on the 7th.
    ["2026-03-08T04:59:00Z", "America/New_York", "2026-03-07"],
    ["2026-03-08T05:00:00Z", "America/New_York", "2026-03-08"],
    ["2026-12-31T19:00:00Z", "Asia/Karachi", "2027-01-01"],
  ])("%s in %s is %s", (moment, zone, day) => {
    expect(todayText(new Date(moment), zone)).toBe(day);
    setBusinessZone(zone);
    expect(todayText(new Date(moment))).toBe(day);
  });

  it("shows a moment on its business day and a day as itself", () => {
    // Each zone lies far from one of the two the tests run in (Karachi, St John's): a stock
    // movement's, a transfer's or a stock take's moment is listed on the workspace's day, and its
    // report cell and printed voucher show that day, not this computer's.
    const cases: [string, string, string][] = [
      ["2026-06-30T19:30:00Z", "Asia/Karachi", "1 Jul 2026"],
      ["2026-06-30T18:59:59.999Z", "Asia/Karachi", "30 Jun 2026"],
      ["2026-07-01T03:00:00Z", "America/Los_Angeles", "30 Jun 2026"],
      ["2026-07-01", "Pacific/Kiritimati", "1 Jul 2026"],
      ["2026-07-01", "Pacific/Pago_Pago", "1 Jul 2026"],
    ];
    const t = (key: string) => key;
    for (const [value, zone, shown] of cases) {
      setBusinessZone(zone);
      expect(formatDate(value), `${value} in ${zone}`).toBe(shown);
      expect(cellText(t, "date", value), `report cell ${value} in ${zone}`).toBe(shown);
      expect(documentDate(value), `document ${value} in ${zone}`).toBe(shown);
    }
    setBusinessZone("Asia/Karachi");
    expect(formatDateRange("2026-06-30T19:30:00Z", "2026-07-31T19:30:00Z")).toBe(
      formatDateRange("2026-07-01", "2026-08-01"),
    );
  });

  it("is kept for the next start, and an unknown zone counts as none", () => {
    setBusinessZone("Asia/Karachi");
    expect(window.localStorage.getItem("fv.businessZone")).toBe("Asia/Karachi");
    setBusinessZone("Mars/Olympus");
    expect(getBusinessZone()).toBeNull();
    expect(window.localStorage.getItem("fv.businessZone")).toBeNull();
  });

  it("gives the default ranges from that day", () => {
    // 20:09 UTC on the last day of March is already April in Karachi.
    const late = new Date("2026-03-31T20:09:00Z");
    setBusinessZone("Asia/Karachi");
    expect(monthOf(todayText(late))).toEqual({ from: "2026-04-01", to: "2026-04-30" });
    expect(quarterOf(todayText(late))).toEqual({ from: "2026-04-01", to: "2026-06-30" });
    expect(openingPeriod(new Date("2026-12-31T19:30:00Z"))).toEqual({
      dateFrom: "2027-01-01",
      dateTo: "2027-01-01",
    });
    setBusinessZone("UTC");
    expect(monthOf(todayText(late))).toEqual({ from: "2026-03-01", to: "2026-03-31" });
    expect(quarterOf("2028-02-10")).toEqual({ from: "2028-01-01", to: "2028-03-31" });
    expect(monthEnd("2028-02-10")).toBe("2028-02-29");
    expect(shiftDay("2026-03-01", -1)).toBe("2026-02-28");
    expect(shiftDay("2026-12-31", 15)).toBe("2027-01-15");
  });
});
