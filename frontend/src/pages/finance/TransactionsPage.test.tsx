// The transactions page. The supplier's credit asked for by a closed purchase
// return: the form opens with the return's amount, and its open order is
// listed a moment later. A save before the order is listed would settle
// nothing, so the form waits. The list is read from the program a page at a
// time.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
} from "../../test/appHarness";
import { formatMoney } from "../../lib/format";
import "./TransactionsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

beforeEach(resetApp);
afterEach(cleanupApp);

const SUPPLIER = "0190f5a2-6c1e-7a3b-9c4d-000000000501";
const ORDER = "0190f5a2-6c1e-7a3b-9c4d-000000000a01";
const BRANCH = "0190f5a2-6c1e-7a3b-9c4d-000000000b01";

describe("a supplier's credit asked for by a purchase return", () => {
  it("is saved only once the order it settles is listed, and settles it", async () => {
    const { answer, release } = heldBack();
    const backend = startApp(
      `/transactions?record=supplierCredit&partyId=${SUPPLIER}&amount=7.5&locationId=${BRANCH}` +
        `&allocateTo=${ORDER}&notes=Credit`,
      {
        auth_restore_session: () =>
          signedIn(["transaction:list", "transaction:create", "supplier:list", "location:list"]),
        trigger_sync: () => null,
        finance_list_transactions: () => [],
        finance_get_transaction_summary: () => ({}),
        trading_list_customers: () => [],
        trading_list_suppliers: () => [
          { id: SUPPLIER, code: "SUP-1", name: "Karachi Mills", status: "active", version: 1 },
        ],
        inv_list_locations: () => [],
        trading_list_purchase_orders: () =>
          answer([
            {
              id: ORDER,
              poNumber: "PO-2027-00001",
              status: "received",
              locationId: BRANCH,
              totalAmount: "10.0000",
              paidAmount: "0",
            },
          ]),
        finance_create_transaction: (args) => ({ id: "t1", version: 1, ...(args.req as object) }),
      },
    );
    const editor = await screen.findByRole("dialog");
    await waitFor(() =>
      expect((within(editor).getByLabelText("Amount") as HTMLInputElement).value).toBe("7.50"),
    );
    const post = within(editor).getByRole("button", { name: "Record and post" });
    await waitFor(() => expect(backend.calls).toContain("trading_list_purchase_orders"));
    expect((post as HTMLButtonElement).disabled).toBe(true);
    fireEvent.submit(within(editor).getByTestId("transaction-form"));
    expect(backend.calls).not.toContain("finance_create_transaction");

    release();
    await waitFor(() => expect((post as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(post);
    await waitFor(() => expect(backend.calls).toContain("finance_create_transaction"));
    const created = backend.invocations.find((i) => i.command === "finance_create_transaction");
    expect((created!.args.req as { allocations: unknown }).allocations).toEqual([
      { appliesToType: "purchase_order", appliesToId: ORDER, amount: "7.50" },
    ]);
  });
});

describe("a transaction whose save is on its way", () => {
  it("keeps its form open until the program answers, and shows its refusal", async () => {
    // The program refuses while the user gives up waiting (Cancel, then Escape): the command
    // raises no toast of its own, so only a page still listening shows the refusal.
    const shown = recordToasts();
    const held = heldBack();
    startApp(
      `/transactions?record=supplierCredit&partyId=${SUPPLIER}&amount=7.5&locationId=${BRANCH}` +
        `&allocateTo=${ORDER}&notes=Credit`,
      {
        auth_restore_session: () =>
          signedIn(["transaction:list", "transaction:create", "supplier:list", "location:list"]),
        trigger_sync: () => null,
        finance_list_transactions: () => [],
        finance_get_transaction_summary: () => ({}),
        trading_list_customers: () => [],
        trading_list_suppliers: () => [
          { id: SUPPLIER, code: "SUP-1", name: "Karachi Mills", status: "active", version: 1 },
        ],
        inv_list_locations: () => [],
        trading_list_purchase_orders: () => [
          {
            id: ORDER,
            poNumber: "PO-2027-00001",
            status: "received",
            locationId: BRANCH,
            totalAmount: "10.0000",
            paidAmount: "0",
          },
        ],
        finance_create_transaction: async () => {
          await held.answer(null);
          throw { code: "VALIDATION", message: "The period of 2027-03 is closed" };
        },
      },
    );
    const editor = await screen.findByRole("dialog");
    const post = within(editor).getByRole("button", { name: "Record and post" });
    await waitFor(() => expect((post as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(post);
    await waitFor(() => expect(post.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(editor).getByRole("button", { name: "Cancel" }));
    fireEvent(editor, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((x) => x.description)).toContain("The period of 2027-03 is closed"),
    );
    expect(screen.getByRole("dialog")).toBe(editor);
  });
});

const CUSTOMER = "0190f5a2-6c1e-7a3b-9c4d-000000000601";
const SALES_ORDER = "0190f5a2-6c1e-7a3b-9c4d-000000000c01";

describe("a draft receipt edited", () => {
  // The order's 1,000 is paid 800 by posted receipts; the draft's own 200 to
  // it counts nowhere until the draft is posted, so 200 is all that is due.
  it("offers the order's balance due without the draft's own share, and refuses more", async () => {
    const backend = startApp("/transactions", {
      auth_restore_session: () =>
        signedIn(["transaction:list", "transaction:update", "customer:list", "location:list"]),
      trigger_sync: () => null,
      finance_list_transactions: () => [
        {
          id: "0190f5a2-6c1e-7a3b-9c4d-000000000d01",
          txNumber: "TX-1",
          txType: "in",
          txDate: "2027-01-01",
          partyType: "customer",
          partyId: CUSTOMER,
          locationId: BRANCH,
          partyName: "Lahore Traders",
          amount: "500.0000",
          method: "cash",
          status: "draft",
          createdBy: "u",
          version: 1,
          createdAt: "2027-01-01T00:00:00+00:00",
          updatedAt: "2027-01-01T00:00:00+00:00",
          allocations: [
            {
              id: "a1",
              appliesToType: "sales_order",
              appliesToId: SALES_ORDER,
              amount: "200.0000",
              version: 0,
            },
          ],
        },
      ],
      finance_get_transaction_summary: () => ({}),
      trading_list_customers: () => [
        { id: CUSTOMER, code: "CUS-1", name: "Lahore Traders", status: "active", version: 1 },
      ],
      trading_list_suppliers: () => [],
      inv_list_locations: () => [],
      trading_list_sales_orders_page: () => ({
        items: [
          {
            id: SALES_ORDER,
            soNumber: "SO-2027-00001",
            status: "confirmed",
            locationId: BRANCH,
            customerId: CUSTOMER,
            amounts: { total_amount: "1000.0000", paid_amount: "800.0000" },
          },
        ],
      }),
      finance_update_transaction: (args) => ({ ...(args.req as object) }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    const editor = await screen.findByRole("dialog");
    const line = await within(editor).findByTestId("allocation-candidate");
    expect(line.querySelectorAll("td")[1].textContent).toBe(formatMoney("200"));

    fireEvent.change(within(editor).getByLabelText("Allocate SO-2027-00001"), {
      target: { value: "400" },
    });
    fireEvent.click(within(editor).getByRole("button", { name: "Save" }));
    expect(await within(editor).findByText("Amount exceeds the outstanding balance.")).toBeTruthy();
    expect(backend.calls).not.toContain("finance_update_transaction");
  });
});

describe("the list of transactions", () => {
  // 120 transactions, every third a payment out; the program answers the window asked for.
  const all = Array.from({ length: 120 }, (_, i) => ({
    id: `0190f5a2-6c1e-7a3b-9c4d-${String(i + 1).padStart(12, "0")}`,
    txNumber: `TXN-${i + 1}`,
    txType: i % 3 === 0 ? "out" : "in",
    txDate: "2027-01-01",
    partyName: "Lahore Traders",
    amount: "10.0000",
    status: "posted",
    createdBy: "u",
    version: 1,
    createdAt: "2027-01-01T00:00:00+00:00",
    updatedAt: "2027-01-01T00:00:00+00:00",
  }));

  it("is read from the program a page at a time, the direction narrowing it there", async () => {
    const backend = startApp("/transactions", {
      auth_restore_session: () => signedIn(["transaction:list"]),
      trigger_sync: () => null,
      finance_list_transactions: ({ txType, limit, offset }) =>
        all
          .filter((t) => !txType || t.txType === txType)
          .slice(Number(offset), Number(offset) + Number(limit)),
      finance_get_transaction_summary: () => ({}),
      trading_list_customers: () => [],
      trading_list_suppliers: () => [],
      inv_list_locations: () => [],
    });
    const numbers = () =>
      screen.queryAllByTestId("transaction-row").map((r) => r.querySelector("td")?.textContent);
    const asked = () =>
      backend.invocations
        .filter((i) => i.command === "finance_list_transactions")
        .map((i) => i.args);
    await waitFor(() => expect(numbers()).toHaveLength(50));
    fireEvent.click(screen.getByRole("button", { name: "Show more" }));
    await waitFor(() => expect(numbers()).toHaveLength(100));
    fireEvent.click(screen.getByRole("button", { name: "Show more" }));
    await waitFor(() => expect(numbers()).toHaveLength(120));
    // In the program's order, each row once; each read one row more than a page.
    expect(numbers()).toEqual(all.map((t) => t.txNumber));
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
    expect(asked()).toEqual([
      { limit: 51, offset: 0 },
      { limit: 51, offset: 50 },
      { limit: 51, offset: 100 },
    ]);

    fireEvent.change(screen.getByLabelText("Direction"), { target: { value: "out" } });
    await waitFor(() => expect(numbers()).toHaveLength(40));
    expect(asked().at(-1)).toEqual({ txType: "out", limit: 51, offset: 0 });
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
  });
});
