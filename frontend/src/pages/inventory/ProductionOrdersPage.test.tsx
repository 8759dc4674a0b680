// A production order opened from its link: its activity shows to audit
// readers only.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, screen, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp } from "../../test/appHarness";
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

function start(permissions: string[]) {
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
  });
}

beforeEach(() => resetApp());
afterEach(async () => {
  await cleanupApp();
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
});
