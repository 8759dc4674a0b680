// The employee detail's payroll tab: the runs that pay the employee, newest
// period first, each with the employee's own line (gross, deductions,
// commission, net) and the run's status.
import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import { Badge } from "../../components/ui";
import { QueryTable } from "../../components/ListView";
import { formatDate, formatMoney } from "../../lib/format";
import { useEmployeePayroll } from "../finance/payrollApi";
import { PAYROLL_STATUS_TONE } from "../finance/payrollModel";
import { PayslipButton } from "../../printing/PayslipDialog";

const COLUMNS = ["run", "period", "payDate", "gross", "deductions", "commission", "net", "status"];

export function EmployeePayroll({ employeeId }: { employeeId: string }) {
  const { t } = useTranslation(["staff", "finance"]);
  const runs = useEmployeePayroll(employeeId);
  const rows = (runs.data ?? []).flatMap((run) => (run.items ?? []).map((item) => ({ run, item })));
  return (
    <div data-testid="employee-payroll">
      <QueryTable
        query={runs}
        rows={rows}
        columns={COLUMNS}
        numeric={["gross", "deductions", "commission", "net"]}
        label={(c) => t(`payroll.columns.${c}`)}
        loadFailed={t("payroll.loadFailed")}
        empty={t("payroll.empty")}
      >
        {({ run, item }) => (
          <tr key={item.id} className="border-t border-line" data-testid="employee-payroll-row">
            <td className="px-3 py-2 font-mono ltr-field">
              <Link to={`/payroll/${run.id}`} className="text-accent">
                {run.runNumber ?? run.id.slice(0, 8)}
              </Link>
            </td>
            <td className="px-3 py-2 whitespace-nowrap">
              {formatDate(run.periodStart)} – {formatDate(run.periodEnd)}
            </td>
            <td className="px-3 py-2 whitespace-nowrap">{formatDate(run.payDate)}</td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(item.grossAmount)}</td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(item.deductionsAmount)}</td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(item.commissionAmount)}</td>
            <td className="px-3 py-2 text-end font-mono">{formatMoney(item.netAmount)}</td>
            <td className="px-3 py-2">
              <div className="flex items-center gap-1">
                <Badge tone={PAYROLL_STATUS_TONE[run.status]}>
                  {t(`finance:payroll.statuses.${run.status}`)}
                </Badge>
                <PayslipButton run={run} item={item} employeeId={employeeId} />
              </div>
            </td>
          </tr>
        )}
      </QueryTable>
    </div>
  );
}
