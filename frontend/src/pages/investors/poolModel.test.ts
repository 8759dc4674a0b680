import { describe, expect, it } from "vitest";
import {
  nextPoolStatuses,
  poolFormOf,
  poolRequest,
  validatePoolForm,
  type PoolForm,
} from "./poolModel";

const form = (over: Partial<PoolForm> = {}): PoolForm => ({
  ...poolFormOf(),
  name: "Growth",
  startDate: "2026-01-01",
  members: [{ investmentId: "a", sharePercent: "100" }],
  ...over,
});
const members = (...shares: string[]) =>
  shares.map((sharePercent, i) => ({ investmentId: `i${i}`, sharePercent }));

describe("the pool form", () => {
  it.each([
    ["thirds that total 100", { members: members("33.3333", "33.3333", "33.3334") }, {}],
    ["a share of zero", { members: members("60", "40", "0") }, {}],
    ["a trailing zero past four places", { retainedPercent: "12.50000" }, {}],
    [
      "thirds of 33.33",
      { members: members("33.33", "33.33", "33.33") },
      { members: "pools.errors.total" },
    ],
    ["no members", { members: [] }, { members: "pools.errors.noMembers" }],
    [
      "five places",
      { members: members("33.33333", "66.66667") },
      { memberRows: { 0: "pools.errors.percent", 1: "pools.errors.percent" } },
    ],
    [
      "an investment twice",
      {
        members: [
          { investmentId: "a", sharePercent: "50" },
          { investmentId: "a", sharePercent: "50" },
        ],
      },
      { memberRows: { 1: "pools.errors.memberTwice" } },
    ],
    ["a blank name", { name: "  " }, { name: "pools.errors.name" }],
    [
      "a location scope without its location",
      { scope: "location" as const },
      { locationId: "pools.errors.location" },
    ],
    [
      "a product scope without products",
      { scope: "product" as const },
      { productIds: "pools.errors.products" },
    ],
    [
      "retained above 100",
      { retainedPercent: "100.5" },
      { retainedPercent: "pools.errors.percent" },
    ],
    ["30 February", { startDate: "2026-02-30" }, { dates: "pools.errors.dates" }],
    ["an end before the start", { endDate: "2025-12-31" }, { dates: "pools.errors.dates" }],
    ["an end on the start", { endDate: "2026-01-01" }, {}],
  ])("%s", (_what, over, expected) => {
    expect(validatePoolForm(form(over))).toEqual(expected);
  });

  it("sends the scope's own fields only", () => {
    const req = poolRequest(
      form({ scope: "company", locationId: "l1", productIds: ["p1"], notes: " " }),
    );
    expect(req.locationId).toBeUndefined();
    expect(req.productIds).toEqual([]);
    expect(req.notes).toBeUndefined();
    expect(req.endDate).toBeUndefined();
  });

  it("never goes back to draft", () => {
    expect(nextPoolStatuses("draft")).toEqual(["active", "closed"]);
    expect(nextPoolStatuses("active")).toEqual(["closed"]);
    expect(nextPoolStatuses("closed")).toEqual([]);
  });
});
