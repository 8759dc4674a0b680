// Signing out while a page holds something typed asks "Unsaved changes" first, whichever button
// signs out (the sidebar's, after its own question, and the session-expired banner's): Cancel
// keeps the page, signed in, with what was typed; Leave signs out. Nothing typed, it signs out
// as before.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp } from "../test/appHarness";
import { answerUnsaved, asksNothing } from "../test/unsavedChanges";
import { useSession } from "../state/session";
import { LOYALTY_SETTINGS } from "../test/loyaltyFixture";

beforeEach(resetApp);
afterEach(cleanupApp);

const SETTINGS = LOYALTY_SETTINGS;

function start() {
  return startApp("/loyalty", {
    auth_restore_session: () => signedIn(["loyalty:read", "loyalty:update"]),
    auth_logout: () => null,
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Harbor Tiles", version: 1 }),
    customer_programs_loyalty_get_settings: () => SETTINGS,
  });
}

const expiryField = async () =>
  (await screen.findByLabelText("Points expire after (days)")) as HTMLInputElement;

// The two ways a user signs out: the sidebar's button and its question, and the banner's.
const SIGN_OUTS = [
  {
    way: "the sidebar",
    press: () => {
      fireEvent.click(screen.getByRole("button", { name: "Log Out" }));
      const question = screen.getByRole("dialog", { name: "Sign out?" });
      fireEvent.click(within(question).getByRole("button", { name: "Sign out" }));
    },
  },
  {
    way: "the session-expired banner",
    press: () => fireEvent.click(screen.getByRole("button", { name: "Sign in again" })),
  },
];

describe("signing out", () => {
  it.each(SIGN_OUTS)("by $way asks first while something typed is not saved", async ({ press }) => {
    const { calls } = start();
    const field = await expiryField();
    act(() => useSession.getState().setSyncAuthRequired(true));
    fireEvent.change(field, { target: { value: "90" } });

    press();
    await answerUnsaved("Cancel");
    expect(useSession.getState().isAuthenticated).toBe(true);
    expect(calls).not.toContain("auth_logout");
    expect((await expiryField()).value).toBe("90");

    press();
    await answerUnsaved("Leave");
    await waitFor(() => expect(useSession.getState().isAuthenticated).toBe(false));
    expect(calls).toContain("auth_logout");
  });

  it.each(SIGN_OUTS)("by $way asks nothing when nothing was typed", async ({ press }) => {
    const { calls } = start();
    await expiryField();
    act(() => useSession.getState().setSyncAuthRequired(true));
    press();
    asksNothing();
    await waitFor(() => expect(useSession.getState().isAuthenticated).toBe(false));
    expect(calls).toContain("auth_logout");
  });
});
