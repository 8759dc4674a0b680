// The purchase orders page in the running application: goods received in
// boxes reach the back end in pieces, a refused receipt shows the back end's
// words in the dialog, and actions follow the user's permissions.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp, type Handler } from "../../test/appHarness";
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

const UOM = {
  profile: {
    productId: PRODUCT,
    stockUnitId: PIECE,
    stockUnitCode: "PCS",
    defaultPurchaseUnitId: BOX,
    defaultSalesUnitId: PIECE,
  },
  edges: [
    { id: "e1", unitId: PIECE, unitCode: "PCS", unitName: "Piece", toStockFactor: "1" },
    { id: "e2", unitId: BOX, unitCode: "BOX", unitName: "Box", toStockFactor: "12" },
  ].map((e, i) => ({
    ...e,
    isStock: i === 0,
    isSales: true,
    isPurchase: true,
    isLoose: false,
    isReporting: false,
    sortOrder: i,
  })),
};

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

  it("offers price adjustment, correction and cancel only to the roles that may", async () => {
    const received = { ...ORDER, items: [{ ...ORDER.items![0]!, receivedQuantity: "24.0000" }] };
    start(
      [
        "purchase_order:list",
        "purchase_order:read",
        "purchase_order:adjust_price",
        "purchase_order:cancel",
      ],
      { trading_get_purchase_order: () => received },
    );
    const pane = await screen.findByTestId("purchase-order-pane");
    expect(await within(pane).findByRole("button", { name: "Adjust prices" })).toBeTruthy();
    expect(within(pane).getByRole("button", { name: "Correct" })).toBeTruthy();
    expect(within(pane).getByRole("button", { name: "Cancel order" })).toBeTruthy();
    expect(within(pane).queryByRole("button", { name: "Receive goods" })).toBeNull();
  });
});
