// The tenant settings form: reading it from the tenant record, checking it and
// building the settings object that a save sends.
import type { TenantRecord } from "../../app/tenantQueries";
import { decCompare, isPlainDecimal } from "../../lib/decimal";

export type RoundOffLimitType = "fixed" | "percentage";

export interface SettingsForm {
  tenantName: string;
  timezone: string;
  currencyCode: string;
  locale: string;
  defaultLocationId: string;
  defaultPriceLevelId: string;
  roundOffLimitType: RoundOffLimitType;
  roundOffLimitValue: string;
}

export type SettingsField = keyof SettingsForm;
export type SettingsErrors = Partial<Record<SettingsField, string>>;
export type SettingsSection = "general" | "operational";

export const SETTINGS_DEFAULTS = {
  timezone: "Asia/Karachi",
  currencyCode: "PKR",
  locale: "en-PK",
  roundOffLimitType: "fixed" as RoundOffLimitType,
  roundOffLimitValue: "500",
};

/** The document prefixes every tenant has, with their defaults, in display order. */
export const PREFIX_DEFAULTS: ReadonlyArray<readonly [key: string, value: string]> = [
  ["quotationPrefix", "QT"],
  ["poPrefix", "PO"],
  ["soPrefix", "SO"],
  ["stockTransferPrefix", "ST"],
  ["stockTakePrefix", "SKT"],
  ["deliveryPrefix", "DLV"],
  ["salesReturnPrefix", "SR"],
  ["purchaseReturnPrefix", "PR"],
  ["damageCasePrefix", "DC"],
  ["expensePrefix", "EXP"],
];

/** The fixed locale choices; the tenant's own locale is offered beside them. */
export const LOCALE_CHOICES = ["en-PK", "en-US"];

type Stored = Record<string, unknown>;

function storedOf(record: TenantRecord | undefined): Stored {
  const s = record?.settings;
  return s && typeof s === "object" && !Array.isArray(s) ? (s as Stored) : {};
}

function text(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return "";
}

function firstText(...values: unknown[]): string {
  for (const v of values) {
    const s = text(v).trim();
    if (s !== "") return s;
  }
  return "";
}

/** The form as the tenant record holds it, with the defaults where a value is missing. */
export function formFromRecord(record: TenantRecord | undefined): SettingsForm {
  const s = storedOf(record);
  const top = (record ?? {}) as unknown as Stored;
  return {
    tenantName: firstText(s.tenantName, top.tenantName, record?.name),
    // The record's zone first: the one business days are counted in (a save of the
    // settings' zone moves it there).
    timezone: firstText(top.timezone, s.timezone, SETTINGS_DEFAULTS.timezone),
    currencyCode: firstText(s.currencyCode, record?.currencyCode, SETTINGS_DEFAULTS.currencyCode),
    locale: firstText(s.locale, record?.locale, SETTINGS_DEFAULTS.locale),
    defaultLocationId: firstText(s.defaultLocationId),
    defaultPriceLevelId: firstText(s.defaultPriceLevelId),
    roundOffLimitType: s.roundOffLimitType === "percentage" ? "percentage" : "fixed",
    roundOffLimitValue: firstText(s.roundOffLimitValue, SETTINGS_DEFAULTS.roundOffLimitValue),
  };
}

/** The document prefixes of the record: the known ones (stored or default) and any other stored "…Prefix" text. */
export function prefixesOf(record: TenantRecord | undefined): [string, string][] {
  const s = storedOf(record);
  const out: [string, string][] = PREFIX_DEFAULTS.map(([key, fallback]) => [
    key,
    firstText(s[key]) || fallback,
  ]);
  const known = new Set(PREFIX_DEFAULTS.map(([key]) => key));
  for (const key of Object.keys(s).sort()) {
    if (!known.has(key) && key.endsWith("Prefix") && typeof s[key] === "string")
      out.push([key, s[key] as string]);
  }
  return out;
}

/**
 * Whether the platform knows the time zone (the browser's own IANA data): a
 * name it cannot format a date in is refused before the save. The back end
 * checks again against the system's tz database.
 */
export function isKnownTimeZone(name: string): boolean {
  try {
    new Intl.DateTimeFormat("en", { timeZone: name });
    return true;
  } catch {
    return false;
  }
}

let currencies: ReadonlySet<string> | null = null;

/** Whether the code is an ISO 4217 currency the platform lists (three letters where it lists none). */
export function isKnownCurrency(code: string): boolean {
  if (!/^[A-Z]{3}$/.test(code)) return false;
  if (currencies === null) {
    const list =
      typeof Intl.supportedValuesOf === "function" ? Intl.supportedValuesOf("currency") : [];
    currencies = new Set(list);
  }
  return currencies.size === 0 || currencies.has(code);
}

/** Message keys (in the "settings" catalogue) of the form's faults, by field. */
export function validateSettings(form: SettingsForm): SettingsErrors {
  const errors: SettingsErrors = {};
  if (form.tenantName.trim() === "") errors.tenantName = "errors.tenantNameRequired";
  const zone = form.timezone.trim();
  if (zone === "") errors.timezone = "errors.timezoneRequired";
  else if (!isKnownTimeZone(zone)) errors.timezone = "errors.timezoneUnknown";
  const currency = form.currencyCode.trim().toUpperCase();
  if (currency === "") errors.currencyCode = "errors.currencyRequired";
  else if (!isKnownCurrency(currency)) errors.currencyCode = "errors.currencyUnknown";
  const value = form.roundOffLimitValue.trim();
  if (!isPlainDecimal(value)) errors.roundOffLimitValue = "errors.roundOffAmount";
  else if (form.roundOffLimitType === "percentage" && decCompare(value, "100") > 0) {
    errors.roundOffLimitValue = "errors.roundOffPercentage";
  }
  return errors;
}

/**
 * The settings a save sends: the form's values and the prefixes as shown,
 * nothing else. The cloud merges them into the stored settings, so what other
 * pages keep there (the document branding) stays as they saved it.
 */
export function settingsPayload(
  record: TenantRecord | undefined,
  form: SettingsForm,
): Record<string, unknown> {
  return {
    ...Object.fromEntries(prefixesOf(record)),
    tenantName: form.tenantName.trim(),
    timezone: form.timezone.trim(),
    currencyCode: form.currencyCode.trim().toUpperCase(),
    locale: form.locale,
    defaultLocationId: form.defaultLocationId || null,
    defaultPriceLevelId: form.defaultPriceLevelId || null,
    roundOffLimitType: form.roundOffLimitType,
    roundOffLimitValue: form.roundOffLimitValue.trim(),
  };
}

/** What the settings page edits of a row: its form and its prefixes (a change elsewhere is no conflict). */
export function editedSettings(record: TenantRecord): unknown {
  return { form: formFromRecord(record), prefixes: prefixesOf(record) };
}

const OPERATIONAL_WORDS = /default_?location|default_?price_?level|round_?off/i;

/** The section whose field a failure names: operational for its fields, else general. */
export function sectionOfFailure(message: string): SettingsSection {
  return OPERATIONAL_WORDS.test(message) ? "operational" : "general";
}
