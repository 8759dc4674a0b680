// The supplier's credit asked for by a closed purchase return: the form opens
// with the return's amount, and its open order is listed a moment later. A
// save before the order is listed would settle nothing, so the form waits.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, heldBack, resetApp, signedIn, startApp } from "../../test/appHarness";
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
