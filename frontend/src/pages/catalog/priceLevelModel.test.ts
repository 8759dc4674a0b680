import { describe, expect, it } from "vitest";
import { matchesSearch, moveLevel, slugFromName, validateLevelForm } from "./priceLevelModel";

describe("price level rules", () => {
  it.each([
    ["Retail", "retail"],
    ["  Walk-in   Trade  ", "walk-in-trade"],
    ["VIP (Gold) 2", "vip-gold-2"],
    ["Ümlaut café", "mlaut-caf"],
  ])("suggests the slug of %j", (name, slug) => expect(slugFromName(name)).toBe(slug));

  it("checks name and slug in order, a level's own slug excepted", () => {
    const levels = [{ id: "a", slug: "retail" }];
    expect(validateLevelForm({ name: " ", slug: "" }, levels)).toEqual({
      name: "priceLevels.form.nameRequired",
      slug: "priceLevels.form.slugRequired",
    });
    for (const slug of ["Retail", "re tail", "-re", "re-", "re--tail", "re_tail", "ré"]) {
      expect(validateLevelForm({ name: "R", slug }, levels).slug, slug).toBe(
        "priceLevels.form.slugPattern",
      );
    }
    expect(validateLevelForm({ name: "R", slug: "retail" }, levels).slug).toBe(
      "priceLevels.form.slugTaken",
    );
    expect(validateLevelForm({ name: "R", slug: "retail" }, levels, "a")).toEqual({});
    expect(validateLevelForm({ name: "R", slug: "2nd-tier" }, levels)).toEqual({});
  });

  it("moves a level to another's place", () => {
    expect(moveLevel(["a", "b", "c"], "c", "a")).toEqual(["c", "a", "b"]);
    expect(moveLevel(["a", "b", "c"], "a", "c")).toEqual(["b", "c", "a"]);
    expect(moveLevel(["a", "b", "c"], "a", "x")).toEqual(["a", "b", "c"]);
  });

  it("searches name, slug and description without regard to case", () => {
    const level = { name: "Trade", slug: "wholesale", description: "Bulk buyers" };
    expect(["TRADE", "sale", "bulk", "  "].map((q) => matchesSearch(level, q))).toEqual([
      true,
      true,
      true,
      true,
    ]);
    expect(matchesSearch(level, "vip")).toBe(false);
  });
});
