// The locations page in the running application: a delete refused because the
// location still holds stock, and a location's activity for audit readers only.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { ToastInput } from "../../state/toasts";
import {
  cleanupApp,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import { answerUnsaved } from "../../test/unsavedChanges";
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

describe("a branch's owners", () => {
  // The owner being added is typed into the dialog's form while another owner's ownership is
  // ended from the list above it: the end is that owner's step, not the form's save.
  const OWNER_PLAN = {
    id: "0190a2b4-0000-7000-8000-0000000000p1",
    investmentId: "0190a2b4-0000-7000-8000-0000000000i1",
    method: "profit_share",
    period: "monthly",
    scope: "location",
    locationId: STORE.id,
    profitBasis: "net",
    profitSharePercent: "40.0000",
    displayName: "Main store ownership · Bilal",
    targetAmount: "0",
    startDate: "2026-01-01",
    status: "active",
    version: 0,
    createdAt: "2026-01-01T10:00:00Z",
    updatedAt: "2026-01-01T10:00:00Z",
  };
  const investor = (id: string, name: string) => ({
    id,
    code: name.toUpperCase(),
    name,
    investorType: "individual",
    status: "active",
    version: 0,
    createdAt: "2026-01-01T10:00:00Z",
    updatedAt: "2026-01-01T10:00:00Z",
  });

  it("keeps asking about an owner typed and not recorded once another's ownership is ended", async () => {
    let plans = [OWNER_PLAN];
    const backend = start(
      [
        "location:list",
        "investor:list",
        "investment:list",
        "investment:create",
        "investment:approve",
        "investment_plan:list",
        "investment_plan:create",
        "investment_plan:update",
      ],
      {
        investment_plan_list: () => plans,
        investment_list: () => [
          {
            id: OWNER_PLAN.investmentId,
            investorId: "v1",
            investorName: "Bilal",
            investmentKind: "equity",
            investmentNumber: "INV-1",
            principalAmount: "500000.0000",
            startDate: "2026-01-01",
            endDate: null,
            status: "active",
            notes: null,
            createdBy: "u",
            equityHolderId: null,
            shareClassId: null,
            shares: null,
            version: 0,
          },
        ],
        investor_list: () => [investor("v1", "Bilal"), investor("v2", "Sana")],
        investment_plan_update: () => {
          plans = [{ ...OWNER_PLAN, status: "ended", version: 1 }];
          return plans[0];
        },
      },
    );
    fireEvent.click(await screen.findByRole("button", { name: "Owners of Main store" }));
    const dialog = await screen.findByRole("dialog", { name: "Main store" });
    fireEvent.click(await within(dialog).findByRole("button", { name: "Add owner" }));
    fireEvent.change(within(dialog).getByLabelText("Capital invested"), {
      target: { value: "250000" },
    });
    fireEvent.click(within(dialog).getByRole("button", { name: "End ownership" }));
    const question = await screen.findByRole("dialog", { name: "End the ownership of Bilal?" });
    fireEvent.click(within(question).getByRole("button", { name: "End ownership" }));
    await waitFor(() => expect(backend.calls).toContain("investment_plan_update"));
    await within(dialog).findByText("No owner holds a share of this branch's profit.");
    // What was typed for the new owner is still there, and closing the dialog asks first.
    expect((within(dialog).getByLabelText("Capital invested") as HTMLInputElement).value).toBe(
      "250000",
    );
    fireEvent(dialog, new Event("cancel", { cancelable: true }));
    await answerUnsaved("Cancel");
    expect(screen.getByRole("dialog", { name: "Main store" })).toBeTruthy();
  });
});
