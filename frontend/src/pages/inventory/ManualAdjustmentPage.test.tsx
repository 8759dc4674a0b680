// The manual adjustment form in the running application: what is available of
// the chosen product at the chosen location, in the chosen unit.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { changeLanguage } from "../../i18n";
import { cleanupApp, resetApp, signedIn, startApp, type Handler } from "../../test/appHarness";
import { holdsNothing } from "../../test/unsavedChanges";
import { pickProduct, pickRecord } from "../../test/productPicker";
import type { ProductUomDetail, ProductUomEdge } from "../catalog/uomApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./ManualAdjustmentPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const edge = (unitId: string, unitCode: string, toStockFactor: string): ProductUomEdge => ({
  id: `e-${unitId}`,
  unitId,
  unitCode,
  unitName: unitCode === "PC" ? "Pieces" : "Box",
  toStockFactor,
  isStock: toStockFactor === "1",
  isSales: true,
  isPurchase: true,
  isLoose: false,
  isReporting: false,
  sortOrder: 0,
});

const profile = (productId: string): ProductUomDetail =>
  ({
    profile: {
      productId,
      stockUnitId: "u-pc",
      stockUnitCode: "PC",
      defaultPurchaseUnitId: "u-box",
      defaultSalesUnitId: "u-box",
      defaultPriceUnitId: "u-box",
    },
    edges: [edge("u-pc", "PC", "1"), edge("u-box", "BOX", "12")],
    cascadeGroups: [],
  }) as unknown as ProductUomDetail;

const product = (id: string, sku: string, name: string) => ({
  id,
  sku,
  name,
  status: "active",
  uom: { stockUnitId: "u-pc", stockUom: "PC", purchaseUom: "BOX", salesUom: "BOX" },
  sellPrice: "0",
  version: 1,
});

const location = (id: string, code: string, name: string) => ({
  id,
  code,
  name,
  locationType: "store",
  isDefault: false,
  isActive: true,
  version: 1,
});

// 30 tiles at the store, none at the warehouse (no snapshot there).
const SNAPSHOTS: Record<string, unknown[]> = {
  "loc-store": [
    {
      id: "s1",
      productId: "p-tile",
      productName: "Floor tile",
      sku: "TILE-1",
      locationId: "loc-store",
      locationName: "Main store",
      locationType: "store",
      onHand: "34.0000",
      reserved: "4.0000",
      available: "30.0000",
      lastUpdatedAt: "2026-12-01T09:00:00Z",
    },
  ],
  "loc-wh": [],
};

function start(more: Record<string, Handler> = {}) {
  return startApp("/adjustments", {
    auth_restore_session: () => signedIn(["inventory:adjust", "product:list", "location:list"]),
    trigger_sync: () => null,
    inv_list_adjustments: () => [],
    inv_list_locations: () => [
      location("loc-store", "STORE", "Main store"),
      location("loc-wh", "WH", "Warehouse"),
    ],
    catalog_list_products: () => [product("p-tile", "TILE-1", "Floor tile")],
    catalog_get_product_uom: ({ productId }) => profile(productId as string),
    catalog_get_product_uoms: ({ productIds }) => (productIds as string[]).map((id) => profile(id)),
    inv_list_snapshots: ({ locationId }) => SNAPSHOTS[locationId as string] ?? [],
    ...more,
  });
}

const field = (id: string) => document.getElementById(id)!;

beforeEach(() => resetApp());
afterEach(async () => {
  await cleanupApp();
});

describe("manual adjustment form", () => {
  it("shows what is available at the chosen location, in the chosen unit", async () => {
    const backend = start();
    await pickProduct(await screen.findByRole("combobox", { name: "Product" }), "TILE");
    expect(screen.queryByTestId("adjustment-available")).toBeNull();
    await pickRecord(field("adjustment-location"), "Main");

    const available = await screen.findByTestId("adjustment-available");
    await waitFor(() => expect(available.textContent).toBe("Available here: 30 PC"));
    fireEvent.change(field("adjustment-unit"), { target: { value: "u-box" } });
    await waitFor(() => expect(available.textContent).toBe("Available here: 2.5 BOX"));
    expect(backend.invocations.find((c) => c.command === "inv_list_snapshots")?.args).toMatchObject(
      { locationId: "loc-store" },
    );

    // Never stocked at the warehouse: nothing is available there.
    await pickRecord(field("adjustment-location"), "Ware");
    await waitFor(() =>
      expect(screen.getByTestId("adjustment-available").textContent).toBe("Available here: 0 BOX"),
    );
  });
});

describe("an adjustment posted", () => {
  it("leaves nothing to ask about: the review's post takes what the form held", async () => {
    const backend = start({
      inv_create_adjustment: ({ req }) => ({ id: "adj-1", ...(req as object) }),
    });
    await pickProduct(await screen.findByRole("combobox", { name: "Product" }), "TILE");
    await pickRecord(field("adjustment-location"), "Main");
    fireEvent.change(field("adjustment-unit"), { target: { value: "u-pc" } });
    fireEvent.change(field("adjustment-quantity"), { target: { value: "3" } });
    fireEvent.click(screen.getByRole("button", { name: "Review adjustment" }));
    const review = await screen.findByRole("dialog", { name: "Review adjustment" });
    fireEvent.click(within(review).getByRole("button", { name: "Confirm and Post" }));
    await waitFor(() => expect(backend.calls).toContain("inv_create_adjustment"));
    await waitFor(() =>
      expect(screen.queryByRole("dialog", { name: "Review adjustment" })).toBeNull(),
    );
    expect((field("adjustment-quantity") as HTMLInputElement).value).toBe("");
    holdsNothing();
  });
});

describe("an adjustment's voucher printed from the list", () => {
  it("is titled by the document it is, an adjustment having no number, in English and Urdu", async () => {
    const id = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810c01";
    const adjustment = {
      id,
      tenantId: "t1",
      productId: "p-tile",
      productName: "Floor tile",
      sku: "TILE-1",
      locationId: "loc-store",
      locationName: "Main store",
      adjustmentType: "remove",
      unitId: "u-pc",
      stockQuantity: "2.0000",
      auditNote: "Broken in the store",
      balanceAfter: "32.0000",
      ledgerEntryId: "le-1",
      createdAt: "2026-12-01T09:00:00Z",
    };
    start({
      auth_restore_session: () =>
        signedIn(["inventory:adjust", "inventory:read", "product:list", "location:list"]),
      inv_list_adjustments: () => [adjustment],
      inv_get_adjustment: () => adjustment,
      foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme Traders", settings: {} }),
    });
    fireEvent.click(await screen.findByTestId("adjustment-print"));
    const dialog = await screen.findByRole("dialog", { name: "Print Stock adjustment voucher" });
    // The voucher itself still gives the id as its reference.
    expect((await within(dialog).findAllByText(id)).length).toBeGreaterThan(0);
    await act(() => changeLanguage("ur"));
    await screen.findByRole("dialog", { name: "اسٹاک ایڈجسٹمنٹ واؤچر پرنٹ کریں" });
    expect(screen.queryByRole("heading", { name: new RegExp(id) })).toBeNull();
  });
});
