// The tab's socket carrier against a stand-in socket that answers in the
// headless bridge's message format (the end-to-end test runs it against the
// real bridge).
import { afterEach, describe, expect, it, vi } from "vitest";
import { SocketTransport, socketUrl } from "./socketTransport";

class BridgeSocket {
  static OPEN = 1;
  static last: BridgeSocket | null = null;
  readyState = 0;
  sent: Array<{ id: number; cmd: string; args: unknown }> = [];
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  constructor(readonly url: string) {
    BridgeSocket.last = this;
    queueMicrotask(() => {
      this.readyState = BridgeSocket.OPEN;
      this.onopen?.();
    });
  }
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close() {
    this.readyState = 3;
    this.onclose?.();
  }
  deliver(message: unknown) {
    this.onmessage?.({ data: typeof message === "string" ? message : JSON.stringify(message) });
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  BridgeSocket.last = null;
});

function connected() {
  vi.stubGlobal("WebSocket", BridgeSocket);
  return new SocketTransport("ws://127.0.0.1:1/remote_ui_ws");
}

describe("socket carrier", () => {
  it("addresses the bridge's socket path on the page's host", () => {
    const http = { protocol: "http:", host: "127.0.0.1:4100" } as Location;
    const https = { protocol: "https:", host: "example.test" } as Location;
    expect(socketUrl(http, "")).toBe("ws://127.0.0.1:4100/remote_ui_ws");
    expect(socketUrl(https, "ab12")).toBe("wss://example.test/remote_ui_ws?token=ab12");
  });

  it("sends calls as {id, cmd, args} and settles them from the bridge's replies", async () => {
    const transport = connected();
    const ok = transport.invoke("app_get_build_info", {});
    const refused = transport.invoke("auth_login", { input: { email: "a@b.c" } });
    const text = transport.invoke("x", {});
    await vi.waitFor(() => expect(BridgeSocket.last?.sent).toHaveLength(3));
    const socket = BridgeSocket.last!;
    expect(socket.sent[1]).toEqual({
      id: 2,
      cmd: "auth_login",
      args: { input: { email: "a@b.c" } },
    });

    socket.deliver("not json");
    socket.deliver({ id: 1, ok: true, result: "an answer in another format" }); // no "type": ignored
    socket.deliver({
      type: "reply",
      id: 2,
      ok: false,
      value: { code: "UNAUTHORIZED", message: "no session" },
    });
    socket.deliver({ type: "reply", id: 3, ok: false, value: "Command x not found" });
    socket.deliver({ type: "reply", id: 1, ok: true, value: { channel: "dev" } });

    await expect(ok).resolves.toEqual({ channel: "dev" });
    await expect(refused).rejects.toEqual({ code: "UNAUTHORIZED", message: "no session" });
    await expect(text).rejects.toBe("Command x not found");
  });

  it("hands events to the handlers of their name until unsubscribed", async () => {
    const transport = connected();
    const seen: unknown[] = [];
    const stop = await transport.listen("sync-started", (p) => seen.push(p));
    const socket = BridgeSocket.last!;
    socket.deliver({ type: "event", event: "sync-started", payload: { isInitialSync: true } });
    socket.deliver({ type: "event", event: "db-synced", payload: null });
    socket.deliver({ event: "sync-started", payload: "untyped" });
    stop();
    socket.deliver({ type: "event", event: "sync-started", payload: "after" });
    expect(seen).toEqual([{ isInitialSync: true }]);
  });

  it("fails calls in flight when the bridge goes away", async () => {
    const transport = connected();
    const call = transport.invoke("get_sync_status", {});
    await vi.waitFor(() => expect(BridgeSocket.last?.sent).toHaveLength(1));
    BridgeSocket.last!.close();
    await expect(call).rejects.toEqual({ code: "TRANSIENT", message: "Backend connection lost" });
  });
});
