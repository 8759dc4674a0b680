import { describe, expect, it } from "vitest";
import type { DisplayPosition, ProductDisplay } from "./displayApi";
import {
  DAY_MS,
  DEFAULT_FILTERS,
  ageParts,
  attentionReason,
  buildBoard,
  flagsOf,
  readFilters,
  writeFilters,
  type BoardFilters,
  type Flags,
  type ProductFacts,
} from "./displayModel";

const NOW = Date.parse("2026-06-30T12:00:00Z");
const daysAgo = (days: number) => new Date(NOW - days * DAY_MS).toISOString();

const PIECE = { unitId: "u-pcs", unitCode: "PCS", toStockFactor: "1.0000" };
const BOX = { unitId: "u-box", unitCode: "BOX", toStockFactor: "12.0000" };
const CRATE = { unitId: "u-crate", unitCode: "CRATE", toStockFactor: "48.0000" };

const product = (over: Partial<ProductFacts> = {}): ProductFacts => ({
  productId: "p1",
  name: "Pine plank",
  sku: "PLANK-1",
  onHand: "10",
  units: [PIECE],
  cascadeGroups: [],
  displayUnitCode: "PCS",
  ...over,
});

const settings = { period: 14, idleDays: 60, bulkThreshold: "100", bulkUnit: "" };

describe("display board address", () => {
  it.each<[string, string, Partial<BoardFilters>]>([
    ["empty reads as the defaults", "", {}],
    ["a period outside 7, 14 and 30", "period=21", { period: 14 }],
    ["an allowed period", "period=30", { period: 30 }],
    ["a no-sale period outside 30, 60 and 90", "idleDays=45", { idleDays: 60 }],
    ["an allowed no-sale period", "idleDays=90", { idleDays: 90 }],
    ["a threshold that is not a number", "bulkThreshold=abc", { bulkThreshold: "100" }],
    ["a threshold with five decimals", "bulkThreshold=1.00001", { bulkThreshold: "100" }],
    ["a threshold of sixteen digits", `bulkThreshold=${"9".repeat(16)}`, { bulkThreshold: "100" }],
    ["a negative threshold", "bulkThreshold=-5", { bulkThreshold: "100" }],
    ["a threshold with four decimals", "bulkThreshold=12.5000", { bulkThreshold: "12.5000" }],
    ["an unknown zone", "zone=roof", { zone: "" }],
    [
      "racks=1 opens the racks tab",
      "racks=1&chip=notSelling",
      { tab: "racks", chip: "notSelling" },
    ],
    [
      "the not displayed tab with its chip",
      "tab=notDisplayed&chip=bulk",
      { tab: "notDisplayed", chip: "bulk" },
    ],
    ["a chip the tab does not have", "chip=bulk", { tab: "onDisplay", chip: "all" }],
    ["the bulk unit as a code", "bulkUnit=box", { bulkUnit: "BOX" }],
  ])("%s", (_what, query, expected) => {
    expect(readFilters(new URLSearchParams(query))).toEqual({ ...DEFAULT_FILTERS, ...expected });
  });

  it("writes only what differs from the defaults and reads it back", () => {
    const filters: BoardFilters = {
      ...DEFAULT_FILTERS,
      q: "plank",
      tab: "notDisplayed",
      chip: "attention",
      period: 7,
      bulkThreshold: "5",
      bulkUnit: "BOX",
    };
    const written = writeFilters(filters);
    expect(written.toString()).toBe(
      "tab=notDisplayed&q=plank&chip=attention&period=7&bulkThreshold=5&bulkUnit=BOX",
    );
    expect(readFilters(written)).toEqual(filters);
    expect(writeFilters(DEFAULT_FILTERS).toString()).toBe("");
  });
});

describe("product flags", () => {
  const none: Flags = {
    newArrival: false,
    backInStock: false,
    newProduct: false,
    bulk: false,
    notSelling: false,
    outOfStock: false,
    lowStock: false,
  };
  const insight = (over: object) => ({ productId: "p1", soldQuantity30d: "0", ...over });

  it.each<[string, Partial<ProductFacts>, Partial<typeof settings>, Partial<Flags>]>([
    ["in stock with no history", {}, {}, {}],
    ["no stock at all", { onHand: "0" }, {}, { outOfStock: true }],
    ["negative stock", { onHand: "-3" }, {}, { outOfStock: true }],
    [
      "stocked in 10 days ago, after stock",
      { insight: insight({ lastInAt: daysAgo(10), lastInBalanceBefore: "4" }) },
      {},
      { newArrival: true },
    ],
    [
      "stocked in 10 days ago from nothing",
      { insight: insight({ lastInAt: daysAgo(10), lastInBalanceBefore: "0" }) },
      {},
      { newArrival: true, backInStock: true },
    ],
    [
      "stocked in 10 days ago from below zero, 7-day period",
      { insight: insight({ lastInAt: daysAgo(10), lastInBalanceBefore: "-2" }) },
      { period: 7 },
      {},
    ],
    ["created 3 days ago", { createdAt: daysAgo(3) }, {}, { newProduct: true }],
    [
      "created 3 days ago, sold out",
      { createdAt: daysAgo(3), onHand: "0" },
      {},
      { outOfStock: true },
    ],
    ["created 20 days ago", { createdAt: daysAgo(20) }, {}, {}],
    [
      "5 boxes of 12: 60 pieces",
      { onHand: "60", units: [PIECE, BOX] },
      { bulkThreshold: "5", bulkUnit: "BOX" },
      { bulk: true },
    ],
    [
      "5 boxes of 12: 59 pieces",
      { onHand: "59", units: [PIECE, BOX] },
      { bulkThreshold: "5", bulkUnit: "BOX" },
      {},
    ],
    // Eggs kept by the dozen, counted by the piece (a factor of twelve places).
    [
      "a threshold of 12 pieces of a dozen: 0.9999 dozen",
      { onHand: "0.9999", units: [{ ...PIECE, toStockFactor: "0.083333333333" }] },
      { bulkThreshold: "12", bulkUnit: "PCS" },
      {},
    ],
    [
      "the display unit when the chosen unit is not the product's",
      { onHand: "60", units: [PIECE, BOX], displayUnitCode: "BOX" },
      { bulkThreshold: "5", bulkUnit: "CRATE" },
      { bulk: true },
    ],
    [
      "the largest unit of the group when the display unit is unknown",
      {
        onHand: "239",
        units: [PIECE, BOX, CRATE],
        displayUnitCode: "ROLL",
        cascadeGroups: [{ unitIds: ["u-pcs", "u-crate"] }],
      },
      { bulkThreshold: "5" },
      {},
    ],
    [
      "the largest unit of all without groups",
      { onHand: "240", units: [PIECE, BOX, CRATE], displayUnitCode: undefined },
      { bulkThreshold: "5" },
      { bulk: true },
    ],
    ["no usable unit means no threshold", { onHand: "1000", units: [] }, {}, {}],
    ["at the default 100 pieces", { onHand: "100" }, {}, { bulk: true }],
    [
      "last sale 61 days ago",
      { insight: insight({ lastSaleAt: daysAgo(61), lastInAt: daysAgo(1) }) },
      {},
      { notSelling: true, newArrival: true },
    ],
    [
      "last sale 61 days ago with a 90-day period",
      { insight: insight({ lastSaleAt: daysAgo(61) }) },
      { idleDays: 90 },
      {},
    ],
    [
      "never sold, stocked in 70 days ago",
      { insight: insight({ lastInAt: daysAgo(70) }) },
      {},
      { notSelling: true },
    ],
    [
      "never sold, old stock-in, none left",
      { onHand: "0", insight: insight({ lastInAt: daysAgo(70) }) },
      {},
      { outOfStock: true },
    ],
    ["at the low stock threshold", { onHand: "5", lowStockThreshold: "5" }, {}, { lowStock: true }],
    ["above the low stock threshold", { onHand: "5.0001", lowStockThreshold: "5" }, {}, {}],
  ])("%s", (_what, facts, over, expected) => {
    expect(flagsOf(product(facts), { ...settings, ...over }, NOW)).toEqual({
      ...none,
      ...expected,
    });
  });

  it.each<[string, Partial<Flags>, string | undefined, string | undefined]>([
    ["bulk comes first", { bulk: true, notSelling: true, newArrival: true }, daysAgo(10), "bulk"],
    ["then no recent sales", { notSelling: true, newArrival: true }, daysAgo(10), "notSelling"],
    ["then an arrival over 7 days old", { newArrival: true }, daysAgo(10), "lateArrival"],
    ["an arrival of 6 days is not late", { newArrival: true }, daysAgo(6), undefined],
    ["nothing to say", {}, daysAgo(10), undefined],
  ])("attention: %s", (_what, flags, lastInAt, reason) => {
    const all = { ...flagsOf(product(), settings, NOW), ...flags };
    expect(attentionReason(all, { productId: "p1", soldQuantity30d: "0", lastInAt }, NOW)).toBe(
      reason,
    );
  });
});

describe("board rows, chips and cards", () => {
  const position = (id: string, zone: "showroom" | "warehouse", column = "A"): DisplayPosition => ({
    id,
    locationId: "l1",
    columnLabel: column,
    rowLabel: "1",
    code: `${column}1`,
    notes: null,
    zone,
    version: 1,
  });
  const status = (
    id: string,
    productId: string,
    positionId: string,
    isDisplayed = true,
  ): ProductDisplay => ({
    id,
    productId,
    locationId: "l1",
    displayPositionId: positionId,
    slotNumber: null,
    isDisplayed,
    displayedSince: isDisplayed ? daysAgo(2) : null,
    removedAt: isDisplayed ? null : daysAgo(1),
    version: 1,
    updatedAt: daysAgo(1),
  });
  const fresh = { productId: "x", soldQuantity30d: "0", lastInAt: daysAgo(10) };
  const input = {
    positions: [
      position("s1", "showroom"),
      position("s2", "showroom", "B"),
      position("w1", "warehouse"),
    ],
    products: [
      // On display twice in the showroom, sold out: counted once.
      product({ productId: "shelf", name: "Bookshelf", sku: "SHELF-1", onHand: "0" }),
      // On display and in a rack, low.
      product({
        productId: "lamp",
        name: "Lamp",
        sku: "LAMP-1",
        onHand: "2",
        lowStockThreshold: "3",
      }),
      // Waiting: bulk, and taken off the board yesterday.
      product({ productId: "plank", onHand: "150", insight: { ...fresh, productId: "plank" } }),
      // Waiting: arrived 10 days ago, never displayed.
      product({
        productId: "chair",
        name: "Chair",
        sku: "CH-1",
        insight: { ...fresh, productId: "chair" },
      }),
      // Below zero and not on display: not waiting.
      product({ productId: "desk", name: "Desk", sku: "DK-1", onHand: "-1" }),
    ],
    statuses: [
      status("d1", "shelf", "s1"),
      status("d2", "shelf", "s2"),
      status("d3", "lamp", "s1"),
      status("d4", "lamp", "w1"),
      status("d5", "plank", "s1", false),
    ],
  };

  it("counts distinct products per chip and fills the cards", () => {
    const board = buildBoard(input, DEFAULT_FILTERS, NOW);
    expect(board.rows.map((r) => r.key)).toEqual(["d1", "d2", "d3"]);
    expect(board.chipCounts.onDisplay).toEqual({
      all: 2,
      outOfStock: 1,
      lowStock: 1,
      notSelling: 0,
    });
    expect(board.chipCounts.racks).toEqual({ all: 1, notSelling: 0 });
    expect(board.chipCounts.notDisplayed).toEqual({
      all: 2,
      newArrivals: 2,
      backInStock: 0,
      newProducts: 0,
      bulk: 1,
      attention: 2,
      removedEarlier: 1,
      neverDisplayed: 1,
      lowStock: 0,
    });
    expect(board.cards.map((c) => [c.key, c.count])).toEqual([
      ["newArrivalsNotDisplayed", 2],
      ["bulkNotDisplayed", 1],
      ["notSelling", 0],
      ["onDisplayOutOfStock", 1],
    ]);
    const waiting = board.tabs.notDisplayed;
    expect(waiting.map((r) => [r.facts.productId, r.reason])).toEqual([
      ["plank", "bulk"],
      ["chair", "lateArrival"],
    ]);
    expect(board.tabs.onDisplay.find((r) => r.key === "d3")?.tone).toBe("warning");
  });

  it.each<[string, Partial<BoardFilters>, string[]]>([
    ["chip narrows the tab", { chip: "outOfStock" }, ["d1", "d2"]],
    ["search by SKU", { q: "lamp-1" }, ["d3"]],
    ["one position", { position: "s2" }, ["d2"]],
    ["one aisle", { aisle: "b" }, ["d2"]],
    ["racks tab", { tab: "racks" }, ["d4"]],
    ["waiting, never displayed", { tab: "notDisplayed", chip: "neverDisplayed" }, ["chair"]],
  ])("%s", (_what, filters, keys) => {
    const board = buildBoard(input, { ...DEFAULT_FILTERS, ...filters }, NOW);
    expect(board.rows.map((r) => r.key)).toEqual(keys);
  });

  it("a waiting product below zero is tinted as danger only where it is shown", () => {
    const board = buildBoard(
      { ...input, statuses: [status("d9", "desk", "s1")] },
      DEFAULT_FILTERS,
      NOW,
    );
    expect(board.rows.map((r) => [r.key, r.tone])).toEqual([["d9", "danger"]]);
  });
});

describe("ages", () => {
  it("splits into days, hours and minutes", () => {
    const since = new Date(NOW - (2 * DAY_MS + 3 * 3_600_000 + 4 * 60_000 + 59_000)).toISOString();
    expect(ageParts(since, NOW)).toEqual({ days: 2, hours: 3, minutes: 4 });
    expect(ageParts(new Date(NOW + 60_000).toISOString(), NOW)).toEqual({
      days: 0,
      hours: 0,
      minutes: 0,
    });
  });
});
