// The pages' only way to the back end: named commands with one camelCase
// argument object, and named events.
import type { EventHandler, Transport } from "./transport";
import { createShellTransport, shellBridge } from "./shellTransport";
import { SocketTransport } from "./socketTransport";

let transport: Transport | null = null;

/** A call's arguments, with their JSON text once it is needed. */
interface Sent {
  args: Record<string, unknown>;
  text?: string | null;
}

/** The latest call of a command while its answer is awaited. */
interface Unanswered extends Sent {
  answer: Promise<unknown>;
}

// The latest call made, while its answer is awaited. A page's Save, Pay or
// Post clicked twice, or Enter pressed again in its form, before the page has
// drawn its button busy sends the same call again: that repeat is the call on
// its way (one payment, one receipt), and its caller gets its answer. Only a
// repeat of the very latest call is taken so: after any other call, of the
// same command or another, it is sent, so the back end takes the user's steps
// in order and a read asked for after a write (the queue's status after a
// Retry) reads anew instead of taking an answer read before it. Nor after an
// event from the back end: a cycle's pulled rows, committed while a page's
// read was on its way, announce themselves so, and the read the page asks
// for then must see them rather than take the answer read before them (an
// event that only tells a task's progress is no such announcement).
let unanswered: (Unanswered & { command: string }) | null = null;

/** The arguments as they are sent, to compare two calls; null for what has no JSON text. */
function argumentsText(call: Sent): string | null {
  if (call.text === undefined) {
    try {
      call.text = JSON.stringify(call.args) ?? null;
    } catch {
      call.text = null;
    }
  }
  return call.text;
}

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
  // A new carrier has nothing of the old one's on its way.
  unanswered = null;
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

export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const sent: Sent = { args };
  const latest = unanswered;
  if (latest && latest.command === command) {
    const text = argumentsText(sent);
    if (text !== null && text === argumentsText(latest)) return latest.answer as Promise<T>;
  }
  let answer: Promise<unknown>;
  try {
    answer = getTransport().invoke(command, args).then(decodeResult);
  } catch (err) {
    answer = Promise.reject(err);
  }
  const entry = { ...sent, answer, command };
  unanswered = entry;
  const settled = () => {
    if (unanswered === entry) unanswered = null;
  };
  answer.then(settled, settled);
  return answer as Promise<T>;
}

/**
 * Subscribes to an event and resolves once the subscription is in place (so
 * that nothing the back end sends after that is missed); resolves to the
 * function that unsubscribes.
 */
export function listenReady(event: string, handler: EventHandler): Promise<() => void> {
  return getTransport().listen(event, heard(event, handler));
}

// Events that only tell how far a long task has come (a cycle's pages, an
// update's download): no page reads anew on them, and they come all along it,
// so a Pay clicked twice with one between is still one payment.
const PROGRESS_EVENTS: ReadonlySet<string> = new Set([
  "sync-progress",
  "updater-download-progress",
]);

/** The handler, after which no call on its way is taken for a repeat (but after a progress event). */
function heard(event: string, handler: EventHandler): EventHandler {
  if (PROGRESS_EVENTS.has(event)) return handler;
  return (payload) => {
    unanswered = null;
    handler(payload);
  };
}

/**
 * Subscribes to an event. The returned function unsubscribes; called before
 * the subscription has finished, it takes effect as soon as it finishes.
 */
export function listen(event: string, handler: EventHandler): () => void {
  let cancelled = false;
  let unlisten: (() => void) | null = null;
  getTransport()
    .listen(
      event,
      heard(event, (payload) => {
        if (!cancelled) handler(payload);
      }),
    )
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
