// The top bar's branch select for a user who may work in every branch: the
// choice is the active branch, and for a holder of "tenant:update" also the
// tenant's default branch.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { cleanupApp, recordToasts, resetApp, signedIn, startApp } from "../test/appHarness";
import { useSession } from "../state/session";

beforeEach(resetApp);
afterEach(cleanupApp);

const TENANT = {
  id: "t1",
  name: "Harbor Tiles",
  currencyCode: "PKR",
  locale: "en-PK",
  version: 3,
  settings: { tenantName: "Harbor Tiles", defaultLocationId: "b1" },
  locationOptions: [
    { value: "b1", label: "Karachi" },
    { value: "b2", label: "Lahore" },
  ],
};

function start(update: () => unknown) {
  return startApp("/", {
    auth_restore_session: () => ({
      ...signedIn(["tenant:read", "tenant:update"]),
      allLocations: true,
      defaultLocationId: "b1",
    }),
    foundation_get_tenant_settings: () => TENANT,
    foundation_get_dashboard_stats: () => ({ kpis: null }),
    foundation_update_tenant_settings: update,
  });
}

describe("branch select", () => {
  it("says so when the tenant's default branch could not be written", async () => {
    const shown = recordToasts();
    start(() => {
      throw { code: "TRANSIENT", message: "cloud unavailable" };
    });
    const select = await screen.findByRole("combobox", { name: "Select location" });
    await waitFor(() => expect(select.hasAttribute("disabled")).toBe(false));
    fireEvent.change(select, { target: { value: "b2" } });
    // The branch the user works in changes all the same.
    expect(useSession.getState().activeBranchId).toBe("b2");
    await waitFor(() =>
      expect(shown.map((t) => [t.variant, t.description])).toContainEqual([
        "danger",
        "A temporary error occurred. Please try again in a moment.",
      ]),
    );
  });

  it("writes the chosen branch as the tenant's default without a word", async () => {
    const shown = recordToasts();
    const { invocations } = start(() => ({
      ...TENANT,
      version: 4,
      settings: { ...TENANT.settings, defaultLocationId: "b2" },
    }));
    const select = await screen.findByRole("combobox", { name: "Select location" });
    await waitFor(() => expect(select.hasAttribute("disabled")).toBe(false));
    fireEvent.change(select, { target: { value: "b2" } });
    await waitFor(() =>
      expect(
        invocations.find((c) => c.command === "foundation_update_tenant_settings")?.args,
      ).toEqual({ settings: { defaultLocationId: "b2" }, version: 3 }),
    );
    expect(shown.filter((t) => t.variant === "danger")).toEqual([]);
  });
});
