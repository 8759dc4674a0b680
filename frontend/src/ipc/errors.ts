// Turning a failure into a text a user may see. Raw database or argument
// messages are never shown as they are: known shapes get their own text,
// everything else the caller's fallback.
import { i18next } from "../i18n";
import { toast } from "../state/toasts";

export interface CommandError {
  code: string;
  message: string;
}

export function isCommandError(value: unknown): value is CommandError {
  return (
    typeof value === "object" &&
    value !== null &&
    typeof (value as { code?: unknown }).code === "string" &&
    typeof (value as { message?: unknown }).message === "string"
  );
}

/** Codes with a text of their own under "common:errors.<code>". */
export const CODES_WITH_TEXT: ReadonlySet<string> = new Set([
  "NOT_FOUND",
  "VALIDATION",
  "VALIDATION_ERROR",
  "FORBIDDEN",
  "UNAUTHORIZED",
  "CONFLICT",
  "TRANSIENT",
  "INTERNAL",
  "INVALID_ID",
  "VERSION_CONFLICT",
  "PRODUCT_SKU_DUPLICATE",
  "PRICE_LEVEL_SLUG_DUPLICATE",
  "PRICE_LEVEL_DEFAULT_REQUIRED",
  "ATTRIBUTE_TEMPLATE_NAME_DUPLICATE",
  "ATTRIBUTE_TEMPLATE_SYSTEM_LOCKED",
  "UOM_UNIT_CODE_DUPLICATE",
  "UOM_UNIT_IN_USE",
  "UOM_ROLE_REQUIRED",
  "PRODUCT_PRICE_DUPLICATE",
  "DUPLICATE_CUSTOMER_CODE",
  "DUPLICATE_SUPPLIER_CODE",
  "LOCATION_HAS_INVENTORY",
  "DUPLICATE_LOCATION_CODE",
  "INSUFFICIENT_STOCK",
  "INVALID_STATUS_TRANSITION",
  "STOCK_TAKE_NOT_FOUND",
  "STOCK_TRANSFER_NOT_FOUND",
  "ADJUSTMENT_NOT_FOUND",
  "DUPLICATE_DISPLAY_POSITION",
  "WHATSAPP_NOT_READY",
  "WHATSAPP_SEND_FAILED",
  "PDF_NOT_PREPARED",
  "DISPLAY_POSITION_OTHER_LOCATION",
  "DISPLAY_POSITION_IN_USE",
  "DISPLAY_SLOT_OCCUPIED",
  "PRODUCT_NOT_ON_DISPLAY",
  "LOCATION_INACTIVE",
  "DRIVER_NOT_FOUND",
  "DRIVER_REQUIRED",
  "SALES_RETURN_NOT_FOUND",
  "PURCHASE_RETURN_NOT_FOUND",
  "DAMAGE_CASE_NOT_FOUND",
  "CROSS_TENANT_ASSIGNMENT",
  "DUPLICATE_DRIVER_CODE",
  "DELIVERY_NOT_FOUND",
]);

// Messages that show a back-end validation text is really a raw engine message.
const RAW_MARKERS = [
  "invalid args",
  "constraint failed",
  "violates unique constraint",
  "violates foreign key constraint",
  "Repository error:",
  "Execution Error:",
  "error returned from database:",
];

// A permission code at the very end of a message: lower-case words joined by colons.
const TRAILING_PERMISSION = /(?:^|[^a-z_:])([a-z_]+(?::[a-z_]+)+)$/;

const t = (key: string, values?: Record<string, unknown>) => i18next.t(key, values ?? {});

function uniqueOn(message: string, table: string, column: string, constraint: string): boolean {
  return (
    message.includes(`UNIQUE constraint failed: ${table}.tenant_id, ${table}.${column}`) ||
    message.includes(constraint)
  );
}

/** Cleans a raw message: a known shape gets its text, anything else the fallback. */
export function cleanMessage(message: string, fallback: string): string {
  let fb = fallback;
  if (message === fb) fb = t("common:errors.UNKNOWN");
  if (message.trim() === "") return fb;
  if (message.startsWith("invalid args")) {
    console.warn(message);
    return t("common:errors.INVALID_COMMAND_VALUES");
  }
  if (uniqueOn(message, "products", "sku", "idx_products_tenant_sku"))
    return t("common:errors.PRODUCT_SKU_DUPLICATE");
  if (uniqueOn(message, "products", "barcode", "idx_products_tenant_barcode"))
    return t("common:errors.PRODUCT_BARCODE_DUPLICATE");
  if (uniqueOn(message, "customers", "code", "customers_tenant_id_code_unique"))
    return t("common:errors.DUPLICATE_CUSTOMER_CODE");
  if (uniqueOn(message, "suppliers", "code", "suppliers_tenant_id_code_unique"))
    return t("common:errors.DUPLICATE_SUPPLIER_CODE");
  if (uniqueOn(message, "unit_catalog", "code", "unit_catalog_tenant_id_code_unique"))
    return t("common:errors.UOM_UNIT_CODE_DUPLICATE");
  if (
    message.includes("UNIQUE constraint failed") ||
    message.includes("duplicate key value violates unique constraint")
  ) {
    return t("common:errors.UNIQUE_VIOLATION");
  }
  if (
    message.includes("FOREIGN KEY constraint failed") ||
    message.includes("violates foreign key constraint")
  ) {
    return t("common:errors.FOREIGN_KEY_MISSING");
  }
  return fb;
}

// The answers areas give for a failure they do not explain.
const GENERIC_ANSWERS = [
  "An unexpected error occurred. Please contact support if this persists.",
  "An unexpected error occurred.",
];
const UNIQUE_ANSWER = "A record with this unique identifier or value already exists.";
const OWN_BRANCH_ANSWER = "You can only create records for your own branch.";
// The refusals of a payment allocated beyond what its document still owes
// (an order, an expense, a payroll run), in the words the program gives them.
const OVER_OUTSTANDING_ANSWERS = [
  "payment allocation would exceed order total",
  "allocation exceeds expense outstanding balance",
  "allocation exceeds payroll run outstanding balance",
];
// Refusals that stand until someone changes the record, the right or what was
// typed: trying the same again cannot succeed. (An expired session may be
// renewed meanwhile, so it is not one of them.)
const FINAL_CODES: ReadonlySet<string> = new Set([
  "FORBIDDEN",
  "SESSION_REVOKED",
  "INVALID_ID",
  "VALIDATION",
  "VALIDATION_ERROR",
  "INVALID_STATUS_TRANSITION",
  "CROSS_TENANT_ASSIGNMENT",
]);

/** True for the refusal of another branch's record ("You can only create records for your own branch."). */
export function isOtherBranchRefusal(error: unknown): boolean {
  return isCommandError(error) && error.code === "FORBIDDEN" && error.message === OWN_BRANCH_ANSWER;
}

/** True for a payment allocated beyond what its document still owes. */
export function isOverOutstanding(error: unknown): boolean {
  return (
    isCommandError(error) &&
    (error.code === "VALIDATION" || error.code === "VALIDATION_ERROR") &&
    OVER_OUTSTANDING_ANSWERS.some((answer) => error.message.includes(answer))
  );
}

/** The field of a payment form a refusal is about, for the form to mark; null when it names none. */
export function refusedField(error: unknown): "amount" | null {
  return isOverOutstanding(error) ? "amount" : null;
}

/**
 * Whether trying the same again may succeed: after a busy database, a lost
 * connection, a record that has not reached this computer yet; never after a
 * refusal of the record or the right itself, nor of what was typed.
 */
export function retryMaySucceed(error: unknown): boolean {
  return !(isCommandError(error) && FINAL_CODES.has(error.code));
}

/** True for a record this computer does not hold (a general or an area's "not found"). */
export function isNotFound(error: unknown): boolean {
  return isCommandError(error) && (error.code === "NOT_FOUND" || error.code.endsWith("_NOT_FOUND"));
}

/**
 * True for a refusal because the record changed since the page read it: a
 * version conflict, or a conflict the program answers without saying more
 * (some areas map their stale-version refusal so). The page's data is then
 * reloaded and the user is told so.
 */
export function isStaleRecord(error: unknown): boolean {
  if (!isCommandError(error)) return false;
  if (error.code === "VERSION_CONFLICT") return true;
  return (
    error.code === "CONFLICT" &&
    (error.message.trim() === "" || GENERIC_ANSWERS.includes(error.message))
  );
}

/** The permission code a "FORBIDDEN" refusal names at the end of its message, or null. */
export function forbiddenPermission(error: CommandError): string | null {
  const m = TRAILING_PERMISSION.exec(error.message.trim());
  return m ? m[1] : null;
}

/** The text to show for a failure, given the caller's fallback text. */
export function errorText(error: unknown, fallback: string = t("common:errors.generic")): string {
  if (isCommandError(error)) {
    const message = error.message;
    if (error.code === "FORBIDDEN") {
      const m = TRAILING_PERMISSION.exec(message.trim());
      if (m) return t("common:errors.forbiddenPermission", { permission: m[1] });
      // A refusal in the program's own words (another branch's record) says why.
      if (message === OWN_BRANCH_ANSWER) return t("common:errors.ownBranchOnly");
    }
    // A payment above what is owed says so as the payment forms do.
    if (isOverOutstanding(error)) return t("common:errors.overOutstanding");
    if (
      (error.code === "VALIDATION" || error.code === "VALIDATION_ERROR") &&
      message.trim() !== ""
    ) {
      if (!RAW_MARKERS.some((marker) => message.includes(marker))) return message;
    }
    if (error.code === "CONFLICT" && !isStaleRecord(error)) {
      // A conflict that says what stands in the way (a unique value, a
      // record still in use) is the program's own words.
      if (message === UNIQUE_ANSWER) return t("common:errors.UNIQUE_VIOLATION");
      if (!RAW_MARKERS.some((marker) => message.includes(marker))) return message;
      return cleanMessage(message, t("common:errors.CONFLICT"));
    }
    const key = CODES_WITH_TEXT.has(error.code)
      ? `common:errors.${error.code}`
      : "common:errors.UNKNOWN";
    if (i18next.exists(key)) return t(key);
    return cleanMessage(message, fallback);
  }
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return cleanMessage(message, fallback);
  }
  if (typeof error === "string" && error !== "") return cleanMessage(error, fallback);
  return fallback;
}

/** The operation options that the query cache reads from a query's or mutation's `meta`. */
export type OperationOptions = {
  successToast?: { titleKey: string; values?: Record<string, unknown>; descriptionKey?: string };
  errorTitleKey?: string;
  errorFallback?: string;
  errorFallbackKey?: string;
  versionConflictErrorKey?: string;
  /**
   * The text of a delete refused because other records still refer to the
   * record (a customer's open orders, a driver's deliveries on their way):
   * the program answers it as a conflict without saying more, and such a
   * delete carries no version that could have gone stale.
   */
  inUseErrorKey?: string;
  suppressErrorToast?: boolean;
  skipSyncTrigger?: boolean;
  syncNow?: boolean;
};

export function errorToast(
  error: unknown,
  options: OperationOptions = {},
  action?: { label: string; onClick: () => void },
): void {
  const fallback = options.errorFallbackKey
    ? t(options.errorFallbackKey)
    : (options.errorFallback ?? t("common:errors.generic"));
  const description =
    options.inUseErrorKey && isStaleRecord(error) && (error as CommandError).code === "CONFLICT"
      ? t(options.inUseErrorKey)
      : errorText(error, fallback);
  const code = isCommandError(error) ? error.code : null;
  if (code === "VERSION_CONFLICT" && options.versionConflictErrorKey) {
    toast({ variant: "danger", title: t(options.versionConflictErrorKey), description, action });
    return;
  }
  if (!options.errorTitleKey && (code === "VALIDATION" || code === "VALIDATION_ERROR")) {
    // A refusal in the program's own words says what it is about ("No active employees
    // ..."): it is titled with what was not done, not with fields nothing highlights.
    const own = description !== t(`common:errors.${code}`);
    const title = !own
      ? t(`common:errors.${code}`)
      : options.errorFallbackKey || options.errorFallback
        ? fallback
        : t("common:errors.refused");
    toast({ variant: "warning", title, description, action });
    return;
  }
  const title = options.errorTitleKey
    ? t(options.errorTitleKey)
    : code !== null && code !== "INTERNAL"
      ? t("common:errors.operationFailed")
      : t("common:errors.generic");
  toast({ variant: "danger", title, description, action });
}

export function showError(error: unknown, fallback?: string): void {
  toast({
    variant: "danger",
    title: t("common:errors.generic"),
    description: errorText(error, fallback),
  });
}

export function showSuccess(title: string, description?: string): void {
  toast({ variant: "success", title, description });
}
