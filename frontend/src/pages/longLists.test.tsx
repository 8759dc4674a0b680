// The pages of the long lists (every quotation, purchase order and transaction) against a
// fake back end: each draws its rows a page at a time (asking the program for a
// window of the list where its command takes one), counts and filters over the
// whole list, and lets the list go soon after the page is left, so that
// thousands of rows hold the window's memory neither while shown nor after.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp, type Handler } from "../test/appHarness";
import { queryClient } from "../ipc/queryClient";
import type { QuotationRecord } from "./selling/quotationsApi";
import type { TransactionRecord } from "./finance/transactionModel";
import type { PurchaseOrder } from "./purchasing/purchaseOrdersApi";
import "./selling/QuotationsPage";
import "./finance/TransactionsPage";
import "./purchasing/PurchaseOrdersPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

beforeEach(resetApp);
afterEach(cleanupApp);

const COUNT = 120;
const id = (kind: number, i: number) =>
  `0190f5a2-6c1e-7a3b-9c4d-${String(kind).padStart(4, "0")}${String(i).padStart(8, "0")}`;

// Every third quotation is sent, the others drafts.
function quotation(i: number): QuotationRecord {
  return {
    id: id(1, i),
    tenantId: "t1",
    quoteNumber: `QT-2026-${String(i).padStart(5, "0")}`,
    customerId: id(2, 1),
    customerName: "Bilal Traders",
    status: i % 3 === 0 ? "sent" : "draft",
    quoteDate: "2026-03-01",
    validUntil: "2099-03-31",
    createdBy: "u1",
    version: 1,
    createdAt: "2026-03-01T10:00:00Z",
    updatedAt: "2026-03-01T10:00:00Z",
    amounts: {
      subtotal: "10.0000",
      tax_amount: "0.0000",
      discount_amount: "0.0000",
      total_amount: "10.0000",
    },
    items: [],
    charges: [],
  };
}

// Every third transaction is a payment out, the others money in.
function transaction(i: number): TransactionRecord {
  return {
    id: id(3, i),
    txNumber: `TXN-2026-${String(i).padStart(5, "0")}`,
    txType: i % 3 === 0 ? "out" : "in",
    txDate: "2026-03-01",
    partyName: "Bilal Traders",
    amount: "10.0000",
    status: "posted",
    createdBy: "u1",
    version: 1,
    createdAt: "2026-03-01T10:00:00Z",
    updatedAt: "2026-03-01T10:00:00Z",
    allocations: [],
  };
}

// Every third order's number holds "X", the others "Y".
function purchaseOrder(i: number): PurchaseOrder {
  return {
    id: id(4, i),
    poNumber: `PO-${i % 3 === 0 ? "X" : "Y"}-${String(i).padStart(5, "0")}`,
    supplierId: id(5, 1),
    locationId: id(6, 1),
    status: "received",
    orderDate: "2026-03-01",
    amounts: {
      subtotal: "10.0000",
      tax_amount: "0.0000",
      discount_amount: "0.0000",
      shipping_amount: "0.0000",
      total_amount: "10.0000",
      paid_amount: "0.0000",
    },
    createdBy: { id: "u1", name: "Sara Khan" },
    items: [],
    version: 1,
    createdAt: "2026-03-01T10:00:00Z",
    updatedAt: "2026-03-01T10:00:00Z",
  } as PurchaseOrder;
}

interface Case {
  page: string;
  path: string;
  row: string;
  listKey: readonly unknown[];
  handlers: Record<string, Handler>;
  // Narrows the list to the third of its rows (40) the filter keeps.
  narrow: () => void;
  // The list command, when the page asks it for a window at a time.
  windowed?: string;
}

type WindowFilter = { limit?: number; offset?: number };

/**
 * The window a list command is asked for: in its filter, or among its own
 * arguments for a command that takes no filter record.
 */
const windowAsked = (args: Record<string, unknown>) => (args.filter ?? args) as WindowFilter;

/** What a list command answers: the window of `rows` the filter asks for, or all of them. */
function windowOf<Row>(rows: readonly Row[], args: Record<string, unknown>): Row[] {
  const { limit, offset = 0 } = windowAsked(args);
  return limit === undefined ? [...rows] : rows.slice(offset, offset + limit);
}

const QUOTATIONS = Array.from({ length: COUNT }, (_, i) => quotation(i + 1));
const PURCHASE_ORDERS = Array.from({ length: COUNT }, (_, i) => purchaseOrder(i + 1));
const TRANSACTIONS = Array.from({ length: COUNT }, (_, i) => transaction(i + 1));

const CASES: Case[] = [
  {
    page: "quotations",
    path: "/quotations",
    row: "quotation-row",
    listKey: ["quotations", "list"],
    handlers: {
      auth_restore_session: () => signedIn(["quotation:list", "quotation:read"]),
      trading_list_quotations: (args) => {
        const { status } = args.filter as { status?: string };
        return windowOf(
          QUOTATIONS.filter((q) => !status || q.status === status),
          args,
        );
      },
      trading_quotation_status_counts: () => ({
        all: COUNT,
        draft: 80,
        sent: 40,
        accepted: 0,
        rejected: 0,
        expired: 0,
        converted: 0,
        cancelled: 0,
        expiring: 0,
      }),
    },
    narrow: () => fireEvent.change(screen.getByLabelText("Status"), { target: { value: "sent" } }),
    windowed: "trading_list_quotations",
  },
  {
    page: "purchase orders",
    path: "/purchase-orders",
    row: "purchase-order-row",
    listKey: ["purchaseOrders", "list"],
    handlers: {
      auth_restore_session: () => signedIn(["purchase_order:list", "supplier:list"]),
      trading_list_purchase_orders: (args) => {
        const { search } = args.filter as { search?: string };
        return windowOf(
          PURCHASE_ORDERS.filter((o) => !search || (o.poNumber ?? "").includes(search)),
          args,
        );
      },
      trading_purchase_order_figures: () => ({
        open: 0,
        toReceive: 0,
        openValue: "0",
        unpaid: "0",
      }),
      trading_list_suppliers: () => [],
    },
    narrow: () =>
      fireEvent.change(screen.getByLabelText("Search purchase orders"), {
        target: { value: "PO-X" },
      }),
    windowed: "trading_list_purchase_orders",
  },
  {
    page: "transactions",
    path: "/transactions",
    row: "transaction-row",
    listKey: ["transactions", "list"],
    handlers: {
      auth_restore_session: () => signedIn(["transaction:list"]),
      // The program narrows the whole list to the direction, then answers the window asked for.
      finance_list_transactions: (args) =>
        windowOf(
          TRANSACTIONS.filter((r) => !args.txType || r.txType === args.txType),
          args,
        ),
      finance_get_transaction_summary: () => ({
        receivedTotal: "0",
        paidTotal: "0",
        unallocatedTotal: "0",
      }),
      trading_list_customers: () => [],
      trading_list_suppliers: () => [],
      inv_list_locations: () => [],
    },
    narrow: () =>
      fireEvent.change(screen.getByLabelText("Direction"), { target: { value: "out" } }),
    windowed: "finance_list_transactions",
  },
];

const rows = (testId: string) => screen.queryAllByTestId(testId).length;

describe.each(CASES)(
  "the $page page's long list",
  ({ path, row, listKey, handlers, narrow, windowed }) => {
    it("draws 50 rows at a time, a filter starts again at the first 50, and the list goes once left", async () => {
      const backend = startApp(path, { trigger_sync: () => null, ...handlers });
      await waitFor(() => expect(rows(row)).toBe(50));
      fireEvent.click(screen.getByRole("button", { name: "Show more" }));
      await waitFor(() => expect(rows(row)).toBe(100));
      fireEvent.click(screen.getByRole("button", { name: "Show more" }));
      await waitFor(() => expect(rows(row)).toBe(COUNT));
      expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();

      // The filter reads the whole list: 40 of the 120 match, all drawn at once.
      narrow();
      await waitFor(() => expect(rows(row)).toBe(40));
      expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
      if (windowed) {
        // A page and the row past it each time, the filter's first page again.
        const windows = backend.invocations
          .filter((i) => i.command === windowed)
          .map((i) => windowAsked(i.args));
        expect(windows.map((f) => [f.limit, f.offset])).toEqual([
          [51, 0],
          [51, 50],
          [51, 100],
          [51, 0],
        ]);
      }

      // Left for another page, the list is not kept for the cache's usual half hour.
      const cached = () => queryClient.getQueryCache().findAll({ queryKey: listKey }).length;
      expect(cached()).toBeGreaterThan(0);
      act(() => {
        window.history.pushState(null, "", "/settings");
        window.dispatchEvent(new PopStateEvent("popstate", { state: null }));
      });
      await waitFor(() => expect(rows(row)).toBe(0));
      await waitFor(() => expect(cached()).toBe(0), { timeout: 20_000 });
    });
  },
);
