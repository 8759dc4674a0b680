// Attribute templates as the page holds them: the stored record, the editor's
// draft, the rules a draft must pass before it is saved, and the request a
// saved draft becomes.

export type FieldType = "text" | "number" | "enum" | "boolean" | "date";
export const FIELD_TYPES: readonly FieldType[] = ["text", "number", "enum", "boolean", "date"];

export interface TemplateField {
  key: string;
  label: string;
  type: FieldType;
  required: boolean;
  enumOptions?: string[];
  sortOrder: number;
  /** The field as the stored schema has it, for what the editor does not show. */
  stored?: Record<string, unknown>;
}

/** The record the catalogue commands answer; the schema is any JSON value. */
export interface AttributeTemplateRecord {
  id: string;
  tenantId?: string;
  name: string;
  slug?: string;
  description?: string;
  isSystem?: boolean;
  isDefault?: boolean;
  schema: unknown;
  version: number;
}

export interface TemplateDraft {
  name: string;
  description: string;
  fields: TemplateField[];
  /** The stored schema, whose keys besides the fields an update keeps. */
  storedSchema?: unknown;
}

/** A failed check: the catalogue key of its text and the text's values. */
export interface DraftProblem {
  key: string;
  values?: Record<string, unknown>;
}

export type TemplateKind = "all" | "system" | "custom";

/** A key as typed: lower-cased, every character other than a–z, 0–9 and "_" turned into "_". */
export function normalizeFieldKey(typed: string): string {
  return typed.toLowerCase().replace(/[^a-z0-9_]/g, "_");
}

/** The option list with `typed` added trimmed; a blank or repeated option changes nothing. */
export function addOption(options: readonly string[], typed: string): string[] {
  const option = typed.trim();
  if (option === "" || options.includes(option)) return [...options];
  return [...options, option];
}

function asType(value: unknown): FieldType {
  return FIELD_TYPES.includes(value as FieldType) ? (value as FieldType) : "text";
}

/** The fields of a stored schema ({fields: [...]}), in their sort order; anything else has none. */
export function schemaFields(schema: unknown): TemplateField[] {
  return readFields(schema).map(({ stored: _stored, ...field }) => field);
}

/** The fields of a stored schema, each with the stored field it was read from. */
function readFields(schema: unknown): TemplateField[] {
  if (typeof schema !== "object" || schema === null || Array.isArray(schema)) return [];
  const fields = (schema as { fields?: unknown }).fields;
  if (!Array.isArray(fields)) return [];
  return fields
    .filter(
      (f): f is Record<string, unknown> => typeof f === "object" && f !== null && !Array.isArray(f),
    )
    .map((f, i) => {
      const type = asType(f.type);
      const field: TemplateField = {
        key: typeof f.key === "string" ? f.key : "",
        label: typeof f.label === "string" ? f.label : "",
        type,
        required: f.required === true,
        sortOrder: typeof f.sortOrder === "number" ? f.sortOrder : i,
        stored: f,
      };
      if (type === "enum") {
        field.enumOptions = Array.isArray(f.enumOptions)
          ? f.enumOptions.filter((o): o is string => typeof o === "string")
          : [];
      }
      return field;
    })
    .sort((a, b) => a.sortOrder - b.sortOrder);
}

export function newField(sortOrder: number): TemplateField {
  return { key: "", label: "", type: "text", required: false, sortOrder };
}

export function newTemplateDraft(): TemplateDraft {
  return { name: "", description: "", fields: [newField(0)] };
}

export function draftFromRecord(record: AttributeTemplateRecord): TemplateDraft {
  return {
    name: record.name,
    description: record.description ?? "",
    fields: readFields(record.schema),
    storedSchema: record.schema,
  };
}

/** The checks of a draft, in order; an empty list lets it be saved. */
export function checkDraft(draft: TemplateDraft): DraftProblem[] {
  const problems: DraftProblem[] = [];
  if (draft.name.trim() === "") problems.push({ key: "attributes.errors.nameRequired" });
  if (draft.fields.length === 0) {
    problems.push({ key: "attributes.errors.fieldsRequired" });
    return problems;
  }
  const seen = new Set<string>();
  draft.fields.forEach((field, i) => {
    const index = i + 1;
    const key = field.key.trim();
    if (key === "") problems.push({ key: "attributes.errors.keyRequired", values: { index } });
    if (field.label.trim() === "")
      problems.push({ key: "attributes.errors.labelRequired", values: { index } });
    if (key !== "") {
      if (seen.has(key)) problems.push({ key: "attributes.errors.duplicateKey", values: { key } });
      seen.add(key);
    }
    if (field.type === "enum" && (field.enumOptions ?? []).length === 0) {
      problems.push({ key: "attributes.errors.enumOptionsRequired" });
    }
  });
  return problems;
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/**
 * The stored schema of a draft: its fields in order, options only on enum
 * fields. What the editor does not show of a stored schema stays as it was:
 * its other keys, each field's other keys, and a type the editor does not
 * know while the field's type is left as read.
 */
export function schemaOf(draft: TemplateDraft): Record<string, unknown> {
  const fields = draft.fields.map((f, i) => {
    const { stored } = f;
    const field: Record<string, unknown> = {
      ...stored,
      key: f.key.trim(),
      label: f.label.trim(),
      type: stored && f.type === asType(stored.type) ? stored.type : f.type,
      required: f.required,
      sortOrder: i,
    };
    if (f.type === "enum") field.enumOptions = [...(f.enumOptions ?? [])];
    else delete field.enumOptions;
    return field;
  });
  return { ...(isPlainObject(draft.storedSchema) ? draft.storedSchema : {}), fields };
}

/**
 * The slug of a new template, made from its name: lower-case letters and
 * digits, other runs joined by "-", always beginning with a letter.
 */
export function slugFrom(name: string, taken: ReadonlySet<string> = new Set()): string {
  let base = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  if (!/^[a-z]/.test(base)) base = base === "" ? "template" : `t-${base}`;
  let slug = base;
  for (let n = 2; taken.has(slug); n += 1) slug = `${base}-${n}`;
  return slug;
}

export function createRequest(draft: TemplateDraft, takenSlugs: ReadonlySet<string>) {
  const description = draft.description.trim();
  return {
    name: draft.name.trim(),
    slug: slugFrom(draft.name, takenSlugs),
    description: description === "" ? null : description,
    schema: schemaOf(draft),
    isDefault: false,
  };
}

/** The update carries name and schema; slug and description stay as created. */
export function updateRequest(draft: TemplateDraft) {
  return { name: draft.name.trim(), schema: schemaOf(draft) };
}

/** Templates of the kind whose name, slug or description holds the search text (any case). */
export function filterTemplates(
  templates: readonly AttributeTemplateRecord[],
  kind: TemplateKind,
  search: string,
): AttributeTemplateRecord[] {
  const needle = search.trim().toLowerCase();
  return templates.filter((t) => {
    if (kind === "system" && t.isSystem !== true) return false;
    if (kind === "custom" && t.isSystem === true) return false;
    if (needle === "") return true;
    return [t.name, t.slug ?? "", t.description ?? ""].some((text) =>
      text.toLowerCase().includes(needle),
    );
  });
}
