// The choice of a customer, supplier, employee or location: the shared
// type-ahead record picker, read by each kind's code and name, so that a list
// of thousands is searched as it is typed instead of scrolled. `RecordChoice`
// is the bare field (a list's filter, with `emptyChoice` "All customers");
// `RecordChoiceRow` is the labelled form row with its error, in place of a
// choice list.
import { useTranslation } from "react-i18next";
import type { PickerFields } from "../lib/pickerIndex";
import { RecordPicker, type RecordFieldProps } from "./RecordPicker";
import { Field } from "./ui";

export type RecordChoiceKind = "customer" | "supplier" | "employee" | "location";

/**
 * What a choice reads of a record: customers, suppliers and locations have a
 * code and a name, employees a full name and a code (the payroll's list
 * calls it `employeeCode`).
 */
export interface ChoosableRecord {
  id: string;
  code?: string | null;
  employeeCode?: string | null;
  name?: string | null;
  fullName?: string | null;
}

const nameOf = (r: ChoosableRecord) => r.name ?? r.fullName ?? "";
const codeOf = (r: ChoosableRecord) => r.code ?? r.employeeCode ?? "";

// One field reader for every kind (a module constant: the picker indexes a list once per reader).
const FIELDS: PickerFields<ChoosableRecord> = {
  code: codeOf,
  name: nameOf,
};

/** The closed field's text: the name with the code beside it (a location by its name alone). */
export function recordChoiceLabel(kind: RecordChoiceKind, r: ChoosableRecord): string {
  const name = nameOf(r);
  const code = codeOf(r);
  return kind !== "location" && code ? `${name} (${code})` : name;
}

const DISPLAY: Record<RecordChoiceKind, (r: ChoosableRecord) => string> = {
  customer: (r) => recordChoiceLabel("customer", r),
  supplier: (r) => recordChoiceLabel("supplier", r),
  employee: (r) => recordChoiceLabel("employee", r),
  location: (r) => recordChoiceLabel("location", r),
};

export type RecordChoiceProps<T extends ChoosableRecord> = RecordFieldProps<T> & {
  kind: RecordChoiceKind;
  items: readonly T[];
};

export function RecordChoice<T extends ChoosableRecord>({
  kind,
  items,
  accept,
  ...rest
}: RecordChoiceProps<T>) {
  const { t } = useTranslation("common");
  return (
    <RecordPicker<ChoosableRecord>
      {...rest}
      items={items}
      fields={FIELDS}
      display={DISPLAY[kind]}
      accept={accept as ((item: ChoosableRecord) => boolean) | undefined}
      placeholder={rest.placeholder ?? (rest.emptyChoice ? undefined : t(`picker.find.${kind}`))}
      noMatches={t(`picker.none.${kind}`)}
    />
  );
}

/** The labelled row of a form: the choice, its label and its error. */
export function RecordChoiceRow<T extends ChoosableRecord>({
  id,
  label,
  error,
  hint,
  ...rest
}: Omit<RecordChoiceProps<T>, "id" | "invalid" | "aria-describedby"> & {
  id: string;
  label: string;
  error?: string;
  hint?: string;
}) {
  return (
    <Field id={id} label={label} error={error} hint={hint}>
      <RecordChoice<T>
        {...rest}
        id={id}
        invalid={!!error}
        aria-describedby={error ? `${id}-error` : hint ? `${id}-hint` : undefined}
      />
    </Field>
  );
}
