// The pieces the stock document pages (stock takes, transfers, the display
// board) are made of besides the list view's: the user's branch, the row of
// metric cards with their hints and the choice of a location.
import { Card, Select } from "../../components/ui";
import { formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import type { LocationRecord } from "./inventoryApi";

/** The branch a user without access to every location works at; "" for one with access. */
export function useBranch(): string {
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  return allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");
}

/** A row of four figures, each with its label and an optional hint below. */
export function MetricCards({
  items,
}: {
  items: readonly { key: string; label: string; value: number; hint?: string }[];
}) {
  return (
    <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
      {items.map(({ key, label, value, hint }) => (
        <Card key={key} className="flex flex-col gap-1">
          <span className="text-xs uppercase text-muted">{label}</span>
          <span className="text-xl font-semibold">{formatNumber(value)}</span>
          {hint && <span className="text-xs text-muted">{hint}</span>}
        </Card>
      ))}
    </div>
  );
}

/** A choice among locations; `placeholder` (when given) is the empty choice. */
export function LocationSelect({
  id,
  value,
  locations,
  placeholder,
  disabled,
  onChange,
}: {
  id: string;
  value: string;
  locations: readonly LocationRecord[];
  placeholder?: string;
  disabled?: boolean;
  onChange: (id: string) => void;
}) {
  return (
    <Select id={id} value={value} disabled={disabled} onChange={(e) => onChange(e.target.value)}>
      {placeholder !== undefined && <option value="">{placeholder}</option>}
      {locations.map((l) => (
        <option key={l.id} value={l.id}>
          {l.name}
        </option>
      ))}
    </Select>
  );
}
