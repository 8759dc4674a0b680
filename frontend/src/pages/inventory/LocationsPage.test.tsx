// The locations page in the running application: a delete refused because the
// location still holds stock, and a location's activity for audit readers only.
// A save on its way keeps its dialog open until the program answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { ToastInput } from "../../state/toasts";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import type { LocationRecord } from "./inventoryApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./LocationsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const STORE: LocationRecord = {
  id: "0190a2b4-0000-7000-8000-0000000000c1",
  name: "Main store",
  code: "STORE-1",
  locationType: "store",
  isDefault: true,
  isActive: true,
  version: 2,
};

const ENTRY = {
  id: "a1",
  occurredAt: "2026-12-01T10:00:00Z",
  actorName: "Sara Khan",
  actorInitials: "SK",
  actionCode: "location:update",
  actionLabel: "Updated",
  entityType: "Location",
  recordReference: "STORE-1",
  fields: [{ label: "name", serverValue: "Main store" }],
};

function start(permissions: string[], overrides: Record<string, Handler> = {}) {
  return startApp("/locations", {
    auth_restore_session: () => signedIn(permissions),
    trigger_sync: () => null,
    inv_list_locations: () => [STORE],
    list_audit_log: () => ({ apiPending: false, items: [ENTRY] }),
    ...overrides,
  });
}

let shown: ToastInput[] = [];

beforeEach(() => {
  resetApp();
  shown = recordToasts();
});

afterEach(async () => {
  await cleanupApp();
});

describe("locations page", () => {
  it("keeps a location that still holds stock and says why, under the delete's title", async () => {
    const backend = start(["location:list", "location:delete"], {
      inv_delete_location: () => {
        throw { code: "LOCATION_HAS_INVENTORY", message: "Location has inventory" };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Delete Main store" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() =>
      expect(shown.map((s) => `${s.title} ${s.description ?? ""}`).join("\n")).toContain(
        'The location could not be deleted. Cannot delete "Main store": this location still has inventory. Transfer all stock to another location first.',
      ),
    );
    expect(backend.calls).toContain("inv_delete_location");
    expect(screen.getByText("STORE-1")).toBeTruthy();
  });

  it("shows a location's activity in its editor only with audit:read", async () => {
    const backend = start(["location:list", "location:update", "audit:read"]);
    fireEvent.click(await screen.findByRole("button", { name: "Edit Main store" }));
    const activity = await screen.findByRole("list", { name: "Activity" });
    expect(within(activity).getByText("Updated")).toBeTruthy();
    expect(backend.invocations.find((i) => i.command === "list_audit_log")?.args).toEqual({
      filter: { resourceId: STORE.id, limit: 100 },
    });
    await cleanupApp();
    resetApp();

    const without = start(["location:list", "location:update"]);
    fireEvent.click(await screen.findByRole("button", { name: "Edit Main store" }));
    expect(await screen.findByRole("heading", { name: "Edit location" })).toBeTruthy();
    expect(screen.queryByRole("list", { name: "Activity" })).toBeNull();
    expect(without.calls).not.toContain("list_audit_log");
  });
});

describe("a location dialog whose save is on its way", () => {
  it("keeps the editor open and shows a taken code there, whether cancelled or escaped", async () => {
    // The refusal is shown in the editor alone: closed while the save is on its way, the
    // editor would take it along and the user would never learn nothing was saved.
    const held = heldBack();
    const backend = start(["location:list", "location:update"], {
      inv_update_location: async () => {
        await held.answer(null);
        throw { code: "DUPLICATE_LOCATION_CODE", message: "Location code already exists" };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Edit Main store" }));
    const dialog = await screen.findByRole("dialog", { name: "Edit location" });
    fireEvent.change(within(dialog).getByLabelText("Code"), { target: { value: "SHOP-1" } });
    const save = within(dialog).getByRole("button", { name: "Save location" });
    fireEvent.click(save);
    await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    fireEvent(dialog, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    expect(await within(dialog).findByText("Another location already has this code.")).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "Edit location" })).toBe(dialog);
    expect(backend.calls.filter((c) => c === "inv_update_location")).toHaveLength(1);
  });

  it("keeps a branch's owners open while an owner's record is on its way, whether closed or escaped", async () => {
    // The record raises no toast of its own: closed, the dialog would take the panel's
    // listener with it, and the owner typed in, with it.
    const held = heldBack();
    const refusal = "The profit shares of Main store would exceed 100%";
    const backend = start(
      [
        "location:list",
        "investment_plan:list",
        "investment_plan:create",
        "investment:list",
        "investment:create",
        "investment:approve",
        "investor:list",
      ],
      {
        investment_plan_list: () => [],
        investment_list: () => [],
        investor_list: () => [{ id: "inv-1", name: "Imran Qureshi", status: "active" }],
        investment_record: async () => {
          await held.answer(null);
          throw { code: "VALIDATION", message: refusal };
        },
      },
    );
    fireEvent.click(await screen.findByRole("button", { name: "Owners of Main store" }));
    const dialog = await screen.findByRole("dialog", { name: "Main store" });
    fireEvent.click(await within(dialog).findByRole("button", { name: "Add owner" }));
    for (const [label, value] of [
      ["Investor", "inv-1"],
      ["Capital invested", "500000"],
      ["Share of net profit (%)", "60"],
      ["Start date", "2027-03-01"],
    ] as const)
      fireEvent.change(within(dialog).getByLabelText(label), { target: { value } });
    const go = within(dialog).getByRole("button", { name: "Record owner" });
    fireEvent.click(go);
    await waitFor(() => expect(go.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Close" }));
    fireEvent(dialog, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() => expect(shown.map((s) => s.description)).toContain(refusal));
    expect(screen.getByRole("dialog", { name: "Main store" })).toBe(dialog);
    expect(
      (within(dialog).getByLabelText("Share of net profit (%)") as HTMLInputElement).value,
    ).toBe("60");
    expect(backend.calls.filter((c) => c === "investment_record")).toHaveLength(1);
  });
});
