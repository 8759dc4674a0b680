// The receivables aging ("/reports/receivables-aging"): the report
// "receivables_aging" as of a day (today at first; the day cannot be
// cleared), the totals of its four age buckets, the overdue figures and one
// line per customer with an open balance, each with its statement through
// the reporting day and the printed statement to share as a reminder.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useQuery } from "@tanstack/react-query";
import { Button, Card, Field, Input, Modal, Spinner } from "../../components/ui";
import { LoadFailure } from "../../components/LoadFailure";
import { Metric } from "../../components/ListView";
import { decAdd, normalizeDecimal } from "../../lib/decimal";
import { formatMoney, todayText } from "../../lib/format";
import { cellText, tileKind } from "./reportColumns";
import { StatementButton } from "../../printing/StatementDialog";
import { PartyStatementView } from "./PartyStatementView";
import { runReport, useReportDefinitions } from "./reportsApi";

const AGING_BUCKETS = ["current", "days_31_60", "days_61_90", "days_90_plus"] as const;

/** The sum of one column over the rows (cells that are not amounts count nothing). */
function columnTotal(rows: readonly Record<string, unknown>[], key: string): string {
  return rows.reduce<string>((sum, row) => {
    const cell = row[key];
    return typeof cell === "string" && cell !== "" ? decAdd(sum, normalizeDecimal(cell)) : sum;
  }, "0");
}

/** The day three months before `day` ("YYYY-MM-DD"), the statement's first day. */
function threeMonthsBefore(day: string): string {
  const [y, m, d] = day.split("-").map(Number);
  const start = new Date(Date.UTC(y, m - 4, 1));
  const last = new Date(Date.UTC(start.getUTCFullYear(), start.getUTCMonth() + 1, 0)).getUTCDate();
  start.setUTCDate(Math.min(d, last));
  return start.toISOString().slice(0, 10);
}

interface AgingStatement {
  id: string;
  name: string;
}

export function ReceivablesAgingPage() {
  const { t } = useTranslation(["reports", "common"]);
  const definitions = useReportDefinitions();
  const definition = useMemo(
    () => (definitions.data ?? []).find((d) => d.code === "receivables_aging"),
    [definitions.data],
  );
  const [asOf, setAsOf] = useState(todayText());
  const [statementOf, setStatementOf] = useState<AgingStatement | null>(null);
  const aging = useQuery({
    queryKey: ["reports", "aging", definition?.id, asOf],
    queryFn: () => runReport(definition!.id, { as_of_date: asOf }),
    enabled: Boolean(definition),
    meta: { suppressErrorToast: true },
  });
  const rows = aging.data?.rows ?? [];

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="receivables-aging">
      <div>
        <h1 className="text-2xl font-semibold">{t("aging.title")}</h1>
        <p className="text-sm text-muted">{t("aging.subtitle")}</p>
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
        <Card className="text-sm text-muted">{t("aging.missing")}</Card>
      ) : (
        <Card>
          <Field id="aging-as-of" label={t("aging.asOf")}>
            <Input
              id="aging-as-of"
              type="date"
              required
              value={asOf}
              onChange={(e) => {
                if (e.target.value) setAsOf(e.target.value);
              }}
            />
          </Field>
        </Card>
      )}
      {aging.isFetching && <Spinner />}
      {aging.isError && (
        <LoadFailure
          error={aging.error}
          fallback={t("run.failed")}
          onRetry={() => void aging.refetch()}
        />
      )}
      {aging.data && (
        <>
          <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
            {AGING_BUCKETS.map((bucket) => (
              <Metric
                key={bucket}
                label={t(`aging.buckets.${bucket}`)}
                value={formatMoney(columnTotal(rows, bucket))}
                testId={`aging-total-${bucket}`}
              />
            ))}
          </div>
          <div className="grid grid-cols-2 gap-3 md:grid-cols-3">
            {aging.data.summary.map((tile) => (
              <Metric
                key={tile.id}
                label={t(`aging.figures.${tile.id}`, { defaultValue: tile.label })}
                value={cellText(t, tileKind("receivables_aging", tile.id), tile.value)}
                testId={`aging-figure-${tile.id}`}
              />
            ))}
          </div>
          {rows.length === 0 ? (
            <Card className="text-center text-sm text-muted">{t("aging.empty")}</Card>
          ) : (
            <div className="overflow-x-auto rounded-xl border border-line bg-surface">
              <table className="w-full text-sm">
                <thead className="bg-surface-2 text-xs uppercase text-muted">
                  <tr>
                    <th scope="col" className="px-3 py-2 text-start font-medium">
                      {t("aging.columns.customer")}
                    </th>
                    {AGING_BUCKETS.map((b) => (
                      <th key={b} scope="col" className="px-3 py-2 text-end font-medium">
                        {t(`aging.buckets.${b}`)}
                      </th>
                    ))}
                    <th scope="col" className="px-3 py-2 text-end font-medium">
                      {t("aging.columns.outstanding")}
                    </th>
                    <th scope="col" className="px-3 py-2 text-start font-medium">
                      {t("aging.columns.lastPayment")}
                    </th>
                    <th scope="col" className="px-3 py-2 text-end font-medium">
                      {t("aging.columns.actions")}
                    </th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((row) => {
                    const id = String(row.customer_id ?? "");
                    const name = String(row.customer_name ?? "");
                    return (
                      <tr key={id} className="border-t border-line" data-testid="aging-row">
                        <td className="px-3 py-2">
                          <div className="font-medium">{name}</div>
                          <div className="text-xs text-muted">
                            {[row.city, row.phone].filter(Boolean).join(" · ")}
                          </div>
                        </td>
                        {AGING_BUCKETS.map((b) => (
                          <td key={b} className="px-3 py-2 text-end font-mono">
                            {formatMoney(String(row[b] ?? "0"))}
                          </td>
                        ))}
                        <td className="px-3 py-2 text-end font-mono font-semibold">
                          {formatMoney(String(row.outstanding_balance ?? "0"))}
                        </td>
                        <td className="px-3 py-2 text-xs">
                          {row.last_payment_date
                            ? `${cellText(t, "date", row.last_payment_date)} · ${formatMoney(String(row.last_payment_amount ?? "0"))}`
                            : "—"}
                        </td>
                        <td className="px-3 py-2">
                          <div className="flex justify-end gap-2">
                            <Button
                              size="sm"
                              variant="secondary"
                              onClick={() => setStatementOf({ id, name })}
                            >
                              {t("aging.viewStatement")}
                            </Button>
                            <StatementButton
                              size="sm"
                              partyType="customer"
                              partyId={id}
                              permission="customer:read"
                            />
                          </div>
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </div>
          )}
        </>
      )}
      {statementOf && (
        <Modal
          open
          wide
          edits={false}
          title={t("aging.statementOf", { name: statementOf.name })}
          onClose={() => setStatementOf(null)}
        >
          <div className="flex flex-col gap-3">
            <h2 className="text-lg font-semibold">
              {t("aging.statementOf", { name: statementOf.name })}
            </h2>
            <PartyStatementView
              partyType="customer"
              partyId={statementOf.id}
              initialFrom={threeMonthsBefore(asOf)}
              initialTo={asOf}
              caption={t("aging.statementCaption")}
            />
            <div className="flex justify-end">
              <Button variant="ghost" onClick={() => setStatementOf(null)}>
                {t("common:actions.close")}
              </Button>
            </div>
          </div>
        </Modal>
      )}
    </div>
  );
}
