// One planned delivery in the running application against a fake back end:
// a dispatch ships the delivery as stored, so it waits while the workspace
// shows changes that are not saved.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp, type Handler } from "../../test/appHarness";
import { oneLineOrder } from "../../test/salesOrderFixture";
import type { DeliveryRecord } from "./deliveriesApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./DeliveriesPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const IDS = {
  order: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830001",
  line: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830002",
  product: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830003",
  customer: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830004",
  location: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830005",
  unit: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830006",
};
const SHOP = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830007";
const DRIVER = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830008";

// Five "Mixer tap" planned from the main store, with a driver.
const PLANNED: DeliveryRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830009",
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
      id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830010",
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
};

function start(permissions: string[] = [], overrides: Record<string, Handler> = {}) {
  return startApp(`/deliveries/${PLANNED.id}`, {
    auth_restore_session: () =>
      signedIn([
        "delivery:list",
        "delivery:read",
        "delivery:update",
        "location:list",
        ...permissions,
      ]),
    trigger_sync: () => null,
    logistics_get_delivery: () => PLANNED,
    logistics_list_deliveries: () => [PLANNED],
    logistics_list_drivers: () => [{ id: DRIVER, name: "Bilal", status: "active" }],
    logistics_dispatch_delivery: () => ({ ...PLANNED, status: "dispatched", version: 2 }),
    trading_get_sales_order: () => oneLineOrder(IDS, 3, "0.0000"),
    inv_list_locations: () => [
      { id: IDS.location, name: "Main", code: "M", isActive: true },
      { id: SHOP, name: "Shop", code: "S", isActive: true },
    ],
    catalog_get_product_uom: () => ({ edges: [] }),
    catalog_get_product_uoms: () => [],
    ...overrides,
  });
}

beforeEach(resetApp);
afterEach(cleanupApp);

describe("a planned delivery", () => {
  it("dispatches only once the changes on screen are saved: 2 typed in place of 5 would still ship 5", async () => {
    const backend = start();
    const road = await screen.findByTestId("delivery-road");
    const dispatch = within(road).getByTestId("delivery-dispatch") as HTMLButtonElement;
    expect(dispatch.disabled).toBe(false);

    const quantity = await screen.findByLabelText("Quantity of Mixer tap");
    fireEvent.change(quantity, { target: { value: "2" } });
    await waitFor(() => expect(dispatch.disabled).toBe(true));
    await within(road).findByText("Save the delivery's changes before dispatching it.");
    fireEvent.click(dispatch);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(backend.calls).not.toContain("logistics_dispatch_delivery");

    // The stored figure typed back is no change.
    fireEvent.change(quantity, { target: { value: "5" } });
    await waitFor(() => expect(dispatch.disabled).toBe(false));
    fireEvent.click(dispatch);
    const ask = await screen.findByRole("dialog", { name: "Dispatch DEL-2026-00001?" });
    fireEvent.click(within(ask).getByRole("button", { name: "Dispatch" }));
    await waitFor(() => expect(backend.calls).toContain("logistics_dispatch_delivery"));
  });
});

describe("the deliveries list", () => {
  // 620 deliveries, newest first: the 600 newest delivered, the 20 oldest still
  // planned, the oldest of them scheduled long ago. The program answers at most
  // 500 in one call, and every delivery when asked for no limit.
  const deliveries: DeliveryRecord[] = Array.from({ length: 620 }, (_, i) => {
    const n = 620 - i;
    return {
      ...PLANNED,
      id: `delivery-${n}`,
      deliveryNumber: `DEL-2026-${String(n).padStart(5, "0")}`,
      status: n <= 20 ? "planned" : "delivered",
      scheduledDate: n === 1 ? "2000-01-03" : "2999-01-01",
    };
  });
  const listed = (args: Record<string, unknown>) => {
    const { limit, offset = 0 } = args as { limit?: number; offset?: number };
    if (limit === undefined) return deliveries.slice(offset);
    if (limit < 1 || limit > 500)
      throw { code: "VALIDATION_ERROR", message: "limit must be between 1 and 500" };
    return deliveries.slice(offset, offset + limit);
  };

  it("counts every planned and overdue delivery, not only those of the first page", async () => {
    startApp("/deliveries", {
      auth_restore_session: () => signedIn(["delivery:list", "location:list"]),
      trigger_sync: () => null,
      logistics_list_deliveries: listed,
      inv_list_locations: () => [{ id: IDS.location, name: "Main", code: "M", isActive: true }],
    });
    await waitFor(() => expect(screen.getByTestId("metric-planned").textContent).toBe("20"));
    expect(screen.getByTestId("metric-dispatched").textContent).toBe("0");
    expect(screen.getByTestId("metric-overdue").textContent).toBe("1");
  });

  it("shows every delivery a page at a time, past the 500 one call answers", async () => {
    startApp("/deliveries", {
      auth_restore_session: () => signedIn(["delivery:list", "location:list"]),
      trigger_sync: () => null,
      logistics_list_deliveries: listed,
      inv_list_locations: () => [{ id: IDS.location, name: "Main", code: "M", isActive: true }],
    });
    await waitFor(() => expect(screen.getAllByTestId("delivery-row")).toHaveLength(50));
    for (let shown = 100; shown <= 650; shown += 50) {
      fireEvent.click(screen.getByRole("button", { name: "Show more" }));
      await waitFor(() =>
        expect(screen.getAllByTestId("delivery-row")).toHaveLength(Math.min(shown, 620)),
      );
    }
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
    expect(screen.getByText("DEL-2026-00001")).toBeTruthy();
  });
});

describe("a delivery typed into", () => {
  it("asks before the typed values go when the workspace is left", async () => {
    start();
    const asked = () => screen.findByRole("dialog", { name: "Unsaved changes" });
    for (const [label, value] of [
      ["Vehicle number", "LEA-1234"],
      ["Notes", "Ring at the back gate"],
    ]) {
      fireEvent.change(await screen.findByLabelText(label), { target: { value } });
      fireEvent.click(screen.getByRole("button", { name: "Back to deliveries" }));
      fireEvent.click(within(await asked()).getByRole("button", { name: "Cancel" }));
      await waitFor(() =>
        expect(screen.queryByRole("dialog", { name: "Unsaved changes" })).toBeNull(),
      );
      expect((screen.getByLabelText(label) as HTMLInputElement).value).toBe(value);
    }

    fireEvent.click(screen.getByRole("button", { name: "Back to deliveries" }));
    fireEvent.click(within(await asked()).getByRole("button", { name: "Leave" }));
    await screen.findByTestId("deliveries-page");
  });
});
