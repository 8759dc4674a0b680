// Start-up of the front end, in order: theme, error reporters, Urdu faces,
// the browser-tab attachment to the headless bridge, then the application.
import { createRoot } from "react-dom/client";
import { StrictMode } from "react";
import "./styles/index.css";
import { applyInitialTheme } from "./shell/theme";
import { installErrorReporters } from "./app/errorReporting";
import { ensureUrduFonts, initI18n, wantsUrdu, i18next } from "./i18n";
import { isInsideShell } from "./ipc/shellTransport";
import { SocketTransport } from "./ipc/socketTransport";
import { invoke, setTransport } from "./ipc/client";
import { App } from "./app/App";

const RETRY_MS = 1000;

function showWaiting(root: HTMLElement): void {
  void import("@fontsource-variable/inter").catch(() => undefined);
  const box = document.createElement("div");
  box.className = "boot-waiting flex h-full flex-col items-center justify-center gap-4 text-muted";
  box.setAttribute("role", "status");
  const spinner = document.createElement("div");
  spinner.className = "h-8 w-8 animate-spin rounded-full border-2 border-line border-t-accent";
  const text = document.createElement("p");
  text.textContent = i18next.t("common:boot.waitingBackend");
  box.append(spinner, text);
  root.replaceChildren(box);
}

/** A browser tab waits here until the headless bridge answers on its socket. */
async function attachToBridge(root: HTMLElement | null): Promise<void> {
  if (window.location.pathname === "/remote_ui_disconnect")
    window.history.replaceState(null, "", "/");
  const transport = new SocketTransport();
  let waitingShown = false;
  for (;;) {
    try {
      await transport.connect();
      setTransport(transport);
      return;
    } catch {
      if (root && !waitingShown) {
        showWaiting(root);
        waitingShown = true;
      }
      await new Promise((r) => setTimeout(r, RETRY_MS));
    }
  }
}

async function start(): Promise<void> {
  applyInitialTheme();
  installErrorReporters();
  if (wantsUrdu()) ensureUrduFonts();
  await initI18n();

  const root = document.getElementById("root");
  if (!isInsideShell()) await attachToBridge(root);

  if (!root) {
    await invoke("await_app_ready").catch(() => undefined);
    await invoke("close_splashscreen").catch(() => undefined);
    return;
  }
  root.replaceChildren();
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

void start();
