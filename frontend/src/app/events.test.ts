// After a sync the pages follow the powers the pulled role tables give the signed-in user: a
// grant added elsewhere shows, and so does every grant taken away (the back end then answers
// none), so no page is offered whose commands this computer now refuses.
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../ipc/client";
import { useSession } from "../state/session";
import { fakeBackend, resetApp } from "../test/appHarness";
import { EVENT_HANDLERS } from "./events";

afterEach(() => {
  setTransport(fakeBackend({}).transport);
  resetApp();
});

describe("a sync's end", () => {
  it.each([
    ["a grant added elsewhere", ["customer:read", "sales_order:read"]],
    ["every grant taken away elsewhere", []],
  ])("takes the powers the pulled role tables give: %s", async (_case, pulled) => {
    useSession.getState().login({
      user: { id: "u1", email: "clerk@acme.test", fullName: "Clerk" } as never,
      permissions: ["customer:read"],
      roles: ["Clerk"],
      allLocations: false,
      homeBranchId: null,
      tokenExpiresAt: 0,
      graceExpiresAt: 0,
    });
    expect([...useSession.getState().permissions]).toEqual(["customer:read"]);
    setTransport(fakeBackend({ auth_refresh_local_permissions: () => pulled }).transport);
    EVENT_HANDLERS["db-synced"](null);
    await expect.poll(() => [...useSession.getState().permissions].sort()).toEqual(pulled);
  });
});
