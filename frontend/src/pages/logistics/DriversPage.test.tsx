// The drivers page in the running application: a delete the program refuses
// says why.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, recordToasts, resetApp, signedIn, startApp } from "../../test/appHarness";
import type { DriverRecord } from "./deliveriesApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./DriversPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const AMIR: DriverRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830008",
  tenantId: "t1",
  code: "DRV-2026-00001",
  name: "Amir",
  status: "active",
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

beforeEach(resetApp);
afterEach(cleanupApp);

describe("a driver with deliveries on their way", () => {
  it("is not deleted, and the refusal says why rather than a record changed elsewhere", async () => {
    // The program refuses it as a conflict without saying more; the delete carries no
    // version, so nothing was changed elsewhere and trying again cannot help.
    const shown = recordToasts();
    startApp("/drivers", {
      auth_restore_session: () => signedIn(["driver:list", "driver:read", "driver:delete"]),
      trigger_sync: () => null,
      logistics_list_drivers: () => [AMIR],
      logistics_delete_driver: () => {
        throw {
          code: "CONFLICT",
          message: "An unexpected error occurred. Please contact support if this persists.",
        };
      },
    });
    const row = (await screen.findByText("Amir")).closest("tr")!;
    fireEvent.click(within(row).getByRole("button", { name: "Delete" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete Amir?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() =>
      expect(shown.map((x) => x.description)).toContain(
        "This driver has planned or dispatched deliveries and cannot be deleted.",
      ),
    );
    await act(async () => undefined);
    expect(shown).toHaveLength(1);
    expect(screen.getByText("Amir")).toBeTruthy();
  });
});
