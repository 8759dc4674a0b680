// How refusals of the sign-in, the workspace lookup and provisioning are shown.
import { isCommandError } from "../ipc/errors";

export type RefusalEffect =
  { kind: "status"; path: string } | { kind: "workspaceStep" } | { kind: "text"; key: string };

const STATUS_PAGES: Record<string, string> = {
  ACCOUNT_INACTIVE: "/tenant-status/pending",
  TENANT_PENDING_ACTIVATION: "/tenant-status/pending",
  TENANT_SUSPENDED: "/tenant-status/suspended",
  TENANT_DEACTIVATED: "/tenant-status/deactivated",
};

const REFUSAL_TEXTS: Record<string, string> = {
  INVALID_CREDENTIALS: "login.errors.invalidCredentials",
  MISSING_CREDENTIALS: "login.errors.invalidCredentials",
  USER_NOT_FOUND: "login.errors.invalidCredentials",
  ACCOUNT_LOCKED: "login.errors.accountLocked",
  USER_INACTIVE: "login.errors.userInactive",
  DESKTOP_LOGIN_FORBIDDEN: "login.errors.desktopForbidden",
  NETWORK_ERROR: "login.errors.network",
};

/** What a refused sign-in leads to (keys in the "auth" catalogue). */
export function loginRefusalEffect(code: string | undefined | null): RefusalEffect {
  const c = code ?? "";
  if (STATUS_PAGES[c]) return { kind: "status", path: STATUS_PAGES[c] };
  if (c === "TENANT_NOT_SELECTED") return { kind: "workspaceStep" };
  return { kind: "text", key: REFUSAL_TEXTS[c] ?? "login.errors.generic" };
}

/** What a failed workspace lookup leads to. */
export function lookupFailureEffect(error: unknown): RefusalEffect {
  const code = isCommandError(error) ? error.code : "";
  if (STATUS_PAGES[code]) return { kind: "status", path: STATUS_PAGES[code] };
  switch (code) {
    case "NOT_FOUND":
      return { kind: "text", key: "workspace.errors.notFound" };
    case "VALIDATION":
      return { kind: "text", key: "workspace.errors.format" };
    case "NETWORK_ERROR":
      return { kind: "text", key: "workspace.errors.network" };
    default:
      return { kind: "text", key: "workspace.errors.generic" };
  }
}

const PROVISION_TEXTS = new Set([
  "INVALID_TOTP_CODE",
  "TOTP_CODE_ALREADY_USED",
  "SLUG_TAKEN",
  "VALIDATION_FAILED",
  "PROVISION_DISABLED",
  "RATE_LIMITED",
  "TLS_REQUIRED",
  "NETWORK_ERROR",
]);
const PROVISION_UNEXPECTED = new Set(["MISSING_IDEMPOTENCY_KEY", "INTERNAL_ERROR", "INTERNAL"]);

/** The text of a failed provisioning: a known code's text, else the error's own message, else the fallback. */
export function provisionErrorText(error: unknown, t: (key: string) => string): string {
  const code = isCommandError(error) ? error.code : null;
  if (code && PROVISION_TEXTS.has(code)) return t(`welcome.provisionErrors.${code}`);
  if (code && PROVISION_UNEXPECTED.has(code)) return t("welcome.provisionErrors.unexpected");
  const message =
    typeof error === "string"
      ? error
      : typeof error === "object" && error !== null
        ? (error as { message?: unknown }).message
        : null;
  if (typeof message === "string" && message.trim() !== "") return message;
  return t("welcome.provisionErrors.fallback");
}

const WORKSPACE_ID = /^[a-z0-9-]+$/;

/** Checks a typed workspace ID; returns the value to look up or the error key. */
export function checkWorkspaceId(raw: string): { value: string } | { errorKey: string } {
  const value = raw.trim().toLowerCase();
  if (value === "") return { errorKey: "workspace.errors.required" };
  if (!WORKSPACE_ID.test(value)) return { errorKey: "workspace.errors.format" };
  return { value };
}

/** A refusal message that only says to contact the operator adds nothing to the page's own text. */
export function isUsefulContactHint(hint: string | null | undefined): hint is string {
  if (!hint || hint.trim() === "") return false;
  return hint.trim().toLowerCase() !== "contact your platform operator";
}
