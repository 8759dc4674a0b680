// Processing an approved sales return with "Refund … now", against a fake
// back end: the refund pays out the open credit the processing answers, with
// the method chosen; an answer that leaves nothing open is said, not passed
// over as a refund.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp } from "../../test/appHarness";
import type { SalesReturnRecord } from "./salesReturnsApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./SalesReturnsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const ID = "0190f5a2-6c1e-7a3b-9c4d-5e6f70840001";

const approved: SalesReturnRecord = {
  id: ID,
  srNumber: "SR-2026-00001",
  status: "approved",
  returnDate: "2026-03-05",
  refundTotal: "359.1000",
  creditAmount: "0.0000",
  settledAmount: "0.0000",
  openCredit: "0.0000",
  createdAt: "2026-03-05T10:00:00Z",
  updatedAt: "2026-03-05T10:00:00Z",
  items: [],
  activity: [],
  version: 1,
};

function start(openAfter: string) {
  return startApp(`/sales-returns/${ID}`, {
    auth_restore_session: () =>
      signedIn([
        "sales_return:list",
        "sales_return:read",
        "sales_return:process",
        "sales_return:refund",
      ]),
    trigger_sync: () => null,
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
    returns_get_sales_return: () => approved,
    returns_complete_sales_return: () => ({
      ...approved,
      status: "completed",
      creditAmount: "359.1000",
      openCredit: openAfter,
    }),
    returns_settle_sales_return_credit: () => null,
  });
}

async function refundNow() {
  fireEvent.click(await screen.findByRole("button", { name: "Process" }));
  const dialog = await screen.findByRole("dialog");
  fireEvent.click(within(dialog).getByLabelText(/^Refund .*359\.10 now$/));
  fireEvent.change(within(dialog).getByLabelText("Payment method"), { target: { value: "bank" } });
  fireEvent.click(within(dialog).getByRole("button", { name: "Process" }));
  return dialog;
}

beforeEach(resetApp);
afterEach(cleanupApp);

describe("processing with a refund", () => {
  it("pays out the open credit the processing answers, by the method chosen", async () => {
    const backend = start("359.1000");
    await refundNow();
    await waitFor(() =>
      expect(
        backend.invocations.filter((c) => c.command === "returns_settle_sales_return_credit"),
      ).toHaveLength(1),
    );
    const settle = backend.invocations.find(
      (c) => c.command === "returns_settle_sales_return_credit",
    )!;
    expect(settle.args.req).toEqual({ id: ID, cashAmount: "359.1000", cashMethod: "bank" });
  });

  it("pays out the open credit, not the return's total, when the two differ", async () => {
    // 359.10 credited, 59.00 of it already settled elsewhere: 300.10 is open.
    const backend = start("300.1000");
    await refundNow();
    await waitFor(() =>
      expect(
        backend.invocations.filter((c) => c.command === "returns_settle_sales_return_credit"),
      ).toHaveLength(1),
    );
    const settle = backend.invocations.find(
      (c) => c.command === "returns_settle_sales_return_credit",
    )!;
    expect(settle.args.req).toEqual({ id: ID, cashAmount: "300.1000", cashMethod: "bank" });
  });

  it("says so when the processed return leaves nothing to refund", async () => {
    const backend = start("0.0000");
    const dialog = await refundNow();
    expect(
      await within(dialog).findByText(
        "The return was processed, but nothing was refunded: it leaves no open credit to pay back.",
      ),
    ).toBeTruthy();
    expect(backend.invocations.map((c) => c.command)).not.toContain(
      "returns_settle_sales_return_credit",
    );
  });
});

describe("settling a processed return's credit", () => {
  // 359.10 credited, 59.00 of it settled already: 300.10 is open, less than
  // the return's total, and the dialog holds to what is open.
  const completed: SalesReturnRecord = {
    ...approved,
    status: "completed",
    customer: { id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70840009", name: "Amna" },
    creditAmount: "359.1000",
    settledAmount: "59.0000",
    openCredit: "300.1000",
  } as SalesReturnRecord;

  async function settleCash(amount: string) {
    const backend = startApp(`/sales-returns/${ID}`, {
      auth_restore_session: () =>
        signedIn(["sales_return:list", "sales_return:read", "sales_return:refund"]),
      trigger_sync: () => null,
      foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
      returns_get_sales_return: () => completed,
      trading_list_sales_orders_page: () => ({ items: [], total: 0 }),
      returns_settle_sales_return_credit: () => null,
    });
    fireEvent.click(await screen.findByRole("button", { name: "Settle customer credit" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Cash back"), { target: { value: amount } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Settle customer credit" }));
    return { backend, dialog };
  }

  it("refuses a cash refund of the return's total beyond the open credit", async () => {
    const { backend, dialog } = await settleCash("359.10");
    expect(await within(dialog).findByText("The total exceeds the available credit.")).toBeTruthy();
    expect(backend.invocations.map((c) => c.command)).not.toContain(
      "returns_settle_sales_return_credit",
    );
  });

  it("pays back the open credit to the last place", async () => {
    const { backend } = await settleCash("300.10");
    await waitFor(() =>
      expect(
        backend.invocations.filter((c) => c.command === "returns_settle_sales_return_credit"),
      ).toHaveLength(1),
    );
    const settle = backend.invocations.find(
      (c) => c.command === "returns_settle_sales_return_credit",
    )!;
    expect(settle.args.req).toMatchObject({ id: ID, cashAmount: "300.10", cashMethod: "cash" });
  });
});
