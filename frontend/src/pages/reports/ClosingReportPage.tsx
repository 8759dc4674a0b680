// The closing report ("/reports/closing"): the report "closing_summary" for
// a range of days (today at first: a day's close, up to a year's), its
// headline figures, every metric in a table, and the registers of the same
// days (expenses, sales by product, sales performance, stock movement and
// transactions), each run when its tab is opened. The figures are the branch's
// chosen in the top bar at first (all branches' when none is), or any other
// branch's; a user bound to a branch has his branch's.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { Button, Card, Field, Input, Select, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { Metric } from "../../components/ListView";
import { formatMoney, todayText } from "../../lib/format";
import { useSession } from "../../state/session";
import { useBranch, useBranchName, useLocationNames } from "../inventory/StockDocumentParts";
import { ReportResultView } from "./ReportResultView";
import { cellText, metricKind } from "./reportColumns";
import { asDeclared, runReport, useReportDefinitions, type ReportDefinition } from "./reportsApi";

/** The headline figures, in order: the metric each shows. */
const CLOSING_HEADLINES = [
  "sales_revenue",
  "net_profit",
  "expenses",
  "returns",
  "customer_receipts",
  "unpaid_sales",
  "closing_cash",
  "purchases",
] as const;
const CLOSING_REGISTERS = [
  "expense_register",
  "sales_by_product",
  "sales_performance",
  "stock_movement",
  "transaction_register",
] as const;

function metricText(t: (key: string) => string, metric: string, value: string) {
  return cellText(t, metricKind("closing_summary", metric), value);
}

/** A run's parameters: the days, and the branch when one is chosen. */
function closingParams(from: string, to: string, location: string) {
  return { date_from: from, date_to: to, ...(location ? { location_id: location } : {}) };
}

function RegisterTab({
  definition,
  from,
  to,
  location,
}: {
  definition: ReportDefinition | undefined;
  from: string;
  to: string;
  location: string;
}) {
  const { t } = useTranslation("reports");
  const register = useQuery({
    queryKey: ["reports", "closing-register", definition?.id, from, to, location],
    queryFn: () => runReport(definition!.id, closingParams(from, to, location)),
    enabled: Boolean(definition),
    meta: { suppressErrorToast: true },
  });
  if (!definition)
    return <Card className="text-sm text-muted">{t("closing.registerMissing")}</Card>;
  if (register.isPending) return <Spinner />;
  if (register.isError)
    return (
      <LoadFailure
        error={register.error}
        fallback={t("run.failed")}
        onRetry={() => void register.refetch()}
      />
    );
  return (
    <ReportResultView result={asDeclared(definition, register.data)} report={definition.code} />
  );
}

export function ClosingReportPage() {
  const { t } = useTranslation(["reports", "common"]);
  const definitions = useReportDefinitions();
  const byCode = useMemo(
    () => new Map((definitions.data ?? []).map((d) => [d.code, d])),
    [definitions.data],
  );
  const definition = byCode.get("closing_summary");
  const today = todayText();
  // A user bound to a branch closes his branch; anyone else the top bar's branch at first.
  const ownBranch = useBranch();
  const activeBranch = useSession((s) => s.activeBranchId) ?? "";
  const branches = useLocationNames().filter((l) => l.isActive || l.id === activeBranch);
  const branchName = useBranchName();
  const startBranch = ownBranch || activeBranch;
  const [from, setFrom] = useState(today);
  const [to, setTo] = useState(today);
  const [location, setLocation] = useState(startBranch);
  const [asked, setAsked] = useState({ from: today, to: today, location: startBranch });
  const [register, setRegister] = useState<(typeof CLOSING_REGISTERS)[number] | null>(null);
  const closing = useQuery({
    queryKey: ["reports", "closing", definition?.id, asked.from, asked.to, asked.location],
    queryFn: () => runReport(definition!.id, closingParams(asked.from, asked.to, asked.location)),
    enabled: Boolean(definition),
    meta: { suppressErrorToast: true },
  });
  const metrics = useMemo(() => {
    const out = new Map<string, string>();
    for (const row of closing.data?.rows ?? []) out.set(String(row.metric), String(row.value));
    return out;
  }, [closing.data]);

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="closing-report">
      <div>
        <h1 className="text-2xl font-semibold">{t("closing.title")}</h1>
        <p className="text-sm text-muted">{t("closing.subtitle")}</p>
      </div>
      {definitions.isPending ? (
        <Spinner />
      ) : definitions.isError ? (
        <LoadFailure
          error={definitions.error}
          fallback={t("catalogue.loadFailed")}
          onRetry={() => void definitions.refetch()}
        />
      ) : !definition ? (
        <Card className="text-sm text-muted">{t("closing.missing")}</Card>
      ) : (
        <Card>
          <div className="flex flex-wrap items-end gap-3">
            <Field id="closing-from" label={t("closing.from")}>
              <Input
                id="closing-from"
                type="date"
                value={from}
                onChange={(e) => setFrom(e.target.value)}
              />
            </Field>
            <Field id="closing-to" label={t("closing.to")}>
              <Input
                id="closing-to"
                type="date"
                value={to}
                onChange={(e) => setTo(e.target.value)}
              />
            </Field>
            <Field id="closing-branch" label={t("closing.branch")}>
              <Select
                id="closing-branch"
                value={location}
                disabled={!!ownBranch}
                onChange={(e) => setLocation(e.target.value)}
              >
                {ownBranch ? (
                  <option value={ownBranch}>{branchName(ownBranch)}</option>
                ) : (
                  <>
                    <option value="">{t("run.allBranches")}</option>
                    {branches.map((b) => (
                      <option key={b.id} value={b.id}>
                        {b.name}
                      </option>
                    ))}
                  </>
                )}
              </Select>
            </Field>
            <Button
              onClick={() => setAsked({ from, to, location })}
              disabled={!from || !to || from > to}
            >
              {t("closing.show")}
            </Button>
          </div>
        </Card>
      )}
      {closing.isFetching && <Spinner />}
      {closing.isError && (
        <LoadFailure
          error={closing.error}
          fallback={t("run.failed")}
          onRetry={() => void closing.refetch()}
        />
      )}
      {closing.data && (
        <>
          <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
            {CLOSING_HEADLINES.map((m) => (
              <Metric
                key={m}
                label={t(`closing.headlines.${m}`)}
                value={formatMoney(metrics.get(m) ?? "0")}
                testId={`closing-${m}`}
              />
            ))}
          </div>
          <div className="overflow-x-auto rounded-xl border border-line bg-surface">
            <table className="w-full text-sm">
              <thead className="bg-surface-2 text-xs uppercase text-muted">
                <tr>
                  <th scope="col" className="px-3 py-2 text-start font-medium">
                    {t("closing.columns.metric")}
                  </th>
                  <th scope="col" className="px-3 py-2 text-end font-medium">
                    {t("closing.columns.value")}
                  </th>
                </tr>
              </thead>
              <tbody>
                {[...metrics.entries()].map(([m, v]) => (
                  <tr key={m} className="border-t border-line" data-testid="closing-metric">
                    <td className="px-3 py-2">{t(`closing.metrics.${m}`, { defaultValue: m })}</td>
                    <td className="px-3 py-2 text-end font-mono">{metricText(t, m, v)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <div className="flex flex-col gap-3">
            <h2 className="text-lg font-semibold">{t("closing.registers")}</h2>
            <div role="tablist" className="flex flex-wrap gap-2 border-b border-line">
              {CLOSING_REGISTERS.map((code) => (
                <button
                  key={code}
                  type="button"
                  role="tab"
                  aria-selected={register === code}
                  className={`px-3 py-2 text-sm ${register === code ? "border-b-2 border-primary font-semibold" : "text-muted"}`}
                  onClick={() => setRegister(code)}
                >
                  {t(`closing.registerNames.${code}`)}
                </button>
              ))}
            </div>
            {register && (
              <div role="tabpanel">
                <RegisterTab
                  definition={byCode.get(register)}
                  from={asked.from}
                  to={asked.to}
                  location={asked.location}
                />
              </div>
            )}
          </div>
        </>
      )}
    </div>
  );
}
