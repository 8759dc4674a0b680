// The damage case editor in the running application against a fake back
// end: a draft opened for editing is saved whole, so what the editor does
// not show goes back as it was stored.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp, type Handler } from "../../test/appHarness";
import "./DamageCasesPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const id = (n: number) => `0190f5a2-6c1e-7a3b-9c4d-5e6f708500${String(n).padStart(2, "0")}`;
const LOCATION = id(2);
const BASIN = id(40);

const stored = {
  id: id(90),
  dcNumber: "DC-1",
  kind: "in_house",
  location: { id: LOCATION, code: "M", name: "Main" },
  status: "draft",
  damageDate: "2026-03-05",
  reason: "Dropped",
  notes: "Found in aisle 3",
  createdAt: "2026-03-05T09:00:00Z",
  updatedAt: "2026-03-05T09:00:00Z",
  items: [
    {
      id: id(91),
      productId: BASIN,
      productName: "Basin",
      productSku: "B-1",
      unitId: id(60),
      poItemId: null,
      stockQuantity: "1.0000",
      unitCost: "2500.0000",
      notes: "Cracked rim",
    },
  ],
  version: 1,
};

/** The stored draft's page, for a user who may edit it. */
function startOnStored(overrides: Record<string, Handler>) {
  return startApp(`/damage-cases/${stored.id}`, {
    auth_restore_session: () =>
      signedIn([
        "damage_case:list",
        "damage_case:read",
        "damage_case:update",
        "location:list",
        "product:list",
        "supplier:list",
      ]),
    trigger_sync: () => null,
    returns_list_damage_cases: () => [stored],
    returns_get_damage_case: () => stored,
    trading_list_suppliers: () => [],
    trading_list_purchase_orders: () => [],
    inv_list_locations: () => [
      { id: LOCATION, name: "Main", code: "M", locationType: "store", isActive: true },
    ],
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Acme", settings: {} }),
    ...overrides,
  });
}

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the damage case editor", () => {
  it("gives back a line's notes, which it does not show, when a draft is edited", async () => {
    const backend = startOnStored({
      returns_update_damage_case: (args) => ({ ...stored, ...(args.req as object) }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Edit" }));
    const dialog = await screen.findByRole("dialog");
    const quantity = within(dialog).getByLabelText("Damaged quantity of line 1");
    fireEvent.change(quantity, { target: { value: "2" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save draft" }));
    await waitFor(() => expect(backend.calls).toContain("returns_update_damage_case"));
    const req = backend.invocations.find((i) => i.command === "returns_update_damage_case")!.args
      .req as {
      notes?: string;
      items: { productId: string; stockQuantity: string; notes?: string }[];
    };
    expect(req.notes).toBe("Found in aisle 3");
    expect(req.items.map((i) => [i.productId, i.stockQuantity, i.notes])).toEqual([
      [BASIN, "2", "Cracked rim"],
    ]);
  });
});
