// The pages' only way to the back end: named commands with one camelCase
// argument object, and named events.
import type { EventHandler, Transport } from "./transport";
import { createShellTransport, shellBridge } from "./shellTransport";
import { SocketTransport } from "./socketTransport";

let transport: Transport | null = null;

/** Chooses the carrier once: the window's bridge when present, else the loopback socket. */
export function getTransport(): Transport {
  if (!transport) {
    const bridge = shellBridge();
    transport = bridge ? createShellTransport(bridge) : new SocketTransport();
  }
  return transport;
}

/** Replaces the carrier (tests, or the start-up once it has a connected socket). */
export function setTransport(next: Transport | null): void {
  transport = next;
}

/**
 * A text result that holds a JSON object or array is read as that value; any
 * other text is kept as it came. A decimal answered as its text ("120.5000")
 * is a text, never a number: read as JSON it would go through a double and
 * lose its trailing zeros, or digits once it is wider than a double holds.
 */
export function decodeResult(value: unknown): unknown {
  if (typeof value !== "string") return value;
  const first = value.trimStart()[0];
  if (first !== "{" && first !== "[") return value;
  try {
    return JSON.parse(value);
  } catch {
    return value;
  }
}

export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const result = await getTransport().invoke(command, args);
  return decodeResult(result) as T;
}

/**
 * Subscribes to an event and resolves once the subscription is in place (so
 * that nothing the back end sends after that is missed); resolves to the
 * function that unsubscribes.
 */
export function listenReady(event: string, handler: EventHandler): Promise<() => void> {
  return getTransport().listen(event, handler);
}

/**
 * Subscribes to an event. The returned function unsubscribes; called before
 * the subscription has finished, it takes effect as soon as it finishes.
 */
export function listen(event: string, handler: EventHandler): () => void {
  let cancelled = false;
  let unlisten: (() => void) | null = null;
  getTransport()
    .listen(event, (payload) => {
      if (!cancelled) handler(payload);
    })
    .then(
      (fn) => {
        if (cancelled) fn();
        else unlisten = fn;
      },
      () => undefined,
    );
  return () => {
    cancelled = true;
    if (unlisten) {
      unlisten();
      unlisten = null;
    }
  };
}
