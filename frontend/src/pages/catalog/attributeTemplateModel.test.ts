import { describe, expect, it } from "vitest";
import {
  addOption,
  checkDraft,
  createRequest,
  filterTemplates,
  normalizeFieldKey,
  schemaFields,
  slugFrom,
  updateRequest,
  draftFromRecord,
  type AttributeTemplateRecord,
  type TemplateDraft,
} from "./attributeTemplateModel";

const field = (over: Partial<TemplateDraft["fields"][number]> = {}) => ({
  key: "size",
  label: "Size",
  type: "text" as const,
  required: false,
  sortOrder: 0,
  ...over,
});

describe("attribute template rules", () => {
  it("lower-cases a typed key and turns every other character into an underscore", () => {
    expect(normalizeFieldKey("Colour Name!")).toBe("colour_name_");
    expect(normalizeFieldKey("ÄB-c_9")).toBe("_b_c_9");
    expect(normalizeFieldKey("")).toBe("");
  });

  it("adds options trimmed and without repeats", () => {
    expect(addOption(["S"], "  M ")).toEqual(["S", "M"]);
    expect(addOption(["S", "M"], "M")).toEqual(["S", "M"]);
    expect(addOption(["S"], "   ")).toEqual(["S"]);
  });

  it("keeps what an edit does not show of the stored schema", () => {
    const schema = {
      fields: [
        {
          key: "weight",
          label: "Weight",
          type: "decimal",
          required: true,
          unit: "kg",
          sortOrder: 0,
        },
        {
          key: "fit",
          label: "Fit",
          type: "enum",
          required: false,
          enumOptions: ["Slim"],
          help: "cut",
          sortOrder: 1,
        },
      ],
      layout: "two-columns",
    };
    const record: AttributeTemplateRecord = { id: "t1", name: "Shoes", schema, version: 2 };
    const renamed = { ...draftFromRecord(record), name: "Shoes and boots" };
    expect(updateRequest(renamed).schema).toEqual(schema);

    const edited = draftFromRecord(record);
    edited.fields = [
      { ...edited.fields[0], type: "number" },
      { ...edited.fields[1], type: "text" },
    ];
    expect(updateRequest(edited).schema).toEqual({
      fields: [
        {
          key: "weight",
          label: "Weight",
          type: "number",
          required: true,
          unit: "kg",
          sortOrder: 0,
        },
        { key: "fit", label: "Fit", type: "text", required: false, help: "cut", sortOrder: 1 },
      ],
      layout: "two-columns",
    });
  });

  it("reports every failed check of a draft in order", () => {
    const cases: [string, TemplateDraft, { key: string; values?: Record<string, unknown> }[]][] = [
      [
        "no fields",
        { name: "Shoes", description: "", fields: [] },
        [{ key: "attributes.errors.fieldsRequired" }],
      ],
      [
        "blank name and a blank field",
        { name: "  ", description: "", fields: [field({ key: "", label: " " })] },
        [
          { key: "attributes.errors.nameRequired" },
          { key: "attributes.errors.keyRequired", values: { index: 1 } },
          { key: "attributes.errors.labelRequired", values: { index: 1 } },
        ],
      ],
      [
        "a repeated key and an enum without options",
        {
          name: "Shoes",
          description: "",
          fields: [
            field(),
            field({ label: "Other" }),
            field({ key: "fit", type: "enum", enumOptions: [] }),
          ],
        },
        [
          { key: "attributes.errors.duplicateKey", values: { key: "size" } },
          { key: "attributes.errors.enumOptionsRequired" },
        ],
      ],
      [
        "a sound draft",
        {
          name: "Shoes",
          description: "",
          fields: [field(), field({ key: "fit", type: "enum", enumOptions: ["Slim"] })],
        },
        [],
      ],
    ];
    for (const [what, draft, expected] of cases) expect(checkDraft(draft), what).toEqual(expected);
  });

  it("makes a slug the server accepts from any name, avoiding the slugs in use", () => {
    expect(slugFrom("Men's Shoes 2025")).toBe("men-s-shoes-2025");
    expect(slugFrom("2025 range")).toBe("t-2025-range");
    expect(slugFrom("جوتے")).toBe("template");
    expect(slugFrom("Shoes", new Set(["shoes", "shoes-2"]))).toBe("shoes-3");
  });

  it("sends the fields in order, options only on enum fields, and no blank description", () => {
    const req = createRequest(
      {
        name: " Shoes ",
        description: " ",
        fields: [
          field({ key: "fit", type: "enum", enumOptions: ["Slim"], sortOrder: 5 }),
          field({ enumOptions: ["x"] }),
        ],
      },
      new Set(),
    );
    expect(req).toEqual({
      name: "Shoes",
      slug: "shoes",
      description: null,
      isDefault: false,
      schema: {
        fields: [
          {
            key: "fit",
            label: "Size",
            type: "enum",
            required: false,
            sortOrder: 0,
            enumOptions: ["Slim"],
          },
          { key: "size", label: "Size", type: "text", required: false, sortOrder: 1 },
        ],
      },
    });
  });

  it("reads the fields of any stored schema without failing", () => {
    expect(schemaFields(null)).toEqual([]);
    expect(schemaFields([1, 2])).toEqual([]);
    expect(schemaFields({ fields: "no" })).toEqual([]);
    expect(
      schemaFields({
        fields: [
          { key: "b", label: "B", type: "odd", sortOrder: 2 },
          7,
          { key: "a", label: "A", type: "enum", required: true, sortOrder: 1 },
        ],
      }),
    ).toEqual([
      { key: "a", label: "A", type: "enum", required: true, sortOrder: 1, enumOptions: [] },
      { key: "b", label: "B", type: "text", required: false, sortOrder: 2 },
    ]);
  });

  it("filters by kind and searches name, slug and description", () => {
    const templates: AttributeTemplateRecord[] = [
      { id: "1", name: "Apparel", slug: "apparel", isSystem: true, schema: {}, version: 0 },
      {
        id: "2",
        name: "Shoes",
        slug: "shoes",
        description: "Footwear sizes",
        schema: {},
        version: 0,
      },
    ];
    expect(filterTemplates(templates, "system", "").map((t) => t.id)).toEqual(["1"]);
    expect(filterTemplates(templates, "custom", "").map((t) => t.id)).toEqual(["2"]);
    expect(filterTemplates(templates, "all", "FOOT").map((t) => t.id)).toEqual(["2"]);
    expect(filterTemplates(templates, "system", "foot")).toEqual([]);
  });
});
