// A long list drawn a window at a time: only the rows inside a scrolling box
// (and a few either side) are rendered, with empty space standing in for the
// rest, so a list of a hundred thousand rows costs what a screenful costs.
import { useCallback, useLayoutEffect, useState } from "react";

export interface RowWindow {
  /** First row rendered (inclusive) and the row after the last one. */
  start: number;
  end: number;
  /** Space standing in for the rows before `start` and after `end`, in pixels. */
  padTop: number;
  padBottom: number;
}

/**
 * The rows of `count` to render for a box scrolled `scrollTop` pixels down and
 * `height` pixels high, with rows `rowHeight` pixels high and `overscan` more
 * rows either side. Before the box has been measured (height 0) the first
 * `fallbackRows` rows are rendered.
 */
export function rowWindow(
  count: number,
  scrollTop: number,
  height: number,
  rowHeight: number,
  overscan = 8,
  fallbackRows = 60,
): RowWindow {
  const per = Math.max(1, rowHeight);
  const first = Math.max(0, Math.floor(scrollTop / per));
  const shown = height > 0 ? Math.ceil(height / per) + 1 : fallbackRows;
  const start = Math.min(count, Math.max(0, first - overscan));
  const end = Math.min(count, first + shown + overscan);
  return { start, end, padTop: start * per, padBottom: Math.max(0, count - end) * per };
}

/**
 * Follows a scrolling box (`boxRef` as its ref; it may appear later than the
 * page) and answers the window of `count` rows to render. The row height is
 * measured from a rendered row (`rowRef` as its ref); `estimate` stands in
 * until then.
 */
export function useWindowedRows(
  count: number,
  estimate: number,
): RowWindow & {
  boxRef: (box: HTMLDivElement | null) => void;
  rowRef: (row: HTMLElement | null) => void;
} {
  const [box, boxRef] = useState<HTMLDivElement | null>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  const [rowHeight, setRowHeight] = useState(estimate);

  useLayoutEffect(() => {
    if (!box) return;
    let frame = 0;
    const read = () => {
      frame = 0;
      setView((v) =>
        v.top === box.scrollTop && v.height === box.clientHeight
          ? v
          : { top: box.scrollTop, height: box.clientHeight },
      );
    };
    const onScroll = () => {
      if (frame === 0) frame = requestAnimationFrame(read);
    };
    read();
    box.addEventListener("scroll", onScroll, { passive: true });
    const resize = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(onScroll);
    resize?.observe(box);
    return () => {
      box.removeEventListener("scroll", onScroll);
      resize?.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [box]);

  const rowRef = useCallback((row: HTMLElement | null) => {
    const measured = row?.getBoundingClientRect().height ?? 0;
    if (measured > 0) setRowHeight((h) => (Math.abs(h - measured) < 0.5 ? h : measured));
  }, []);

  return { ...rowWindow(count, view.top, view.height, rowHeight), boxRef, rowRef };
}
