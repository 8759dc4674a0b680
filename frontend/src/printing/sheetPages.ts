// How a long document's item table is spread over sheets of one page each. The sheet is first
// laid out whole; its parts are measured (the block above the table, the table's header, every
// row, the block below it) and the rows are given to pages so that no row is cut, every page
// repeats the table's header inside the sheet's margins, a group heading stays with the row
// under it, and the totals and footer stay with the last rows.
import { useEffect, useState } from "react";

/** Heights in CSS pixels of a sheet laid out whole. */
export interface SheetMeasure {
  /** Room for content on one page: the page's height less the sheet's top and bottom padding. */
  capacity: number;
  /** What stands above the item table on the first page (header, party, margins between). */
  top: number;
  /** The table's header row, repeated on every page. */
  head: number;
  /** Every body row in order. */
  rows: readonly number[];
  /** Per row: true when the row must stand on the same page as the next one (a group heading). */
  keepWithNext: readonly boolean[];
  /** What stands below the table on the last page (totals, note, signatures, footer). */
  tail: number;
}

/**
 * The share of every page left free: the engine that prints may lay rows out a little taller
 * than the screen measured them (other rounding, another engine's line boxes: up to about 5 %
 * between the two the application meets), and a sheet that overflows its page by a hair would
 * print a page of its own.
 */
export const PAGE_SLACK = 0.07;

/** The room for content on a page of the given capacity. */
export const pageRoom = (capacity: number) => capacity * (1 - PAGE_SLACK);

/**
 * The rows of each page, as lists of row indexes (at least one page). A page takes rows while
 * they fit; when the rows of the last page leave no room for the block below the table, its last
 * row (or group of rows kept together) moves on to a page of its own with it. A single block
 * taller than a page keeps a page to itself and overflows it.
 */
export function pageRows(m: SheetMeasure): number[][] {
  const room = pageRoom(m.capacity);
  // Rows that must stay together form one block.
  const blocks: number[][] = [];
  for (let i = 0; i < m.rows.length; i += 1) {
    const last = blocks.at(-1);
    if (last && m.keepWithNext[last.at(-1)!]) last.push(i);
    else blocks.push([i]);
  }
  const height = (b: number[]) => b.reduce((sum, i) => sum + m.rows[i], 0);

  const pages: number[][][] = [[]];
  let used = m.top + m.head;
  for (const b of blocks) {
    const h = height(b);
    if (used + h > room && pages.at(-1)!.length > 0) {
      pages.push([]);
      used = m.head;
    }
    pages.at(-1)!.push(b);
    used += h;
  }
  const last = pages.at(-1)!;
  if (used + m.tail > room && last.length > 1) pages.push([last.pop()!]);
  return pages.map((p) => p.flat());
}

/** A note below the table, measured with the sheet laid out whole (CSS pixels). */
export interface NoteMeasure {
  /** What stands between the table and the note's first line (the totals and the margins). */
  before: number;
  /** Each line of the note, from the top down: its top and bottom, from anywhere fixed. */
  lines: readonly { top: number; bottom: number }[];
  /** What stands below the note's last line (the signatures and the footer). */
  after: number;
}

/**
 * The note's lines on each sheet from the last sheet of rows on, as the index of each part's
 * first line (a part may be empty: the first, when no line of the note fits below the totals).
 * One part when the block below the table fits beside the `used` height of the last page's
 * rows; otherwise the lines that fit there below the totals, then as many as fit on each sheet
 * after it, and the block under the note stays with its last lines. A note is never cut: a note
 * taller than a page goes on over the sheets it needs.
 */
export function noteParts(capacity: number, used: number, note: NoteMeasure): number[] {
  const room = pageRoom(capacity);
  const { lines } = note;
  const last = lines.length - 1;
  const height = (from: number, to: number) => lines[to].bottom - lines[from].top;
  if (last < 0 || used + note.before + height(0, last) + note.after <= room) return [0];
  const parts = [0];
  let top = used + note.before;
  for (let k = 0; k <= last; k += 1) {
    const from = parts[parts.length - 1];
    if (top + height(from, k) <= room) continue;
    // The first line that does not fit begins the next sheet (alone, it keeps a sheet to itself).
    if (k > from || top > 0) {
      parts.push(k);
      top = 0;
    }
  }
  const from = parts[parts.length - 1];
  if (top + height(from, last) + note.after > room && last > from) parts.push(last);
  return parts;
}

/**
 * A count that moves on whenever the page's faces finish loading: a sheet measured before its
 * faces came is measured again.
 */
export function useFaceLoads(): number {
  const [faces, setFaces] = useState(0);
  useEffect(() => {
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    if (!fonts) return;
    let live = true;
    const again = () => {
      if (live) setFaces((n) => n + 1);
    };
    fonts.addEventListener?.("loadingdone", again);
    void fonts.ready?.then(again);
    return () => {
      live = false;
      fonts.removeEventListener?.("loadingdone", again);
    };
  }, []);
  return faces;
}
