// Application bootstrap around the router: waits for the back end, restores
// the session, closes the splash window and provides the shared contexts.
import { useEffect, useMemo, useState } from "react";
import { I18nextProvider } from "react-i18next";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "react-router";
import { i18next } from "../i18n";
import { invoke } from "../ipc/client";
import { isInsideShell } from "../ipc/shellTransport";
import { queryClient } from "../ipc/queryClient";
import { useSession } from "../state/session";
import { Toaster } from "../shell/Toaster";
import { useBackendEvents } from "./events";
import { restoreSession } from "./session";
import { UpdatePrompt } from "./UpdatePrompt";
import { createAppRouter } from "./router";

/** Resolves when the back end is ready; outside the desktop window at once. Never rejects. */
export async function waitForBackend(insideShell: boolean): Promise<void> {
  if (!insideShell) return;
  await invoke("await_app_ready").catch(() => undefined);
}

/** After readiness: restore the session and close the splash (once at once inside the shell, once after). */
export async function afterReady(insideShell: boolean): Promise<void> {
  if (insideShell) void invoke("close_splashscreen").catch(() => undefined);
  await restoreSession();
  useSession.getState().setRestoring(false);
  await invoke("close_splashscreen").catch(() => undefined);
}

function ReadyContent({ insideShell }: { insideShell: boolean }) {
  useBackendEvents();
  const router = useMemo(() => createAppRouter(), []);
  return (
    <>
      {insideShell && <UpdatePrompt />}
      <RouterProvider router={router} />
    </>
  );
}

export function App() {
  const insideShell = useMemo(() => isInsideShell(), []);
  const [ready, setReady] = useState(false);

  useEffect(() => {
    let cancelled = false;
    void waitForBackend(insideShell).then(() => {
      if (cancelled) return;
      setReady(true);
      void afterReady(insideShell);
    });
    return () => {
      cancelled = true;
    };
  }, [insideShell]);

  return (
    <I18nextProvider i18n={i18next}>
      <Toaster />
      <QueryClientProvider client={queryClient}>
        {ready && <ReadyContent insideShell={insideShell} />}
      </QueryClientProvider>
    </I18nextProvider>
  );
}
