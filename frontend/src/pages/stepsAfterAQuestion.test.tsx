// The documents whose step is asked first and takes what the page holds typed along with it:
// an order saved below its minimum price, a production order saved and posted past the stock
// check, a delivery dispatched (its quantity typed and typed back) or cancelled with the reason
// typed for it. Accepted, the page holds nothing unsaved and leaving asks nothing; refused, what
// was typed is held and leaving asks "Unsaved changes" as before. (Confirming a sales order that
// holds typed edits, with its refusals, is in the sales order page's tests.)
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp, type Handler } from "../test/appHarness";
import { oneLineOrder } from "../test/salesOrderFixture";
import { answerUnsaved, asksNothing, holdsNothing } from "../test/unsavedChanges";
import type { DeliveryRecord } from "./logistics/deliveriesApi";
import type { ProductionOrder } from "./inventory/productionApi";
import type { SalesOrderRecord } from "./trading/salesOrdersApi";
// Loaded up front, so the routes' lazy imports find them ready on a busy machine.
import "./trading/SalesOrdersPage";
import "./inventory/ProductionOrdersPage";
import "./logistics/DeliveriesPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const IDS = {
  order: "0190f5a2-6c1e-7a3b-9c4d-5e6f70840001",
  line: "0190f5a2-6c1e-7a3b-9c4d-5e6f70840002",
  product: "0190f5a2-6c1e-7a3b-9c4d-5e6f70840003",
  customer: "0190f5a2-6c1e-7a3b-9c4d-5e6f70840004",
  location: "0190f5a2-6c1e-7a3b-9c4d-5e6f70840005",
  unit: "0190f5a2-6c1e-7a3b-9c4d-5e6f70840006",
};
const DELIVERY = "0190f5a2-6c1e-7a3b-9c4d-5e6f70840007";
const DRIVER = "0190f5a2-6c1e-7a3b-9c4d-5e6f70840008";
const PRODUCTION = "0190f5a2-6c1e-7a3b-9c4d-5e6f70840009";
const INPUT = "0190f5a2-6c1e-7a3b-9c4d-5e6f70840010";

const REFUSAL = { code: "VALIDATION", message: "Refused by the program" };
const refused = () => {
  throw REFUSAL;
};

// A draft of five "Mixer tap" at 100, whose minimum price is 100 a piece.
const DRAFT: SalesOrderRecord = { ...oneLineOrder(IDS, 1, "0.0000"), status: "draft" };
const salesOrder = (accepted: boolean): Record<string, Handler> => ({
  auth_restore_session: () =>
    signedIn([
      "sales_order:list",
      "sales_order:read",
      "sales_order:update",
      "price_level:list",
      "product_price:list",
      "product:list",
      "customer:list",
      "location:list",
    ]),
  trading_get_sales_order: () => DRAFT,
  trading_update_sales_order: accepted ? () => ({ ...DRAFT, version: 2 }) : refused,
  trading_list_customers: () => [],
  inv_list_locations: () => [
    { id: IDS.location, name: "Main", code: "M", locationType: "store", isActive: true },
  ],
  catalog_list_products: () => [
    {
      id: IDS.product,
      sku: "MT-1",
      name: "Mixer tap",
      status: "active",
      sellPrice: "100",
      uom: { stockUnitId: IDS.unit, stockUom: "PC", purchaseUom: "PC", salesUom: "PC" },
    },
  ],
  catalog_get_product_uom: () => null,
  catalog_get_product_uoms: () => [],
  catalog_list_price_levels: () => [
    { id: "lvl", name: "Minimum", slug: "minimum", priority: 0, isDefault: false, version: 0 },
  ],
  catalog_list_all_product_prices: () => [
    {
      id: "r1",
      productId: IDS.product,
      priceLevelId: "lvl",
      unitId: IDS.unit,
      price: "100",
      minQuantity: "1",
      version: 0,
    },
  ],
  foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
  finance_list_transactions: () => [],
});

// A draft production order of one kit from two pieces of an input.
const PRODUCTION_DRAFT: ProductionOrder = {
  id: PRODUCTION,
  productionNumber: "PRD-2026-00001",
  locationId: IDS.location,
  locationName: "Main",
  productionDate: "2026-12-01",
  outputProductId: "p-out",
  outputProductName: "Tile kit",
  outputProductSku: "KIT",
  outputUnitId: IDS.unit,
  outputUnitName: "Piece",
  outputQuantity: "1.0000",
  status: "draft",
  notes: null,
  createdByName: "Sara Khan",
  materialCost: null,
  unitCost: null,
  postedAt: null,
  version: 2,
  createdAt: "2026-12-01T09:00:00Z",
  updatedAt: "2026-12-01T09:00:00Z",
  lineItems: [
    {
      id: INPUT,
      lineKind: "input",
      productId: IDS.product,
      unitId: IDS.unit,
      stockQuantity: "2.0000",
    },
  ] as ProductionOrder["lineItems"],
};
const production = (accepted: boolean): Record<string, Handler> => ({
  auth_restore_session: () =>
    signedIn(["production:list", "production:read", "production:update", "production:post"]),
  inv_list_locations: () => [
    { id: IDS.location, name: "Main", code: "M", locationType: "store", isActive: true },
  ],
  catalog_list_products: () => ({ items: [], total: 0 }),
  catalog_get_product_uom: () => ({ edges: [], cascadeGroups: [] }),
  catalog_get_product_uoms: () => [],
  list_production_orders: () => [PRODUCTION_DRAFT],
  get_production_order: () => PRODUCTION_DRAFT,
  // The stock is not read: the post asks "Post anyway?" first.
  update_and_post_production_order: accepted
    ? () => ({ order: { ...PRODUCTION_DRAFT, status: "posted", version: 3 } })
    : refused,
});

// Five "Mixer tap" planned from the main store, with a driver.
const PLANNED = {
  id: DELIVERY,
  tenantId: "t1",
  deliveryNumber: "DEL-2026-00001",
  salesOrderId: IDS.order,
  salesOrderNumber: "SO-2026-000001",
  customerId: IDS.customer,
  fromLocationId: IDS.location,
  fromLocation: { id: IDS.location, code: "M", name: "Main" },
  driverId: DRIVER,
  status: "planned",
  deliveryChargeAmount: "0.0000",
  lineItems: [
    {
      id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70840011",
      productId: IDS.product,
      salesOrderItemId: IDS.line,
      productName: "Mixer tap",
      productSku: "MT-1",
      unitId: IDS.unit,
      unitCode: "PCS",
      stockQuantity: "5.0000",
      deliveredQuantity: "0.0000",
    },
  ],
  activity: [],
  estimatedWeightKg: "0",
  version: 1,
  createdAt: "2026-03-01T10:00:00Z",
  updatedAt: "2026-03-01T10:00:00Z",
} as DeliveryRecord;
const delivery = (accepted: boolean): Record<string, Handler> => ({
  auth_restore_session: () =>
    signedIn(["delivery:list", "delivery:read", "delivery:update", "location:list"]),
  logistics_get_delivery: () => PLANNED,
  logistics_list_deliveries: () => [PLANNED],
  logistics_list_drivers: () => [{ id: DRIVER, name: "Bilal", status: "active" }],
  logistics_dispatch_delivery: accepted
    ? () => ({ ...PLANNED, status: "dispatched", version: 2 })
    : refused,
  logistics_cancel_delivery: accepted
    ? () => ({ ...PLANNED, status: "cancelled", version: 2 })
    : refused,
  trading_get_sales_order: () => oneLineOrder(IDS, 3, "0.0000"),
  inv_list_locations: () => [{ id: IDS.location, name: "Main", code: "M", isActive: true }],
  catalog_get_product_uom: () => ({ edges: [] }),
  catalog_get_product_uoms: () => [],
});

const type = async (label: string, value: string) =>
  fireEvent.change(await screen.findByLabelText(label), { target: { value } });
/** Answers the question the step asks with its button. */
const answer = async (question: string | RegExp, button: string) => {
  const dialog = await screen.findByRole("dialog", { name: question });
  fireEvent.click(within(dialog).getByRole("button", { name: button }));
};

const FAMILY = [
  {
    step: "a sales order saved below its minimum price",
    path: `/sales-orders/${IDS.order}`,
    handlers: salesOrder,
    command: "trading_update_sales_order",
    away: "Sales Orders",
    take: async () => {
      await type("Unit price of line 1", "90");
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await answer("Save below minimum?", "Save these prices");
    },
  },
  {
    step: "a production order saved and posted without its stock read",
    path: `/production/${PRODUCTION}`,
    handlers: production,
    command: "update_and_post_production_order",
    away: "Production",
    take: async () => {
      await type("Output quantity", "2");
      fireEvent.click(screen.getByRole("button", { name: "Save and post" }));
      await answer("Post anyway?", "Continue");
    },
  },
  {
    step: "a delivery dispatched, its quantity typed and typed back",
    path: `/deliveries/${DELIVERY}`,
    handlers: delivery,
    command: "logistics_dispatch_delivery",
    away: "Deliveries",
    take: async () => {
      await type("Quantity of Mixer tap", "2");
      await type("Quantity of Mixer tap", "5");
      const dispatch = screen.getByTestId("delivery-dispatch") as HTMLButtonElement;
      await waitFor(() => expect(dispatch.disabled).toBe(false));
      fireEvent.click(dispatch);
      await answer("Dispatch DEL-2026-00001?", "Dispatch");
    },
  },
  {
    step: "a delivery cancelled with the reason typed for it",
    path: `/deliveries/${DELIVERY}`,
    handlers: delivery,
    command: "logistics_cancel_delivery",
    away: "Deliveries",
    take: async () => {
      await type("Reason for cancelling", "The customer called it off");
      fireEvent.click(screen.getByRole("button", { name: "Cancel delivery" }));
      await answer("Cancel DEL-2026-00001?", "Cancel delivery");
    },
  },
];

beforeEach(resetApp);
afterEach(cleanupApp);

describe("a step asked first that takes what the page holds typed", () => {
  it.each(FAMILY.flatMap((member) => [true, false].map((accepted) => ({ ...member, accepted }))))(
    "$step, accepted $accepted: leaving asks only while what was typed is not taken",
    async ({ path, handlers, command, away, take, accepted }) => {
      const backend = startApp(path, { trigger_sync: () => null, ...handlers(accepted) });
      await take();
      await waitFor(() => expect(backend.calls).toContain(command));
      const leave = () => fireEvent.click(screen.getByRole("link", { name: away }));
      if (accepted) {
        await waitFor(holdsNothing);
        leave();
        await waitFor(() => expect(window.location.pathname).toBe(`/${path.split("/")[1]}`));
        asksNothing();
        return;
      }
      leave();
      await answerUnsaved("Cancel");
      expect(window.location.pathname).toBe(path);
      leave();
      await answerUnsaved("Leave");
      await waitFor(() => expect(window.location.pathname).toBe(`/${path.split("/")[1]}`));
    },
  );
});
