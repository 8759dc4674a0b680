// Session actions shared by the guard, the events and the pages.
import { useCallback, useState } from "react";
import { useNavigate } from "react-router";
import { invoke } from "../ipc/client";
import { isCommandError } from "../ipc/errors";
import { queryClient } from "../ipc/queryClient";
import { buildLoginPayload, useSession, type LoginResult } from "../state/session";
import { useShell } from "../shell/shellStore";

/** Tells the back end, whatever it answers, then forgets the session here. */
export async function signOutClient(): Promise<void> {
  await invoke("auth_logout").catch(() => undefined);
  useSession.getState().logout();
}

/**
 * The sign-out of buttons: also clears every cached query and goes to the sign-in page. While
 * an editor holds something typed it asks "Unsaved changes" first, as leaving the page does;
 * resolves true once signed out, false when the user kept the page.
 */
export function useSignOutAction(): { signOut: () => Promise<boolean>; busy: boolean } {
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);
  const signOut = useCallback(
    () =>
      new Promise<boolean>((resolve, reject) => {
        const leave = async () => {
          // What was typed goes with the session: the way to the sign-in page asks nothing more.
          useShell.setState({ dirtyGuardIds: [], editedGuardIds: [] });
          setBusy(true);
          try {
            await signOutClient();
            queryClient.clear();
            navigate("/login", { replace: true });
            resolve(true);
          } catch (err) {
            reject(err);
          } finally {
            setBusy(false);
          }
        };
        useShell.getState().confirmLeave(
          () => void leave(),
          () => resolve(false),
        );
      }),
    [navigate],
  );
  return { signOut, busy };
}

/** Restores the device's session, if any; failures leave the user signed out. */
export async function restoreSession(): Promise<void> {
  try {
    const result = await invoke<LoginResult>("auth_restore_session");
    if (result && result.success === true && result.user) {
      useSession.getState().login(buildLoginPayload(result));
    }
  } catch {
    // A failed restore leaves the user signed out.
  }
}

let refreshInFlight: Promise<void> | null = null;

/** Renews the access token; concurrent callers share the one call in flight. */
export function refreshToken(): Promise<void> {
  if (refreshInFlight) return refreshInFlight;
  refreshInFlight = (async () => {
    try {
      const result = await invoke<{ tokenExpiresAt: number; graceExpiresAt: number }>(
        "auth_refresh_token",
      );
      useSession.getState().refreshExpiry(result.tokenExpiresAt, result.graceExpiresAt);
    } catch (err) {
      const code = isCommandError(err) ? err.code : null;
      if (code === "SESSION_REVOKED") await signOutClient();
      else if (code === "UNAUTHORIZED" || code === "FORBIDDEN")
        useSession.getState().setSyncAuthRequired(true);
    }
  })().finally(() => {
    refreshInFlight = null;
  });
  return refreshInFlight;
}
