// A growing list: it draws a page of rows and grows by a page when its end
// scrolls into view. jsdom has no IntersectionObserver, so the test puts in
// one it can drive: it keeps the watched elements and tells the page's
// observer when one of them comes into view.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { GrowMoreRow, useGrowingRows } from "./ListView";

type Watcher = { callback: IntersectionObserverCallback; elements: Set<Element> };
let watchers: Watcher[] = [];

class DrivenObserver {
  private readonly watcher: Watcher;
  constructor(callback: IntersectionObserverCallback) {
    this.watcher = { callback, elements: new Set() };
    watchers.push(this.watcher);
  }
  observe(el: Element) {
    this.watcher.elements.add(el);
  }
  unobserve(el: Element) {
    this.watcher.elements.delete(el);
  }
  disconnect() {
    this.watcher.elements.clear();
  }
  takeRecords() {
    return [];
  }
}

/** Tells every observer watching `el` that it is (or is not) in view. */
function scrolledTo(el: Element, inView = true) {
  act(() => {
    for (const w of watchers.filter((w) => w.elements.has(el)))
      w.callback(
        [{ target: el, isIntersecting: inView } as unknown as IntersectionObserverEntry],
        w as unknown as IntersectionObserver,
      );
  });
}

function Rows({ count }: { count: number }) {
  const rows = Array.from({ length: count }, (_, i) => `row ${i + 1}`);
  const { visible, more, showMore } = useGrowingRows(rows, "all", 50);
  return (
    <table>
      <tbody>
        {visible.map((r) => (
          <tr key={r} data-testid="row">
            <td>{r}</td>
          </tr>
        ))}
        {more && <GrowMoreRow colSpan={1} label="Show more" onMore={showMore} />}
      </tbody>
    </table>
  );
}

const end = () => screen.getByRole("button", { name: "Show more" }).closest("td")!;

beforeEach(() => {
  watchers = [];
  vi.stubGlobal("IntersectionObserver", DrivenObserver);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("a growing list", () => {
  it("grows by a page each time its end comes into view, until every row is drawn", () => {
    render(<Rows count={120} />);
    expect(screen.getAllByTestId("row")).toHaveLength(50);
    // Passing out of view asks for nothing.
    scrolledTo(end(), false);
    expect(screen.getAllByTestId("row")).toHaveLength(50);
    scrolledTo(end());
    expect(screen.getAllByTestId("row")).toHaveLength(100);
    scrolledTo(end());
    expect(screen.getAllByTestId("row")).toHaveLength(120);
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
  });

  it("grows from its button too, and stops watching an end that is gone", () => {
    const { unmount } = render(<Rows count={60} />);
    const cell = end();
    fireEvent.click(screen.getByRole("button", { name: "Show more" }));
    expect(screen.getAllByTestId("row")).toHaveLength(60);
    expect(watchers.every((w) => !w.elements.has(cell))).toBe(true);
    unmount();
    expect(watchers.every((w) => w.elements.size === 0)).toBe(true);
  });
});
