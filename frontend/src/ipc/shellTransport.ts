// Carrier inside the desktop window: the shell injects a bridge script at
// document start that defines the global namespace object below. Commands go
// through its `core.invoke`, events arrive through its `event.listen`
// (the handler receives an event record whose `payload` is the event's data).
import type { EventHandler, Transport } from "./transport";

interface BridgeEvent {
  event?: string;
  payload?: unknown;
}

export interface ShellBridge {
  core: { invoke(command: string, args?: Record<string, unknown>): Promise<unknown> };
  event: {
    listen(
      event: string,
      handler: (event: BridgeEvent) => void,
    ): Promise<() => void> | (() => void);
  };
}

declare global {
  interface Window {
    __FERROVANE__?: Partial<ShellBridge>;
  }
}

export function shellBridge(): ShellBridge | null {
  if (typeof window === "undefined") return null;
  const bridge = window.__FERROVANE__;
  if (
    bridge &&
    typeof bridge.core?.invoke === "function" &&
    typeof bridge.event?.listen === "function"
  ) {
    return bridge as ShellBridge;
  }
  return null;
}

export function isInsideShell(): boolean {
  return shellBridge() !== null;
}

export function createShellTransport(bridge: ShellBridge): Transport {
  return {
    kind: "shell",
    invoke: (command, args) => bridge.core.invoke(command, args),
    listen: async (event: string, handler: EventHandler) => {
      const unlisten = await bridge.event.listen(event, (e) => handler(e?.payload));
      return typeof unlisten === "function" ? unlisten : () => undefined;
    },
  };
}
