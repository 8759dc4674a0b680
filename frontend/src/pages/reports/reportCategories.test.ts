// Every category the seeded report catalogue groups its reports under has a
// heading in each language: a category without one would show its code
// ("trading") on the catalogue, in English in the Urdu page too.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import en from "../../locales/en/reports.json";
import ur from "../../locales/ur/reports.json";

const seeds = readFileSync(
  resolve(__dirname, "../../../../src/migrations/shared/report_seeds.hpp"),
  "utf8",
);
const categories = [...new Set([...seeds.matchAll(/"category":"([a-z_]+)"/g)].map((m) => m[1]!))];

describe("the report catalogue's headings", () => {
  it("reads the seeded categories", () => {
    expect(categories).toContain("trading");
  });

  it.each([
    ["en", en.catalogue.categories],
    ["ur", ur.catalogue.categories],
  ])("names every seeded category (%s)", (_lang, names: Record<string, string>) => {
    expect(categories.filter((c) => !names[c])).toEqual([]);
  });
});
