// The salary advances page ("/advances"): the outstanding total, every
// advance newest first with a status filter, the editor that pays one out
// (booked as a paid expense with its payment) and the cancellation of an
// advance nothing has been recovered from. The employee detail's advances
// tab is the same list for one employee.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Select } from "../../components/ui";
import { FilterBar, Metric, PageHeader } from "../../components/ListView";
import { decAdd } from "../../lib/decimal";
import { formatMoney } from "../../lib/format";
import { useSession } from "../../state/session";
import { ADVANCE_STATUSES, useAdvances, type AdvanceStatus } from "./advancesApi";
import { AdvanceEditor, AdvanceTable } from "./advanceViews";

export function AdvancesPage() {
  const { t } = useTranslation(["staff", "common"]);
  const permissions = useSession((s) => s.permissions);
  const advances = useAdvances();
  const [status, setStatus] = useState<"" | AdvanceStatus>("");
  const [creating, setCreating] = useState(false);
  const all = advances.data ?? [];
  const outstanding = all
    .filter((a) => a.status === "outstanding" || a.status === "partially_recovered")
    .reduce((sum, a) => decAdd(sum, a.outstandingAmount), "0");

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="advances">
      <PageHeader
        title={t("advances.title")}
        subtitle={t("advances.subtitle")}
        actions={
          permissions.has("advance:create") && (
            <Button onClick={() => setCreating(true)}>{t("advances.new")}</Button>
          )
        }
      />
      <div className="grid gap-3 sm:grid-cols-2">
        <Metric
          label={t("advances.metrics.outstanding")}
          testId="metric-outstanding"
          value={advances.data ? formatMoney(outstanding) : "—"}
        />
        <Metric
          label={t("advances.metrics.count")}
          testId="metric-count"
          value={advances.data ? String(all.length) : "—"}
        />
      </div>
      <FilterBar>
        <Select
          aria-label={t("advances.filters.status")}
          className="w-56"
          value={status}
          onChange={(e) => setStatus(e.target.value as "" | AdvanceStatus)}
        >
          <option value="">{t("advances.filters.all")}</option>
          {ADVANCE_STATUSES.map((s) => (
            <option key={s} value={s}>
              {t(`advances.statuses.${s}`)}
            </option>
          ))}
        </Select>
      </FilterBar>
      <AdvanceTable rows={all.filter((a) => !status || a.status === status)} query={advances} />
      {creating && <AdvanceEditor onClose={() => setCreating(false)} />}
    </div>
  );
}
