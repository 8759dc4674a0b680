// Front-end failures are reported to the back end by kind only, never with their text.
import { invoke } from "../ipc/client";

export type FrontendErrorKind = "unhandled_rejection" | "window_error" | "page_render";

export function reportFrontendError(kind: FrontendErrorKind): void {
  invoke("log_frontend_error", { kind }).catch(() => undefined);
}

export function installErrorReporters(): void {
  window.addEventListener("unhandledrejection", () => reportFrontendError("unhandled_rejection"));
  window.addEventListener("error", () => reportFrontendError("window_error"));
}
