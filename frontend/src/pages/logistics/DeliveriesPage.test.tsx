// One planned delivery in the running application against a fake back end:
// a dispatch ships the delivery as stored, so it waits while the workspace
// shows changes that are not saved.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { queryClient } from "../../ipc/queryClient";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import { answerUnsaved, asksNothing, holdsNothing } from "../../test/unsavedChanges";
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

describe("a delivery's cards, saved apart", () => {
  const DRIVER2 = "0190f5a2-6c1e-7a3b-9c4d-5e6f70830011";
  // The delivery as the program holds it: each save changes it at a new version, with a line of
  // its trail that shows once the workspace has read it again.
  function stored(status: DeliveryRecord["status"]) {
    let current: DeliveryRecord = { ...PLANNED, status };
    let saves = 0;
    const change = (patch: Partial<DeliveryRecord>) => {
      saves += 1;
      const at = `2026-03-01T1${saves}:00:00Z`;
      const activity = [
        ...(current.activity ?? []),
        { id: `a${saves}`, action: `change ${saves}`, actorName: "Ayesha", occurredAt: at },
      ];
      current = { ...current, ...patch, activity, version: current.version + 1, updatedAt: at };
      return current;
    };
    const req = (args: Record<string, unknown>) => args.req as Partial<DeliveryRecord>;
    const handlers: Record<string, Handler> = {
      logistics_get_delivery: () => current,
      logistics_list_deliveries: () => [current],
      logistics_list_drivers: () => [
        { id: DRIVER, name: "Bilal", code: "D1", status: "active" },
        { id: DRIVER2, name: "Kamran", code: "D2", status: "active" },
      ],
      logistics_update_delivery_full: (args) => change({ vehicleNumber: req(args).vehicleNumber }),
      logistics_update_delivery: (args) => change({ vehicleNumber: req(args).vehicleNumber }),
      logistics_update_delivery_notes: (args) => change({ notes: args.notes as string }),
      logistics_save_delivery_pod: (args) =>
        change({ podReference: (args.input as { podReference: string }).podReference }),
      logistics_assign_delivery_driver: (args) =>
        change({ driverId: (args.input as { driverId: string }).driverId }),
      logistics_cancel_delivery: () => change({ status: "cancelled" }),
      logistics_dispatch_delivery: () => change({ status: "dispatched" }),
    };
    return {
      handlers,
      pull: (patch: Partial<DeliveryRecord>) => {
        current = { ...current, ...patch, version: current.version + 1 };
      },
      saves: () => saves,
    };
  }

  type CardName = "details" | "notes" | "pod" | "reason" | "driver" | "dispatch";
  // What is typed into each card, and the step that saves it.
  const CARDS: Record<CardName, { label: string; value: string; save?: string }> = {
    details: { label: "Vehicle number", value: "LEA-1234", save: "Save delivery" },
    notes: { label: "Notes", value: "Ring at the back gate", save: "Save notes" },
    pod: { label: "POD reference", value: "POD-77", save: "Save proof of delivery" },
    reason: { label: "Reason for cancelling", value: "Customer moved" },
    driver: { label: "Assign driver", value: DRIVER2, save: "Assign" },
    // The road card's step, which ships the details as stored and takes nothing else typed.
    dispatch: { label: "", value: "" },
  };
  const field = (card: CardName) =>
    screen.findByLabelText(CARDS[card].label) as Promise<HTMLInputElement>;
  const type = async (card: CardName) =>
    fireEvent.change(await field(card), { target: { value: CARDS[card].value } });
  // Saves the card and waits until the workspace has read the delivery it answered.
  const save = async (card: CardName, saves: () => number) => {
    if (card === "dispatch") {
      fireEvent.click(screen.getByTestId("delivery-dispatch"));
      const ask = await screen.findByRole("dialog", { name: "Dispatch DEL-2026-00001?" });
      fireEvent.click(within(ask).getByRole("button", { name: "Dispatch" }));
      await screen.findByText(`change ${saves() + 1}`);
      return;
    }
    await type(card);
    fireEvent.click(screen.getByRole("button", { name: CARDS[card].save }));
    await screen.findByText(`change ${saves() + 1}`);
  };
  const leave = () => fireEvent.click(screen.getByRole("button", { name: "Back to deliveries" }));

  it.each<[DeliveryRecord["status"], CardName, CardName]>([
    ["planned", "notes", "details"],
    ["planned", "details", "notes"],
    ["planned", "reason", "details"],
    ["planned", "reason", "notes"],
    ["planned", "details", "driver"],
    ["planned", "notes", "driver"],
    ["planned", "notes", "dispatch"],
    ["dispatched", "notes", "pod"],
    ["dispatched", "pod", "notes"],
    ["dispatched", "details", "pod"],
    ["dispatched", "pod", "details"],
    ["dispatched", "pod", "driver"],
  ])(
    "%s: what was typed into the %s survives the %s step, and asks until saved",
    async (status, typed, saved) => {
      const delivery = stored(status);
      start([], delivery.handlers);
      await type(typed);
      await save(saved, delivery.saves);
      expect((await field(typed)).value).toBe(CARDS[typed].value);

      leave();
      await answerUnsaved("Cancel");
      expect((await field(typed)).value).toBe(CARDS[typed].value);

      if (typed === "reason") {
        // Cancelled, the delivery holds nothing typed any more.
        fireEvent.click(screen.getByRole("button", { name: "Cancel delivery" }));
        const ask = await screen.findByRole("dialog", { name: /DEL-2026-00001/ });
        fireEvent.click(within(ask).getByRole("button", { name: "Cancel delivery" }));
        await waitFor(() =>
          expect(screen.getByTestId("delivery-status").textContent).toBe("Cancelled"),
        );
      } else {
        await save(typed, delivery.saves);
      }
      await waitFor(holdsNothing);
      leave();
      await screen.findByTestId("deliveries-page");
      asksNothing();
    },
  );

  // The sync a save begins pulls, and every page reads again, before it answers: the card saved is
  // drawn afresh with what it saved while the save is still on its way, and the save's answer (its
  // toast, the dispatch's dialog closed) must reach the user all the same.
  it.each<[CardName, DeliveryRecord["status"], string]>([
    ["notes", "planned", "Notes saved"],
    ["details", "planned", "Delivery saved"],
    ["pod", "dispatched", "Proof of delivery saved"],
    ["dispatch", "planned", "Delivery DEL-2026-00001 dispatched"],
  ])(
    "%s: the save is answered though a sync's refresh draws the card afresh first",
    async (card, status, answer) => {
      const shown = recordToasts();
      const delivery = stored(status);
      const sync = heldBack();
      const backend = start([], { ...delivery.handlers, trigger_sync: () => sync.answer(null) });
      const syncs = () => backend.calls.filter((c) => c === "trigger_sync").length;
      await screen.findByTestId("delivery-road");
      const before = syncs();
      if (card === "dispatch") {
        fireEvent.click(await screen.findByTestId("delivery-dispatch"));
        const ask = await screen.findByRole("dialog", { name: "Dispatch DEL-2026-00001?" });
        fireEvent.click(within(ask).getByRole("button", { name: "Dispatch" }));
      } else {
        await type(card);
        fireEvent.click(screen.getByRole("button", { name: CARDS[card].save }));
      }
      await waitFor(() => expect(delivery.saves()).toBe(1));
      await waitFor(() => expect(syncs()).toBeGreaterThan(before));
      await act(() => queryClient.invalidateQueries());
      await screen.findByText("change 1");
      sync.release();
      await waitFor(() => expect(shown.map((t) => t.title)).toContain(answer));
      expect(screen.queryByRole("dialog")).toBeNull();
      await waitFor(holdsNothing);
    },
  );

  it("asks nothing once cancelled: the notes typed can no longer be saved", async () => {
    const delivery = stored("planned");
    start([], delivery.handlers);
    await type("notes");
    await type("reason");
    fireEvent.click(screen.getByRole("button", { name: "Cancel delivery" }));
    const ask = await screen.findByRole("dialog", { name: /DEL-2026-00001/ });
    fireEvent.click(within(ask).getByRole("button", { name: "Cancel delivery" }));
    await screen.findByText("change 1");
    expect((await field("notes")).disabled).toBe(true);
    await waitFor(holdsNothing);
  });

  it("keeps the notes typed when another device's edit of them is pulled, and reads afresh once saved", async () => {
    const delivery = stored("planned");
    start([], delivery.handlers);
    await type("notes");
    const notes = await field("notes");
    delivery.pull({ notes: "Call first", vehicleNumber: "LEB-9" });
    await act(() => queryClient.invalidateQueries());
    expect(await field("notes")).toBe(notes);
    expect(notes.value).toBe(CARDS.notes.value);

    fireEvent.click(screen.getByRole("button", { name: "Save notes" }));
    await screen.findByText("change 1");
    await waitFor(holdsNothing);
    await waitFor(async () => expect((await field("details")).value).toBe("LEB-9"));
  });
});

describe("a delivery typed into whose read again fails", () => {
  it("keeps the workspace and what was typed, and asks before it goes", async () => {
    let fail = false;
    start([], {
      logistics_get_delivery: () => {
        if (fail) throw { code: "INTERNAL", message: "The database is busy" };
        return PLANNED;
      },
    });
    const notes = async () => (await screen.findByLabelText("Notes")) as HTMLInputElement;
    fireEvent.change(await notes(), { target: { value: "Ring at the back gate" } });
    fail = true;
    await act(() => queryClient.invalidateQueries());
    const read = () =>
      queryClient
        .getQueryCache()
        .findAll({ predicate: (q) => JSON.stringify(q.queryKey).includes(PLANNED.id) })
        .map((q) => q.state.status);
    await waitFor(() => expect(read()).toContain("error"));
    expect((await notes()).value).toBe("Ring at the back gate");
    fail = false;
    await act(() => queryClient.invalidateQueries());
    expect((await notes()).value).toBe("Ring at the back gate");
    fireEvent.click(screen.getByRole("link", { name: "Deliveries" }));
    await answerUnsaved("Cancel");
  });
});
