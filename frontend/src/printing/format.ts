/**
 * The formats printed documents share: amounts with the tenant's currency symbol, column headers
 * naming the currency, and the mark of a missing value. Numbers go through the application's own
 * formatters (lib/format), so a document shows a figure as every screen does.
 */
import { formatDate, formatDateTime, formatMoney, formatQuantity } from "../lib/format";

export const MISSING = "—";

// Letters, marks, digits and signs of the Arabic script, and the joiners Urdu writes with.
const ARABIC_SCRIPT = /[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]/;

/**
 * The letter spacing of a spaced-out title: `spacing` for Latin letters, none for a text in
 * Urdu, whose letters stand joined in their words (spaced apart, "رسید" reads "ر سید").
 */
export const titleSpacing = (text: string, spacing: string) =>
  ARABIC_SCRIPT.test(text) ? "normal" : spacing;

const SYMBOLS: Record<string, string> = {
  PKR: "Rs.",
  USD: "$",
  EUR: "€",
  GBP: "£",
  AED: "AED",
  SAR: "SAR",
};

/** The currency's symbol; a code without one is its own symbol. */
export function currencySymbol(code: string | null | undefined): string {
  const c = (code || "PKR").toUpperCase();
  return SYMBOLS[c] ?? c;
}

/** Symbol, one space, money: "Rs. 1,235". A missing amount is the missing mark. */
export function formatAmount(value: string | number | null | undefined, currencyCode?: string) {
  if (value === null || value === undefined || value === "") return MISSING;
  return `${currencySymbol(currencyCode)} ${formatMoney(value)}`;
}

/** "Total (Rs.)". */
export function headerWithCurrency(label: string, currencyCode?: string): string {
  return `${label} (${currencySymbol(currencyCode)})`;
}

export function orMissing(value: string | null | undefined): string {
  return value === null || value === undefined || value.trim() === "" ? MISSING : value;
}

export const documentDate = (value: string | null | undefined) =>
  value ? formatDate(value) : MISSING;
export const documentDateTime = (value: string | null | undefined) =>
  value ? formatDateTime(value) : MISSING;
export const documentQuantity = (value: string | number | null | undefined, unit?: string) =>
  value === null || value === undefined || value === "" ? MISSING : formatQuantity(value, unit);
