// The documents a payment is spread over come oldest first, whatever order
// the lists answer in (they list the most recently changed first), and all
// of a customer's orders are read, however many pages they take.
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../../ipc/client";
import { decCompare } from "../../lib/decimal";
import { fakeBackend } from "../../test/appHarness";
import { partyDocuments } from "./transactionsApi";

afterEach(() => setTransport(null));

const amounts = (total: string) => ({ total_amount: total, paid_amount: "0" });

describe("a party's open documents", () => {
  it("come oldest first, by date and then number", async () => {
    setTransport(
      fakeBackend({
        trading_list_sales_orders_page: () => ({
          items: [
            {
              id: "c",
              soNumber: "SO-3",
              status: "confirmed",
              orderDate: "2027-03-01",
              amounts: amounts("5"),
            },
            {
              id: "b",
              soNumber: "SO-2",
              status: "confirmed",
              orderDate: "2027-01-15",
              amounts: amounts("5"),
            },
            {
              id: "a",
              soNumber: "SO-1",
              status: "confirmed",
              orderDate: "2027-01-15",
              amounts: amounts("5"),
            },
          ],
        }),
        trading_list_purchase_orders: () => [
          {
            id: "q",
            poNumber: "PO-2",
            status: "received",
            orderDate: "2027-02-01",
            amounts: amounts("5"),
          },
          {
            id: "p",
            poNumber: "PO-1",
            status: "received",
            orderDate: "2026-12-31",
            amounts: amounts("5"),
          },
        ],
        finance_list_payroll_runs: () => [
          {
            id: "r2",
            runNumber: "PR-2",
            status: "approved",
            payDate: "2027-02-28",
            totalNet: "5",
            paidAmount: "0",
          },
          {
            id: "r1",
            runNumber: "PR-1",
            status: "paid",
            payDate: "2027-01-31",
            totalNet: "5",
            paidAmount: "0",
          },
        ],
      }).transport,
    );
    const ids = async (party: "customer" | "supplier" | "other") =>
      (await partyDocuments(party, "x")).map((d) => d.id);
    expect(await ids("customer")).toEqual(["a", "b", "c"]);
    expect(await ids("supplier")).toEqual(["p", "q"]);
    expect(await ids("other")).toEqual(["r1", "r2"]);
  });

  it("include a customer's orders past the list's first page", async () => {
    // 150 orders, the newest first: the one still open is the oldest, on page 2.
    const orders = Array.from({ length: 150 }, (_, i) => ({
      id: `o${150 - i}`,
      soNumber: `SO-${150 - i}`,
      status: "confirmed",
      orderDate: "2027-01-01",
      amounts: { total_amount: "5", paid_amount: i === 149 ? "0" : "5" },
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
    const open = (await partyDocuments("customer", "x")).filter(
      (d) => decCompare(d.balanceDue, "0") > 0,
    );
    expect(open.map((d) => d.id)).toEqual(["o1"]);
    expect(pages).toEqual([1, 2]);
  });
});
