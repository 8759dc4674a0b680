// The loyalty settings read again beneath the page (a sync's pull or push): a form holding
// something typed keeps it, one holding what was read shows the new reading; a save whose sync
// reads them again before it ends leaves the page on the version that sync read.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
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
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./LoyaltyPage";
import { LOYALTY_SETTINGS } from "../../test/loyaltyFixture";

beforeEach(resetApp);
afterEach(cleanupApp);

const SETTINGS = LOYALTY_SETTINGS;

function start(overrides: Record<string, Handler> = {}) {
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
    ...overrides,
  });
  /** The push of what was saved is accepted: the settings take the server's version. */
  const pushed = () => {
    stored = { ...stored, version: 40 };
  };
  /** Another device's change, pulled: the conversion value, on a new version. */
  const pull = async () => {
    stored = { ...stored, conversionValue: "2.0000", version: stored.version + 1 };
    await act(() => queryClient.invalidateQueries());
  };
  return { saved, pull, pushed };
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

describe("a save whose sync reads the settings again before the save ends", () => {
  it("is answered, and the next save goes on the version the sync read", async () => {
    const shown = recordToasts();
    const sync = heldBack();
    let syncs = 0;
    const { saved, pushed } = start({ trigger_sync: () => (syncs++, sync.answer(null)) });
    fireEvent.change(await field(EXPIRY), { target: { value: "90" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(syncs).toBe(1));
    pushed();
    await act(() => queryClient.invalidateQueries());
    act(() => sync.release());
    await waitFor(() => expect(shown.map((x) => x.title)).toContain("Loyalty settings saved."));

    fireEvent.change(await field(EXPIRY), { target: { value: "120" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(saved).toHaveLength(2));
    expect(saved[1]).toMatchObject({ pointsExpireDays: 120, version: 40 });
  });
});
