// The words of the activity panels, the audit log, the sync queue and the
// recovery inbox: the back end records tables, action codes, stored field
// names and raw values ("sales_orders", "customer:create", "unitPrice",
// "72.0000", a UUID, an ISO time); these turn them into what a user reads,
// in the window's language: the kind of record, the action, the field's label
// and the value as the rest of the program shows it. A value that only a
// machine can read (an id nobody can name) is left out rather than shown raw.
import type { TFunction } from "i18next";
import { formatDate, formatDateTime, formatNumber } from "./format";

type Translate = TFunction;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const DATE = /^\d{4}-\d{2}-\d{2}$/;
const DATE_TIME = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2}| UTC)?$/;
const DECIMAL = /^-?\d+(\.\d+)?$/;

/** Fields a change records that say nothing to a user (bookkeeping of the record itself). */
const HIDDEN_FIELDS = new Set([
  "id",
  "tenant_id",
  "version",
  "created_at",
  "updated_at",
  "deleted_at",
  "created_by",
  "updated_by",
  "deleted_by",
  "synced_at",
  "sync_status",
  "last_synced_at",
  "device_id",
]);

/** Fields whose value is one of a few codes with their own words ("draft", "retail", "cash"). */
function isCodeField(key: string): boolean {
  return key === "status" || key === "type" || key.endsWith("_type") || key.endsWith("_method");
}

/** "unitPrice" and "unit_price" alike as "unit_price". */
export function fieldKey(label: string): string {
  return label
    .replace(/([a-z0-9])([A-Z])/g, "$1_$2")
    .replace(/[\s-]+/g, "_")
    .toLowerCase();
}

function humanize(key: string): string {
  const words = key.replace(/_id$/, "").replace(/_/g, " ").trim();
  return words ? words[0]!.toUpperCase() + words.slice(1) : key;
}

// Audit rows name a record by its singular kind ("sales_order", "advance"),
// the queue by its table ("sales_orders"): both find the kind's name among
// the tables'.
const KIND_ALIASES: Record<string, string> = {
  advance: "salary_advances",
  salary_advance: "salary_advances",
  attendance: "employee_attendance",
  evaluation: "employee_evaluations",
  inventory: "inventory_ledger",
  adjustment: "manual_adjustments",
  manual_adjustment: "manual_adjustments",
  tenant_settings: "tenants",
  tenant: "tenants",
  uom: "unit_catalog",
  unit: "unit_catalog",
  category: "expense_categories",
  financial_transaction: "transactions",
  investment_plan: "investment_earning_plans",
  investment_profit_pool: "investment_profit_pool_periods",
  uom_preset_label: "product_uom_preset_labels",
  loyalty_program_setting: "loyalty_program_settings",
  customer_points_ledger_entry: "customer_points_ledger",
};

/** The kind of record a table, an audit resource type or an entity type ("Sales Order") names, in the window's language. */
export function recordKindText(t: Translate, name: string): string {
  const key = fieldKey(name.trim());
  const candidates = [
    KIND_ALIASES[key],
    // A document's line ("stock_take_line") is named by its table of items.
    key.endsWith("_line") ? `${key.slice(0, -"_line".length)}_items` : undefined,
    key,
    `${key}s`,
    `${key}es`,
    key.endsWith("y") ? `${key.slice(0, -1)}ies` : undefined,
  ];
  for (const c of candidates) {
    if (!c) continue;
    const text = t(`common:activity.kinds.${c}`, { defaultValue: "" });
    if (text) return text;
  }
  return humanize(key);
}

/** What was done, from the action code ("customer:create" is "Created"); the back end's label otherwise. */
export function actionText(t: Translate, actionCode: string, fallback: string): string {
  const verb = actionCode.slice(actionCode.lastIndexOf(":") + 1);
  return t(`common:activity.actions.${verb}`, { defaultValue: fallback || humanize(verb) });
}

/** A stored field's label ("unit_price" is "Unit price"). */
export function fieldLabelText(t: Translate, label: string): string {
  const key = fieldKey(label);
  return t(`common:activity.fields.${key}`, { defaultValue: humanize(key) });
}

/** Names of the records the user can see, by id, for the ids a change records. */
export type RecordNames = ReadonlyMap<string, string>;

/**
 * The record a reference stands for. A document number, code or name (what
 * the back end names a record by when it can) is kept; an id is named by the
 * whole id only, when the user can see the record, and an id nobody can name
 * shows as "—". Never a part of an id: ids are time-ordered, so records made
 * in the same minute share their first characters.
 */
export function referenceText(reference: string, names: RecordNames | undefined): string {
  const id = reference.trim().toLowerCase();
  if (!UUID.test(id)) return reference;
  return names?.get(id) ?? "—";
}

/** `names` keyed by the ids in lower case, as references are compared. */
export function byWholeId(names: ReadonlyMap<string, string>): Map<string, string> {
  const all = new Map<string, string>();
  for (const [id, name] of names) all.set(id.toLowerCase(), name);
  return all;
}

/**
 * A recorded value as text, or null when it is left out: an id that names no
 * record the user can see. Lists of lines are counted, parts (a contact) are
 * written label by label.
 */
export function activityValue(
  t: Translate,
  label: string,
  value: unknown,
  names?: RecordNames,
): string | null {
  const key = fieldKey(label);
  if (value === null || value === undefined || value === "") return "—";
  if (typeof value === "boolean") return t(value ? "common:activity.yes" : "common:activity.no");
  if (typeof value === "number") return formatNumber(value);
  if (typeof value === "string") {
    const text = value.trim();
    if (UUID.test(text)) return names?.get(text.toLowerCase()) ?? null;
    if (DATE.test(text)) return formatDate(text);
    if (DATE_TIME.test(text)) return formatDateTime(text.replace(" UTC", "Z").replace(" ", "T"));
    if (DECIMAL.test(text) && !/(phone|mobile|code|number|cnic|sku|barcode)/.test(key))
      return formatNumber(text);
    if (isCodeField(key))
      return t(`common:activity.values.${text}`, { defaultValue: humanize(text) });
    return value;
  }
  if (Array.isArray(value)) {
    if (value.every((v) => typeof v === "string" || typeof v === "number"))
      return value.length === 0 ? "—" : value.join(", ");
    return t("common:activity.lineCount", { count: value.length });
  }
  if (typeof value === "object") {
    const parts = Object.entries(value as Record<string, unknown>)
      .filter(([k, v]) => !HIDDEN_FIELDS.has(fieldKey(k)) && v !== null && v !== "")
      .map(([k, v]) => {
        const text = activityValue(t, k, v, names);
        return text === null ? null : `${fieldLabelText(t, k)}: ${text}`;
      })
      .filter((p): p is string => p !== null);
    return parts.length === 0 ? "—" : parts.join(" · ");
  }
  return String(value);
}

export interface ShownField {
  key: string;
  label: string;
  text: string;
}

/** The fields of a change as they are shown: labelled, written out, bookkeeping and unnamed ids left out. */
export function activityFields(
  t: Translate,
  fields: readonly { label: string; serverValue: unknown }[],
  names?: RecordNames,
): ShownField[] {
  const shown: ShownField[] = [];
  for (const f of fields) {
    const key = fieldKey(f.label);
    if (HIDDEN_FIELDS.has(key)) continue;
    const text = activityValue(t, f.label, f.serverValue, names);
    if (text === null) continue;
    shown.push({ key: f.label, label: fieldLabelText(t, f.label), text });
  }
  return shown;
}
