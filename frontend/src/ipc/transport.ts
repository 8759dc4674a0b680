// The one seam between the command client and whatever carries commands to
// the back end. Two carriers exist: the desktop window's script-message
// bridge (shellTransport.ts) and the loopback WebSocket that a browser tab
// uses against the headless bridge (socketTransport.ts). Adapting to a change
// of either wire format touches only that carrier's file.

export type EventHandler = (payload: unknown) => void;

export interface Transport {
  readonly kind: "shell" | "socket";
  /** Sends one command; resolves with its result, rejects with the error value as sent. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to one back-end event; resolves with the unsubscribe function. */
  listen(event: string, handler: EventHandler): Promise<() => void>;
}
