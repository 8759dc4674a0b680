// The pieces the stock document pages (stock takes, transfers, the display
// board) are made of besides the list view's: the user's branch, the row of
// metric cards with their hints and the choice of a location.
import { useMemo } from "react";
import { RecordChoice } from "../../components/RecordChoice";
import { Card } from "../../components/ui";
import { formatNumber } from "../../lib/format";
import { useSession } from "../../state/session";
import type { PermissionCode } from "../../lib/permissions";
import { useTranslation } from "react-i18next";
import { useTenantSettings } from "../../app/tenantQueries";
import { locationStore, rowsOf, type LocationRecord } from "./inventoryApi";

/** The branch a user without access to every location works at; "" for one with access. */
export function useBranch(): string {
  const allLocations = useSession((s) => s.allLocations);
  const activeBranchId = useSession((s) => s.activeBranchId);
  const homeBranchId = useSession((s) => s.homeBranchId);
  return allLocations ? "" : (activeBranchId ?? homeBranchId ?? "");
}

/**
 * The locations a document may name: the list for a user who may list
 * locations; else the names the tenant settings carry for a user bound to a
 * branch (his branch and every active location, where stock may be sent),
 * each active. Nothing for anyone else.
 */
export function useLocationNames(): LocationRecord[] {
  const allowed = locationStore.useCanList();
  const list = locationStore.useListQuery();
  const settings = useTenantSettings();
  const options = settings.data?.locationOptions;
  return useMemo(
    () =>
      allowed
        ? rowsOf(list.data)
        : (options ?? []).map(
            (o) => ({ id: o.value, name: o.label, isActive: true }) as LocationRecord,
          ),
    [allowed, list.data, options],
  );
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

/** A choice among locations, typed ahead; `placeholder` (when given) shows while none is chosen. */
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
    <RecordChoice
      kind="location"
      id={id}
      items={locations}
      value={value}
      placeholder={placeholder}
      disabled={disabled}
      onChange={onChange}
    />
  );
}

/**
 * The locations a document's location field offers: the active ones (and the
 * current choice) for a user who may list them. A user whose role lacks
 * "location:list" is never sent the list: a branch-locked user is offered
 * their own branch (which is all they may choose), anyone else is told which
 * right is missing (`missing`).
 */
export function useLocationChoices(current: string): {
  locations: LocationRecord[];
  missing: PermissionCode | null;
} {
  const { t } = useTranslation("common");
  const allowed = locationStore.useCanList();
  const names = useLocationNames();
  const branch = useBranch();
  if (allowed)
    return {
      locations: names.filter((l) => l.isActive || l.id === current),
      missing: null,
    };
  // The user's own branch by its name (all he may choose); a document stored
  // at another branch whose name he was not sent says so.
  const own = current || branch;
  const name =
    names.find((l) => l.id === own)?.name ??
    (own === branch ? t("labels.yourBranch") : t("labels.otherBranch"));
  return {
    locations: own ? [{ id: own, name, isActive: true } as LocationRecord] : [],
    missing: branch ? null : "location:list",
  };
}

/**
 * A branch's name by its id, for lists that show each record's branch: from
 * the locations when the user may list them, else from the names a branch
 * user is sent, else "Your branch" or "Other branch"; "—" for none.
 */
export function useBranchName(): (id: string | null | undefined) => string {
  const { t } = useTranslation("common");
  const allowed = locationStore.useCanList();
  const names = useLocationNames();
  const branch = useBranch();
  return (id) => {
    if (!id) return "—";
    const named = names.find((l) => l.id === id)?.name;
    if (allowed) return named ?? "—";
    return named ?? (id === branch ? t("labels.yourBranch") : t("labels.otherBranch"));
  };
}
