// The orders a sales return's credit may be applied to are all of the
// customer's confirmed and completed orders, however many pages the list
// takes to give them (it lists the most recently changed first).
import { afterEach, describe, expect, it } from "vitest";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { setTransport } from "../../ipc/client";
import { fakeBackend } from "../../test/appHarness";
import { useCreditOrders } from "./salesReturnsApi";

afterEach(() => setTransport(null));

describe("the orders a return's credit may go to", () => {
  it("include a confirmed order past the list's first page, and leave drafts and cancelled out", async () => {
    // 150 orders, the newest first: the only confirmed one is the oldest, on page 2.
    const orders = Array.from({ length: 150 }, (_, i) => ({
      id: `o${150 - i}`,
      soNumber: `SO-${150 - i}`,
      status: i === 149 ? "confirmed" : i % 2 === 0 ? "draft" : "cancelled",
      orderDate: "2027-01-01",
      amounts: { total_amount: "5", paid_amount: "0" },
    }));
    const pages: number[] = [];
    setTransport(
      fakeBackend({
        trading_list_sales_orders_page: (args) => {
          const { page, pageSize } = args.filter as { page: number; pageSize: number };
          pages.push(page);
          return {
            items: orders.slice((page - 1) * pageSize, page * pageSize),
            page,
            pageSize,
            total: orders.length,
          };
        },
      }).transport,
    );
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    const wrapper = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    );
    const { result } = renderHook(() => useCreditOrders("c1"), { wrapper });
    await waitFor(() => expect(result.current.isSuccess).toBe(true));
    expect(result.current.data?.map((o) => o.id)).toEqual(["o1"]);
    expect(pages).toEqual([1, 2]);
  });
});
