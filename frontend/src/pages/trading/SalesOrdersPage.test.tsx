// The order workspace in the running application against a fake back end:
// the minimum-price question before saving (asked for a blocked line that
// changed, not for a warned one or one saved before), an edit saved with the
// order's and lines' fields the workspace does not show, a confirmation that
// saves the typed edits first (then nothing is held; refused, they are), the
// line correction that needs a connection, and a save or cancel answered
// though the sync it begins draws the order afresh first (a new order opened
// at its address all the same).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { getBusinessZone } from "../../lib/format";
import { useSession } from "../../state/session";
import { useToastStore } from "../../state/toasts";
import { queryClient } from "../../ipc/queryClient";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import { pickProduct, pickRecord } from "../../test/productPicker";
import { piecesAndBoxes } from "../../test/uomFixture";
import { answerUnsaved, asksNothing, holdsNothing } from "../../test/unsavedChanges";
import type { SalesOrderRecord } from "./salesOrdersApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./SalesOrdersPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const ORDER = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810001";
const LINE = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810002";
const PRODUCT = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810003";
const CUSTOMER = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810004";
const LOCATION = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810005";
const UNIT = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810006";
// The product's minimum price: 100 a piece.
const MINIMUM_RULE = {
  id: "r1",
  productId: PRODUCT,
  priceLevelId: "lvl",
  unitId: UNIT,
  price: "100",
  minQuantity: "1",
  version: 0,
};

const PERMISSIONS = [
  "sales_order:list",
  "sales_order:read",
  "sales_order:create",
  "sales_order:update",
  "sales_order:correct",
  "price_level:list",
  "product_price:list",
  "product:list",
  "customer:list",
  "location:list",
];

function order(status: SalesOrderRecord["status"], price: string): SalesOrderRecord {
  return {
    id: ORDER,
    soNumber: "SO-2026-000001",
    customerId: CUSTOMER,
    locationId: LOCATION,
    status,
    orderDate: "2026-03-01",
    amounts: {
      subtotal: price,
      tax_amount: "0.0000",
      discount_amount: "0.0000",
      shipping_amount: "0.0000",
      total_amount: price,
      paid_amount: "0.0000",
    },
    createdBy: { id: "u1", name: "Sara Khan" },
    items: [
      {
        id: LINE,
        productId: PRODUCT,
        productName: "Pipe",
        productSku: "P-1",
        quantity: "1.0000",
        billReference: "B-1",
        shippedQuantity: "0.0000",
        returnedStockQuantity: "0.0000",
        unitPrice: price,
        taxRate: "0.0000",
        discountRate: "0.0000",
        lineTotal: price,
        unitId: UNIT,
        baseUom: "Piece",
        displayQuantity: "1.0000",
        displayUnitPrice: price,
      },
    ],
    charges: [],
    version: 1,
    createdAt: "2026-03-01T10:00:00Z",
    updatedAt: "2026-03-01T10:00:00Z",
    estimatedWeightKg: "0",
    creditApplied: "0",
    stockWarnings: [],
  };
}

function start(
  initial: SalesOrderRecord,
  permissions = PERMISSIONS,
  overrides: Record<string, Handler> = {},
) {
  let stored = initial;
  const updates: Record<string, unknown>[] = [];
  const handlers: Record<string, Handler> = {
    auth_restore_session: () => signedIn(permissions),
    trigger_sync: () => null,
    trading_get_sales_order: () => stored,
    trading_update_sales_order: ({ req }) => {
      updates.push(req as Record<string, unknown>);
      stored = { ...stored, version: stored.version + 1 };
      return stored;
    },
    trading_list_customers: () => [
      {
        id: CUSTOMER,
        code: "C-1",
        name: "Bilal Traders",
        status: "active",
        contact: {},
        creditLimit: "0",
        currentBalance: "0",
        invoiceNumbers: [],
        customerType: "retail",
        version: 0,
      },
    ],
    inv_list_locations: () => [
      { id: LOCATION, name: "Main", code: "M", locationType: "store", isActive: true },
    ],
    catalog_list_products: () => [
      {
        id: PRODUCT,
        sku: "P-1",
        name: "Pipe",
        status: "active",
        sellPrice: "120",
        uom: { stockUnitId: UNIT, stockUom: "PC", purchaseUom: "PC", salesUom: "PC" },
      },
    ],
    catalog_get_product_uom: () => null,
    catalog_get_product_uoms: () => [],
    catalog_list_price_levels: () => [
      { id: "lvl", name: "Minimum", slug: "minimum", priority: 0, isDefault: false, version: 0 },
    ],
    catalog_list_all_product_prices: () => [MINIMUM_RULE],
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
    finance_list_transactions: () => [],
    ...overrides,
  };
  const { invocations } = startApp(`/sales-orders/${ORDER}`, handlers);
  /** Changes the stored order, as a push or pull does beneath the open workspace. */
  const restore = (change: (o: SalesOrderRecord) => SalesOrderRecord) => {
    stored = change(stored);
  };
  return { updates, invocations, restore };
}

const CHANGED_ELSEWHERE =
  "This record was changed elsewhere while you typed. What you typed is kept: check it and save again.";

const priceField = () => screen.findByLabelText("Unit price of line 1");

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the minimum-price check", () => {
  it("asks before saving a changed line more than 1% below the minimum, once", async () => {
    const { updates } = start(order("draft", "98.9000"));
    // The saved line at 98.90 is below the minimum but unchanged: saved without asking.
    await screen.findByText("Below the minimum price 100");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(updates).toHaveLength(1));
    expect(screen.queryByText("Save below minimum?")).toBeNull();

    // 99.50 is only a warning.
    fireEvent.change(await priceField(), { target: { value: "99.50" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(updates).toHaveLength(2));
    expect(screen.queryByText("Save below minimum?")).toBeNull();

    // 98.50 asks, listing the rate against the minimum per stock unit.
    fireEvent.change(await priceField(), { target: { value: "98.50" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    const dialog = await screen.findByRole("dialog", { name: "Save below minimum?" });
    expect(within(dialog).getByText("Pipe: 98.5 vs minimum 100 / PC")).toBeTruthy();
    expect(updates).toHaveLength(2);
    fireEvent.click(within(dialog).getByRole("button", { name: "Save these prices" }));
    await waitFor(() => expect(updates).toHaveLength(3));
    expect((updates[2].items as { unitPrice: string }[])[0].unitPrice).toBe("98.5000");
  });
});

describe("the minimum-price check while the rules are read", () => {
  it("saves nothing until the rules are read, then asks", async () => {
    const { answer, release } = heldBack();
    const { updates } = start(order("draft", "120.0000"), PERMISSIONS, {
      catalog_list_all_product_prices: () => answer([MINIMUM_RULE]),
    });
    fireEvent.change(await priceField(), { target: { value: "98.50" } });
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.click(save);
    expect(updates).toHaveLength(0);

    release();
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await screen.findByRole("dialog", { name: "Save below minimum?" });
    expect(updates).toHaveLength(0);
  });
});

describe("the minimum-price check when the rules cannot be read", () => {
  it.each([
    ["the price rules", "catalog_list_all_product_prices"],
    ["the price levels", "catalog_list_price_levels"],
  ])(
    "saves nothing past a refused read of %s, and asks once a retry reads them",
    async (_, command) => {
      let refuse = true;
      const normal =
        command === "catalog_list_all_product_prices"
          ? () => [MINIMUM_RULE]
          : () => [
              {
                id: "lvl",
                name: "Minimum",
                slug: "minimum",
                priority: 0,
                isDefault: false,
                version: 0,
              },
            ];
      const { updates } = start(order("draft", "120.0000"), PERMISSIONS, {
        [command]: () => {
          if (refuse) throw { code: "TRANSIENT", message: "database is locked" };
          return normal();
        },
      });
      fireEvent.change(await priceField(), { target: { value: "98.50" } });
      const failure = await screen.findByTestId("minimum-prices-failure");
      expect(
        within(failure).getByText(
          "The minimum prices could not be read. The order can be saved once they are.",
        ),
      ).toBeTruthy();
      const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
      expect(save.disabled).toBe(true);
      fireEvent.click(save);
      expect(updates).toHaveLength(0);

      refuse = false;
      fireEvent.click(within(failure).getByRole("button", { name: "Retry" }));
      await waitFor(() => expect(screen.queryByTestId("minimum-prices-failure")).toBeNull());
      await waitFor(() => expect(save.disabled).toBe(false));
      fireEvent.click(save);
      await screen.findByRole("dialog", { name: "Save below minimum?" });
      expect(updates).toHaveLength(0);
    },
  );
});

describe("saving an edit", () => {
  it("keeps what the workspace does not edit: the quotation, delivery date, address and shipping", async () => {
    const QUOTATION = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810007";
    const base = order("draft", "120.0000");
    const { updates } = start({
      ...base,
      quotationId: QUOTATION,
      deliveryDate: "2026-03-10",
      shippingAddress: "Plot 4, Korangi",
      amounts: { ...base.amounts, shipping_amount: "25.0000", total_amount: "145.0000" },
    });
    fireEvent.change(await priceField(), { target: { value: "130" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(updates).toHaveLength(1));
    expect(updates[0]).toMatchObject({
      quotationId: QUOTATION,
      deliveryDate: "2026-03-10",
      shippingAddress: "Plot 4, Korangi",
      shippingAmount: "25.0000",
    });
  });
  it("keeps the name a product line is billed under", async () => {
    const base = order("draft", "120.0000");
    const { updates } = start({
      ...base,
      items: base.items.map((i) => ({ ...i, customName: "Pipe, cut to 3 m" })),
    });
    fireEvent.change(await priceField(), { target: { value: "130" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(updates).toHaveLength(1));
    expect((updates[0].items as Record<string, unknown>[])[0]).toMatchObject({
      productId: PRODUCT,
      customName: "Pipe, cut to 3 m",
    });
  });

  it("saves a quantity retyped in boxes at the box's size, once the product's units are read", async () => {
    // 10 pieces in boxes of 12, read back as 0.8333 boxes: their figures give a factor of
    // 12.0005 until the product's units say 12.
    const BOX = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810008";
    const UOM = piecesAndBoxes(PRODUCT, UNIT, BOX);
    const base = order("draft", "120.0000");
    const { answer, release } = heldBack();
    const { updates } = start(
      {
        ...base,
        items: base.items.map((i) => ({
          ...i,
          unitId: BOX,
          quantity: "10.0000",
          displayQuantity: "0.8333",
          displayUnitPrice: "1440.0000",
        })),
      },
      // A user without the minimum-price check, whose save waits for nothing else.
      PERMISSIONS.filter((p) => p !== "price_level:list"),
      {
        catalog_get_product_uom: () => answer(UOM),
        catalog_get_product_uoms: () => answer([UOM]),
      },
    );
    fireEvent.change(await screen.findByLabelText("Quantity of line 1"), {
      target: { value: "1" },
    });
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.click(save);

    release();
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(updates).toHaveLength(1));
    expect((updates[0].items as Record<string, unknown>[])[0]).toMatchObject({
      unitId: BOX,
      quantity: "12.0000",
      unitPrice: "120.0000",
    });
  });

  it("keeps each line's bill date", async () => {
    const base = order("confirmed", "120.0000");
    const { updates } = start({
      ...base,
      items: base.items.map((i) => ({ ...i, billDate: "2026-03-05" })),
    });
    fireEvent.change(await priceField(), { target: { value: "130" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(updates).toHaveLength(1));
    expect((updates[0].items as { billDate?: string }[])[0].billDate).toBe("2026-03-05");
  });
});

describe("the stored order read again beneath the workspace", () => {
  const reread = () => act(() => queryClient.invalidateQueries());

  it("keeps the open question and the typed edit when only the version moved, and saves on the new version", async () => {
    const { updates, invocations, restore } = start(
      { ...order("draft", "120.0000"), version: 0 },
      PERMISSIONS,
      { trading_confirm_sales_order: () => ({ ...order("confirmed", "130.0000"), version: 996 }) },
    );
    const field = await priceField();
    fireEvent.change(field, { target: { value: "130" } });
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    const question = await screen.findByRole("dialog", { name: /^Confirm / });

    // The push is accepted: the order takes the server's version, and nothing else.
    restore((o) => ({ ...o, version: 994, updatedAt: "2026-03-01T10:00:02Z" }));
    const reads = invocations.filter((c) => c.command === "trading_get_sales_order").length;
    await reread();
    expect(invocations.filter((c) => c.command === "trading_get_sales_order").length).toBe(
      reads + 1,
    );
    expect(screen.getByRole("dialog", { name: /^Confirm / })).toBe(question);
    expect(await priceField()).toBe(field);
    expect((field as HTMLInputElement).value).toBe("130");
    expect(within(question).getByTestId("so-confirm-unsaved")).toBeTruthy();

    fireEvent.click(within(question).getByRole("button", { name: "Confirm" }));
    await waitFor(() => expect(updates).toHaveLength(1));
    expect(updates[0]).toMatchObject({ version: 994 });
  });

  it("reads the order afresh when what it holds changed and nothing was typed", async () => {
    const { restore } = start({ ...order("draft", "120.0000"), version: 3 });
    expect(((await priceField()) as HTMLInputElement).value).toBe("120");
    // Another device's edit, pulled.
    restore((o) => ({
      ...order("draft", "150.0000"),
      version: o.version + 1,
      updatedAt: "2026-03-01T11:00:00Z",
    }));
    await reread();
    await waitFor(async () => expect(((await priceField()) as HTMLInputElement).value).toBe("150"));
  });

  it("keeps what was typed when another device's edit is pulled beneath it, and reads afresh once saved", async () => {
    const { updates, restore } = start({ ...order("draft", "120.0000"), version: 3 });
    const field = await priceField();
    fireEvent.change(field, { target: { value: "130" } });
    // Another device's edit, pulled, while 130 is typed and not saved.
    restore((o) => ({
      ...order("draft", "150.0000"),
      notes: "Deliver by noon",
      version: o.version + 1,
      updatedAt: "2026-03-01T11:00:00Z",
    }));
    await reread();
    expect(await priceField()).toBe(field);
    expect((field as HTMLInputElement).value).toBe("130");
    asksNothing();

    // Saved, what was typed goes on the version the order holds now; then nothing is held.
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(updates).toHaveLength(1));
    expect(updates[0]).toMatchObject({ version: 4 });
    await waitFor(holdsNothing);
  });

  it("reads the order afresh, as its refusal says, when a save is refused because it changed elsewhere", async () => {
    let changedElsewhere: (() => void) | null = null;
    const { restore } = start({ ...order("draft", "120.0000"), version: 3 }, PERMISSIONS, {
      trading_update_sales_order: () => {
        changedElsewhere?.();
        throw { code: "VERSION_CONFLICT", message: "The sales order was changed elsewhere" };
      },
    });
    changedElsewhere = () =>
      restore((o) => ({ ...order("draft", "150.0000"), version: o.version + 1 }));
    fireEvent.change(await priceField(), { target: { value: "130" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(async () => expect(((await priceField()) as HTMLInputElement).value).toBe("150"));
  });
});

describe("an order cancelled after it was opened", () => {
  // Cancelled in another window, or on another PC and pulled: the program's refusal names the
  // status move it would not make, the workspace says what happened and reads the order again.
  it.each([
    {
      step: "a save",
      button: "Save",
      refusal: "Invalid status transition: from Cancelled to Draft",
    },
    {
      step: "a confirmation",
      button: "Confirm",
      refusal: "Invalid status transition: from Cancelled to Confirmed",
    },
  ])("says so when $step is refused, and shows it cancelled", async ({ button, refusal }) => {
    let cancelled: (() => void) | null = null;
    const refuse = () => {
      cancelled?.();
      throw { code: "VALIDATION", message: refusal };
    };
    const { restore } = start({ ...order("draft", "120.0000"), version: 1 }, PERMISSIONS, {
      trading_update_sales_order: refuse,
      trading_confirm_sales_order: refuse,
    });
    cancelled = () => restore((o) => ({ ...o, status: "cancelled", version: o.version + 1 }));
    if (button === "Save") fireEvent.change(await priceField(), { target: { value: "130" } });
    else await priceField();
    fireEvent.click(screen.getByRole("button", { name: button }));
    if (button === "Confirm") {
      const question = await screen.findByRole("dialog", { name: /^Confirm / });
      fireEvent.click(within(question).getByRole("button", { name: "Confirm" }));
    }
    const said =
      "This order was cancelled after it was opened, on this PC or on another one, and can no " +
      "longer be changed. What you typed was not saved.";
    await waitFor(() =>
      expect(useToastStore.getState().toasts.map((toast) => toast.description)).toContain(said),
    );
    expect(JSON.stringify(useToastStore.getState().toasts)).not.toContain("Invalid status");
    await waitFor(() => expect(screen.getByTestId("so-status").textContent).toBe("Cancelled"));
  });
});

describe("confirming an order that holds typed edits", () => {
  // The confirmation saves what was typed first; leaving is the sidebar's list of orders.
  const leave = () => fireEvent.click(screen.getByRole("link", { name: "Sales Orders" }));
  const list = () => screen.findByTestId("sales-orders-page");

  it.each([
    { outcome: "the save accepted", refusal: null, held: false },
    {
      outcome: "the save refused",
      refusal: { code: "VALIDATION", message: "The price is below the minimum" },
      held: true,
    },
    {
      outcome: "the save refused as changed elsewhere",
      refusal: { code: "VERSION_CONFLICT", message: "The sales order was changed elsewhere" },
      held: true,
    },
  ])("holds what was typed only while it is not saved: $outcome", async ({ refusal, held }) => {
    const confirmed = vi.fn(() => ({ ...order("confirmed", "130.0000"), version: 3 }));
    const { updates } = start({ ...order("draft", "120.0000"), version: 1 }, PERMISSIONS, {
      trading_confirm_sales_order: confirmed,
      ...(refusal
        ? {
            trading_update_sales_order: () => {
              throw refusal;
            },
          }
        : {}),
    });
    fireEvent.change(await priceField(), { target: { value: "130" } });
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    const question = await screen.findByRole("dialog", { name: /^Confirm / });
    fireEvent.click(within(question).getByRole("button", { name: "Confirm" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: /^Confirm / })).toBeNull());
    if (!held) {
      expect(updates).toHaveLength(1);
      expect(confirmed).toHaveBeenCalledTimes(1);
      await waitFor(holdsNothing);
      leave();
      await list();
      asksNothing();
      return;
    }
    expect(confirmed).not.toHaveBeenCalled();
    leave();
    await answerUnsaved("Cancel");
    expect(screen.queryByTestId("sales-orders-page")).toBeNull();
    leave();
    await answerUnsaved("Leave");
    await list();
  });
});

describe("re-ordering an order that holds typed edits", () => {
  it("asks before leaving them for the new draft, which is made from the stored order", async () => {
    const COPY = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810099";
    start({ ...order("draft", "120.0000"), version: 1 }, [...PERMISSIONS], {
      trading_reorder_sales_order: () => ({ ...order("draft", "120.0000"), id: COPY }),
    });
    fireEvent.change(await priceField(), { target: { value: "130" } });
    fireEvent.click(screen.getByRole("button", { name: "Re-order" }));
    const question = await screen.findByRole("dialog", { name: /^Re-order / });
    fireEvent.click(within(question).getByRole("button", { name: "Re-order" }));
    await answerUnsaved("Cancel");
    expect(((await priceField()) as HTMLInputElement).value).toBe("130");
  });
});

describe("a new line", () => {
  it.each([
    ["425.0000", "425"],
    ["99.5050", "99.505"],
  ])("fills the product's price %s as the price fields read it: %s", async (sellPrice, shown) => {
    start(order("draft", "120.0000"), PERMISSIONS, {
      catalog_list_products: () => [
        {
          id: PRODUCT,
          sku: "P-1",
          name: "Pipe",
          status: "active",
          sellPrice,
          uom: { stockUnitId: UNIT, stockUom: "PC", purchaseUom: "PC", salesUom: "PC" },
        },
      ],
    });
    await priceField();
    fireEvent.click(screen.getByRole("button", { name: "Add product" }));
    await pickProduct(await screen.findByLabelText("Product of line 2"), "Pipe");
    await waitFor(() =>
      expect((screen.getByLabelText("Unit price of line 2") as HTMLInputElement).value).toBe(shown),
    );
  });
});

describe("line correction", () => {
  it("is offered online only", async () => {
    start(order("confirmed", "120.0000"));
    const button = await screen.findByRole("button", { name: "Correct" });
    expect((button as HTMLButtonElement).disabled).toBe(false);
    act(() => useSession.getState().setOnline(false));
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(true));
    expect(button.getAttribute("title")).toBe("Requires an online connection");
  });

  it("refuses a correction that changes nothing or has no reason", async () => {
    start(order("confirmed", "120.0000"));
    fireEvent.click(await screen.findByRole("button", { name: "Correct" }));
    const dialog = await screen.findByRole("dialog", { name: "Correct line" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Apply correction" }));
    expect(await within(dialog).findByText("Enter a reason for this correction")).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText("Reason"), { target: { value: "Typo" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Apply correction" }));
    expect(
      await within(dialog).findByText("Change at least one value to apply a correction."),
    ).toBeTruthy();
  });
});

describe("a line correction on an order typed into", () => {
  const notesField = () => document.getElementById("so-notes") as HTMLInputElement;
  const correctButton = () => screen.findByRole("button", { name: "Correct" });

  // The correction draws the order afresh from the stored one: it waits until what was typed is
  // saved or put back, so nothing typed goes with it, and after it nothing is left to ask about.
  it("waits for the typed edits, then leaves nothing held once applied", async () => {
    let stored = order("confirmed", "120.0000");
    let restore: ReturnType<typeof start>["restore"] = () => {};
    restore = start(stored, PERMISSIONS, {
      trading_correct_sales_order_line: () => {
        stored = {
          ...stored,
          version: stored.version + 1,
          items: stored.items.map((i) => ({
            ...i,
            unitPrice: "125.0000",
            displayUnitPrice: "125.0000",
            lineTotal: "125.0000",
          })),
        };
        restore(() => stored);
        return stored;
      },
    }).restore;
    await priceField();
    await waitFor(() => expect(notesField()).toBeTruthy());
    fireEvent.change(notesField(), { target: { value: "Deliver by noon" } });
    await waitFor(async () =>
      expect(((await correctButton()) as HTMLButtonElement).disabled).toBe(true),
    );
    // The waiting button says why, not a dead button.
    expect((await correctButton()).getAttribute("title")).toBe(
      "Save or undo your changes to this order first",
    );
    fireEvent.change(notesField(), { target: { value: "" } });
    await waitFor(async () =>
      expect(((await correctButton()) as HTMLButtonElement).disabled).toBe(false),
    );
    expect((await correctButton()).getAttribute("title")).toBeNull();

    fireEvent.click(await correctButton());
    const dialog = await screen.findByRole("dialog", { name: "Correct line" });
    fireEvent.change(within(dialog).getByLabelText("Unit price"), { target: { value: "125" } });
    fireEvent.change(within(dialog).getByLabelText("Reason"), { target: { value: "Typo" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Apply correction" }));
    await screen.findByText("The line was corrected.");
    await waitFor(async () => expect(((await priceField()) as HTMLInputElement).value).toBe("125"));
    await waitFor(holdsNothing);
    fireEvent.click(screen.getByRole("link", { name: "Sales Orders" }));
    await screen.findByTestId("sales-orders-page");
    asksNothing();
  });
});

describe("the order's payments", () => {
  const payment = (n: number, method: string, amount: string) => ({
    id: `0190f5a2-6c1e-7a3b-9c4d-5e6f708200${n}0`,
    txNumber: `TX-2026-0000${n}`,
    txType: "in",
    txDate: "2026-03-02",
    amount,
    method,
    status: "posted",
    version: 0,
    createdAt: "2026-03-02T10:00:00Z",
    allocations: [{ appliesToType: "sales_order", appliesToId: ORDER, amount }],
  });

  it("lists each payment as received with its method, and credit as applied", async () => {
    start(order("confirmed", "120.0000"), [...PERMISSIONS, "transaction:list"], {
      finance_list_transactions: () => [payment(1, "bank", "20.0000"), payment(2, "credit", "5")],
    });
    const section = await screen.findByTestId("so-payments");
    await within(section).findByText("TX-2026-00001");
    const kinds = within(section).getAllByTestId("so-payment-kind");
    const methods = within(section).getAllByTestId("so-payment-method");
    expect(kinds.map((k) => k.textContent)).toEqual(["Received", "Credit applied"]);
    expect(methods.map((m) => m.textContent)).toEqual(["Bank", "Credit"]);
  });

  it("opens the payment dialog on what remains and on cash, and saves cash", async () => {
    const { invocations } = start(
      order("confirmed", "120.0000"),
      [...PERMISSIONS, "sales_order:receive_payment"],
      { finance_create_transaction: ({ req }) => ({ id: "tx-1", ...(req as object) }) },
    );
    const section = await screen.findByTestId("so-payments");
    fireEvent.click(await within(section).findByRole("button", { name: "Record payment" }));
    const dialog = await screen.findByRole("dialog", { name: "Record a payment" });
    const amount = within(dialog).getByLabelText("Amount") as HTMLInputElement;
    const method = within(dialog).getByLabelText("Payment method") as HTMLSelectElement;
    expect(amount.value).toMatch(/^120(\.00)?$/);
    expect(method.value).toBe("cash");
    fireEvent.change(amount, { target: { value: "50" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save payment" }));
    await waitFor(() =>
      expect(invocations.filter((i) => i.command === "finance_create_transaction")).toHaveLength(1),
    );
    const sent = invocations.find((i) => i.command === "finance_create_transaction")!;
    expect(sent.args.req).toMatchObject({ txType: "in", amount: "50", method: "cash" });
  });

  it("records a payment clicked twice before the page has drawn it busy once", async () => {
    // The dialog offers the 120 owed; both clicks reach the page before it has drawn the
    // button busy (a double-click on a busy window): the second is the same receipt of 120.
    const held = heldBack();
    const { invocations } = start(
      order("confirmed", "120.0000"),
      [...PERMISSIONS, "sales_order:receive_payment"],
      { finance_create_transaction: ({ req }) => held.answer({ id: "tx-1", ...(req as object) }) },
    );
    const section = await screen.findByTestId("so-payments");
    fireEvent.click(await within(section).findByRole("button", { name: "Record payment" }));
    const dialog = await screen.findByRole("dialog", { name: "Record a payment" });
    const save = within(dialog).getByRole("button", { name: "Save payment" });
    fireEvent.click(save);
    fireEvent.click(save);
    act(() => held.release());
    await waitFor(() =>
      expect(screen.queryByRole("dialog", { name: "Record a payment" })).toBeNull(),
    );
    const sent = invocations.filter((i) => i.command === "finance_create_transaction");
    expect(sent).toHaveLength(1);
    expect(sent[0].args.req).toMatchObject({ amount: "120" });
  });

  it.each([
    {
      step: "a payment",
      command: "finance_create_transaction",
      permission: "sales_order:receive_payment",
      open: "Record payment",
      title: "Record a payment",
      go: "Save payment",
    },
    {
      step: "a reversal",
      command: "finance_reverse_transaction",
      permission: "transaction:reverse",
      open: "Reverse",
      title: "Reverse this payment?",
      go: "Reverse",
    },
  ])(
    "keeps the dialog of $step open until the program answers, and shows its refusal",
    async ({ command, permission, open, title, go }) => {
      // The program refuses while the user gives up waiting (Cancel, then Escape): these
      // commands raise no toast of their own, so only a page still listening shows the refusal.
      const REFUSAL = { code: "VALIDATION", message: "The period of 2026-03 is closed" };
      const held = heldBack();
      start(order("confirmed", "120.0000"), [...PERMISSIONS, "transaction:list", permission], {
        finance_list_transactions: () => [payment(1, "cash", "20.0000")],
        [command]: async () => {
          await held.answer(null);
          throw REFUSAL;
        },
      });
      const section = await screen.findByTestId("so-payments");
      await within(section).findByText("TX-2026-00001");
      fireEvent.click(await within(section).findByRole("button", { name: open }));
      const dialog = await screen.findByRole("dialog", { name: title });
      const button = within(dialog).getByRole("button", { name: go });
      fireEvent.click(button);
      await waitFor(() => expect(button.getAttribute("aria-busy")).toBe("true"));
      fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
      fireEvent(dialog, new Event("cancel", { cancelable: true }));

      act(() => held.release());
      await waitFor(() =>
        expect(useToastStore.getState().toasts.map((x) => x.description)).toContain(
          "The period of 2026-03 is closed",
        ),
      );
      expect(screen.getByRole("dialog", { name: title })).toBe(dialog);
    },
  );

  it("marks an amount above what is owed, before sending it and when the program refuses it", async () => {
    // 120 is owed: 200 is marked at once and never sent. 100 is sent, but another payment
    // taken meanwhile leaves less owed: the program's refusal marks the amount the same way.
    const { invocations } = start(
      order("confirmed", "120.0000"),
      [...PERMISSIONS, "sales_order:receive_payment"],
      {
        finance_create_transaction: () => {
          throw {
            code: "VALIDATION",
            message:
              "Validation error: payment allocation would exceed order total or order was not found",
          };
        },
      },
    );
    const section = await screen.findByTestId("so-payments");
    fireEvent.click(await within(section).findByRole("button", { name: "Record payment" }));
    const dialog = await screen.findByRole("dialog", { name: "Record a payment" });
    const amount = within(dialog).getByLabelText("Amount") as HTMLInputElement;
    const sent = () => invocations.filter((i) => i.command === "finance_create_transaction");
    const toasts = () => useToastStore.getState().toasts.map((x) => x.description);
    const shown = toasts().length;
    for (const [typed, calls] of [
      ["200", 0],
      ["100", 1],
    ] as const) {
      fireEvent.change(amount, { target: { value: typed } });
      expect(amount.getAttribute("aria-invalid")).toBe("false");
      fireEvent.click(within(dialog).getByRole("button", { name: "Save payment" }));
      await within(dialog).findByText("Amount exceeds the outstanding balance.");
      expect(amount.getAttribute("aria-invalid")).toBe("true");
      expect(within(dialog).getByTestId("pay-over-hint").textContent).toMatch(
        /^\S*120(\.00)? is owed on this order\. Record that much, and give the rest back as change\.$/,
      );
      expect(sent()).toHaveLength(calls);
    }
    // Marked on the field, not toasted as well.
    expect(toasts().slice(shown)).toEqual([]);
  });

  it("dates the payment on the workspace's business day, not the computer's", async () => {
    // 20:09 UTC on 1 March is already 2 March in a Karachi workspace.
    vi.useFakeTimers({ toFake: ["Date"], now: new Date("2026-03-01T20:09:00Z") });
    try {
      start(order("confirmed", "120.0000"), [...PERMISSIONS, "sales_order:receive_payment"], {
        foundation_get_tenant_settings: () => ({
          id: "t1",
          name: "Acme",
          timezone: "Asia/Karachi",
          settings: {},
        }),
      });
      const section = await screen.findByTestId("so-payments");
      await waitFor(() => expect(getBusinessZone()).toBe("Asia/Karachi"));
      fireEvent.click(await within(section).findByRole("button", { name: "Record payment" }));
      const dialog = await screen.findByRole("dialog", { name: "Record a payment" });
      expect((within(dialog).getByLabelText("Date") as HTMLInputElement).value).toBe("2026-03-02");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("an order's sections saved apart while its fields hold typed edits", () => {
  // The payments and salespeople sections are saved on their own, through dialogs of their own:
  // what their saves change of the order (what it has received) is not what the order's fields
  // and lines show, and leaves what was typed there and not saved.
  const SAMI = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830001";
  const TARIQ = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830002";
  const STAMP = "2026-03-01T10:00:00Z";
  const PAID = {
    id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830010",
    txNumber: "TX-2026-00001",
    txType: "in",
    txDate: "2026-03-02",
    amount: "20.0000",
    method: "cash",
    status: "posted",
    version: 0,
    createdAt: STAMP,
    allocations: [{ appliesToType: "sales_order", appliesToId: ORDER, amount: "20.0000" }],
  };
  const assignment = (employeeId: string) => ({
    id: `as-${employeeId}`,
    tenantId: "t",
    salesOrderId: ORDER,
    employeeId,
    commissionType: "product_based",
    version: 0,
    createdAt: STAMP,
    updatedAt: STAMP,
  });
  type Restore = (change: (o: SalesOrderRecord) => SalesOrderRecord) => void;
  // What the order has received, as the program answers it after a payment or reversal.
  const receives = (amount: string) => (o: SalesOrderRecord) => ({
    ...o,
    amounts: { ...o.amounts, paid_amount: amount },
    version: o.version + 1,
    updatedAt: "2026-03-02T10:00:00Z",
  });
  const section = (id: string) => screen.findByTestId(id);

  const STEPS: {
    step: string;
    paid: string;
    salespeople: string[];
    handlers: (restore: () => Restore) => Record<string, Handler>;
    run: () => Promise<void>;
  }[] = [
    {
      step: "a payment recorded",
      paid: "0.0000",
      salespeople: [],
      handlers: (restore) => ({
        finance_create_transaction: ({ req }) => {
          restore()(receives("50.0000"));
          return { id: "tx-1", ...(req as object) };
        },
      }),
      run: async () => {
        fireEvent.click(
          await within(await section("so-payments")).findByRole("button", {
            name: "Record payment",
          }),
        );
        const dialog = await screen.findByRole("dialog", { name: "Record a payment" });
        fireEvent.change(within(dialog).getByLabelText("Amount"), { target: { value: "50" } });
        fireEvent.click(within(dialog).getByRole("button", { name: "Save payment" }));
        await waitFor(async () =>
          expect((await screen.findByTestId("so-received")).textContent).toMatch(/50/),
        );
      },
    },
    {
      step: "a payment refused",
      paid: "0.0000",
      salespeople: [],
      handlers: () => ({
        finance_create_transaction: () => {
          throw { code: "VALIDATION", message: "The period of 2026-03 is closed" };
        },
      }),
      run: async () => {
        fireEvent.click(
          await within(await section("so-payments")).findByRole("button", {
            name: "Record payment",
          }),
        );
        const dialog = await screen.findByRole("dialog", { name: "Record a payment" });
        fireEvent.click(within(dialog).getByRole("button", { name: "Save payment" }));
        await waitFor(() =>
          expect(useToastStore.getState().toasts.map((x) => x.description)).toContain(
            "The period of 2026-03 is closed",
          ),
        );
        fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
        await waitFor(() =>
          expect(screen.queryByRole("dialog", { name: "Record a payment" })).toBeNull(),
        );
      },
    },
    {
      step: "a payment reversed",
      paid: "20.0000",
      salespeople: [],
      handlers: (restore) => ({
        finance_list_transactions: () => [PAID],
        finance_reverse_transaction: () => {
          restore()(receives("0.0000"));
          return { ...PAID, status: "reversed", version: 1 };
        },
      }),
      run: async () => {
        const payments = await section("so-payments");
        await within(payments).findByText("TX-2026-00001");
        fireEvent.click(within(payments).getByRole("button", { name: "Reverse" }));
        const dialog = await screen.findByRole("dialog", { name: "Reverse this payment?" });
        fireEvent.change(within(dialog).getByLabelText("Reason"), {
          target: { value: "Cheque bounced" },
        });
        fireEvent.click(within(dialog).getByRole("button", { name: "Reverse" }));
        await waitFor(async () =>
          expect((await screen.findByTestId("so-received")).textContent).not.toMatch(/20/),
        );
      },
    },
    {
      // Asked over the order, its step is the stored order's: what was typed stays to be saved.
      step: "a bad debt written off",
      paid: "20.0000",
      salespeople: [],
      handlers: (restore) => ({
        trading_write_off_bad_debt: () => {
          let written: SalesOrderRecord | undefined;
          restore()((o) => (written = { ...o, badDebtAmount: "100.0000", version: o.version + 1 }));
          return written;
        },
      }),
      run: async () => {
        fireEvent.click(await screen.findByRole("button", { name: "Write off bad debt" }));
        // Named as it reads: the amount it writes off.
        const dialog = await screen.findByRole("dialog", {
          name: "Write off 100 as bad debt?",
        });
        fireEvent.click(within(dialog).getByRole("button", { name: "Write off" }));
        await waitFor(() => expect(screen.getAllByText(/^Bad debt .*100/).length).toBe(1));
      },
    },
    {
      step: "a salesperson assigned",
      paid: "0.0000",
      salespeople: [],
      handlers: () => ({}),
      run: async () => {
        fireEvent.click(
          await screen.findByRole("button", { name: "Order Default: 0 salespeople" }),
        );
        fireEvent.click(await screen.findByRole("button", { name: "Add salesperson" }));
        await pickRecord(await screen.findByLabelText("Salesperson 1"), "Tariq");
        fireEvent.click(screen.getByRole("button", { name: "Save salespeople" }));
        await screen.findByRole("button", { name: "Order Default: 1 salesperson" });
      },
    },
    {
      step: "a salesperson removed",
      paid: "0.0000",
      salespeople: [SAMI],
      handlers: () => ({}),
      run: async () => {
        fireEvent.click(
          await screen.findByRole("button", { name: "Order Default: 1 salesperson" }),
        );
        fireEvent.click(await screen.findByRole("button", { name: "Remove salesperson 1" }));
        fireEvent.click(screen.getByRole("button", { name: "Save salespeople" }));
        await screen.findByRole("button", { name: "Order Default: 0 salespeople" });
      },
    },
  ];

  const leave = () => fireEvent.click(screen.getByRole("link", { name: "Sales Orders" }));
  const notesField = () => document.getElementById("so-notes") as HTMLInputElement;

  it.each(STEPS)(
    "keeps the order's typed price and notes through $step, asking until they are saved",
    async ({ paid, salespeople, handlers, run }) => {
      let salesmen = salespeople.map(assignment);
      let restore: Restore = () => undefined;
      const started = start(
        {
          ...order("confirmed", "120.0000"),
          amounts: { ...order("confirmed", "120.0000").amounts, paid_amount: paid },
        },
        [
          ...PERMISSIONS,
          "transaction:list",
          "sales_order:receive_payment",
          "transaction:reverse",
          "sales_order:write_off_bad_debt",
          "commission:assign",
          "employee:list",
        ],
        {
          hr_list_employees: () =>
            [
              [SAMI, "Sami"],
              [TARIQ, "Tariq"],
            ].map(([id, fullName]) => ({
              id,
              tenantId: "t",
              code: fullName,
              fullName,
              status: "active",
              payType: "monthly",
              createdAt: STAMP,
              updatedAt: STAMP,
              version: 0,
            })),
          trading_list_salesmen: () => salesmen,
          trading_estimate_commissions: () => [],
          trading_assign_salesmen: ({ req }) => {
            const r = req as { assignments: { employeeId: string }[] };
            salesmen = r.assignments.map((a) => assignment(a.employeeId));
            return salesmen;
          },
          ...handlers(() => restore),
        },
      );
      restore = started.restore;
      const price = await priceField();
      await waitFor(() => expect(notesField()).toBeTruthy());
      fireEvent.change(price, { target: { value: "130" } });
      fireEvent.change(notesField(), { target: { value: "Deliver by noon" } });

      await run();
      expect(((await priceField()) as HTMLInputElement).value).toBe("130");
      expect(notesField().value).toBe("Deliver by noon");

      // Left now, the order's fields still ask; saved, nothing is held and leaving asks nothing.
      leave();
      await answerUnsaved("Cancel");
      expect(((await priceField()) as HTMLInputElement).value).toBe("130");
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await waitFor(() => expect(started.updates).toHaveLength(1));
      expect(started.updates[0]).toMatchObject({ notes: "Deliver by noon" });
      await waitFor(holdsNothing);
      leave();
      await screen.findByTestId("sales-orders-page");
      asksNothing();
    },
  );
});

describe("an order's line or charge removed by its button", () => {
  // Nothing is typed: the removal alone is the order's unsaved edit.
  const leave = () => fireEvent.click(screen.getByRole("link", { name: "Sales Orders" }));
  const withCharge = (o: SalesOrderRecord): SalesOrderRecord => ({
    ...o,
    items: [...o.items, { ...o.items[0]!, id: `${LINE}-2`, productName: "Pipe bend" }],
    charges: [
      {
        id: "ch-1",
        chargeKind: "delivery",
        label: "Rickshaw",
        amount: "300.0000",
        taxable: false,
        billedTo: "customer",
      },
    ],
  });

  it.each([
    { removed: "a line", button: "Remove line 2", sent: "items", left: 1 },
    { removed: "a charge", button: "Remove", sent: "charges", left: 0 },
  ])("$removed: asks before it goes, and nothing once saved", async ({ button, sent, left }) => {
    const { updates } = start(withCharge(order("draft", "120.0000")));
    fireEvent.click(await screen.findByRole("button", { name: button }));
    leave();
    await answerUnsaved("Cancel");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(updates).toHaveLength(1));
    expect(updates[0]![sent]).toHaveLength(left);
    await waitFor(holdsNothing);
  });
});

describe("an order typed into whose read again fails", () => {
  it("keeps the order and what was typed, and asks before it goes", async () => {
    let fail = false;
    start(order("draft", "120.0000"), PERMISSIONS, {
      trading_get_sales_order: () => {
        if (fail) throw { code: "INTERNAL", message: "The database is busy" };
        return order("draft", "120.0000");
      },
    });
    await screen.findByRole("button", { name: "Remove line 1" });
    const notes = () => document.getElementById("so-notes") as HTMLInputElement | null;
    fireEvent.change(notes()!, { target: { value: "Deliver after 5" } });
    // A sync's read again fails, then one succeeds.
    fail = true;
    await act(() => queryClient.invalidateQueries());
    const orderRead = () =>
      queryClient
        .getQueryCache()
        .findAll({ predicate: (q) => JSON.stringify(q.queryKey).includes(ORDER) })
        .map((q) => q.state.status);
    await waitFor(() => expect(orderRead()).toContain("error"));
    expect(notes()?.value).toBe("Deliver after 5");
    fail = false;
    await act(() => queryClient.invalidateQueries());
    expect(notes()?.value).toBe("Deliver after 5");
    fireEvent.click(screen.getByRole("link", { name: "Sales Orders" }));
    await answerUnsaved("Cancel");
  });
});

describe("a step whose sync reads the order again before the step ends", () => {
  // The sync a step begins pulls, and every page reads again, before the step is answered: the
  // order, read with what the step changed, is drawn afresh while the answer is on its way, and
  // the answer must reach the user all the same.
  const SAVED = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810009";
  const held = () => {
    const sync = heldBack();
    let syncs = 0;
    return {
      trigger_sync: () => (syncs++, sync.answer(null)),
      syncs: () => syncs,
      release: sync.release,
    };
  };

  it.each<[string, () => Promise<void>, string]>([
    [
      "a save",
      async () => {
        fireEvent.change(await priceField(), { target: { value: "130" } });
        fireEvent.click(screen.getByRole("button", { name: "Save" }));
      },
      "Sales order saved.",
    ],
    [
      "a cancel",
      async () => {
        await priceField();
        fireEvent.click(screen.getByRole("button", { name: "Cancel order" }));
        const ask = await screen.findByRole("dialog", { name: /^Cancel / });
        fireEvent.click(within(ask).getByRole("button", { name: "Cancel order" }));
      },
      "Sales order cancelled.",
    ],
  ])("%s is answered though the order is drawn afresh first", async (_step, run, answer) => {
    const shown = recordToasts();
    const sync = held();
    let restore: (change: (o: SalesOrderRecord) => SalesOrderRecord) => void = () => undefined;
    const changed = (status: SalesOrderRecord["status"], price: string) => {
      let saved: SalesOrderRecord | undefined;
      restore((o) => (saved = { ...order(status, price), version: o.version + 1 }));
      return saved;
    };
    ({ restore } = start(order("draft", "120.0000"), [...PERMISSIONS, "sales_order:cancel"], {
      trigger_sync: sync.trigger_sync,
      trading_update_sales_order: () => changed("draft", "130.0000"),
      trading_cancel_sales_order: () => changed("cancelled", "120.0000"),
    }));
    await run();
    await waitFor(() => expect(sync.syncs()).toBe(1));
    const before = screen.getByTestId("sales-order-workspace");
    await act(() => queryClient.invalidateQueries());
    await waitFor(() => expect(screen.getByTestId("sales-order-workspace")).not.toBe(before));
    sync.release();
    await waitFor(() => expect(shown.map((t) => t.title)).toContain(answer));
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(holdsNothing);
  });

  it("opens a new order at its address, so that saving it again changes it", async () => {
    const sync = held();
    const created: unknown[] = [];
    const made = { ...order("draft", "120.0000"), id: SAVED, soNumber: "SO-2026-000002" };
    const { updates } = start(order("draft", "120.0000"), PERMISSIONS, {
      trigger_sync: sync.trigger_sync,
      trading_create_sales_order: ({ req }) => (created.push(req), made),
      trading_get_sales_order: ({ id }) => (id === SAVED ? made : order("draft", "120.0000")),
    });
    await priceField();
    fireEvent.click(screen.getByRole("button", { name: "Back to sales orders" }));
    fireEvent.click(await screen.findByRole("button", { name: "New sales order" }));
    await pickRecord(await screen.findByLabelText("Customer"), "Bilal");
    await pickRecord(await screen.findByLabelText("Location"), "Main");
    fireEvent.click(screen.getByRole("button", { name: "Add product" }));
    await pickProduct(await screen.findByLabelText("Product of line 1"), "Pipe");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(sync.syncs()).toBe(1));
    await act(() => queryClient.invalidateQueries());
    sync.release();
    await screen.findByRole("heading", { name: /SO-2026-000002/ });
    expect(window.location.pathname).toBe(`/sales-orders/${SAVED}`);

    fireEvent.change(await priceField(), { target: { value: "125" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(updates).toHaveLength(1));
    expect(created).toHaveLength(1);
  });
});

describe("a save answered after its sync read the order's newer copy", () => {
  // The sync a save begins pulls before the save ends: the copy it reads is the newer one (the
  // server's, with another device's edit), and the save's answer is an older version of it.
  const versionsShown = () => {
    const seen: number[] = [];
    const stop = queryClient.getQueryCache().subscribe((event) => {
      const data = event.query.state.data as SalesOrderRecord | undefined;
      if (event.type !== "updated" || event.action.type !== "success") return;
      if (event.query.queryKey[1] === "detail" && data && seen.at(-1) !== data.version)
        seen.push(data.version);
    });
    return { seen, stop };
  };

  it.each([
    { typed: false, field: "130", notes: "Deliver by noon" },
    { typed: true, field: "140", notes: "" },
  ])(
    "keeps the newer copy, and what was typed since the save (typed: $typed)",
    async ({ typed, field, notes }) => {
      const sync = heldBack();
      let syncs = 0;
      const { restore, updates } = start(
        { ...order("draft", "120.0000"), version: 3 },
        PERMISSIONS,
        {
          trigger_sync: () => (syncs++, sync.answer(null)),
          trading_update_sales_order: ({ req }) => {
            updates.push(req as Record<string, unknown>);
            let saved: SalesOrderRecord | undefined;
            restore((o) => (saved = { ...order("draft", "130.0000"), version: o.version + 1 }));
            return saved;
          },
        },
      );
      const price = await priceField();
      fireEvent.change(price, { target: { value: "130" } });
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await waitFor(() => expect(syncs).toBe(1));
      if (typed) fireEvent.change(await priceField(), { target: { value: "140" } });
      // The push is taken and another device's note pulled with it: version 5.
      restore((o) => ({ ...o, notes: "Deliver by noon", version: 5 }));
      const versions = versionsShown();
      await act(() => queryClient.invalidateQueries());
      act(() => sync.release());
      await screen.findByText("Sales order saved.");
      await act(() => queryClient.invalidateQueries());
      versions.stop();
      expect(versions.seen).toEqual([5]);
      expect(((await priceField()) as HTMLInputElement).value).toBe(field);
      expect((screen.getByLabelText("Notes") as HTMLInputElement).value).toBe(notes);
      if (!typed) return holdsNothing();
      expect(screen.getByText(CHANGED_ELSEWHERE)).toBeTruthy();
      fireEvent.click(screen.getByRole("button", { name: "Back to sales orders" }));
      await answerUnsaved("Cancel");
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await waitFor(() => expect(updates).toHaveLength(2));
      expect(updates[1]).toMatchObject({ version: 5 });
    },
  );
});
