// The purchase return editor in the running application: each line goes with
// its product's stock unit, so nothing is saved before the units are read.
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

function start(units: Handler) {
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
