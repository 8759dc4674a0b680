import { describe, expect, it } from "vitest";
import {
  PAGE_SLACK,
  noteParts,
  pageRoom,
  pageRows,
  type NoteMeasure,
  type SheetMeasure,
} from "./sheetPages";

// A page with room for 100 px of content (and less than a pixel more) once the slack is off.
const page = (change: Partial<SheetMeasure>): SheetMeasure => ({
  capacity: Math.ceil(100 / (1 - PAGE_SLACK)),
  top: 30,
  head: 10,
  rows: [],
  keepWithNext: [],
  tail: 20,
  ...change,
});
const rows = (...heights: number[]) => ({
  rows: heights,
  keepWithNext: heights.map(() => false),
});

describe("spreading an item table over pages", () => {
  it.each([
    ["no rows", page(rows()), [[]]],
    ["rows and totals that fit", page(rows(10, 10, 10)), [[0, 1, 2]]],
    // 30 + 10 + 6 × 10 = 100: full; the seventh row starts the next page under the header.
    ["a full first page", page(rows(10, 10, 10, 10, 10, 10, 10)), [[0, 1, 2, 3, 4, 5], [6]]],
    // The rows fit the first page, the totals do not: the last row goes on with them.
    ["totals that do not fit", page(rows(10, 10, 10, 10, 10, 10)), [[0, 1, 2, 3, 4], [5]]],
    // Later pages hold 9 rows under the header: 6 + 9 + 5, the totals with the last rows.
    [
      "a long table",
      page(rows(...Array<number>(20).fill(10))),
      [
        [0, 1, 2, 3, 4, 5],
        [6, 7, 8, 9, 10, 11, 12, 13, 14],
        [15, 16, 17, 18, 19],
      ],
    ],
    // A row taller than a page keeps a page of its own.
    ["a row taller than a page", page(rows(10, 150, 10)), [[0], [1], [2]]],
  ])("%s", (_name, measure, pages) => {
    expect(pageRows(measure)).toEqual(pages);
  });

  it("keeps a group heading with the row under it", () => {
    // Rows 4 (a heading) and 5 would be parted by the break: both move on.
    const measure = page({
      top: 40,
      rows: [10, 10, 10, 10, 10, 10, 10],
      keepWithNext: [false, false, false, false, true, false, false],
      tail: 0,
    });
    expect(pageRows(measure)).toEqual([
      [0, 1, 2, 3],
      [4, 5, 6],
    ]);
  });

  it("puts every row on exactly one page, in order", () => {
    const heights = Array.from({ length: 120 }, (_, i) => 8 + ((i * 7) % 13));
    const pages = pageRows(page({ ...rows(...heights), capacity: 400, top: 120, tail: 90 }));
    expect(pages.flat()).toEqual(heights.map((_, i) => i));
    for (const [i, p] of pages.entries()) {
      const used = (i === 0 ? 120 : 0) + 10 + p.reduce((s, r) => s + heights[r], 0);
      const tail = i === pages.length - 1 ? 90 : 0;
      expect(used + tail).toBeLessThanOrEqual(pageRoom(400));
    }
  });
});

describe("spreading a note below the table over pages", () => {
  // Pages with room for 930 px; notes of lines 20 px high.
  const capacity = 930 / (1 - PAGE_SLACK);
  const note = (lines: number, before: number, after: number): NoteMeasure => ({
    before,
    lines: Array.from({ length: lines }, (_, k) => ({ top: 20 * k, bottom: 20 * k + 20 })),
    after,
  });

  it.each([
    ["fits below the last rows", 300, note(10, 50, 80), [0]],
    // 29 lines below the totals, 46 on the next page, the last 25 with the signatures.
    ["is taller than a page", 300, note(100, 50, 80), [0, 29, 75]],
    ["finds no room below the totals", 900, note(10, 20, 80), [0, 0]],
    ["fits but for the signatures and footer", 0, note(46, 0, 80), [0, 45]],
  ] as const)("a note that %s", (_, used, measured, parts) => {
    expect(noteParts(capacity, used, measured)).toEqual(parts);
  });

  it("never cuts a line of a long note, and every page keeps within its room", () => {
    const measured = note(400, 70, 120);
    const parts = noteParts(capacity, 640, measured);
    const ends = [...parts.slice(1), 400];
    for (const [i, from] of parts.entries()) {
      const lines = 20 * (ends[i] - from);
      const used = i === 0 ? 640 + 70 : 0;
      const after = i === parts.length - 1 ? 120 : 0;
      expect(used + lines + after).toBeLessThanOrEqual(930);
      if (i > 0) expect(ends[i]).toBeGreaterThan(from);
    }
  });
});
