import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  cleanMessage,
  errorText,
  errorToast,
  isCommandError,
  isNotFound,
  refusedField,
  retryMaySucceed,
} from "./errors";
import { useToastStore } from "../state/toasts";

const FALLBACK = "Could not load the list.";
const UNKNOWN = "An unexpected error occurred.";
const err = (code: string, message = "") => ({ code, message });

describe("errorText", () => {
  it.each([
    // permission named at the end of a FORBIDDEN message
    [
      err("FORBIDDEN", "missing permission sales_order:create"),
      "You need the sales_order:create permission. Ask your admin to grant it.",
    ],
    [
      err("FORBIDDEN", "Forbidden: sync:outbox:delete  "),
      "You need the sync:outbox:delete permission. Ask your admin to grant it.",
    ],
    [err("FORBIDDEN", "Forbidden"), "You do not have permission to perform this action."],
    [
      err("FORBIDDEN", "You can only create records for your own branch."),
      "You can only create records for your own branch.",
    ],
    [err("FORBIDDEN", "needs Sales:Create"), "You do not have permission to perform this action."],
    // validation messages are the back end's own unless they are raw engine texts
    [err("VALIDATION", "Credit limit exceeded"), "Credit limit exceeded"],
    [err("VALIDATION_ERROR", "Quantity must be positive"), "Quantity must be positive"],
    [
      err("VALIDATION", "CHECK constraint failed: qty"),
      "Please check the form and correct any highlighted fields.",
    ],
    [
      err("VALIDATION", "Repository error: boom"),
      "Please check the form and correct any highlighted fields.",
    ],
    [
      err("VALIDATION", "invalid args `id` for command x"),
      "Please check the form and correct any highlighted fields.",
    ],
    [err("VALIDATION", "   "), "Please check the form and correct any highlighted fields."],
    // codes with their own text, unknown codes
    [err("NOT_FOUND", "row 7 missing"), "The requested item was not found."],
    [
      err("VERSION_CONFLICT", "v3 != v4"),
      "This record was changed elsewhere. It has been reloaded: check it and try again.",
    ],
    // a conflict that names what stands in the way says it; one that says
    // nothing is a record changed since it was read
    [
      err("CONFLICT", "A record with this unique identifier or value already exists."),
      "A record with this unique identifier or value already exists.",
    ],
    [err("CONFLICT", "Customer has open orders"), "Customer has open orders"],
    [
      err("CONFLICT", "An unexpected error occurred. Please contact support if this persists."),
      "This record was changed elsewhere. It has been reloaded: check it and try again.",
    ],
    [
      err("CONFLICT", "UNIQUE constraint failed: drivers.tenant_id, drivers.code"),
      "A record with this unique identifier or value already exists.",
    ],
    [err("DELIVERY_NOT_FOUND", "x"), "The requested delivery was not found."],
    [err("SOMETHING_NEW", "raw text from server"), UNKNOWN],
    // plain errors and texts are cleaned
    [
      new Error("UNIQUE constraint failed: products.tenant_id, products.sku"),
      "A product with this SKU already exists.",
    ],
    ["disk I/O error", FALLBACK],
    ["Command foundation_get_tenant_settings not found", FALLBACK],
    [{ message: "" }, FALLBACK],
    [undefined, FALLBACK],
    [42, FALLBACK],
  ] as const)("%j", (error, expected) => {
    expect(errorText(error, FALLBACK)).toBe(expected);
  });
});

describe("what a refusal lets the user do", () => {
  const overOrder = err(
    "VALIDATION",
    "Validation error: payment allocation would exceed order total or order was not found",
  );
  it.each([
    // [error, its text, the field it marks, whether a retry may succeed, not on this computer]
    [overOrder, "Amount exceeds the outstanding balance.", "amount", false, false],
    [
      err("VALIDATION", "Validation error: allocation exceeds expense outstanding balance"),
      "Amount exceeds the outstanding balance.",
      "amount",
      false,
      false,
    ],
    [err("VALIDATION", "Credit limit exceeded"), "Credit limit exceeded", null, false, false],
    [
      err("FORBIDDEN", "You can only create records for your own branch."),
      "You can only create records for your own branch.",
      null,
      false,
      false,
    ],
    [
      err("NOT_FOUND", "An unexpected error occurred. Please contact support if this persists."),
      "The requested item was not found.",
      null,
      true,
      true,
    ],
    [err("DELIVERY_NOT_FOUND"), "The requested delivery was not found.", null, true, true],
    [
      err("TRANSIENT", "busy"),
      "A temporary error occurred. Please try again in a moment.",
      null,
      true,
      false,
    ],
    [new Error("socket closed"), "Could not load the list.", null, true, false],
  ])("%o", (error, text, field, retry, notHere) => {
    expect(errorText(error, FALLBACK)).toBe(text);
    expect(refusedField(error)).toBe(field);
    expect(retryMaySucceed(error)).toBe(retry);
    expect(isNotFound(error)).toBe(notHere);
  });
});

describe("cleanMessage", () => {
  it.each([
    ["", FALLBACK],
    [FALLBACK, UNKNOWN], // a message equal to the fallback never shows as itself
    [
      "invalid args `qty`: expected a string",
      "Some line values are invalid. Check prices, quantities and dates.",
    ],
    [
      "UNIQUE constraint failed: products.tenant_id, products.sku",
      "A product with this SKU already exists.",
    ],
    [
      'duplicate key value violates unique constraint "idx_products_tenant_sku"',
      "A product with this SKU already exists.",
    ],
    [
      "UNIQUE constraint failed: products.tenant_id, products.barcode",
      "A product with this barcode already exists.",
    ],
    ["idx_products_tenant_barcode", "A product with this barcode already exists."],
    [
      "UNIQUE constraint failed: customers.tenant_id, customers.code",
      "A customer with this code already exists.",
    ],
    [
      'violates unique constraint "customers_tenant_id_code_unique"',
      "A customer with this code already exists.",
    ],
    [
      "UNIQUE constraint failed: suppliers.tenant_id, suppliers.code",
      "A supplier with this code already exists.",
    ],
    ["suppliers_tenant_id_code_unique", "A supplier with this code already exists."],
    [
      "UNIQUE constraint failed: unit_catalog.tenant_id, unit_catalog.code",
      "A unit with this code already exists.",
    ],
    [
      "UNIQUE constraint failed: locations.tenant_id, locations.code",
      "A record with this unique identifier or value already exists.",
    ],
    [
      'duplicate key value violates unique constraint "x_pkey"',
      "A record with this unique identifier or value already exists.",
    ],
    [
      "FOREIGN KEY constraint failed",
      "A related record is missing. Refresh the data and select an available option.",
    ],
    [
      'insert violates foreign key constraint "fk"',
      "A related record is missing. Refresh the data and select an available option.",
    ],
    ["database is locked", FALLBACK],
  ])("%s", (message, expected) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(cleanMessage(message, FALLBACK)).toBe(expected);
    warn.mockRestore();
  });
});

describe("errorToast", () => {
  beforeEach(() => useToastStore.setState({ toasts: [] }));
  const last = () => useToastStore.getState().toasts.at(-1)!;

  it.each([
    [err("INTERNAL", "boom"), {}, "danger", "Something went wrong. Please try again."],
    [err("NOT_FOUND", "gone"), {}, "danger", "Action failed"],
    // A refusal in the program's own words is titled with what was not done; only one the
    // page cannot put in words points at the form's fields.
    [err("VALIDATION", "Credit limit exceeded"), {}, "warning", "This was not done"],
    [
      err("VALIDATION", "No active employees found for this branch"),
      { errorFallbackKey: "common:errors.operationFailed" },
      "warning",
      "Action failed",
    ],
    [
      err("VALIDATION", "CHECK constraint failed: qty"),
      { errorFallbackKey: "common:errors.operationFailed" },
      "warning",
      "Please check the form and correct any highlighted fields.",
    ],
    [
      err("VALIDATION", "Credit limit exceeded"),
      { errorTitleKey: "common:errors.validationFailed" },
      "danger",
      "Validation failed",
    ],
    [
      err("VERSION_CONFLICT", "x"),
      { versionConflictErrorKey: "common:errors.VERSION_CONFLICT" },
      "danger",
      "This record was changed elsewhere. It has been reloaded: check it and try again.",
    ],
    ["plain text", {}, "danger", "Something went wrong. Please try again."],
  ] as const)("%j with %j", (error, options, variant, title) => {
    errorToast(error, options);
    expect(last().variant).toBe(variant);
    expect(last().title).toBe(title);
  });

  it("uses the translated fallback key before the fallback text", () => {
    errorToast("disk I/O error", {
      errorFallbackKey: "common:errors.operationFailed",
      errorFallback: "ignored",
    });
    expect(last().description).toBe("Action failed");
  });

  it("recognises command errors", () => {
    expect(isCommandError(err("X", "y"))).toBe(true);
    expect(isCommandError({ code: "X" })).toBe(false);
    expect(isCommandError("X")).toBe(false);
  });
});
