// Wraps every signed-in route: waits for the restore, sends signed-out users
// to the sign-in page, tracks connectivity and the token and grace expiries.
import { useEffect, type ReactNode } from "react";
import { Navigate, useNavigate } from "react-router";
import { useSession } from "../state/session";
import { refreshToken } from "./session";

const CHECK_INTERVAL_MS = 30_000;
const nowSeconds = () => Math.floor(Date.now() / 1000);

/** Runs the grace and token checks once against the current session. */
export function checkExpiry(): void {
  const s = useSession.getState();
  if (!s.isAuthenticated) return;
  if (
    (!s.isOnline || s.syncAuthRequired) &&
    s.graceExpiresAt > 0 &&
    nowSeconds() > s.graceExpiresAt
  ) {
    s.logout();
    return;
  }
  if (s.isOnline && s.tokenExpiresAt > 0 && nowSeconds() > s.tokenExpiresAt) void refreshToken();
}

export function useOnlineTracking(): void {
  useEffect(() => {
    const update = () => useSession.getState().setOnline(navigator.onLine !== false);
    update();
    window.addEventListener("online", update);
    window.addEventListener("offline", update);
    return () => {
      window.removeEventListener("online", update);
      window.removeEventListener("offline", update);
    };
  }, []);
}

export function SessionGuard({ children }: { children: ReactNode }) {
  const isRestoring = useSession((s) => s.isRestoring);
  const isAuthenticated = useSession((s) => s.isAuthenticated);
  const isOnline = useSession((s) => s.isOnline);
  const syncAuthRequired = useSession((s) => s.syncAuthRequired);
  const navigate = useNavigate();
  useOnlineTracking();

  useEffect(() => {
    const onShow = (e: PageTransitionEvent) => {
      if (e.persisted && !useSession.getState().isAuthenticated)
        navigate("/login", { replace: true });
    };
    window.addEventListener("pageshow", onShow);
    return () => window.removeEventListener("pageshow", onShow);
  }, [navigate]);

  useEffect(() => {
    if (!isAuthenticated) return;
    checkExpiry();
    const timer = setInterval(checkExpiry, CHECK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [isAuthenticated, isOnline, syncAuthRequired]);

  if (isRestoring) return null;
  if (!isAuthenticated) return <Navigate to="/login" replace />;
  return <>{children}</>;
}
