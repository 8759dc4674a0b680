// The whole application against a fake carrier, for page tests: commands
// without a handler are refused the way the command engine refuses unknown names.
import { act, cleanup, render } from "@testing-library/react";
import { App } from "../app/App";
import { setTransport } from "../ipc/client";
import { clearBusinessZone } from "../lib/format";
import type { Transport } from "../ipc/transport";
import { useSession } from "../state/session";
import { useToastStore, type ToastInput } from "../state/toasts";
import { changeLanguage } from "../i18n";
import { queryClient } from "../ipc/queryClient";
import { useShell } from "../shell/shellStore";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBackend {
  transport: Transport;
  /** Command names in call order. */
  calls: string[];
  /** Commands with their arguments, in call order. */
  invocations: { command: string; args: Record<string, unknown> }[];
}

export function fakeBackend(handlers: Record<string, Handler>): FakeBackend {
  const calls: string[] = [];
  const invocations: FakeBackend["invocations"] = [];
  const transport: Transport = {
    kind: "socket",
    invoke: async (command, args) => {
      calls.push(command);
      invocations.push({ command, args });
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(args);
    },
    listen: async () => () => undefined,
  };
  return { transport, calls, invocations };
}

/** A command whose area this build leaves out, answered the way the command engine does. */
export const notBuilt =
  (command: string): Handler =>
  () => {
    throw { code: "INTERNAL", message: `Command ${command} is not available in this build` };
  };

/**
 * An answer held back until the test releases it: `answer(value)` resolves
 * with `value` once `release()` is called, for a page's read still in flight.
 */
export function heldBack(): { answer: <T>(value: T) => Promise<T>; release: () => void } {
  let release: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => {
    release = resolve;
  });
  return { answer: async (value) => (await gate, value), release };
}

/** A successful sign-in result with these permissions. */
export const signedIn = (permissions: string[], roles: string[] = ["Staff"]) => ({
  success: true,
  user: { name: "Sara Khan", email: "sara@example.com" },
  permissions,
  roles,
  allLocations: false,
  defaultLocationId: null,
  tokenExpiresAt: Math.floor(Date.now() / 1000) + 900,
  graceExpiresAt: Math.floor(Date.now() / 1000) + 604800,
});

/** Renders the application on `path` against the handlers. */
export function startApp(path: string, handlers: Record<string, Handler>): FakeBackend {
  window.history.replaceState(null, "", path);
  const backend = fakeBackend(handlers);
  setTransport(backend.transport);
  render(<App />);
  return backend;
}

/**
 * Signed out, restoring, online, no toasts, shell dialogs closed, empty local storage: for
 * beforeEach. Online too: a test that went offline would otherwise leave the next one offline
 * until the application's own tracking, an effect after its first drawing, puts it back, and a
 * button found in that first drawing is still disabled.
 */
export function resetApp(): void {
  useSession.setState({ isRestoring: true, isOnline: true });
  useSession.getState().logout();
  useToastStore.setState({ toasts: [] });
  useShell.setState({ calculatorOpen: false, searchOpen: false });
  window.localStorage.clear();
  clearBusinessZone();
}

/** Unmounts, empties the cache, drops the carrier and returns to English: for afterEach. */
export async function cleanupApp(): Promise<void> {
  cleanup();
  queryClient.clear();
  setTransport(null);
  await act(() => changeLanguage("en"));
}

/**
 * Records every toast pushed from now on into the returned list (a toast may
 * already have timed out when a slow run checks). Call after resetApp.
 */
export function recordToasts(): ToastInput[] {
  const shown: ToastInput[] = [];
  const push = useToastStore.getInitialState().push;
  useToastStore.setState({
    push: (input) => {
      shown.push(input);
      return push(input);
    },
  });
  return shown;
}
