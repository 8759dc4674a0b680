// The pieces the sync queue and the recovery workspace share: a count card,
// a filter choice that starts with "all", and the search box.
import { Card, Input } from "../../components/ui";
import { ChoiceFilter } from "../../components/ListView";

export function CountCard({
  label,
  value,
  testId,
  hint,
  note,
}: {
  label: string;
  value: number;
  testId: string;
  hint?: string;
  /** A line under the count, e.g. why the count alone does not tell the whole story. */
  note?: string;
}) {
  return (
    <Card className="p-4">
      <div className="text-xs uppercase text-muted" title={hint}>
        {label}
      </div>
      <div className="mt-1 text-2xl font-semibold" data-testid={testId}>
        {value}
      </div>
      {note && (
        <div className="mt-1 max-w-xs text-xs text-danger" data-testid={`${testId}-note`}>
          {note}
        </div>
      )}
    </Card>
  );
}

/** A choice of "all" (the value "all") or one of `options`: the lists' choice filter, with "all" for its empty value. */
export function FilterSelect({
  label,
  allLabel,
  value,
  options,
  onChange,
}: {
  label: string;
  allLabel: string;
  value: string;
  options: readonly { value: string; label: string }[];
  onChange: (value: string) => void;
}) {
  return (
    <ChoiceFilter
      label={label}
      allLabel={allLabel}
      value={value === "all" ? "" : value}
      options={options}
      onChange={(v) => onChange(v === "" ? "all" : v)}
    />
  );
}

export function SearchBox({
  label,
  value,
  onChange,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <Input
      aria-label={label}
      placeholder={label}
      value={value}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
