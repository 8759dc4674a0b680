// A long list read a page at a time from a list command that takes a window
// (the optional "limit" and "offset" of its filter: the command narrows and
// searches the whole list, then answers that window of it). The first page
// is read when the list is shown and the next one each time "Show more" asks;
// only the pages drawn are held, and they go with the query a few seconds
// after the page is left (LONG_LIST_GC_TIME_MS). Each read asks for one row
// more than a page: the row past the page's end says whether there is more,
// without a count of the whole list.
import { useCallback, useEffect, useMemo, useState } from "react";
import { useInfiniteQuery, type QueryKey } from "@tanstack/react-query";
import { LONG_LIST_GC_TIME_MS } from "./queryClient";

/** The window a list command is asked for, merged into its filter. */
export interface ListWindow {
  limit: number;
  offset: number;
}

export const LIST_PAGE_SIZE = 50;

export interface PagedList<Row> {
  /** The query's states, for QueryTable and QueryStates. */
  query: {
    isPending: boolean;
    isError: boolean;
    fetchStatus: string;
    error: unknown;
    refetch: () => unknown;
  };
  /** The rows of the pages read so far, in the list's order. */
  rows: readonly Row[];
  /** Whether the list goes on past the rows read. */
  more: boolean;
  /** Reads the next page (nothing while one is being read or at the end). */
  showMore: () => void;
  loadingMore: boolean;
}

export function usePagedList<Row>({
  queryKey,
  fetchPage,
  pageSize = LIST_PAGE_SIZE,
  enabled = true,
}: {
  /** The list's key with its filter: another filter starts again at the first page. */
  queryKey: QueryKey;
  fetchPage: (window: ListWindow) => Promise<Row[]>;
  pageSize?: number;
  enabled?: boolean;
}): PagedList<Row> {
  const query = useInfiniteQuery({
    queryKey,
    initialPageParam: 0,
    queryFn: ({ pageParam }) => fetchPage({ limit: pageSize + 1, offset: pageParam }),
    getNextPageParam: (last: Row[], pages: Row[][]) =>
      last.length > pageSize ? pages.length * pageSize : undefined,
    gcTime: LONG_LIST_GC_TIME_MS,
    enabled,
  });
  const rows = useMemo(
    () => query.data?.pages.flatMap((page) => page.slice(0, pageSize)) ?? [],
    [query.data, pageSize],
  );
  const { hasNextPage, isFetching, isFetchingNextPage, fetchNextPage } = query;
  // The pages the user asked for, by the list's key (another filter starts again at one). A
  // press while the pages shown are read again (a sync's or a save's refetch) would join that
  // read and read no next page, and a refetch begun while the next page is read (a sync landing)
  // cancels that read: either way the press is kept here, and the next page is read once
  // nothing else is, if the list still goes on.
  const keyText = JSON.stringify(queryKey);
  const [asked, setAsked] = useState<{ key: string; pages: number }>({ key: keyText, pages: 1 });
  const pagesAsked = asked.key === keyText ? asked.pages : 1;
  const pagesHeld = query.data?.pages.length ?? 0;
  const showMore = useCallback(() => {
    // A second press before the page is drawn joins the read under way instead of reading the
    // page again.
    if (isFetchingNextPage || !hasNextPage) return;
    setAsked({ key: keyText, pages: Math.max(pagesHeld, 1) + 1 });
    if (!isFetching) void fetchNextPage({ cancelRefetch: false });
  }, [hasNextPage, isFetching, isFetchingNextPage, fetchNextPage, keyText, pagesHeld]);
  // A page whose read failed is not read again on its own: the list shows the failure, and the
  // next press reads it again.
  const waiting =
    hasNextPage && pagesHeld > 0 && pagesHeld < pagesAsked && !query.isFetchNextPageError;
  useEffect(() => {
    if (!waiting || isFetching) return;
    void fetchNextPage({ cancelRefetch: false });
  }, [waiting, isFetching, fetchNextPage]);
  return {
    query,
    rows,
    more: hasNextPage,
    showMore,
    loadingMore: isFetchingNextPage || waiting,
  };
}
