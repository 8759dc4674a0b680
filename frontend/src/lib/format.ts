// Display formatters. Values are computed with the decimal routines; only the
// final display goes through Intl.
import { decAdd, decCompare, decMul, decRound, editableDecimal, normalizeDecimal } from "./decimal";

export interface LocaleConfig {
  phonePlaceholder: string;
  phoneHint: string;
  phoneDigits: number;
  mobilePlaceholder: string;
  mobileHint: string;
  taxIdPlaceholder: string;
  taxIdLabel: string;
  taxIdHint: string;
  postalCodePlaceholder: string;
  bankAccountPlaceholder: string;
  unitCodePlaceholder: string;
  unitNamePlaceholder: string;
  unitSymbolPlaceholder: string;
  currencySymbol: string;
  currencyCode: string;
  currencyExample: string;
}

export const LOCALE_CONFIGS: Record<"en-PK" | "en-US", LocaleConfig> = {
  "en-PK": {
    phonePlaceholder: "03XX-XXXXXXX",
    phoneHint: "11 digits: mobile 0300-1234567 or landline 021-35123456",
    phoneDigits: 11,
    mobilePlaceholder: "+92 3XX-XXXXXXX",
    mobileHint: "Cell (e.g. +92 300-1234567)",
    taxIdPlaceholder: "XXXXXXX-X",
    taxIdLabel: "NTN",
    taxIdHint: "National Tax Number",
    postalCodePlaceholder: "XXXXX",
    bankAccountPlaceholder: "PKXX XXXX XXXX XXXX XXXX XX",
    unitCodePlaceholder: "box, sqm, pcs",
    unitNamePlaceholder: "Box, Square Meter, Piece",
    unitSymbolPlaceholder: "bx, m2, pcs",
    currencySymbol: "Rs.",
    currencyCode: "PKR",
    currencyExample: "1,25,000.00",
  },
  "en-US": {
    phonePlaceholder: "(XXX) XXX-XXXX",
    phoneHint: "US phone (e.g. (212) 555-0100)",
    phoneDigits: 10,
    mobilePlaceholder: "(XXX) XXX-XXXX",
    mobileHint: "US mobile",
    taxIdPlaceholder: "XX-XXXXXXX",
    taxIdLabel: "EIN",
    taxIdHint: "Employer Identification Number",
    postalCodePlaceholder: "XXXXX or XXXXX-XXXX",
    bankAccountPlaceholder: "Routing + Account number",
    unitCodePlaceholder: "box, sqft, ea",
    unitNamePlaceholder: "Box, Square Foot, Each",
    unitSymbolPlaceholder: "bx, ft2, ea",
    currencySymbol: "$",
    currencyCode: "USD",
    currencyExample: "1,250.00",
  },
};

const CURRENCY_FRACTION_DIGITS: Record<string, number> = {
  PKR: 0,
  USD: 2,
  AED: 2,
  SAR: 2,
  EUR: 2,
  GBP: 2,
  KWD: 3,
  BHD: 3,
  OMR: 3,
  JOD: 3,
};

export function currencyFractionDigits(code: string): number {
  return CURRENCY_FRACTION_DIGITS[code] ?? 2;
}

let formattingLocale = "en-PK";
let tenantCurrency: string | null = null;
let displayLanguage = "en";

/** Set from the tenant settings each time they are read or saved. */
export function setFormattingLocale(locale: string, currencyCode?: string | null): void {
  formattingLocale = locale || "en-PK";
  tenantCurrency = currencyCode ?? null;
  resolvedLocale = null;
  resolvedDateLocale = null;
}

export function getFormattingLocale(): string {
  return formattingLocale;
}

/**
 * Set from the window's language. Dates, month names and relative times
 * follow it ("1 دسمبر، 2026", "3 گھنٹے پہلے" in Urdu); amounts and
 * quantities keep the tenant locale's digits and grouping in either language.
 */
export function setDisplayLanguage(code: string | null | undefined): void {
  const next = (code ?? "en").toLowerCase().startsWith("ur") ? "ur" : "en";
  if (next === displayLanguage) return;
  displayLanguage = next;
  resolvedDateLocale = null;
}

export function getDisplayLanguage(): string {
  return displayLanguage;
}

/** The active configuration: the locale's, with phone entries from the tenant currency's locale. */
export function activeLocaleConfig(): LocaleConfig {
  const base =
    LOCALE_CONFIGS[formattingLocale as keyof typeof LOCALE_CONFIGS] ?? LOCALE_CONFIGS["en-PK"];
  const byCurrency = Object.values(LOCALE_CONFIGS).find((c) => c.currencyCode === tenantCurrency);
  if (!byCurrency) return base;
  return {
    ...base,
    phonePlaceholder: byCurrency.phonePlaceholder,
    phoneHint: byCurrency.phoneHint,
    phoneDigits: byCurrency.phoneDigits,
    mobilePlaceholder: byCurrency.mobilePlaceholder,
    mobileHint: byCurrency.mobileHint,
  };
}

// Building an Intl formatter costs far more than using one (a long list
// formats thousands of cells), so each is built once per locale and options
// and kept. The locale is checked once when it is set.
let resolvedLocale: string | null = null;
let resolvedDateLocale: string | null = null;
const numberFormats = new Map<string, Intl.NumberFormat>();
const dateFormats = new Map<string, Intl.DateTimeFormat>();
const relativeFormats = new Map<string, Intl.RelativeTimeFormat>();

function intlLocale(): string {
  if (resolvedLocale === null) {
    try {
      new Intl.NumberFormat(formattingLocale);
      resolvedLocale = formattingLocale;
    } catch {
      resolvedLocale = "en-PK";
    }
  }
  return resolvedLocale;
}

// Dates in Urdu when the window is in Urdu (where the runtime knows Urdu),
// else in the formatting locale.
function dateLocale(): string {
  if (resolvedDateLocale === null) {
    resolvedDateLocale = intlLocale();
    if (displayLanguage === "ur") {
      try {
        if (Intl.DateTimeFormat.supportedLocalesOf(["ur"]).length > 0) resolvedDateLocale = "ur";
      } catch {
        // An engine without locale data keeps the formatting locale.
      }
    }
  }
  return resolvedDateLocale;
}

/** The number formatter of the formatting locale with these fraction digits, built once. */
export function numberFormatter(minDigits: number, maxDigits: number): Intl.NumberFormat {
  const locale = intlLocale();
  const key = `${locale}|${minDigits}|${maxDigits}`;
  let format = numberFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(locale, {
      minimumFractionDigits: minDigits,
      maximumFractionDigits: maxDigits,
    });
    numberFormats.set(key, format);
  }
  return format;
}

function dateFormatter(withTime: boolean): Intl.DateTimeFormat {
  const locale = dateLocale();
  const key = `${locale}|${withTime}`;
  let format = dateFormats.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(
      locale,
      withTime
        ? { ...DATE_OPTIONS, hour: "2-digit", minute: "2-digit", second: "2-digit" }
        : DATE_OPTIONS,
    );
    dateFormats.set(key, format);
  }
  return format;
}

function relativeFormatter(style: Intl.RelativeTimeFormatStyle): Intl.RelativeTimeFormat {
  const locale = dateLocale();
  const key = `${locale}|${style}`;
  let format = relativeFormats.get(key);
  if (!format) {
    format = new Intl.RelativeTimeFormat(locale, { numeric: "auto", style });
    relativeFormats.set(key, format);
  }
  return format;
}

/**
 * Formats a value with `format`. A decimal text goes to Intl as the text, so
 * every digit it holds is shown (through a binary floating-point number,
 * 1234567890123.4567 would show as 1,234,567,890,123.4568); a number as it is.
 */
function formatExact(format: Intl.NumberFormat, value: string | number): string {
  const exact = format.format as (v: string | number) => string;
  return exact(typeof value === "string" ? value.trim() : value);
}

const isNumeric = (v: unknown): boolean =>
  (typeof v === "number" && Number.isFinite(v)) ||
  (typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v)));

/**
 * An amount in the currency's places; an amount with a fraction the currency
 * does not show (275.50 rupees) keeps it, with at least two places and at
 * most the four stored, so a sum is never shown other than it is.
 */
export function formatMoney(value: string | number | null | undefined): string {
  if (value === null || value === undefined || !isNumeric(value))
    return value === null || value === undefined ? "" : String(value);
  const digits = currencyFractionDigits(activeLocaleConfig().currencyCode);
  const text = String(value);
  const rounded = decRound(text, digits);
  if (decCompare(rounded, decRound(text, 4)) === 0)
    return formatExact(numberFormatter(digits, digits), rounded);
  const places = Math.max(digits, 2);
  return formatExact(numberFormatter(places, 4), decRound(text, 4));
}

/**
 * An amount as a field holding money shows it, ready to edit: the places of
 * formatMoney without its grouping ("3306.0000" is "3306" in rupees and
 * "3306.00" in dollars, "275.5" is "275.50", "0.0001" stays). Text that is
 * no number is kept.
 */
export function editableMoney(value: string | number | null | undefined): string {
  const text = editableDecimal(value ?? "");
  if (!/^-?\d+(\.\d+)?$/.test(text)) return text;
  const [whole, fraction = ""] = text.split(".");
  const digits = currencyFractionDigits(activeLocaleConfig().currencyCode);
  const places = fraction.length > digits ? Math.max(digits, 2) : digits;
  if (fraction.length >= places) return text;
  return places === 0 ? whole! : `${whole}.${fraction.padEnd(places, "0")}`;
}

/** An amount after the tenant's currency code (the locale's until the tenant's is known). */
export function formatMoneyWithCode(value: string | number | null | undefined): string {
  return `${tenantCurrency || activeLocaleConfig().currencyCode} ${formatMoney(value)}`;
}

export function formatNumber(value: string | number, maxPlaces = 4): string {
  if (!isNumeric(value)) return String(value);
  return formatExact(numberFormatter(0, maxPlaces), value);
}

export function formatFixed(value: string | number, places = 2): string {
  if (!isNumeric(value)) return String(value);
  return formatExact(numberFormatter(places, places), value);
}

export function formatQuantity(value: string | number, unit?: string): string {
  const text = formatNumber(value, 4);
  return unit ? `${text} ${unit}` : text;
}

/**
 * Quantities of different products added up unit by unit ("6 Box · 4 Piece"),
 * never as one number: a box and a piece are not the same thing. Units keep
 * the order in which they first appear; a line without a unit counts on its own.
 */
export function formatQuantitiesByUnit(
  lines: readonly { quantity: string; unit?: string | null }[],
): string {
  const sums = new Map<string, string>();
  for (const l of lines) {
    const unit = l.unit?.trim() ?? "";
    sums.set(unit, decAdd(sums.get(unit) ?? "0", normalizeDecimal(l.quantity)));
  }
  return [...sums]
    .map(([unit, quantity]) => formatQuantity(quantity, unit || undefined))
    .join(" · ");
}

export function formatWeight(value: string | number): string {
  return `${formatFixed(value, 2)} kg`;
}

const DAY_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

// A "YYYY-MM-DD" day is a calendar day, not a moment: it is read as that
// day's midnight on this computer's clock, which the formats below show, so
// that it prints as itself in any zone (the engine reads it as midnight UTC,
// which west of UTC is the evening of the day before). A day the calendar
// does not have (a 30 February, a month 13) is no day.
function dayOnClock(day: RegExpExecArray): Date | null {
  const [year, month, date] = [Number(day[1]), Number(day[2]) - 1, Number(day[3])];
  const d = new Date(2000, 0, 1);
  d.setFullYear(year, month, date);
  return d.getFullYear() === year && d.getMonth() === month && d.getDate() === date ? d : null;
}

function toDate(value: string | number | Date): Date | null {
  const day = typeof value === "string" ? DAY_ONLY.exec(value) : null;
  if (day) return dayOnClock(day);
  const d = value instanceof Date ? value : new Date(value);
  return Number.isNaN(d.getTime()) ? null : d;
}

const DATE_OPTIONS: Intl.DateTimeFormatOptions = {
  year: "numeric",
  month: "short",
  day: "numeric",
};

// The day a date shows: a "YYYY-MM-DD" day is itself; a moment is on its
// business day, the day of the workspace's zone it falls on (todayText), as
// the program counts it, whatever zone this computer's clock is set to: a
// stock movement at 00:30 in Karachi (19:30 UTC the day before) is shown on
// the Karachi day its report lists it under.
function shownDay(value: string | number | Date): Date | null {
  const d = toDate(value);
  if (!d || (typeof value === "string" && DAY_ONLY.test(value))) return d;
  const day = DAY_ONLY.exec(todayText(d));
  return (day && dayOnClock(day)) ?? d;
}

export function formatDate(value: string | number | Date): string {
  const d = shownDay(value);
  return d ? dateFormatter(false).format(d) : String(value);
}

export function formatDateRange(from: string | Date, to: string | Date): string {
  const a = shownDay(from);
  const b = shownDay(to);
  if (!a || !b) return `${String(from)} – ${String(to)}`;
  return dateFormatter(false).formatRange(a, b);
}

export function formatDateTime(value: string | number | Date): string {
  const d = toDate(value);
  if (!d) return String(value);
  return dateFormatter(true).format(d);
}

/**
 * How long ago (or ahead) a moment is, in the reader's language. The short
 * style ("44 sec. ago") is for narrow places such as the top bar.
 */
export function formatRelative(
  value: string | number | Date,
  now: Date = new Date(),
  style: Intl.RelativeTimeFormatStyle = "long",
): string {
  const d = toDate(value);
  if (!d) return String(value);
  const seconds = (d.getTime() - now.getTime()) / 1000;
  const rtf = relativeFormatter(style);
  const abs = Math.abs(seconds);
  if (abs < 60) return rtf.format(Math.round(seconds), "second");
  if (abs < 3600) return rtf.format(Math.round(seconds / 60), "minute");
  if (abs < 86400) return rtf.format(Math.round(seconds / 3600), "hour");
  return rtf.format(Math.round(seconds / 86400), "day");
}

export interface HoursOptions {
  zeroLabel?: string;
  alwaysShowHours?: boolean;
  alwaysShowMinutes?: boolean;
}

export function formatHours(
  value: string | number | null | undefined,
  options: HoursOptions = {},
): string {
  const zero = options.zeroLabel ?? "0h";
  if (value === null || value === undefined || !isNumeric(value)) return zero;
  const hours = normalizeDecimal(value, "");
  if (!/^-?\d+(\.\d+)?$/.test(hours) || decCompare(hours, "0") <= 0) return zero;
  // Exact, so every half minute rounds up alike ("8.0750" is 484.5 minutes, 8h 05m).
  const totalMinutes = Number(decRound(decMul(hours, "60"), 0));
  if (totalMinutes === 0) return zero;
  const h = Math.floor(totalMinutes / 60);
  const m = totalMinutes % 60;
  const mm = String(m).padStart(2, "0");
  if (h === 0) return options.alwaysShowHours ? `0h ${mm}m` : `${m}m`;
  if (m === 0 && !options.alwaysShowMinutes) return `${h}h`;
  return `${h}h ${mm}m`;
}

// The workspace's business day. The program counts sales, receipts and
// closings on the calendar day of the workspace's own time zone (the tenant
// record's "timezone"), whatever zone this computer's clock is set to: a
// page's "today", and every default range built from it, is that day, so a
// clerk's one-day closing at 20:09 UTC in a Karachi workspace asks for the
// Karachi day its sales fall on. The zone is taken from the tenant record
// each time it is read or saved, and kept for the next start (a page may
// open before the record arrives); with none known the computer's own day
// stands in.
const ZONE_KEY = "fv.businessZone";
let businessZone: string | null = null;
const dayFormats = new Map<string, Intl.DateTimeFormat>();

function dayFormat(zone: string): Intl.DateTimeFormat | null {
  let format = dayFormats.get(zone);
  if (!format) {
    try {
      format = new Intl.DateTimeFormat("en-US", {
        timeZone: zone,
        year: "numeric",
        month: "2-digit",
        day: "2-digit",
      });
    } catch {
      return null;
    }
    dayFormats.set(zone, format);
  }
  return format;
}

/** Set from the tenant record each time it is read or saved; an unknown zone counts as none. */
export function setBusinessZone(zone: string | null | undefined): void {
  businessZone = zone && dayFormat(zone) ? zone : null;
  try {
    if (businessZone) window.localStorage.setItem(ZONE_KEY, businessZone);
    else window.localStorage.removeItem(ZONE_KEY);
  } catch {
    // No storage: the zone holds for this session only.
  }
}

/** The zone business days are counted in, when one is known. */
export function getBusinessZone(): string | null {
  if (businessZone === null) {
    try {
      const kept = window.localStorage.getItem(ZONE_KEY);
      if (kept && dayFormat(kept)) businessZone = kept;
    } catch {
      // No storage: the computer's own day stands in.
    }
  }
  return businessZone;
}

/** Forgets the zone (signing out, tests). */
export function clearBusinessZone(): void {
  setBusinessZone(null);
}

/** The "YYYY-MM-DD" business day of `now`: its day in the workspace's zone (the computer's when none is known). */
export function todayText(now: Date = new Date(), zone: string | null = getBusinessZone()): string {
  const format = zone ? dayFormat(zone) : null;
  if (format) {
    const part = (type: string) => format.formatToParts(now).find((p) => p.type === type)?.value;
    const y = part("year");
    const m = part("month");
    const d = part("day");
    if (y && m && d) return `${y}-${m}-${d}`;
  }
  const y = now.getFullYear();
  const m = String(now.getMonth() + 1).padStart(2, "0");
  const d = String(now.getDate()).padStart(2, "0");
  return `${y}-${m}-${d}`;
}

/** The day `days` after the "YYYY-MM-DD" day `day` (before it when negative), as calendar arithmetic. */
export function shiftDay(day: string, days: number): string {
  const [y, m, d] = day.split("-").map(Number);
  const at = new Date(Date.UTC(y, m - 1, d + days));
  return at.toISOString().slice(0, 10);
}

/** The first day of the month of the "YYYY-MM-DD" day `day`. */
export function monthStart(day: string): string {
  return `${day.slice(0, 7)}-01`;
}

/** The last day of the month of the "YYYY-MM-DD" day `day`. */
export function monthEnd(day: string): string {
  const [y, m] = day.split("-").map(Number);
  return new Date(Date.UTC(y, m, 0)).toISOString().slice(0, 10);
}

export function nowText(now: Date = new Date()): string {
  return now.toISOString();
}
