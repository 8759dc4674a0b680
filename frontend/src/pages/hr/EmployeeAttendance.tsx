// The employee detail's attendance tab: one month's totals of the employee and
// each recorded day.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Badge, Input } from "../../components/ui";
import { FilterBar, Metric, QueryTable } from "../../components/ListView";
import { formatDate, formatHours, formatNumber, todayText } from "../../lib/format";
import {
  useAttendanceList,
  useAttendanceSummary,
  type AttendanceRecord,
  type AttendanceStatus,
} from "./attendanceApi";
import { monthRange } from "./attendanceModel";

const STATUS_TONE: Record<AttendanceStatus, "success" | "danger" | "warning" | "info" | "neutral"> =
  {
    present: "success",
    absent: "danger",
    half_day: "warning",
    leave: "info",
    holiday: "neutral",
    off: "neutral",
  };

/** One employee's month: the totals and each recorded day. */
export function EmployeeAttendance({ employeeId }: { employeeId: string }) {
  const { t } = useTranslation(["staff", "common"]);
  const [month, setMonth] = useState(() => todayText().slice(0, 7));
  const range = monthRange(month);
  const days = useAttendanceList({ ...range, employeeId });
  const summary = useAttendanceSummary(range);
  const mine = summary.data?.find((r) => r.employeeId === employeeId);
  const figure = (value: string | undefined, hours = false) =>
    summary.data ? (hours ? formatHours(value ?? "0") : formatNumber(value ?? "0")) : "—";
  return (
    <div className="flex flex-col gap-3" data-testid="employee-attendance">
      <FilterBar>
        <div className="w-44">
          <Input
            type="month"
            aria-label={t("attendance.summary.month")}
            className="ltr-field"
            value={month}
            onChange={(e) => e.target.value && setMonth(e.target.value)}
          />
        </div>
      </FilterBar>
      <div className="grid gap-3 sm:grid-cols-2 lg:grid-cols-5">
        <Metric
          label={t("attendance.summary.columns.present")}
          testId="employee-present"
          value={figure(mine?.presentDays)}
        />
        <Metric
          label={t("attendance.summary.columns.absent")}
          testId="employee-absent"
          value={figure(mine?.absentDays)}
        />
        <Metric
          label={t("attendance.summary.columns.leave")}
          testId="employee-leave"
          value={figure(mine?.leaveDays)}
        />
        <Metric
          label={t("attendance.summary.columns.totalHours")}
          testId="employee-hours"
          value={figure(mine?.totalHours, true)}
        />
        <Metric
          label={t("attendance.summary.columns.overtime")}
          testId="employee-overtime"
          value={figure(mine?.overtimeHours, true)}
        />
      </div>
      <QueryTable
        query={days}
        rows={days.data ?? []}
        columns={["date", "status", "checkIn", "checkOut", "hoursWorked", "overtimeHours", "notes"]}
        numeric={["hoursWorked", "overtimeHours"]}
        label={(c) => t(`attendance.columns.${c}`)}
        loadFailed={t("attendance.loadFailed")}
        empty={t("attendance.summary.noDays")}
      >
        {(r: AttendanceRecord) => (
          <tr key={r.id} data-testid="employee-day" className="border-t border-line">
            <td className="px-3 py-2 whitespace-nowrap">{formatDate(r.attendanceDate)}</td>
            <td className="px-3 py-2">
              <Badge tone={STATUS_TONE[r.status]}>{t(`attendance.statuses.${r.status}`)}</Badge>
            </td>
            <td className="px-3 py-2 font-mono ltr-field">{r.checkIn ?? "—"}</td>
            <td className="px-3 py-2 font-mono ltr-field">{r.checkOut ?? "—"}</td>
            <td className="px-3 py-2 text-end font-mono">
              {r.hoursWorked ? formatHours(r.hoursWorked) : "—"}
            </td>
            <td className="px-3 py-2 text-end font-mono">
              {r.overtimeHours ? formatHours(r.overtimeHours) : "—"}
            </td>
            <td className="px-3 py-2">{r.notes ?? ""}</td>
          </tr>
        )}
      </QueryTable>
    </div>
  );
}
