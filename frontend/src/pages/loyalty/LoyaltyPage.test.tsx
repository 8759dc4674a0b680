// The loyalty settings read again beneath the page (a sync's pull or push): a form holding
// something typed keeps it, one holding what was read shows the new reading.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { queryClient } from "../../ipc/queryClient";
import { cleanupApp, resetApp, signedIn, startApp } from "../../test/appHarness";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./LoyaltyPage";
import { LOYALTY_SETTINGS } from "../../test/loyaltyFixture";

beforeEach(resetApp);
afterEach(cleanupApp);

const SETTINGS = LOYALTY_SETTINGS;

function start() {
  let stored = SETTINGS;
  const saved: Record<string, unknown>[] = [];
  startApp("/loyalty", {
    auth_restore_session: () => signedIn(["loyalty:read", "loyalty:update"]),
    trigger_sync: () => null,
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Harbor Tiles", version: 1 }),
    customer_programs_loyalty_get_settings: () => stored,
    customer_programs_loyalty_update_settings: ({ req }) => {
      saved.push(req as Record<string, unknown>);
      stored = { ...stored, ...(req as object), version: stored.version + 1 };
      return stored;
    },
  });
  /** Another device's change, pulled: the conversion value, on a new version. */
  const pull = async () => {
    stored = { ...stored, conversionValue: "2.0000", version: stored.version + 1 };
    await act(() => queryClient.invalidateQueries());
  };
  return { saved, pull };
}

const field = async (label: string) => (await screen.findByLabelText(label)) as HTMLInputElement;
const EXPIRY = "Points expire after (days)";
const VALUE = "Conversion value";

describe("the loyalty settings read again beneath the page", () => {
  it("keep what was typed, and save it on the version read now", async () => {
    const { saved, pull } = start();
    fireEvent.change(await field(EXPIRY), { target: { value: "90" } });
    await pull();
    expect((await field(EXPIRY)).value).toBe("90");
    expect((await field(VALUE)).value).toBe("1");

    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0]).toMatchObject({ pointsExpireDays: 90, version: 3 });
  });

  it("show the new reading when nothing was typed", async () => {
    const { pull } = start();
    expect((await field(VALUE)).value).toBe("1");
    await pull();
    await waitFor(async () => expect((await field(VALUE)).value).toBe("2"));
  });
});
