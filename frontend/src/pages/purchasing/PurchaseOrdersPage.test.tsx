// The purchase orders page in the running application: goods received in
// boxes reach the back end in pieces, a refused receipt shows the back end's
// words in the dialog, actions follow the user's permissions, and a payment
// opens on cash beside its amount and is saved with the method chosen.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import {
  cleanupApp,
  heldBack,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import { piecesAndBoxes } from "../../test/uomFixture";
import { pickProduct } from "../../test/productPicker";
import { answerUnsaved } from "../../test/unsavedChanges";
import type { PurchaseOrder } from "./purchaseOrdersApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./PurchaseOrdersPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const PIECE = "0190a2b4-0000-7000-8000-0000000000a1";
const BOX = "0190a2b4-0000-7000-8000-0000000000a2";
const PRODUCT = "0190a2b4-0000-7000-8000-0000000000b1";

const ORDER: PurchaseOrder = {
  id: "0190a2b4-0000-7000-8000-0000000000c1",
  poNumber: "PO-2026-00001",
  supplierId: "0190a2b4-0000-7000-8000-0000000000d1",
  locationId: "0190a2b4-0000-7000-8000-0000000000e1",
  status: "confirmed",
  orderDate: "2026-03-01",
  amounts: {
    subtotal: "150.0000",
    tax_amount: "0.0000",
    discount_amount: "0.0000",
    shipping_amount: "0.0000",
    total_amount: "150.0000",
    paid_amount: "0.0000",
  },
  createdBy: { id: "u", name: "Sara Khan" },
  items: [
    {
      id: "0190a2b4-0000-7000-8000-0000000000f1",
      productId: PRODUCT,
      productName: "Mixer tap",
      productSku: "TAP-01",
      quantity: "60.0000",
      receivedQuantity: "0.0000",
      damagedQuantity: "0.0000",
      returnedStockQuantity: "0.0000",
      unitPrice: "2.5000",
      taxRate: "0.0000",
      discountRate: "0.0000",
      lineTotal: "150.0000",
      unitId: BOX,
      baseUom: "Piece",
      salesUom: "Box",
      displayQuantity: "5",
      displayUnitPrice: "30.0000",
    },
  ],
  version: 1,
  createdAt: "2026-03-01T10:00:00Z",
  updatedAt: "2026-03-01T10:00:00Z",
};

const UOM = piecesAndBoxes(PRODUCT, PIECE, BOX, { purchase: BOX });

function start(permissions: string[], overrides: Record<string, Handler> = {}) {
  return startApp(`/purchase-orders/${ORDER.id}`, {
    auth_restore_session: () => signedIn(permissions),
    trigger_sync: () => null,
    trading_list_purchase_orders: () => [ORDER],
    trading_get_purchase_order: () => ORDER,
    trading_list_suppliers: () => [{ id: ORDER.supplierId, name: "Karachi Mills" }],
    catalog_get_product_uom: () => UOM,
    catalog_get_product_uoms: () => [UOM],
    ...overrides,
  });
}

beforeEach(() => resetApp());
afterEach(async () => {
  await cleanupApp();
});

describe("purchase orders page", () => {
  it("receives boxes as pieces after asking, and refuses more than remains", async () => {
    let refuse = true;
    const backend = start(
      ["purchase_order:list", "purchase_order:read", "purchase_order:receive"],
      {
        trading_receive_purchase_order: () => {
          if (refuse) {
            throw {
              code: "CONFLICT",
              message: "This document was updated elsewhere. Refresh before saving again.",
            };
          }
          return ORDER;
        },
      },
    );
    const sent = () =>
      backend.invocations.filter((i) => i.command === "trading_receive_purchase_order");
    const pane = await screen.findByTestId("purchase-order-pane");
    expect(within(pane).queryByRole("button", { name: "Adjust prices" })).toBeNull();
    expect(within(pane).queryByRole("button", { name: "Cancel order" })).toBeNull();
    fireEvent.click(within(pane).getByRole("button", { name: "Receive goods" }));
    const dialog = await screen.findByRole("dialog");
    const unit = within(dialog).getByLabelText("Unit received on line 1");
    await within(unit).findByRole("option", { name: "Box" });
    fireEvent.change(unit, { target: { value: BOX } });
    // What is still to come, in the unit chosen beside it.
    await within(dialog).findByText("5 Box still to come");
    const quantity = (value: string) =>
      fireEvent.change(
        within(screen.getByRole("dialog")).getByLabelText("Quantity received on line 1"),
        {
          target: { value },
        },
      );

    // 6 boxes are 72 pieces where 60 remain: refused on the page, nothing sent.
    quantity("6");
    fireEvent.click(within(dialog).getByRole("button", { name: "Receive goods" }));
    await within(dialog).findByText("Receive quantity exceeds remaining quantity.");
    expect(sent()).toHaveLength(0);

    // 2 boxes: asked first; a refusal of the back end comes back to the dialog.
    quantity("2");
    fireEvent.click(within(dialog).getByRole("button", { name: "Receive goods" }));
    const ask = await screen.findByRole("dialog", { name: "Record receipt for PO-2026-00001?" });
    expect(sent()).toHaveLength(0);
    fireEvent.click(within(ask).getByRole("button", { name: "Receive goods" }));
    const again = await screen.findByRole("dialog", { name: "Receive goods for PO-2026-00001" });
    expect((await within(again).findByTestId("po-form-error")).textContent ?? "").toContain(
      "updated elsewhere",
    );

    refuse = false;
    fireEvent.click(within(again).getByRole("button", { name: "Receive goods" }));
    const confirmed = await screen.findByRole("dialog", {
      name: "Record receipt for PO-2026-00001?",
    });
    fireEvent.click(within(confirmed).getByRole("button", { name: "Receive goods" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(sent().at(-1)?.args).toEqual({
      id: ORDER.id,
      req: { items: [{ itemId: ORDER.items?.[0]?.id, quantity: "24.0000" }] },
    });
  });

  it("receives nothing until the line's units are read: 2 boxes are not 2 pieces", async () => {
    const { answer, release } = heldBack();
    const backend = start(
      ["purchase_order:list", "purchase_order:read", "purchase_order:receive"],
      {
        catalog_get_product_uom: () => answer(UOM),
        catalog_get_product_uoms: () => answer([UOM]),
        trading_receive_purchase_order: () => ORDER,
      },
    );
    const pane = await screen.findByTestId("purchase-order-pane");
    fireEvent.click(within(pane).getByRole("button", { name: "Receive goods" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Quantity received on line 1"), {
      target: { value: "2" },
    });
    const receive = within(dialog).getByRole("button", {
      name: "Receive goods",
    }) as HTMLButtonElement;
    expect(receive.disabled).toBe(true);
    fireEvent.click(receive);
    expect(screen.queryByRole("dialog", { name: "Record receipt for PO-2026-00001?" })).toBeNull();

    release();
    await waitFor(() => expect(receive.disabled).toBe(false));
    fireEvent.click(receive);
    const ask = await screen.findByRole("dialog", { name: "Record receipt for PO-2026-00001?" });
    fireEvent.click(within(ask).getByRole("button", { name: "Receive goods" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const sent = backend.invocations.filter((i) => i.command === "trading_receive_purchase_order");
    expect(sent.map((i) => i.args)).toEqual([
      { id: ORDER.id, req: { items: [{ itemId: ORDER.items?.[0]?.id, quantity: "24.0000" }] } },
    ]);
  });

  it.each([
    ["an admin with the right", ["Admin"], true],
    ["an owner with the right", [" owner "], true],
    ["a clerk with the right", ["Staff"], false],
  ])("offers price adjustment to %s: %s", async (_who, roles, offered) => {
    const received = { ...ORDER, items: [{ ...ORDER.items![0]!, receivedQuantity: "24.0000" }] };
    startApp(`/purchase-orders/${ORDER.id}`, {
      auth_restore_session: () =>
        signedIn(
          [
            "purchase_order:list",
            "purchase_order:read",
            "purchase_order:adjust_price",
            "purchase_order:cancel",
          ],
          roles,
        ),
      trigger_sync: () => null,
      trading_list_purchase_orders: () => [received],
      trading_get_purchase_order: () => received,
      trading_list_suppliers: () => [{ id: ORDER.supplierId, name: "Karachi Mills" }],
      catalog_get_product_uom: () => UOM,
      catalog_get_product_uoms: () => [UOM],
    });
    const pane = await screen.findByTestId("purchase-order-pane");
    expect(await within(pane).findByRole("button", { name: "Cancel order" })).toBeTruthy();
    expect(within(pane).getByRole("button", { name: "Correct" })).toBeTruthy();
    expect(within(pane).queryByRole("button", { name: "Receive goods" })).toBeNull();
    expect(!!within(pane).queryByRole("button", { name: "Adjust prices" })).toBe(offered);
  });

  it("asks for a reason and a changed, valid price before adjusting", async () => {
    const received = { ...ORDER, items: [{ ...ORDER.items![0]!, receivedQuantity: "24.0000" }] };
    const backend = startApp(`/purchase-orders/${ORDER.id}`, {
      auth_restore_session: () =>
        signedIn(
          ["purchase_order:list", "purchase_order:read", "purchase_order:adjust_price"],
          ["Admin"],
        ),
      trigger_sync: () => null,
      trading_list_purchase_orders: () => [received],
      trading_get_purchase_order: () => received,
      trading_list_suppliers: () => [{ id: ORDER.supplierId, name: "Karachi Mills" }],
      catalog_get_product_uom: () => UOM,
      catalog_get_product_uoms: () => [UOM],
      trading_adjust_purchase_order_prices: () => {
        throw { code: "CONFLICT", message: "This document was updated elsewhere." };
      },
    });
    const pane = await screen.findByTestId("purchase-order-pane");
    fireEvent.click(await within(pane).findByRole("button", { name: "Adjust prices" }));
    const dialog = await screen.findByRole("dialog", { name: "Adjust purchase order prices" });
    const save = () =>
      fireEvent.click(within(dialog).getByRole("button", { name: "Adjust prices" }));
    const price = within(dialog).getByLabelText(/^Line 1: /);
    const reason = within(dialog).getByLabelText("Reason");
    save();
    await within(dialog).findByText("Enter a reason for this adjustment.");
    fireEvent.change(reason, { target: { value: "Supplier invoice" } });
    save();
    await within(dialog).findByText("Change at least one unit price.");
    for (const bad of ["", "-1", "abc"]) {
      fireEvent.change(price, { target: { value: bad } });
      save();
      await within(dialog).findByText("Enter a valid non-negative unit price.");
    }
    expect(
      backend.invocations.some((i) => i.command === "trading_adjust_purchase_order_prices"),
    ).toBe(false);
    fireEvent.change(price, { target: { value: "2.75" } });
    save();
    expect((await within(dialog).findByTestId("po-form-error")).textContent).toContain(
      "Purchase order prices were not updated.",
    );
    const sent = backend.invocations.filter(
      (i) => i.command === "trading_adjust_purchase_order_prices",
    );
    expect(sent.at(-1)?.args).toMatchObject({
      req: {
        reason: "Supplier invoice",
        items: [{ itemId: ORDER.items?.[0]?.id, unitPrice: "2.75" }],
      },
    });
  });
});

describe("purchase order line correction", () => {
  it("replaces a line's product with another, in the new product's stock unit", async () => {
    const OTHER = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819999";
    const OTHER_UNIT = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819998";
    const received = { ...ORDER, items: [{ ...ORDER.items![0]!, receivedQuantity: "24.0000" }] };
    const backend = start(
      ["purchase_order:list", "purchase_order:read", "purchase_order:adjust_price", "product:list"],
      {
        trading_get_purchase_order: () => received,
        catalog_list_products: () => [
          {
            id: OTHER,
            sku: "TAP-02",
            name: "Basin tap",
            status: "active",
            uom: { stockUnitId: OTHER_UNIT, stockUom: "PCS", purchaseUom: "PCS", salesUom: "PCS" },
            sellPrice: "40.0000",
          },
        ],
        trading_correct_purchase_order_line: () => received,
      },
    );
    const pane = await screen.findByTestId("purchase-order-pane");
    fireEvent.click(await within(pane).findByRole("button", { name: "Correct" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Correction"), { target: { value: "replace" } });
    fireEvent.change(within(dialog).getByLabelText("Reason"), {
      target: { value: "Supplier sent the basin tap" },
    });
    fireEvent.click(within(dialog).getByRole("button", { name: "Correct" }));
    await within(dialog).findByText("Choose the replacement product.");
    await pickProduct(within(dialog).getByLabelText("Replacement product"), "TAP-02");
    fireEvent.click(within(dialog).getByRole("button", { name: "Correct" }));
    await waitFor(() =>
      expect(
        backend.invocations.some((i) => i.command === "trading_correct_purchase_order_line"),
      ).toBe(true),
    );
    const sent = backend.invocations.find(
      (i) => i.command === "trading_correct_purchase_order_line",
    );
    expect(sent?.args).toMatchObject({
      id: ORDER.id,
      req: {
        itemId: ORDER.items?.[0]?.id,
        reason: "Supplier sent the basin tap",
        action: { type: "replace", productId: OTHER, unitId: OTHER_UNIT },
      },
    });
  });

  it("pays the supplier with the method chosen, opening on cash beside what is owed", async () => {
    const backend = start(["purchase_order:list", "purchase_order:read", "transaction:create"], {
      finance_create_transaction: (args) => ({ id: "tx-1", ...(args.req as object) }),
    });
    const pane = await screen.findByTestId("purchase-order-pane");
    fireEvent.click(await within(pane).findByRole("button", { name: "Pay supplier" }));
    const dialog = await screen.findByRole("dialog");
    const row = within(dialog).getByTestId("pay-amount-method");
    const method = within(row).getByLabelText("Method") as HTMLSelectElement;
    expect((within(row).getByLabelText("Amount") as HTMLInputElement).value).toBe("150");
    expect(method.value).toBe("cash");

    fireEvent.change(within(row).getByLabelText("Amount"), { target: { value: "150" } });
    fireEvent.change(method, { target: { value: "bank" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Pay supplier" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const sent = backend.invocations.filter((i) => i.command === "finance_create_transaction");
    expect(sent).toHaveLength(1);
    expect(sent[0]?.args.req).toMatchObject({ txType: "out", amount: "150", method: "bank" });
  });

  it("lists the supplier's payments as paid, each with its method", async () => {
    const paid = (n: number, method: string) => ({
      id: `0190a2b4-0000-7000-8000-00000000010${n}`,
      txNumber: `TX-2026-0000${n}`,
      txType: "out",
      txDate: "2026-03-02",
      amount: "50.0000",
      method,
      status: "posted",
      version: 0,
      createdAt: `2026-03-02T10:0${n}:00Z`,
      allocations: [{ appliesToType: "purchase_order", appliesToId: ORDER.id, amount: "50" }],
    });
    start(["purchase_order:list", "purchase_order:read", "transaction:list"], {
      finance_list_transactions: () => [paid(1, "cash"), paid(2, "bank"), paid(3, "credit")],
    });
    const list = await screen.findByTestId("po-payments");
    await within(list).findByText("TX-2026-00001");
    const kinds = within(list)
      .getAllByTestId("po-payment-kind")
      .map((k) => k.textContent);
    const methods = within(list)
      .getAllByTestId("po-payment-method")
      .map((m) => m.textContent);
    expect([...kinds].sort()).toEqual(["Credit applied", "Paid", "Paid"]);
    expect([...methods].sort()).toEqual(["Bank", "Cash", "Credit"]);
    expect(list.textContent).not.toContain("Received");
  });

  it("presets the receiving branch of a new order to the tenant's default branch", async () => {
    const at = (id: string, name: string, isDefault: boolean) => ({
      id,
      name,
      code: name.slice(0, 3).toUpperCase(),
      isDefault,
      isActive: true,
    });
    startApp("/purchase-orders", {
      auth_restore_session: () => ({
        ...signedIn(["purchase_order:list", "purchase_order:create", "location:list"]),
        allLocations: true,
      }),
      trigger_sync: () => null,
      trading_list_purchase_orders: () => [],
      trading_list_suppliers: () => [],
      inv_list_locations: () => [
        at("0190a2b4-0000-7000-8000-0000000000e2", "Head Office", false),
        at(ORDER.locationId, "Saddar Branch", true),
      ],
    });
    fireEvent.click(await screen.findByRole("button", { name: "New purchase order" }));
    const dialog = await screen.findByRole("dialog");
    await waitFor(() =>
      expect((within(dialog).getByLabelText("Receiving branch") as HTMLInputElement).value).toBe(
        "Saddar Branch",
      ),
    );
  });
});

describe("purchase order editor", () => {
  it("saves a quantity retyped in boxes at the box's size, once the product's units are read", async () => {
    // 10 pieces in boxes of 12, read back as 0.8333 boxes: their figures give a factor of
    // 12.0005 until the product's units say 12.
    const draft: PurchaseOrder = {
      ...ORDER,
      status: "draft",
      expectedDate: "2026-03-10",
      items: [{ ...ORDER.items![0]!, quantity: "10.0000", displayQuantity: "0.8333" }],
    };
    const { answer, release } = heldBack();
    const backend = start(["purchase_order:list", "purchase_order:read", "purchase_order:update"], {
      trading_list_purchase_orders: () => [draft],
      trading_get_purchase_order: () => draft,
      catalog_get_product_uom: () => answer(UOM),
      catalog_get_product_uoms: () => answer([UOM]),
      trading_update_purchase_order: () => draft,
    });
    const pane = await screen.findByTestId("purchase-order-pane");
    fireEvent.click(within(pane).getByRole("button", { name: "Edit" }));
    const dialog = await screen.findByRole("dialog", { name: "Edit purchase order PO-2026-00001" });
    fireEvent.change(within(dialog).getByLabelText("Quantity of line 1"), {
      target: { value: "1" },
    });
    const save = within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement;
    // Saved while the units are still read: nothing goes at the figures' factor.
    expect(save.disabled).toBe(true);
    fireEvent.click(save);

    release();
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(backend.calls).toContain("trading_update_purchase_order"));
    const sent = backend.invocations.filter((i) => i.command === "trading_update_purchase_order");
    expect(sent.map((i) => (i.args as { req: { items: unknown } }).req.items)).toEqual([
      [expect.objectContaining({ unitId: BOX, quantity: "12.0000", unitPrice: "2.5000" })],
    ]);
  });
});

describe("a draft order's line removed by its button in the editor", () => {
  it("asks before Escape closes the editor", async () => {
    const item = ORDER.items![0]!;
    const draft: PurchaseOrder = {
      ...ORDER,
      status: "draft",
      items: [item, { ...item, id: `${item.id}-2`, productName: "Basin tap" }],
    };
    start(["purchase_order:list", "purchase_order:read", "purchase_order:update"], {
      trading_list_purchase_orders: () => [draft],
      trading_get_purchase_order: () => draft,
    });
    const pane = await screen.findByTestId("purchase-order-pane");
    fireEvent.click(within(pane).getByRole("button", { name: "Edit" }));
    const dialog = await screen.findByRole("dialog", { name: "Edit purchase order PO-2026-00001" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove line 2" }));
    fireEvent(dialog, new Event("cancel", { cancelable: true }));
    await answerUnsaved("Cancel");
    expect(screen.getByRole("dialog", { name: "Edit purchase order PO-2026-00001" })).toBeTruthy();
    expect(within(dialog).queryByRole("button", { name: "Remove line 2" })).toBeNull();
  });
});
