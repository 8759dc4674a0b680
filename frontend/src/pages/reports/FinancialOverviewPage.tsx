// The financial overview ("/reports/financial-overview"): the report
// "financial_overview" for a range of days (this month at first), its
// figures as tiles and its metrics as a chart and a table.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, Card, Field, Input, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { errorToast } from "../../ipc/errors";
import { KeptTablesNotice } from "./KeptTablesNotice";
import { ReportResultView } from "./ReportResultView";
import { monthOf, runReport, useReportDefinitions, type ReportRunResult } from "./reportsApi";

export function FinancialOverviewPage() {
  const { t } = useTranslation(["reports", "common"]);
  const definitions = useReportDefinitions();
  const definition = useMemo(
    () => (definitions.data ?? []).find((d) => d.code === "financial_overview"),
    [definitions.data],
  );
  const month = monthOf();
  const [from, setFrom] = useState(month.from);
  const [to, setTo] = useState(month.to);
  const [result, setResult] = useState<ReportRunResult | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async () => {
    if (!definition) return;
    setBusy(true);
    try {
      setResult(await runReport(definition.id, { date_from: from, date_to: to }));
    } catch (err) {
      errorToast(err, { errorFallbackKey: "reports:run.failed" });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="financial-overview">
      <div>
        <h1 className="text-2xl font-semibold">{t("overview.title")}</h1>
        <p className="text-sm text-muted">{t("overview.subtitle")}</p>
      </div>
      <KeptTablesNotice />
      {definitions.isPending ? (
        <Spinner />
      ) : definitions.isError ? (
        <LoadFailure
          error={definitions.error}
          fallback={t("catalogue.loadFailed")}
          onRetry={() => void definitions.refetch()}
        />
      ) : !definition ? (
        <Card className="text-sm text-muted">{t("overview.missing")}</Card>
      ) : (
        <Card>
          <div className="flex flex-wrap items-end gap-3">
            <Field id="overview-from" label={t("overview.from")}>
              <Input
                id="overview-from"
                type="date"
                value={from}
                onChange={(e) => setFrom(e.target.value)}
              />
            </Field>
            <Field id="overview-to" label={t("overview.to")}>
              <Input
                id="overview-to"
                type="date"
                value={to}
                onChange={(e) => setTo(e.target.value)}
              />
            </Field>
            <Button onClick={() => void run()} disabled={busy || !from || !to}>
              {t("overview.show")}
            </Button>
          </div>
        </Card>
      )}
      {busy && <Spinner />}
      {result && <ReportResultView result={result} report="financial_overview" />}
    </div>
  );
}
