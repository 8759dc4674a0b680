// A sales order's "Create delivery" dialog in the running application against
// a fake back end: it stays open, with what was typed into it, when the order
// is read again at a new version (a sync that takes the server's version does
// that while the dialog is open).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { queryClient } from "../../ipc/queryClient";
import { cleanupApp, resetApp, signedIn, startApp, type Handler } from "../../test/appHarness";
import { oneLineOrder } from "../../test/salesOrderFixture";
import { piecesAndBoxes } from "../../test/uomFixture";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "../trading/SalesOrdersPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const ORDER = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830001";
const LINE = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830002";
const PRODUCT = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830003";
const CUSTOMER = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830004";
const LOCATION = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830005";
const UNIT = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830006";

const PERMISSIONS = [
  "sales_order:list",
  "sales_order:read",
  "sales_order:update",
  "delivery:list",
  "delivery:create",
  "product:list",
  "customer:list",
  "location:list",
];

const IDS = {
  order: ORDER,
  line: LINE,
  product: PRODUCT,
  customer: CUSTOMER,
  location: LOCATION,
  unit: UNIT,
};
const confirmedOrder = (version: number) => oneLineOrder(IDS, version, "0.0000");

function start(order: () => unknown, handlers: Record<string, Handler> = {}) {
  startApp(`/sales-orders/${ORDER}`, {
    auth_restore_session: () => signedIn(PERMISSIONS),
    trigger_sync: () => null,
    trading_get_sales_order: order,
    trading_list_customers: () => [],
    inv_list_locations: () => [
      { id: LOCATION, name: "Main", code: "M", locationType: "store", isActive: true },
    ],
    catalog_list_products: () => [],
    catalog_get_product_uoms: () => [],
    catalog_list_price_levels: () => [],
    catalog_list_all_product_prices: () => [],
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
    finance_list_transactions: () => [],
    returns_list_sales_returns: () => [],
    logistics_list_deliveries: () => [],
    logistics_list_drivers: () => [],
    ...handlers,
  });
}

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the order's Create delivery dialog", () => {
  it("keeps what was typed when the order comes back at a new version", async () => {
    let stored = confirmedOrder(3);
    start(() => stored);
    fireEvent.click(await screen.findByRole("button", { name: "Create delivery" }));
    const dialog = await screen.findByRole("dialog");
    const quantity = await within(dialog).findByLabelText("Quantity of Mixer tap to deliver");
    fireEvent.change(quantity, { target: { value: "2" } });

    // The order is read again with the version a sync gave it.
    stored = confirmedOrder(4);
    await act(async () => {
      await queryClient.invalidateQueries();
      // Let the page render the refetched order (the editor starts afresh).
      await new Promise((resolve) => setTimeout(resolve, 500));
    });
    expect(screen.getByTestId("so-deliveries")).toBeTruthy();

    const still = screen.queryByRole("dialog");
    expect(still).not.toBeNull();
    expect(
      (within(still!).getByLabelText("Quantity of Mixer tap to deliver") as HTMLInputElement).value,
    ).toBe("2");
  });

  it("sends half a box of 12 as 6 pieces where the line's 10 pieces show as 0.8333 boxes", async () => {
    const BOX = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830007";
    const order = confirmedOrder(3);
    order.items[0] = {
      ...order.items[0]!,
      quantity: "10.0000",
      unitId: BOX,
      salesUom: "Box",
      displayQuantity: "0.8333",
      displayUnitPrice: "1200.0000",
    };
    const sent: unknown[] = [];
    start(() => order, {
      catalog_get_product_uoms: () => [piecesAndBoxes(PRODUCT, UNIT, BOX, { sales: BOX })],
      logistics_create_delivery: (args) => {
        sent.push(args);
        return { id: "d1", deliveryNumber: "DL-1", status: "planned", lineItems: [] };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Create delivery" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(await within(dialog).findByLabelText("Quantity of Mixer tap to deliver"), {
      target: { value: "0.5" },
    });
    const create = within(dialog).getByRole("button", { name: "Create delivery" });
    await waitFor(() => expect((create as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(create);
    await waitFor(() => expect(sent).toHaveLength(1));
    expect(sent[0]).toMatchObject({
      req: { items: [{ salesOrderItemId: LINE, unitId: BOX, stockQuantity: "6.0000" }] },
    });
  });
});
