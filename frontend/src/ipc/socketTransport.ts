// Carrier for a browser tab attached to the headless bridge without the
// window bridge script: one WebSocket to "/remote_ui_ws" on the page's own
// host. The bridge authenticates it by the per-run token: the cookie it set
// when the tab first opened its address, or the token of the page's URL.
//
// Messages are JSON texts, in the bridge's own format:
//   tab → bridge  {"id": 7, "cmd": "auth_login", "args": {...}}
//   bridge → tab  {"type": "reply", "id": 7, "ok": true, "value": <result>}
//                 {"type": "reply", "id": 7, "ok": false, "value": {"code", "message"} | "text"}
//                 {"type": "event", "event": "db-synced", "payload": ...}
// The bridge sends every event to every attached tab; subscriptions are local.
import type { EventHandler, Transport } from "./transport";

export const SOCKET_PATH = "/remote_ui_ws";
const TOKEN_STORAGE_KEY = "ferrovane-bridge-token";
export const CONNECT_TIMEOUT_MS = 2500;

/** The bridge token: from the page's query on first load, kept for the tab's life. */
export function bridgeToken(): string {
  try {
    const fromUrl = new URLSearchParams(window.location.search).get("token");
    if (fromUrl) {
      window.sessionStorage.setItem(TOKEN_STORAGE_KEY, fromUrl);
      return fromUrl;
    }
    return window.sessionStorage.getItem(TOKEN_STORAGE_KEY) ?? "";
  } catch {
    return "";
  }
}

export function socketUrl(loc: Location = window.location, token = bridgeToken()): string {
  const scheme = loc.protocol === "https:" ? "wss:" : "ws:";
  const query = token ? `?token=${encodeURIComponent(token)}` : "";
  return `${scheme}//${loc.host}${SOCKET_PATH}${query}`;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

export class SocketTransport implements Transport {
  readonly kind = "socket" as const;
  private socket: WebSocket | null = null;
  private opening: Promise<WebSocket> | null = null;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly handlers = new Map<string, Set<EventHandler>>();

  constructor(private readonly url: string = socketUrl()) {}

  /** Opens the socket; rejects when it is not open within the time limit. */
  connect(timeoutMs = CONNECT_TIMEOUT_MS): Promise<WebSocket> {
    if (this.socket && this.socket.readyState === WebSocket.OPEN)
      return Promise.resolve(this.socket);
    if (this.opening) return this.opening;
    this.opening = new Promise<WebSocket>((resolve, reject) => {
      let settled = false;
      const ws = new WebSocket(this.url);
      const timer = setTimeout(() => {
        if (settled) return;
        settled = true;
        ws.close();
        reject(new Error("Backend connection timed out"));
      }, timeoutMs);
      ws.onopen = () => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        this.socket = ws;
        resolve(ws);
      };
      ws.onerror = () => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        reject(new Error("Backend connection failed"));
      };
      ws.onclose = () => this.onClosed(ws);
      ws.onmessage = (msg) => this.onMessage(msg.data);
    }).finally(() => {
      this.opening = null;
    });
    return this.opening;
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    const ws = await this.connect();
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      ws.send(JSON.stringify({ id, cmd: command, args }));
    });
  }

  async listen(event: string, handler: EventHandler): Promise<() => void> {
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
    }
    set.add(handler);
    // Make sure events can arrive; a failure here only delays them until the next call connects.
    await this.connect().catch(() => undefined);
    return () => {
      this.handlers.get(event)?.delete(handler);
    };
  }

  private onMessage(data: unknown): void {
    if (typeof data !== "string") return;
    let msg: {
      type?: string;
      id?: number;
      ok?: boolean;
      value?: unknown;
      event?: string;
      payload?: unknown;
    };
    try {
      msg = JSON.parse(data);
    } catch {
      return;
    }
    if (msg === null || typeof msg !== "object") return;
    if (msg.type === "event" && typeof msg.event === "string") {
      for (const handler of [...(this.handlers.get(msg.event) ?? [])]) {
        try {
          handler(msg.payload ?? null);
        } catch (err) {
          console.error(err);
        }
      }
      return;
    }
    if (msg.type !== "reply" || typeof msg.id !== "number") return;
    const pending = this.pending.get(msg.id);
    if (!pending) return;
    this.pending.delete(msg.id);
    if (msg.ok === true) pending.resolve(msg.value ?? null);
    else pending.reject(msg.value ?? "Command failed");
  }

  private onClosed(ws: WebSocket): void {
    if (this.socket === ws) this.socket = null;
    for (const [, p] of this.pending)
      p.reject({ code: "TRANSIENT", message: "Backend connection lost" });
    this.pending.clear();
  }
}
