// The long lists' reader at the edges of a page: a list of exactly a page
// offers no more, one row past it offers one more page, "Show more" pressed
// while a page is read reads it once, and a refetch reads every page shown; a press during a
// refetch reads the next page once the refetch ends, and a refetch begun while the next page is
// read (a sync landing) still ends with that page drawn.
import { describe, expect, it } from "vitest";
import { act, renderHook, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { createQueryClient } from "./queryClient";
import { usePagedList, type ListWindow } from "./pagedList";

/**
 * The hook over `total` numbered rows; each page read waits for `held()`,
 * where it gives a promise.
 */
function setup(total: number, pageSize = 3, held: () => Promise<void> | null = () => null) {
  const rows = Array.from({ length: total }, (_, i) => i + 1);
  const asked: ListWindow[] = [];
  const client = createQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  const { result } = renderHook(
    () =>
      usePagedList<number>({
        queryKey: ["numbers", total],
        pageSize,
        fetchPage: async (window) => {
          asked.push(window);
          const hold = held();
          if (hold) await hold;
          return rows.slice(window.offset, window.offset + window.limit);
        },
      }),
    { wrapper },
  );
  return { result, asked, client };
}

describe("usePagedList", () => {
  it.each([
    { total: 0, first: [], more: false },
    { total: 3, first: [1, 2, 3], more: false },
    { total: 4, first: [1, 2, 3], more: true },
  ])("$total rows: the first page and whether there is more", async ({ total, first, more }) => {
    const { result, asked } = setup(total);
    await waitFor(() => expect(result.current.query.isPending).toBe(false));
    expect(result.current.rows).toEqual(first);
    expect(result.current.more).toBe(more);
    expect(asked).toEqual([{ limit: 4, offset: 0 }]);
  });

  it("reads each next page once, up to the last, and a refetch reads the pages shown", async () => {
    const { result, asked } = setup(7);
    await waitFor(() => expect(result.current.rows).toEqual([1, 2, 3]));
    act(() => {
      result.current.showMore();
      result.current.showMore();
    });
    await waitFor(() => expect(result.current.rows).toEqual([1, 2, 3, 4, 5, 6]));
    expect(result.current.more).toBe(true);
    act(() => result.current.showMore());
    await waitFor(() => expect(result.current.rows).toEqual([1, 2, 3, 4, 5, 6, 7]));
    expect(result.current.more).toBe(false);
    act(() => result.current.showMore());
    expect(asked.map((w) => w.offset)).toEqual([0, 3, 6]);
    await act(async () => {
      await result.current.query.refetch();
    });
    expect(asked.map((w) => w.offset)).toEqual([0, 3, 6, 0, 3, 6]);
    expect(result.current.rows).toEqual([1, 2, 3, 4, 5, 6, 7]);
  });

  it("a press while the pages shown are read again reads the next page after them", async () => {
    let hold: Promise<void> | null = null;
    const { result, asked, client } = setup(7, 3, () => hold);
    const offsets = () => asked.map((w) => w.offset);
    await waitFor(() => expect(result.current.rows).toEqual([1, 2, 3]));
    let release = () => {};
    hold = new Promise((resolve) => {
      release = resolve;
    });
    act(() => {
      void client.invalidateQueries({ queryKey: ["numbers", 7] });
    });
    await waitFor(() => expect(offsets()).toEqual([0, 0]));
    act(() => result.current.showMore());
    expect(result.current.loadingMore).toBe(true);
    hold = null;
    await act(async () => release());
    await waitFor(() => expect(result.current.rows).toEqual([1, 2, 3, 4, 5, 6]));
    expect(offsets()).toEqual([0, 0, 3]);
    expect(result.current.loadingMore).toBe(false);
  });

  it("a refetch begun while the next page is read still draws that page", async () => {
    let hold: Promise<void> | null = null;
    const { result, asked, client } = setup(7, 3, () => hold);
    const offsets = () => asked.map((w) => w.offset);
    await waitFor(() => expect(result.current.rows).toEqual([1, 2, 3]));
    let release = () => {};
    hold = new Promise((resolve) => {
      release = resolve;
    });
    act(() => result.current.showMore());
    await waitFor(() => expect(offsets()).toEqual([0, 3]));
    // A sync lands and every list is read again while the press's page is on its way.
    act(() => {
      void client.invalidateQueries();
    });
    expect(result.current.loadingMore).toBe(true);
    hold = null;
    await act(async () => release());
    await waitFor(() => expect(result.current.rows).toEqual([1, 2, 3, 4, 5, 6]));
    expect(result.current.more).toBe(true);
    expect(result.current.loadingMore).toBe(false);
  });
});
