// The employee detail's "Commission" tab ("Commission Accrual & Payout"):
// one row per assignment of the employee over every sales order, newest
// order first, with its status by the order's status, what it is estimated
// to earn and what it has earned, and the totals accrued and still expected.
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import { Badge, Card, Spinner } from "../../components/ui";
import { Metric } from "../../components/ListView";
import { LoadFailure } from "../../components/LoadFailure";
import { formatDate, formatMoney, formatNumber } from "../../lib/format";
import { useCommissionEstimates, useEmployeeSalesmen, useOrderSummaries } from "./commissionApi";
import { commissionTotals, employeeCommissionRows, type CommissionStatus } from "./commissionModel";

const TONE: Record<CommissionStatus, "neutral" | "info" | "success" | "danger"> = {
  cancelled: "danger",
  accrued: "success",
  estimatedDraft: "neutral",
  estimatedConfirmed: "info",
};

export function EmployeeCommission({ employeeId }: { employeeId: string }) {
  const { t } = useTranslation("commission");
  const assignments = useEmployeeSalesmen(employeeId);
  const orderIds = useMemo(
    () => [...new Set((assignments.data ?? []).map((a) => a.salesOrderId))].sort(),
    [assignments.data],
  );
  const orders = useOrderSummaries(orderIds);
  const estimates = useCommissionEstimates(orderIds);
  const rows = useMemo(
    () =>
      employeeCommissionRows(
        assignments.data ?? [],
        orders.data ?? [],
        (estimates.data ?? []).filter((e) => e.employeeId === employeeId),
      ),
    [assignments.data, orders.data, estimates.data, employeeId],
  );
  const totals = commissionTotals(rows);

  if (assignments.isPending) return <Spinner />;
  if (assignments.isError)
    return (
      <LoadFailure
        error={assignments.error}
        fallback={t("employee.loadFailed")}
        onRetry={() => void assignments.refetch()}
      />
    );
  return (
    <div className="flex flex-col gap-3" data-testid="employee-commission">
      <div>
        <h2 className="text-lg font-semibold">{t("employee.title")}</h2>
        <p className="text-sm text-muted">{t("employee.subtitle")}</p>
      </div>
      <div className="grid gap-3 sm:grid-cols-2">
        <Metric
          label={t("employee.accrued")}
          testId="commission-accrued"
          value={formatMoney(totals.accrued)}
        />
        <Metric
          label={t("employee.estimated")}
          testId="commission-estimated"
          value={formatMoney(totals.estimated)}
        />
      </div>
      {rows.length === 0 ? (
        <Card className="text-center text-sm text-muted">{t("employee.empty")}</Card>
      ) : (
        <div className="overflow-x-auto rounded-xl border border-line bg-surface">
          <table className="w-full text-sm">
            <thead className="bg-surface-2 text-xs uppercase text-muted">
              <tr>
                {["order", "date", "customer", "bill", "type", "estimated", "earned", "status"].map(
                  (c) => (
                    <th key={c} scope="col" className="px-3 py-2 text-start font-medium">
                      {t(`employee.columns.${c}`)}
                    </th>
                  ),
                )}
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr
                  key={r.assignment.id}
                  className="border-t border-line"
                  data-testid="commission-row"
                >
                  <td className="px-3 py-2 font-mono ltr-field">
                    <Link to={`/sales-orders/${r.assignment.salesOrderId}`} className="text-accent">
                      {r.orderNumber}
                    </Link>
                  </td>
                  <td className="px-3 py-2">{r.orderDate ? formatDate(r.orderDate) : "—"}</td>
                  <td className="px-3 py-2">{r.customerName}</td>
                  <td className="px-3 py-2">
                    {r.assignment.billReference ?? t("salespeople.orderDefault")}
                  </td>
                  <td className="px-3 py-2">
                    {t(`salespeople.types.${r.assignment.commissionType}`)}
                    {r.assignment.commissionValue
                      ? ` (${
                          r.assignment.commissionType === "fixed_amount"
                            ? formatMoney(r.assignment.commissionValue)
                            : `${formatNumber(r.assignment.commissionValue)} %`
                        })`
                      : ""}
                  </td>
                  <td className="px-3 py-2 text-end font-mono">{formatMoney(r.estimated)}</td>
                  <td className="px-3 py-2 text-end font-mono">{formatMoney(r.earned)}</td>
                  <td className="px-3 py-2">
                    <Badge tone={TONE[r.status]}>{t(`employee.statuses.${r.status}`)}</Badge>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
