// The customers page in the running application: a purge on its way keeps its
// dialog open until the program answers, a delete refused says why once, and a delete or a
// purge whose sync reads the party away first still leaves for the list.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { queryClient } from "../../ipc/queryClient";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
} from "../../test/appHarness";
import type { CustomerRecord } from "./partiesApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./PartiesPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const AYESHA: CustomerRecord = {
  id: "c1",
  tenantId: "t1",
  code: "CUS-0001",
  name: "Ayesha Traders",
  customerType: "retail",
  contact: { phone: "0300-1234567" },
  invoiceNumbers: [],
  creditLimit: "0.0000",
  currentBalance: "0.0000",
  status: "active",
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

const BALOCH = {
  id: "s1",
  tenantId: "t1",
  code: "SUP-0001",
  name: "Baloch Steel",
  contact: {},
  paymentTermsDays: 0,
  currencyCode: "PKR",
  currentBalance: "0.0000",
  status: "active",
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

beforeEach(resetApp);
afterEach(cleanupApp);

describe("a customer whose purge is on its way", () => {
  it("keeps its dialog open until the purge is taken, and announces it, whether cancelled or escaped", async () => {
    // The purge cannot be undone and its success is announced by the dialog alone: closed
    // while it was on its way, the user would take it for cancelled while it went ahead.
    const shown = recordToasts();
    const held = heldBack();
    startApp("/customers/c1", {
      auth_restore_session: () => signedIn(["customer:list", "customer:read", "customer:purge"]),
      trigger_sync: () => null,
      trading_list_customers: () => [AYESHA],
      trading_get_customer: () => AYESHA,
      trading_customer_purge_preview: () => ({ salesOrders: 2 }),
      trading_purge_customer: () => held.answer({ salesOrders: 2 }),
    });
    const pane = await screen.findByTestId("party-pane");
    fireEvent.click(within(pane).getByRole("button", { name: "Delete permanently" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete customer permanently" });
    await within(dialog).findByTestId("purge-preview");
    fireEvent.change(within(dialog).getByLabelText("Type CUS-0001 to confirm"), {
      target: { value: "CUS-0001" },
    });
    const purge = within(dialog).getByRole("button", { name: "Delete permanently" });
    fireEvent.click(purge);
    await waitFor(() => expect(purge.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    fireEvent(dialog, new Event("cancel", { cancelable: true }));
    expect(screen.getByRole("dialog", { name: "Delete customer permanently" })).toBe(dialog);

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((x) => x.title)).toContain(
        "Customer and related records deleted permanently.",
      ),
    );
    await waitFor(() => expect(window.location.pathname).toBe("/customers"));
    expect(screen.queryByRole("dialog", { name: "Delete customer permanently" })).toBeNull();
  });
});

describe("a customer whose purge is refused", () => {
  it("says so once, and keeps the dialog to try again", async () => {
    const shown = recordToasts();
    startApp("/customers/c1", {
      auth_restore_session: () => signedIn(["customer:list", "customer:read", "customer:purge"]),
      trigger_sync: () => null,
      trading_list_customers: () => [AYESHA],
      trading_get_customer: () => AYESHA,
      trading_customer_purge_preview: () => ({ salesOrders: 2 }),
      trading_purge_customer: () => {
        throw { code: "CONFLICT", message: "Customer has open deliveries" };
      },
    });
    const pane = await screen.findByTestId("party-pane");
    fireEvent.click(within(pane).getByRole("button", { name: "Delete permanently" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete customer permanently" });
    await within(dialog).findByTestId("purge-preview");
    fireEvent.change(within(dialog).getByLabelText("Type CUS-0001 to confirm"), {
      target: { value: "CUS-0001" },
    });
    const purge = within(dialog).getByRole("button", { name: "Delete permanently" });
    fireEvent.click(purge);
    const refusals = () => shown.filter((x) => x.description === "Customer has open deliveries");
    await waitFor(() => expect(refusals().length).toBeGreaterThan(0));
    // The answer handled whole: the dialog's own callbacks run before the page redraws it idle.
    await waitFor(() => expect(purge.getAttribute("aria-busy")).not.toBe("true"));
    await act(async () => undefined);
    expect(refusals()).toHaveLength(1);
    expect(screen.getByRole("dialog", { name: "Delete customer permanently" })).toBe(dialog);
  });
});

describe("a party that still has documents", () => {
  // The program refuses the delete as a conflict without saying more; such a
  // delete carries no version, so it is never a record changed elsewhere.
  const GENERIC = "An unexpected error occurred. Please contact support if this persists.";
  it.each([
    ["customer", "/customers/c1", "trading_list_customers", "trading_get_customer", AYESHA],
    ["supplier", "/suppliers/s1", "trading_list_suppliers", "trading_get_supplier", BALOCH],
  ] as const)(
    "a %s is not deleted, and the refusal says why, once",
    async (kind, path, list, get, party) => {
      const shown = recordToasts();
      const backend = startApp(path, {
        auth_restore_session: () => signedIn([`${kind}:list`, `${kind}:read`, `${kind}:delete`]),
        trigger_sync: () => null,
        [list]: () => [party],
        [get]: () => party,
        [`trading_delete_${kind}`]: () => {
          throw { code: "CONFLICT", message: GENERIC };
        },
      });
      const pane = await screen.findByTestId("party-pane");
      fireEvent.click(within(pane).getByRole("button", { name: "Delete" }));
      const dialog = await screen.findByRole("dialog", { name: `Delete ${party.name}?` });
      fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
      const refusals = () =>
        shown.filter((x) => x.description === "This record has documents and cannot be deleted.");
      await waitFor(() => expect(refusals()).toHaveLength(1));
      await act(async () => undefined);
      expect(refusals()).toHaveLength(1);
      expect(shown.map((x) => x.description)).not.toContain(
        "This record was changed elsewhere. It has been reloaded: check it and try again.",
      );
      expect(backend.calls.filter((c) => c === `trading_delete_${kind}`)).toHaveLength(1);
      expect(screen.getByTestId("party-pane").textContent).toContain(party.name);
    },
  );
});

describe("a party gone before its delete is answered", () => {
  // The sync a delete or a purge begins pulls, and the list is read again without the party,
  // before the step ends: the pane that asked is gone by then, and the step's answer (the list
  // opened, the purge announced) must reach the user all the same.
  it.each([
    ["customer", "delete", AYESHA, null],
    ["supplier", "delete", BALOCH, null],
    ["customer", "purge", AYESHA, "Customer and related records deleted permanently."],
  ] as const)("a %s's %s leaves for the list", async (kind, step, party, announced) => {
    const shown = recordToasts();
    const sync = heldBack();
    let gone = false;
    const list = `trading_list_${kind}s`;
    const backend = startApp(`/${kind}s/${party.id}`, {
      auth_restore_session: () =>
        signedIn([`${kind}:list`, `${kind}:read`, `${kind}:delete`, `${kind}:purge`]),
      trigger_sync: () => sync.answer(null),
      [list]: () => (gone ? [] : [party]),
      [`trading_get_${kind}`]: () => party,
      trading_customer_purge_preview: () => ({ salesOrders: 2 }),
      [`trading_${step}_${kind}`]: () => {
        gone = true;
        return step === "purge" ? { salesOrders: 2 } : null;
      },
    });
    const pane = await screen.findByTestId("party-pane");
    if (step === "delete") {
      fireEvent.click(within(pane).getByRole("button", { name: "Delete" }));
      const dialog = await screen.findByRole("dialog", { name: `Delete ${party.name}?` });
      fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    } else {
      fireEvent.click(within(pane).getByRole("button", { name: "Delete permanently" }));
      const dialog = await screen.findByRole("dialog", { name: "Delete customer permanently" });
      await within(dialog).findByTestId("purge-preview");
      fireEvent.change(within(dialog).getByLabelText("Type CUS-0001 to confirm"), {
        target: { value: "CUS-0001" },
      });
      fireEvent.click(within(dialog).getByRole("button", { name: "Delete permanently" }));
    }
    await waitFor(() => expect(backend.calls).toContain("trigger_sync"));
    await act(() => queryClient.invalidateQueries());
    await waitFor(() => expect(screen.queryByTestId("party-pane")).toBeNull());
    act(() => sync.release());
    await waitFor(() => expect(window.location.pathname).toBe(`/${kind}s`));
    if (announced) expect(shown.map((x) => x.title)).toContain(announced);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("a supplier's orders", () => {
  it("are read a page at a time, the next on Show more", async () => {
    const orders = Array.from({ length: 60 }, (_, i) => ({
      id: `po${i}`,
      poNumber: `PO-2026-${String(i + 1).padStart(5, "0")}`,
      supplierId: "s1",
      orderDate: "2026-01-02",
      status: "received",
      amounts: { total_amount: "10.0000", paid_amount: "0.0000" },
    }));
    const backend = startApp("/suppliers/s1", {
      auth_restore_session: () =>
        signedIn(["supplier:list", "supplier:read", "purchase_order:list"]),
      trigger_sync: () => null,
      trading_list_suppliers: () => [BALOCH],
      trading_get_supplier: () => BALOCH,
      trading_list_purchase_orders: ({ filter }) => {
        const { limit, offset = 0 } = filter as { limit?: number; offset?: number };
        return orders.slice(offset, limit === undefined ? undefined : offset + limit);
      },
    });
    const rows = () => within(screen.getByTestId("supplier-orders")).getAllByRole("row");
    await waitFor(() => expect(rows()).toHaveLength(1 + 50));
    fireEvent.click(screen.getByRole("button", { name: "Show more" }));
    await waitFor(() => expect(rows()).toHaveLength(1 + 60));
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
    const asked = backend.invocations
      .filter((c) => c.command === "trading_list_purchase_orders")
      .map((c) => c.args.filter as { supplierId?: string; limit?: number });
    expect(asked.length).toBeGreaterThan(0);
    for (const filter of asked) {
      expect(filter.supplierId).toBe("s1");
      expect(filter.limit).toBeLessThanOrEqual(51);
    }
  });
});
