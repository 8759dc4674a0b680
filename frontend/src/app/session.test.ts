import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../ipc/client";
import { queryClient } from "../ipc/queryClient";
import { fakeBackend, resetApp, signedIn, type Handler } from "../test/appHarness";
import { buildLoginPayload, useSession } from "../state/session";
import { checkExpiry } from "./SessionGuard";
import { refreshToken } from "./session";

const nowSeconds = () => Math.floor(Date.now() / 1000);
const salaries = [{ id: "e-1", name: "Ayesha", basicSalary: "85000.0000" }];

beforeEach(() => {
  resetApp();
  useSession.setState({ isRestoring: false });
});
afterEach(() => {
  queryClient.clear();
  setTransport(null);
});

function signInWithCachedSalaries(handlers: Record<string, Handler>, expiries = {}): void {
  setTransport(fakeBackend({ auth_logout: () => null, ...handlers }).transport);
  useSession.getState().login({ ...buildLoginPayload(signedIn(["employee:list"])), ...expiries });
  queryClient.setQueryData(["employees", "list"], salaries);
}

describe("a session that ends without the sign-out button", () => {
  // What one user read must not be shown to whoever signs in next on this window.
  it.each([
    [
      "a token refresh refused as revoked",
      async () => {
        signInWithCachedSalaries(
          {
            auth_refresh_token: () =>
              Promise.reject({ code: "SESSION_REVOKED", message: "revoked" }),
          },
          { tokenExpiresAt: nowSeconds() - 10 },
        );
        await refreshToken();
      },
    ],
    [
      "the offline grace period running out",
      async () => {
        signInWithCachedSalaries({}, { graceExpiresAt: nowSeconds() - 10 });
        useSession.getState().setOnline(false);
        checkExpiry();
      },
    ],
  ])("%s signs out and forgets every cached read", async (_name, end) => {
    await end();
    expect(useSession.getState().isAuthenticated).toBe(false);
    expect(queryClient.getQueryData(["employees", "list"])).toBeUndefined();
    expect(queryClient.getQueryCache().getAll()).toEqual([]);
  });

  it("keeps the cache while the session stays (a refreshed token)", async () => {
    signInWithCachedSalaries(
      {
        auth_refresh_token: () => ({
          tokenExpiresAt: nowSeconds() + 900,
          graceExpiresAt: nowSeconds() + 604800,
        }),
      },
      { tokenExpiresAt: nowSeconds() - 10 },
    );
    await refreshToken();
    expect(useSession.getState().isAuthenticated).toBe(true);
    expect(queryClient.getQueryData(["employees", "list"])).toEqual(salaries);
  });
});
