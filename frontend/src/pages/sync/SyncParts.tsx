// The pieces the sync queue and the recovery workspace share: a count card,
// a filter choice that starts with "all", and the search box.
import { Card, Input, Select } from "../../components/ui";

export function CountCard({
  label,
  value,
  testId,
  hint,
}: {
  label: string;
  value: number;
  testId: string;
  hint?: string;
}) {
  return (
    <Card className="p-4">
      <div className="text-xs uppercase text-muted" title={hint}>
        {label}
      </div>
      <div className="mt-1 text-2xl font-semibold" data-testid={testId}>
        {value}
      </div>
    </Card>
  );
}

/** A choice of "all" (the value "all") or one of `options`. */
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
    <Select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="all">{allLabel}</option>
      {options.map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </Select>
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
