// The fields of an attribute template as the product pages use them: read
// from the template's stored schema (a free JSON value, so anything that is
// not a field is passed over), and the product's values kept as a list of
// field key and value.
import type { AttributeValue } from "./productModel";

export type AttributeFieldType = "text" | "number" | "enum" | "boolean" | "date";

export interface AttributeField {
  key: string;
  label: string;
  type: AttributeFieldType;
  required: boolean;
  enumOptions: string[];
  sortOrder: number;
}

const TYPES: readonly AttributeFieldType[] = ["text", "number", "enum", "boolean", "date"];

/**
 * The fields of a schema in their order. The schema holds them under
 * `fields`, or is the list itself; a field without a key is left out and an
 * unknown type reads as text.
 */
export function templateFields(schema: unknown): AttributeField[] {
  const raw = Array.isArray(schema)
    ? schema
    : typeof schema === "object" && schema !== null && Array.isArray((schema as { fields?: unknown }).fields)
      ? (schema as { fields: unknown[] }).fields
      : [];
  const fields: AttributeField[] = [];
  raw.forEach((entry, index) => {
    if (typeof entry !== "object" || entry === null) return;
    const f = entry as Record<string, unknown>;
    const key = typeof f.key === "string" ? f.key.trim() : "";
    if (key === "" || fields.some((x) => x.key === key)) return;
    const type = TYPES.includes(f.type as AttributeFieldType) ? (f.type as AttributeFieldType) : "text";
    fields.push({
      key,
      label: typeof f.label === "string" && f.label.trim() !== "" ? f.label : key,
      type,
      required: f.required === true,
      enumOptions: Array.isArray(f.enumOptions) ? f.enumOptions.filter((o): o is string => typeof o === "string") : [],
      sortOrder: typeof f.sortOrder === "number" ? f.sortOrder : index,
    });
  });
  return fields.sort((a, b) => a.sortOrder - b.sortOrder);
}

export function attributeValue(values: readonly AttributeValue[], key: string): string {
  return values.find((v) => v.fieldKey === key)?.value ?? "";
}

/** The list with one field's value replaced (added when the field had none). */
export function withAttributeValue(values: readonly AttributeValue[], key: string, value: string): AttributeValue[] {
  return values.some((v) => v.fieldKey === key)
    ? values.map((v) => (v.fieldKey === key ? { fieldKey: key, value } : v))
    : [...values, { fieldKey: key, value }];
}

/** On a change of template: the values whose field the new template also has. */
export function valuesForTemplate(values: readonly AttributeValue[], fields: readonly AttributeField[]): AttributeValue[] {
  const keys = new Set(fields.map((f) => f.key));
  return values.filter((v) => keys.has(v.fieldKey));
}
