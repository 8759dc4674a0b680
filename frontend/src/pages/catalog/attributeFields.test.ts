import { describe, expect, it } from "vitest";
import { productTemplateFields, valuesForTemplate, withAttributeValue } from "./attributeFields";

describe("a template's fields on a product", () => {
  it("offers each keyed field once, in order, labelled by its key when the label is blank", () => {
    const schema = {
      fields: [
        { key: "grade", label: "", type: "enum", enumOptions: ["A", "B"], sortOrder: 2 },
        { key: "", label: "No key", type: "text", sortOrder: 0 },
        { key: " colour ", label: "Colour", type: "colour-picker", sortOrder: 1 },
        { key: "colour", label: "Colour again", type: "text", sortOrder: 3 },
      ],
    };
    expect(productTemplateFields(schema).map((f) => [f.key, f.label, f.type])).toEqual([
      ["colour", "Colour", "text"],
      ["grade", "grade", "enum"],
    ]);
    expect(productTemplateFields(null)).toEqual([]);
  });

  it("replaces or adds a value, and keeps only the values a new template has fields for", () => {
    const values = withAttributeValue(
      withAttributeValue([{ fieldKey: "colour", value: "red" }], "colour", "blue"),
      "size",
      "L",
    );
    expect(values).toEqual([
      { fieldKey: "colour", value: "blue" },
      { fieldKey: "size", value: "L" },
    ]);
    expect(
      valuesForTemplate(
        values,
        productTemplateFields({ fields: [{ key: "size", label: "Size", type: "text" }] }),
      ),
    ).toEqual([{ fieldKey: "size", value: "L" }]);
  });
});
