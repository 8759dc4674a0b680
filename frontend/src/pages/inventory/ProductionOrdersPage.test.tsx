// A production order opened from its link: its activity shows to audit
// readers only. A new order filled from its product's formula takes the
// inputs for the output quantity in the unit chosen. A step on its way keeps
// the order and its confirmation open until the program answers, and is
// answered though the sync it begins draws the order afresh first.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import { piecesAndBoxes, unitEdge } from "../../test/uomFixture";
import { queryClient } from "../../ipc/queryClient";
import type { ProductionOrder } from "./productionApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./ProductionOrdersPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const ORDER: ProductionOrder = {
  id: "0190a2b4-0000-7000-8000-0000000000e1",
  productionNumber: "PRD-2026-00001",
  locationId: "loc-1",
  locationName: "Main store",
  productionDate: "2026-12-01",
  outputProductId: "p-out",
  outputProductName: "Tile kit",
  outputProductSku: "KIT",
  outputUnitId: "u-pc",
  outputUnitName: "Piece",
  outputQuantity: "1.0000",
  status: "posted",
  notes: null,
  createdByName: "Sara Khan",
  materialCost: null,
  unitCost: null,
  postedAt: "2026-12-01T10:00:00Z",
  version: 2,
  createdAt: "2026-12-01T09:00:00Z",
  updatedAt: "2026-12-01T10:00:00Z",
  lineItems: [],
};

const ENTRY = {
  id: "a1",
  occurredAt: "2026-12-01T10:00:00Z",
  actorName: "Omar Ali",
  actorInitials: "OA",
  actionCode: "production:post",
  actionLabel: "Posted",
  entityType: "ProductionOrder",
  recordReference: "PRD-2026-00001",
  fields: [],
};

function start(permissions: string[], overrides: Record<string, Handler> = {}) {
  return startApp(`/production/${ORDER.id}`, {
    auth_restore_session: () => signedIn(permissions),
    trigger_sync: () => null,
    inv_list_locations: () => [],
    catalog_list_products: () => ({ items: [], total: 0 }),
    catalog_get_product_uom: () => ({ edges: [], cascadeGroups: [] }),
    catalog_get_product_uoms: () => [],
    list_production_orders: () => [ORDER],
    get_production_order: () => ORDER,
    list_audit_log: () => ({ apiPending: false, items: [ENTRY] }),
    ...overrides,
  });
}

beforeEach(() => resetApp());
afterEach(async () => {
  await cleanupApp();
});

describe("a production order's step while it is on its way", () => {
  it("keeps the order and its confirmation open and shows the refusal, however closed", async () => {
    // The user gives up waiting: Cancel and Escape in the confirmation, then Close and
    // Escape in the order. The command raises no toast of its own: closed, the order would
    // take the step's listener with it, and the refusal would reach the user nowhere.
    const shown = recordToasts();
    const held = heldBack();
    const backend = start(["production:list", "production:read", "production:cancel"], {
      cancel_production_order: async () => {
        await held.answer(null);
        throw { code: "VALIDATION", message: "The output is no longer in stock" };
      },
    });
    const editor = await screen.findByRole("dialog", { name: "Production order PRD-2026-00001" });
    fireEvent.click(within(editor).getByRole("button", { name: "Cancel production" }));
    const confirm = await screen.findByRole("dialog", { name: "Cancel production?" });
    const proceed = within(confirm).getByRole("button", { name: "Continue" });
    fireEvent.click(proceed);
    await waitFor(() => expect(proceed.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(confirm).getByRole("button", { name: "Cancel" }));
    fireEvent(confirm, new Event("cancel", { cancelable: true }));
    fireEvent.click(within(editor).getByRole("button", { name: "Close" }));
    fireEvent(editor, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((x) => x.description)).toContain("The output is no longer in stock"),
    );
    expect(screen.getByRole("dialog", { name: "Production order PRD-2026-00001" })).toBe(editor);
    expect(backend.calls.filter((c) => c === "cancel_production_order")).toHaveLength(1);
  });
});

describe("production order", () => {
  it("shows a stored order's activity to an audit reader only", async () => {
    start(["production:list", "production:read", "audit:read"]);
    const activity = await screen.findByTestId("record-activity");
    expect(within(activity).getByText("Omar Ali")).toBeTruthy();
    await cleanupApp();

    resetApp();
    const clerk = start(["production:list", "production:read"]);
    await screen.findByRole("heading", { name: "Production order PRD-2026-00001" });
    expect(screen.queryByTestId("production-activity")).toBeNull();
    expect(clerk.calls).not.toContain("list_audit_log");
  });

  // The formula is for one stock unit of the output: its inputs follow the
  // output quantity turned into stock units with the chosen unit's factor.
  const kit = "0190a2b4-0000-7000-8000-0000000000b1";
  const sand = "0190a2b4-0000-7000-8000-0000000000b2";
  const kg = "0190a2b4-0000-7000-8000-0000000000a3";
  const piece = "0190a2b4-0000-7000-8000-0000000000a1";
  const box = "0190a2b4-0000-7000-8000-0000000000a2";
  // Kits kept by the dozen and made by the piece: a factor of twelve places.
  const byTheDozen = {
    profile: { productId: kit, stockUnitId: box, stockUnitCode: "DOZ" },
    edges: [
      { id: "e1", unitId: box, unitCode: "DOZ", unitName: "Dozen", toStockFactor: "1" },
      {
        id: "e2",
        unitId: piece,
        unitCode: "PCS",
        unitName: "Piece",
        toStockFactor: "0.083333333333",
      },
    ].map(unitEdge),
  };
  it.each([
    {
      name: "2 boxes of 12 take 24 pieces' worth",
      kitUnits: piecesAndBoxes(kit, piece, box),
      stockUnit: piece,
      unitId: box,
      option: "Box (BOX)",
      quantity: "2",
      input: "36.0000",
    },
    {
      name: "12 pieces of a kit kept by the dozen take a dozen's worth",
      kitUnits: byTheDozen,
      stockUnit: box,
      unitId: piece,
      option: "Piece (PCS)",
      quantity: "12",
      input: "1.5000",
    },
  ])("fills a formula's inputs for the output in the unit chosen: $name", async (c) => {
    const sandUnits = {
      profile: { productId: sand, stockUnitId: kg, stockUnitCode: "KG" },
      edges: [
        {
          id: "e3",
          unitId: kg,
          unitCode: "KG",
          unitName: "Kilogram",
          toStockFactor: "1",
          isStock: true,
          isSales: true,
          isPurchase: true,
          isLoose: false,
          isReporting: false,
          sortOrder: 0,
        },
      ],
    };
    const units = (id: unknown) => (id === kit ? c.kitUnits : sandUnits);
    const backend = startApp(`/production?product=${kit}`, {
      auth_restore_session: () => ({
        ...signedIn(["production:list", "production:create", "location:list", "product:list"]),
        allLocations: true,
      }),
      trigger_sync: () => null,
      inv_list_locations: () => [
        { id: "loc-1", name: "Main store", isActive: true, isDefault: true },
      ],
      catalog_list_products: () => [
        { id: kit, name: "Tile kit", sku: "KIT", uom: { stockUnitId: c.stockUnit } },
        { id: sand, name: "Sand", sku: "SAND", uom: { stockUnitId: kg } },
      ],
      catalog_get_product: () => ({
        id: kit,
        name: "Tile kit",
        sku: "KIT",
        uom: { stockUnitId: c.stockUnit },
        formula: [{ inputProductId: sand, unitId: kg, quantityPerUnit: "1.5" }],
      }),
      catalog_get_product_uom: (args) => units(args.productId),
      catalog_get_product_uoms: (args) =>
        ((args.productIds as unknown[] | undefined) ?? [kit, sand]).map(units),
      list_production_orders: () => [],
      create_production_order: () => ({ ...ORDER, status: "draft" }),
    });
    const unit = (await screen.findByLabelText("Output unit")) as HTMLSelectElement;
    await within(unit).findByRole("option", { name: c.option });
    fireEvent.change(unit, { target: { value: c.unitId } });
    fireEvent.change(screen.getByLabelText("Output quantity"), { target: { value: c.quantity } });
    await waitFor(() =>
      expect((screen.getByLabelText("Input 1 quantity") as HTMLInputElement).value).toBe(c.input),
    );
    fireEvent.click(screen.getByRole("button", { name: "Save draft" }));
    await waitFor(() => expect(backend.calls).toContain("create_production_order"));
    const sent = backend.invocations.find((i) => i.command === "create_production_order");
    expect(sent?.args.req).toMatchObject({
      outputUnitId: c.unitId,
      outputQuantity: c.quantity,
      lineItems: [{ lineKind: "input", productId: sand, unitId: kg, stockQuantity: c.input }],
    });
  });
});

describe("a production order's step whose sync reads it again before the step ends", () => {
  // The sync a step begins pulls, and every page reads again, before the step is answered: the
  // order, read with what the step changed, is drawn afresh while the answer is on its way, and
  // the answer (its toast, the order closed) must reach the user all the same.
  const DRAFT: ProductionOrder = {
    ...ORDER,
    status: "draft",
    postedAt: null,
    lineItems: [
      {
        id: "0190a2b4-0000-7000-8000-0000000000e2",
        lineKind: "input",
        sortOrder: 0,
        productId: "p-in",
        productName: "Tile",
        sku: "T-1",
        unitId: "u-pc",
        unitName: "Piece",
        stockQuantity: "2.0000",
        unitCost: null,
        label: null,
        amount: null,
      },
    ],
  };
  it.each<[string, ProductionOrder, string, string, Partial<ProductionOrder>, string]>([
    [
      "a draft saved",
      DRAFT,
      "update_production_order",
      "Save draft",
      { notes: "Glazed" },
      "Production order saved",
    ],
    [
      "a posted order cancelled",
      ORDER,
      "cancel_production_order",
      "Cancel production",
      { status: "cancelled" },
      "Production cancelled",
    ],
  ])(
    "%s is answered though the order is drawn afresh first",
    async (_step, initial, command, press, change, answer) => {
      const shown = recordToasts();
      const sync = heldBack();
      let stored = initial;
      let syncs = 0;
      start(["production:list", "production:read", "production:update", "production:cancel"], {
        trigger_sync: () => (syncs++, sync.answer(null)),
        get_production_order: () => stored,
        [command]: () => (stored = { ...stored, ...change, version: stored.version + 1 }),
      });
      const editor = await screen.findByRole("dialog", { name: "Production order PRD-2026-00001" });
      fireEvent.click(within(editor).getByRole("button", { name: press }));
      const confirm = screen.queryByRole("dialog", { name: "Cancel production?" });
      if (confirm) fireEvent.click(within(confirm).getByRole("button", { name: "Continue" }));
      await waitFor(() => expect(syncs).toBe(1));
      await act(() => queryClient.invalidateQueries());
      await waitFor(() =>
        expect(screen.getByRole("dialog", { name: "Production order PRD-2026-00001" })).not.toBe(
          editor,
        ),
      );
      act(() => sync.release());
      await waitFor(() => expect(shown.map((x) => x.title)).toContain(answer));
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      expect(window.location.pathname).toBe("/production");
    },
  );
});
