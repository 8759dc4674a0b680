import { describe, expect, it } from "vitest";
import { matchesSearch } from "./listSearch";

describe("matchesSearch", () => {
  const row = ["DLV-2026-00012", "SO-2026-00031", "Amna Traders", null, "Main Warehouse"];
  it.each([
    ["an empty search", "", true],
    ["a blank search", "   ", true],
    ["a number, any case", "dlv-2026-00012", true],
    ["two words in different texts", "amna warehouse", true],
    ["part of a name", "trad", true],
    ["a word the row lacks", "amna lahore", false],
    ["Urdu text it lacks", "لاہور", false],
  ])("%s", (_what, search, expected) => {
    expect(matchesSearch(search, row)).toBe(expected);
  });

  it("finds Urdu names", () => {
    expect(matchesSearch("لاہور", ["گودام لاہور"])).toBe(true);
  });
});
