// The value inputs of an attribute template's fields, one per field in the
// template's order; used by the product workspace and by the bulk update,
// where a blank input keeps each product's own value.
import { useTranslation } from "react-i18next";
import { Field, Input, Select } from "../../components/ui";
import type { AttributeValue } from "./productModel";
import { attributeValue, withAttributeValue } from "./attributeFields";
import type { TemplateField } from "./attributeTemplateModel";

export function AttributeFieldsEditor({
  idPrefix,
  fields,
  values,
  onChange,
  readOnly = false,
  keepBlank = false,
}: {
  idPrefix: string;
  fields: readonly TemplateField[];
  values: readonly AttributeValue[];
  onChange: (values: AttributeValue[]) => void;
  readOnly?: boolean;
  /** Blank means "keep each product's value" (bulk update). */
  keepBlank?: boolean;
}) {
  const { t } = useTranslation(["catalog", "common"]);
  const blankText = keepBlank ? t("products.bulk.keep") : t("products.attributes.notSet");
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-2" data-testid={`${idPrefix}-fields`}>
      {fields.map((field) => {
        const id = `${idPrefix}-attr-${field.key}`;
        const value = attributeValue(values, field.key);
        const set = (v: string) => onChange(withAttributeValue(values, field.key, v));
        const label = field.required ? `${field.label} *` : field.label;
        const choice = (options: { value: string; label: string }[]) => (
          <Select
            id={id}
            value={value}
            disabled={readOnly}
            aria-required={field.required}
            onChange={(e) => set(e.target.value)}
          >
            <option value="">{blankText}</option>
            {/* A stored value that is no longer an option stays visible. */}
            {value !== "" && !options.some((o) => o.value === value) && (
              <option value={value}>{value}</option>
            )}
            {options.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </Select>
        );
        return (
          <Field key={field.key} id={id} label={label}>
            {field.type === "enum" ? (
              choice((field.enumOptions ?? []).map((o) => ({ value: o, label: o })))
            ) : field.type === "boolean" ? (
              choice([
                { value: "true", label: t("products.attributes.yes") },
                { value: "false", label: t("products.attributes.no") },
              ])
            ) : (
              <Input
                id={id}
                type={field.type === "date" ? "date" : "text"}
                inputMode={field.type === "number" ? "decimal" : undefined}
                className={
                  field.type === "number" || field.type === "date" ? "ltr-field" : undefined
                }
                value={value}
                readOnly={readOnly}
                aria-required={field.required}
                placeholder={keepBlank ? blankText : undefined}
                onChange={(e) => set(e.target.value)}
              />
            )}
          </Field>
        );
      })}
    </div>
  );
}
