// The purchase return editor in the running application: each line goes with
// its product's stock unit, so nothing is saved before the units are read; a
// draft opened for editing is saved whole, so what the editor does not show
// goes back as it was stored, and a step's refusal stays in its own dialog.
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
import { pickRecord } from "../../test/productPicker";
import "./PurchaseReturnsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const id = (n: number) => `0190f5a2-6c1e-7a3b-9c4d-5e6f708301${String(n).padStart(2, "0")}`;
const SUPPLIER = id(1);
const LOCATION = id(2);
const TILES = id(3);
const PIECE = id(4);
const BOX = id(5);

// 24 tiles received; the product is bought in boxes of 12.
const LINE = {
  orderItemId: id(10),
  orderId: id(11),
  orderNumber: "PO-2026-00001",
  orderDate: "2026-03-01",
  productId: TILES,
  productName: "Floor tile",
  productSku: "T-1",
  unitPrice: "50.0000",
  fulfilledQuantity: "24.0000",
  returnedQuantity: "0",
  remainingQuantity: "24.0000",
};
const UOM = piecesAndBoxes(TILES, PIECE, BOX, { purchase: BOX });

function start(units: Handler, overrides: Record<string, Handler> = {}) {
  return startApp("/purchase-returns", {
    auth_restore_session: () =>
      signedIn([
        "purchase_return:list",
        "purchase_return:read",
        "purchase_return:create",
        "supplier:list",
        "location:list",
        "product:list",
      ]),
    trigger_sync: () => null,
    returns_list_purchase_returns: () => [],
    trading_list_suppliers: () => [
      { id: SUPPLIER, code: "S-1", name: "Karachi Ceramics", status: "active", contact: {} },
    ],
    inv_list_locations: () => [
      { id: LOCATION, name: "Main", code: "M", locationType: "store", isActive: true },
    ],
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
    returns_list_returnable_purchase_lines: () => [LINE],
    catalog_get_product_uoms: units,
    catalog_get_product_uom: units,
    returns_create_purchase_return: (args) => ({
      id: id(90),
      prNumber: "PR-1",
      ...(args.req as object),
    }),
    ...overrides,
  });
}

async function openWithSix() {
  fireEvent.click(await screen.findByRole("button", { name: "New purchase return" }));
  const dialog = await screen.findByRole("dialog");
  await pickRecord(within(dialog).getByLabelText("Supplier"), "Karachi");
  await pickRecord(within(dialog).getByLabelText("Location"), "Main");
  fireEvent.change(await within(dialog).findByLabelText("Quantity to return of Floor tile"), {
    target: { value: "6" },
  });
  const save = within(dialog).getByRole("button", { name: "Save draft" }) as HTMLButtonElement;
  return { dialog, save };
}

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the purchase return editor", () => {
  it("saves a line in the stock unit only once the product's units are read", async () => {
    const { answer, release } = heldBack();
    const backend = start((args) => (args.productIds !== undefined ? answer([UOM]) : answer(UOM)));
    const { save } = await openWithSix();
    expect(save.disabled).toBe(true);
    fireEvent.click(save);

    release();
    await waitFor(() => expect(save.disabled).toBe(false));
    expect(backend.calls).not.toContain("returns_create_purchase_return");
    fireEvent.click(save);
    await waitFor(() => expect(backend.calls).toContain("returns_create_purchase_return"));
    const sent = backend.invocations.filter((i) => i.command === "returns_create_purchase_return");
    expect(
      sent.map((i) =>
        (i.args.req as { items: { unitId?: string; stockQuantity: string }[] }).items.map((l) => [
          l.unitId,
          l.stockQuantity,
        ]),
      ),
    ).toEqual([[[PIECE, "6"]]]);
  });

  it("says so when the product's units could not be read, and saves nothing", async () => {
    const backend = start(() => {
      throw { code: "DATABASE_ERROR", message: "The units could not be read." };
    });
    const { dialog, save } = await openWithSix();
    expect(await within(dialog).findByTestId("return-form-error")).toBeTruthy();
    fireEvent.click(save);
    expect(save.disabled).toBe(true);
    expect(backend.calls).not.toContain("returns_create_purchase_return");
  });
});

// A draft of 2 tiles with notes on the return and on its line.
const ORDER = id(12);
const ORDER_LINE = id(20);
const TILE = id(40);
const TILE_UNIT = id(60);
const TILE_UOM = piecesAndBoxes(TILE, TILE_UNIT, id(61));

const stored = {
  id: id(92),
  prNumber: "PR-1",
  purchaseOrderId: ORDER,
  purchaseOrderNumber: "PO-2026-00001",
  supplier: { id: SUPPLIER, code: "S-1", name: "Karachi Ceramics", phone: null },
  location: { id: LOCATION, code: "M", name: "Main" },
  status: "draft",
  returnDate: "2026-03-05",
  reason: "Chipped",
  notes: "Supplier collects on Monday",
  createdAt: "2026-03-05T09:00:00Z",
  updatedAt: "2026-03-05T09:00:00Z",
  totalCost: "800.0000",
  items: [
    {
      id: id(93),
      purchaseOrderItemId: ORDER_LINE,
      sourceOrderNumber: "PO-2026-00001",
      productId: TILE,
      productName: "Floor tile",
      productSku: "T-1",
      unitId: TILE_UNIT,
      stockQuantity: "2.0000",
      unitCost: "400.0000",
      lineTotal: "800.0000",
      notes: "Two corners broken",
    },
  ],
  version: 2,
};

describe("a draft opened for editing", () => {
  it("gives back the notes it does not show when a draft is edited", async () => {
    const backend = startApp(`/purchase-returns/${stored.id}`, {
      auth_restore_session: () =>
        signedIn([
          "purchase_return:list",
          "purchase_return:read",
          "purchase_return:update",
          "supplier:list",
          "location:list",
          "product:list",
        ]),
      trigger_sync: () => null,
      returns_list_purchase_returns: () => [stored],
      returns_get_purchase_return: () => stored,
      trading_list_suppliers: () => [
        { id: SUPPLIER, code: "S-1", name: "Karachi Ceramics", status: "active", contact: {} },
      ],
      inv_list_locations: () => [
        { id: LOCATION, name: "Main", code: "M", locationType: "store", isActive: true },
      ],
      catalog_get_product_uoms: () => [TILE_UOM],
      catalog_get_product_uom: () => TILE_UOM,
      foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
      returns_list_returnable_purchase_lines: () => [
        {
          orderItemId: ORDER_LINE,
          orderId: ORDER,
          orderNumber: "PO-2026-00001",
          orderDate: "2026-03-01",
          productId: TILE,
          productName: "Floor tile",
          productSku: "T-1",
          unitPrice: "400.0000",
          fulfilledQuantity: "10.0000",
          returnedQuantity: "0",
          remainingQuantity: "10.0000",
        },
      ],
      returns_update_purchase_return: (args) => ({ ...stored, ...(args.req as object) }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    const dialog = await screen.findByRole("dialog");
    const quantity = (await within(dialog).findByLabelText(
      "Quantity to return of Floor tile",
    )) as HTMLInputElement;
    expect(quantity.value).toBe("2.0000");
    fireEvent.change(quantity, { target: { value: "3" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save draft" }));
    await waitFor(() => expect(backend.calls).toContain("returns_update_purchase_return"));
    const req = backend.invocations.find((i) => i.command === "returns_update_purchase_return")!
      .args.req as {
      notes?: string;
      items: { purchaseOrderItemId: string; stockQuantity: string; notes?: string }[];
    };
    expect(req.notes).toBe("Supplier collects on Monday");
    expect(req.items.map((i) => [i.purchaseOrderItemId, i.stockQuantity, i.notes])).toEqual([
      [ORDER_LINE, "3", "Two corners broken"],
    ]);
  });
});

/** The stored return's page, for a user who may approve and cancel it. */
function startOnStored(overrides: Record<string, Handler>) {
  return startApp(`/purchase-returns/${stored.id}`, {
    auth_restore_session: () =>
      signedIn([
        "purchase_return:list",
        "purchase_return:read",
        "purchase_return:approve",
        "purchase_return:cancel",
      ]),
    trigger_sync: () => null,
    returns_list_purchase_returns: () => [stored],
    returns_get_purchase_return: () => stored,
    catalog_get_product_uoms: () => [TILE_UOM],
    catalog_get_product_uom: () => TILE_UOM,
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
    ...overrides,
  });
}

describe("a return's step refused", () => {
  it("leaves its refusal in its own dialog: the next step's dialog opens without it", async () => {
    startOnStored({
      returns_approve_purchase_return: () => {
        throw { code: "VALIDATION", message: "The period of 2026-03 is closed" };
      },
    });
    const page = await screen.findByTestId("purchase-return");
    fireEvent.click(within(page).getByRole("button", { name: "Approve" }));
    const approval = await screen.findByRole("dialog", { name: "Approve this purchase return?" });
    fireEvent.click(within(approval).getByRole("button", { name: "Approve" }));
    expect(await within(approval).findByText("The period of 2026-03 is closed")).toBeTruthy();
    fireEvent.click(within(approval).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    fireEvent.click(within(page).getByRole("button", { name: "Cancel return" }));
    const cancellation = await screen.findByRole("dialog", {
      name: "Cancel this purchase return?",
    });
    expect(within(cancellation).queryByText("The period of 2026-03 is closed")).toBeNull();
    fireEvent.click(within(cancellation).getByRole("button", { name: "Cancel" }));
    fireEvent.click(within(page).getByRole("button", { name: "Approve" }));
    const again = await screen.findByRole("dialog", { name: "Approve this purchase return?" });
    expect(within(again).queryByText("The period of 2026-03 is closed")).toBeNull();
  });
});
