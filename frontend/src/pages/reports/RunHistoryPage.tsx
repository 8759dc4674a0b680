// The run history ("/reports/history"): every run and export of a report,
// newest first, fifty to a page.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Badge, Button, Card, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { formatDateTime } from "../../lib/format";
import { reportName } from "./reportColumns";
import { RUNS_PAGE, useReportDefinitions, useReportRuns } from "./reportsApi";

export function RunHistoryPage() {
  const { t } = useTranslation(["reports", "common"]);
  const [page, setPage] = useState(0);
  const runs = useReportRuns(page);
  const definitions = useReportDefinitions();
  const names = useMemo(
    () => new Map((definitions.data ?? []).map((d) => [d.id, reportName(t, d)])),
    [definitions.data, t],
  );
  const rows = runs.data ?? [];
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="run-history">
      <div>
        <h1 className="text-2xl font-semibold">{t("history.title")}</h1>
        <p className="text-sm text-muted">{t("history.subtitle")}</p>
      </div>
      {runs.isPending ? (
        <Spinner />
      ) : runs.isError ? (
        <LoadFailure
          error={runs.error}
          fallback={t("history.loadFailed")}
          onRetry={() => void runs.refetch()}
        />
      ) : rows.length === 0 && page === 0 ? (
        <Card className="text-center text-sm text-muted">{t("history.empty")}</Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                {(["report", "format", "rows", "status", "when"] as const).map((c) => (
                  <th key={c} scope="col" className="px-3 py-2 text-start font-medium">
                    {t(`history.columns.${c}`)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={r.id} className="border-t border-line" data-testid="run-row">
                  <td className="px-3 py-2">{names.get(r.reportId) ?? r.reportId}</td>
                  <td className="px-3 py-2">
                    <Badge tone="neutral">{r.format.toUpperCase()}</Badge>
                  </td>
                  <td className="px-3 py-2 font-mono">{r.rowCount ?? ""}</td>
                  <td className="px-3 py-2">
                    {t(`history.status.${r.status}`, { defaultValue: r.status })}
                  </td>
                  <td className="px-3 py-2">{formatDateTime(r.createdAt)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      <div className="flex gap-2">
        <Button variant="secondary" disabled={page === 0} onClick={() => setPage((p) => p - 1)}>
          {t("history.newer")}
        </Button>
        <Button
          variant="secondary"
          disabled={rows.length < RUNS_PAGE}
          onClick={() => setPage((p) => p + 1)}
        >
          {t("history.older")}
        </Button>
      </div>
    </div>
  );
}
