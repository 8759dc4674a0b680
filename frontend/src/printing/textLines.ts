/**
 * The lines a laid-out text takes: the boxes of a range's pieces joined line by line, and the
 * character offsets where a text node's lines begin. The render page reports each line's text
 * from them; a sheet spreads a note taller than a page over the pages it needs.
 */

export interface LineBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Whether a rectangle stands on a line: it shares more than half its height with it. */
export const onLine = (l: LineBox, r: DOMRect) =>
  Math.min(l.bottom, r.bottom) - Math.max(l.top, r.top) > r.height / 2;

/**
 * The lines of a range, in the order of its pieces: its pieces on one line (which each
 * direction lays out apart) joined into one box.
 */
export function lineBoxes(range: Range): LineBox[] {
  const lines: LineBox[] = [];
  for (const r of Array.from(range.getClientRects?.() ?? [])) {
    if (r.width <= 0) continue;
    const line = lines.find((l) => onLine(l, r));
    if (line) {
      line.left = Math.min(line.left, r.left);
      line.right = Math.max(line.right, r.right);
      line.top = Math.min(line.top, r.top);
      line.bottom = Math.max(line.bottom, r.bottom);
    } else {
      lines.push({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
    }
  }
  return lines;
}

/**
 * Where each of `lines` (the lines of a text node's characters from `start` to `end`) begins,
 * from the top line down, followed by `end`. Lines break in logical order, so each line holds
 * one stretch of the characters; where a line begins is found by halving, from the line each
 * character's own box stands on.
 */
export function lineStarts(
  text: Text,
  start: number,
  end: number,
  lines: readonly LineBox[],
  document: Document,
): number[] {
  const order = [...lines].sort((a, b) => a.top - b.top);
  const range = document.createRange();
  // The line (from the top) a character stands on; -1 for one without a box of its own.
  const lineOf = (i: number) => {
    range.setStart(text, i);
    range.setEnd(text, Math.min(i + 1, end));
    for (const r of Array.from(range.getClientRects?.() ?? [])) {
      if (r.height <= 0) continue;
      const at = order.findIndex((l) => onLine(l, r));
      if (at >= 0) return at;
    }
    return -1;
  };
  // The line of the first character from i on that has a box (past the last line at the end).
  const lineFrom = (i: number, to: number) => {
    for (let j = i; j < to; j += 1) {
      const at = lineOf(j);
      if (at >= 0) return at;
    }
    return order.length;
  };
  const starts = [start];
  for (let line = 1; line < order.length; line += 1) {
    let lo = starts[starts.length - 1];
    let hi = end;
    while (lo < hi) {
      const mid = Math.floor((lo + hi) / 2);
      if (lineFrom(mid, hi) >= line) hi = mid;
      else lo = mid + 1;
    }
    starts.push(lo);
  }
  starts.push(end);
  return starts;
}
