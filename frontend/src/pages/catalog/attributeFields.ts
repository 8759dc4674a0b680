// The fields of an attribute template as a product fills them in, and the
// product's values kept as a list of field key and value.
import type { AttributeValue } from "./productModel";
import { schemaFields, type TemplateField } from "./attributeTemplateModel";

/** The fields a product can fill in: those with a key, each key once, labelled by the key when the label is blank. */
export function productTemplateFields(schema: unknown): TemplateField[] {
  const seen = new Set<string>();
  return schemaFields(schema)
    .map((f) => ({ ...f, key: f.key.trim() }))
    .filter((f) => f.key !== "" && !seen.has(f.key) && (seen.add(f.key), true))
    .map((f) => (f.label.trim() === "" ? { ...f, label: f.key } : f));
}

export function attributeValue(values: readonly AttributeValue[], key: string): string {
  return values.find((v) => v.fieldKey === key)?.value ?? "";
}

/** The list with one field's value replaced (added when the field had none). */
export function withAttributeValue(
  values: readonly AttributeValue[],
  key: string,
  value: string,
): AttributeValue[] {
  return values.some((v) => v.fieldKey === key)
    ? values.map((v) => (v.fieldKey === key ? { fieldKey: key, value } : v))
    : [...values, { fieldKey: key, value }];
}

/** On a change of template: the values whose field the new template also has. */
export function valuesForTemplate(
  values: readonly AttributeValue[],
  fields: readonly TemplateField[],
): AttributeValue[] {
  const keys = new Set(fields.map((f) => f.key));
  return values.filter((v) => keys.has(v.fieldKey));
}
