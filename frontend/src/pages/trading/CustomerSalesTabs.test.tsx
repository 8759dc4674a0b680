// The customer's "Line items" tab against a fake back end holding 450 lines
// answered a page at a time, newest first, as the program pages them: the
// tab reaches every line once through "Show more", and a search starts again
// from its own first page.
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { MemoryRouter } from "react-router";
import { createQueryClient } from "../../ipc/queryClient";
import { setTransport } from "../../ipc/client";
import type { Transport } from "../../ipc/transport";
import { useSession } from "../../state/session";
import { CustomerSalesTabs } from "./CustomerSalesTabs";
import type { CustomerLineItem } from "./salesOrdersApi";

const CUSTOMER = "0190a2b4-0000-7000-8000-0000000000c1";

const lines: CustomerLineItem[] = Array.from({ length: 450 }, (_, i) => ({
  id: `line-${i}`,
  documentId: `order-${i}`,
  documentNumber: `SO-2026-${String(450 - i).padStart(5, "0")}`,
  orderDate: "2026-03-01",
  productId: "p1",
  productSku: i === 449 ? "OLDEST-1" : "P-1",
  productName: "Pipe",
  unitId: null,
  stockQuantity: "1",
  unitPrice: "10",
  lineTotal: "10",
}));

function start() {
  const asked: { search?: string; page: number; pageSize: number }[] = [];
  const transport: Transport = {
    kind: "socket",
    invoke: async (command, args) => {
      if (command !== "trading_list_customer_line_items") throw `Command ${command} not found`;
      const filter = (args as { filter: { search?: string; page: number; pageSize: number } })
        .filter;
      asked.push(filter);
      const matching = lines.filter((l) => !filter.search || l.productSku === filter.search);
      const size = Math.min(Math.max(filter.pageSize, 1), 200);
      return matching.slice((filter.page - 1) * size, filter.page * size);
    },
    listen: async () => () => undefined,
  };
  setTransport(transport);
  useSession.getState().seedPermissions(["sales_order:list", "customer:read"]);
  render(
    <QueryClientProvider client={createQueryClient()}>
      <MemoryRouter>
        <CustomerSalesTabs customerId={CUSTOMER} />
      </MemoryRouter>
    </QueryClientProvider>,
  );
  fireEvent.click(screen.getByRole("tab", { name: "Line items" }));
  return { asked };
}

const shownNumbers = () =>
  screen
    .getAllByRole("row")
    .slice(1)
    .map((r) => r.querySelector("td")?.textContent);

describe("customer line items", () => {
  afterEach(() => {
    cleanup();
    setTransport(null);
  });

  it("reaches every line once, page by page", async () => {
    const { asked } = start();
    await waitFor(() => expect(shownNumbers()).toHaveLength(200));
    fireEvent.click(screen.getByRole("button", { name: "Show more" }));
    await waitFor(() => expect(shownNumbers()).toHaveLength(400));
    fireEvent.click(screen.getByRole("button", { name: "Show more" }));
    await waitFor(() => expect(shownNumbers()).toHaveLength(450));
    expect(shownNumbers()).toEqual(lines.map((l) => l.documentNumber));
    // The last page was short: there is nothing more to ask for.
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
    expect(asked.map((f) => f.page)).toEqual([1, 2, 3]);
  });

  it("searches from the search's own first page", async () => {
    const { asked } = start();
    await waitFor(() => expect(shownNumbers()).toHaveLength(200));
    fireEvent.change(screen.getByRole("searchbox"), { target: { value: " OLDEST-1 " } });
    await waitFor(() => expect(shownNumbers()).toEqual(["SO-2026-00001"]));
    expect(asked.at(-1)).toMatchObject({ search: "OLDEST-1", page: 1 });
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
  });
});
