// A sales order's "Create delivery" dialog in the running application against
// a fake back end: it stays open, with what was typed into it, when the order
// is read again at a new version (a sync that takes the server's version does
// that while the dialog is open).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, within } from "@testing-library/react";
import { queryClient } from "../../ipc/queryClient";
import { cleanupApp, resetApp, signedIn, startApp } from "../../test/appHarness";
import { oneLineOrder } from "../../test/salesOrderFixture";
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

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the order's Create delivery dialog", () => {
  it("keeps what was typed when the order comes back at a new version", async () => {
    let stored = confirmedOrder(3);
    startApp(`/sales-orders/${ORDER}`, {
      auth_restore_session: () => signedIn(PERMISSIONS),
      trigger_sync: () => null,
      trading_get_sales_order: () => stored,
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
    });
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
});
