// A sales order's "Return goods" dialog in the running application against a
// fake back end: it stays open, with what was typed into it, when the order
// is read again at a new version (a sync that takes the server's version
// does that while the dialog is open).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, within } from "@testing-library/react";
import { queryClient } from "../../ipc/queryClient";
import { cleanupApp, resetApp, signedIn, startApp } from "../../test/appHarness";
import { oneLineOrder } from "../../test/salesOrderFixture";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "../trading/SalesOrdersPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const ORDER = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820001";
const LINE = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820002";
const PRODUCT = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820003";
const CUSTOMER = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820004";
const LOCATION = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820005";
const UNIT = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820006";

const PERMISSIONS = [
  "sales_order:list",
  "sales_order:read",
  "sales_order:update",
  "sales_return:list",
  "sales_return:create",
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
const shippedOrder = (version: number) => oneLineOrder(IDS, version, "5.0000");

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the order's Return goods dialog", () => {
  it("keeps what was typed when the order comes back at a new version", async () => {
    let stored = shippedOrder(3);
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
      returns_list_returnable_sales_lines: () => [
        {
          orderItemId: LINE,
          orderId: ORDER,
          orderNumber: "SO-2026-000001",
          orderDate: "2026-03-01",
          productId: PRODUCT,
          productName: "Mixer tap",
          productSku: "MT-1",
          unitId: UNIT,
          unitPrice: "100.0000",
          fulfilledQuantity: "5.0000",
          returnedQuantity: "0",
          remainingQuantity: "5.0000",
        },
      ],
    });
    fireEvent.click(await screen.findByRole("button", { name: "Return goods" }));
    const dialog = await screen.findByRole("dialog");
    const quantity = await within(dialog).findByLabelText("Quantity returned of Mixer tap");
    fireEvent.change(quantity, { target: { value: "2" } });

    // The order is read again with the version a sync gave it.
    stored = shippedOrder(4);
    await act(async () => {
      await queryClient.invalidateQueries();
    });
    expect(screen.getByTestId("so-returns")).toBeTruthy();

    const still = screen.queryByRole("dialog");
    expect(still).not.toBeNull();
    expect(
      (within(still!).getByLabelText("Quantity returned of Mixer tap") as HTMLInputElement).value,
    ).toBe("2");
  });
});
