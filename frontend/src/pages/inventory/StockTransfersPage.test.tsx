// The stock transfers page in the running application: a draft opened for
// editing shows and saves each stored line in the unit it was entered in, and
// a line without its unit is shown, not dropped from what is saved.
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
import { pickProduct, pickRecord } from "../../test/productPicker";
import type { TransferRecord } from "./transferApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./StockTransfersPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const PIECE = "0190a2b4-0000-7000-8000-0000000000a1";
const BOX = "0190a2b4-0000-7000-8000-0000000000a2";
const PRODUCT = "0190a2b4-0000-7000-8000-0000000000b1";
const FROM = "0190a2b4-0000-7000-8000-0000000000e1";
const TO = "0190a2b4-0000-7000-8000-0000000000e2";

// A draft of 2 boxes, stored as 24 pieces.
const DRAFT: TransferRecord = {
  id: "0190a2b4-0000-7000-8000-0000000000c1",
  transferNumber: "TRF-2026-00001",
  status: "draft",
  fromLocationId: FROM,
  fromLocationName: "Main store",
  toLocationId: TO,
  toLocationName: "Shop",
  initiatedAt: "2026-03-01T10:00:00Z",
  version: 0,
  createdAt: "2026-03-01T10:00:00Z",
  lineCount: 1,
  lineItems: [
    {
      id: "0190a2b4-0000-7000-8000-0000000000f1",
      productId: PRODUCT,
      productName: "Mixer tap",
      sku: "TAP-01",
      unitId: BOX,
      unitName: "Box",
      stockQuantity: "24.0000",
    },
  ],
};

const UOM = piecesAndBoxes(PRODUCT, PIECE, BOX);

function start(overrides: Record<string, Handler>) {
  return startApp("/stock-transfers", {
    auth_restore_session: () => ({ ...signedIn(TRANSFERS), allLocations: true }),
    trigger_sync: () => null,
    inv_list_transfers: () => [DRAFT],
    inv_get_transfer: () => DRAFT,
    inv_update_transfer: () => DRAFT,
    inv_list_locations: () => [
      { id: FROM, name: "Main store", isActive: true },
      { id: TO, name: "Shop", isActive: true },
    ],
    catalog_list_products: () => [{ id: PRODUCT, name: "Mixer tap", sku: "TAP-01" }],
    ...overrides,
  });
}

const TRANSFERS = [
  "stock_transfer:list",
  "stock_transfer:create",
  "stock_transfer:read",
  "stock_transfer:update",
  "location:list",
  "product:list",
];

beforeEach(() => resetApp());
afterEach(async () => {
  await cleanupApp();
});

describe("stock transfers page", () => {
  it("offers Receive to the destination's user, never to the branch that sent the goods", async () => {
    const shipped: TransferRecord = { ...DRAFT, status: "in_transit", lineItems: [] };
    const receivers = [...TRANSFERS, "stock_transfer:receive"];
    for (const [home, offered] of [
      [FROM, false],
      [TO, true],
    ] as const) {
      resetApp();
      start({
        auth_restore_session: () => ({ ...signedIn(receivers), defaultLocationId: home }),
        inv_list_transfers: () => [shipped],
      });
      const row = (await screen.findByText("TRF-2026-00001")).closest("tr") as HTMLElement;
      expect(within(row).queryByRole("button", { name: "Receive" }) !== null).toBe(offered);
      await cleanupApp();
    }
  });

  it("saves a stored line only once its unit's size is read: 24 pieces are 2 boxes, not 24", async () => {
    const units = heldBack();
    const backend = start({
      catalog_get_product_uom: () => units.answer(UOM),
      catalog_get_product_uoms: () => units.answer([UOM]),
    });
    const row = await screen.findByTestId("transfer-row");
    fireEvent.click(within(row).getByRole("button", { name: "Edit" }));
    const dialog = await screen.findByRole("dialog");
    const save = within(dialog).getByRole("button", { name: "Save transfer" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.click(save);
    expect(backend.calls).not.toContain("inv_update_transfer");

    units.release();
    const quantity = within(dialog).getByLabelText("Quantity of line 1") as HTMLInputElement;
    await waitFor(() => expect(quantity.value).toBe("2"));
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const sent = backend.invocations.filter((i) => i.command === "inv_update_transfer");
    expect(sent.map((i) => i.args)).toEqual([
      {
        id: DRAFT.id,
        req: {
          fromLocationId: FROM,
          toLocationId: TO,
          notes: null,
          lineItems: [{ productId: PRODUCT, unitId: BOX, quantity: "2" }],
        },
      },
    ]);
  });

  it("says so when a stored line's units could not be read, and saves nothing", async () => {
    const backend = start({
      catalog_get_product_uom: () => {
        throw { code: "VALIDATION", message: "Product not found" };
      },
      catalog_get_product_uoms: () => {
        throw { code: "VALIDATION", message: "Product not found" };
      },
    });
    const row = await screen.findByTestId("transfer-row");
    fireEvent.click(within(row).getByRole("button", { name: "Edit" }));
    const dialog = await screen.findByRole("dialog");
    await within(dialog).findByText("Product not found");
    const save = within(dialog).getByRole("button", { name: "Save transfer" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.click(save);
    expect(backend.calls).not.toContain("inv_update_transfer");
  });

  it("shows a line whose unit is not chosen yet instead of saving the transfer without it", async () => {
    const grout = "0190a2b4-0000-7000-8000-0000000000b2";
    // The tap's units come at once, the grout's never.
    const units = heldBack();
    const unitsOf = (id: unknown) => (id === PRODUCT ? UOM : units.answer(null));
    const backend = start({
      catalog_list_products: () => [
        { id: PRODUCT, name: "Mixer tap", sku: "TAP-01" },
        { id: grout, name: "Grout", sku: "GRT-01" },
      ],
      catalog_get_product_uom: (args) => unitsOf(args.productId),
      catalog_get_product_uoms: (args) =>
        Promise.all(((args.productIds as unknown[] | undefined) ?? []).map(unitsOf)),
      inv_create_transfer: () => DRAFT,
    });
    fireEvent.click(await screen.findByRole("button", { name: "New transfer" }));
    const dialog = await screen.findByRole("dialog");
    await pickRecord(within(dialog).getByLabelText("From location"), "Main");
    await pickRecord(within(dialog).getByLabelText("To location"), "Shop");
    await pickProduct(within(dialog).getByLabelText("Product of line 1"), "TAP");
    await within(within(dialog).getByLabelText("Unit of line 1")).findByRole("option", {
      name: "Piece (PCS)",
    });
    fireEvent.change(within(dialog).getByLabelText("Quantity of line 1"), {
      target: { value: "3" },
    });
    fireEvent.click(within(dialog).getByRole("button", { name: "Add line" }));
    await pickProduct(await within(dialog).findByLabelText("Product of line 2"), "GRT");
    fireEvent.change(within(dialog).getByLabelText("Quantity of line 2"), {
      target: { value: "4" },
    });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save transfer" }));
    await within(dialog).findByText("Choose a unit for this line.");
    expect(backend.calls).not.toContain("inv_create_transfer");
  });
});
