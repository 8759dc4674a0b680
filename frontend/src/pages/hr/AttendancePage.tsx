// The attendance page ("/attendance"): a day's grid of employees, drawn 50 at
// a time and saved for all of them at once (a blank status leaves the
// employee's stored day as it is), and a month's totals per employee with the
// grade of the month's last evaluation, read a page of employees at a time.
// The employee detail's attendance
// tab (EmployeeAttendance.tsx) is the same month for one employee, day by day.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import { Alert, Button, Input, Select } from "../../components/ui";
import {
  FilterBar,
  PageHeader,
  QueryTable,
  ShowMore,
  useGrowingRows,
} from "../../components/ListView";
import { errorToast, showSuccess } from "../../ipc/errors";
import { formatHours, formatNumber, todayText } from "../../lib/format";
import { useEditRegion } from "../../shell/editGuard";
import { useSession } from "../../state/session";
import { rowsOf } from "../inventory/inventoryApi";
import { employeeStore, type EmployeeRecord } from "./employeesApi";
import {
  ATTENDANCE_STATUSES,
  useAttendanceList,
  useMonthSummary,
  useSaveAttendanceDay,
  type MonthSummaryRow,
} from "./attendanceApi";
import {
  dayEntries,
  dayRowOf,
  markBlankPresent,
  monthRange,
  validateDayRow,
  withField,
  type DayRow,
  type DayRowErrors,
} from "./attendanceModel";

export function AttendancePage() {
  const { t } = useTranslation(["staff", "common"]);
  const [date, setDate] = useState(() => todayText());
  const [month, setMonth] = useState(() => todayText().slice(0, 7));
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="attendance-page">
      <PageHeader title={t("attendance.title")} subtitle={t("attendance.subtitle")} />
      <DayGrid date={date} onDate={setDate} />
      <MonthSummary month={month} onMonth={setMonth} />
    </div>
  );
}

function DayGrid({ date, onDate }: { date: string; onDate: (d: string) => void }) {
  const { t } = useTranslation(["staff", "common"]);
  const canManage = useSession((s) => s.permissions.has("attendance:manage"));
  const employees = employeeStore.useListQuery();
  const day = useAttendanceList({ startDate: date, endDate: date }, !!date);
  // The grid starts from what is stored for the day: a blank row keeps the
  // stored status, so nothing is marked or saved before the day is read (nor
  // when it could not be read: the grid shows that failure instead).
  const unread = day.isPending || day.isError;
  const save = useSaveAttendanceDay();
  const stored = useMemo(
    () => new Map((day.data ?? []).map((r) => [r.employeeId, r] as const)),
    [day.data],
  );
  // Active employees, and any other with a stored day.
  const shown = useMemo(
    () =>
      rowsOf<EmployeeRecord>(employees.data).filter(
        (e) => e.status === "active" || stored.has(e.id),
      ),
    [employees.data, stored],
  );
  const [rows, setRows] = useState<DayRow[]>([]);
  // Drawn 50 employees at a time: a grid of a thousand rows of fields holds the
  // window's memory. The rows not drawn are kept, marked and saved all the same.
  const growing = useGrowingRows(rows, date);
  const [errors, setErrors] = useState<Record<string, DayRowErrors>>({});
  // The grid is an editor beside the day's choice: what was typed asks before it goes,
  // whether by a link or another day chosen in its place.
  const editor = useEditRegion<HTMLElement>();
  // The employees whose row the clerk changed since the day was read or saved. A new reading of
  // the day or of the employees (a sync's pull, the version its push stamps) draws every other
  // row afresh and leaves these as typed: another device's entry for one employee neither
  // drops what was typed for another nor is saved over with what the grid showed before it.
  const touched = useRef<{ date: string; ids: Set<string> }>({ date, ids: new Set() });
  if (touched.current.date !== date) touched.current = { date, ids: new Set() };
  useEffect(() => {
    const kept = touched.current.ids;
    setRows((current) =>
      shown.map(
        (e) =>
          (kept.has(e.id) && current.find((r) => r.employeeId === e.id)) ||
          dayRowOf(e.id, stored.get(e.id)),
      ),
    );
    setErrors((all) => Object.fromEntries(Object.entries(all).filter(([id]) => kept.has(id))));
  }, [shown, stored]);

  // The employees whose hours the clerk typed: their hours stay as typed;
  // the others' hours follow their check-in and check-out.
  const [typedHours, setTypedHours] = useState<Set<string>>(() => new Set());
  useEffect(
    () => setTypedHours((all) => new Set([...all].filter((id) => touched.current.ids.has(id)))),
    [shown, stored],
  );
  const set = (index: number, key: keyof DayRow, value: string) => {
    const id = rows[index]?.employeeId;
    if (id) touched.current.ids.add(id);
    const typed = !!id && (typedHours.has(id) || (key === "hoursWorked" && value.trim() !== ""));
    if (id && key === "hoursWorked")
      setTypedHours((all) => {
        const next = new Set(all);
        if (value.trim() === "") next.delete(id);
        else next.add(id);
        return next;
      });
    setRows((all) =>
      all.map((r, i) =>
        i === index
          ? key === "hoursWorked"
            ? { ...r, hoursWorked: value }
            : withField(r, key, value, typed)
          : r,
      ),
    );
  };

  const submit = () => {
    const found: Record<string, DayRowErrors> = {};
    for (const r of rows) {
      const e = validateDayRow(r);
      if (Object.keys(e).length > 0) found[r.employeeId] = e;
    }
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    const entries = dayEntries(date, rows, stored);
    if (entries.length === 0) {
      showSuccess(t("attendance.toasts.nothingToSave"));
      return;
    }
    save.mutate(
      { attendanceDate: date, entries },
      {
        onSuccess: (saved) => {
          // Saved: the day read after it shows what is stored, every row.
          touched.current.ids.clear();
          showSuccess(t("attendance.toasts.saved", { count: saved.length }));
        },
        onError: (err) => errorToast(err, { errorFallbackKey: "staff:attendance.saveFailed" }),
      },
    );
  };

  const cell = (index: number, key: "checkIn" | "checkOut" | "hoursWorked" | "overtimeHours") => {
    const r = rows[index];
    const error = errors[r.employeeId]?.[key];
    return (
      <td className="px-2 py-1">
        <Input
          aria-label={`${t(`attendance.columns.${key}`)} ${index + 1}`}
          data-testid={`attendance-${key}`}
          className="ltr-field w-24"
          aria-invalid={error ? true : undefined}
          inputMode={key.startsWith("check") ? "text" : "decimal"}
          placeholder={key.startsWith("check") ? "09:00" : "0"}
          value={r[key]}
          disabled={!canManage}
          title={error ? t(error) : undefined}
          onChange={(e) => set(index, key, e.target.value)}
        />
      </td>
    );
  };

  return (
    <section ref={editor.ref} className="flex flex-col gap-3" data-testid="attendance-day">
      <FilterBar title={t("attendance.day.title")}>
        <div className="w-44" data-ferrovane-no-edit>
          <Input
            type="date"
            aria-label={t("attendance.day.date")}
            className="ltr-field"
            value={date}
            onChange={(e) => {
              const next = e.target.value;
              if (next) editor.ask(() => onDate(next));
            }}
          />
        </div>
        {canManage && (
          <>
            <Button
              variant="secondary"
              disabled={unread}
              onClick={() => {
                const next = markBlankPresent(rows);
                next.forEach((r, i) => {
                  if (r.status !== rows[i]?.status) touched.current.ids.add(r.employeeId);
                });
                if (next.some((r, i) => r.status !== rows[i]?.status)) editor.edited();
                setRows(next);
              }}
            >
              {t("attendance.day.markPresent")}
            </Button>
            <Button
              onClick={submit}
              busy={save.isPending || day.isPending}
              disabled={day.isError}
              data-testid="attendance-save"
            >
              {t("attendance.day.save")}
            </Button>
          </>
        )}
      </FilterBar>
      {canManage && <p className="text-sm text-muted">{t("attendance.day.blankHint")}</p>}
      {canManage && (
        <p className="text-sm text-muted" data-testid="attendance-hours-hint">
          {t("attendance.day.hoursHint")}
        </p>
      )}
      {Object.keys(errors).length > 0 && <Alert tone="danger">{t("attendance.fixErrors")}</Alert>}
      <QueryTable
        query={unread ? day : employees}
        rows={growing.visible}
        columns={["employee", "status", "checkIn", "checkOut", "hoursWorked", "overtimeHours"]}
        numeric={[]}
        label={(c) => t(`attendance.columns.${c}`)}
        loadFailed={t("attendance.loadFailed")}
        empty={t("attendance.day.noEmployees")}
      >
        {(r) => {
          const index = rows.indexOf(r);
          const e = shown.find((x) => x.id === r.employeeId);
          return (
            <tr key={r.employeeId} data-testid="attendance-row" className="border-t border-line">
              <td className="px-3 py-2">
                <div className="font-medium">{e?.fullName ?? "—"}</div>
                <div className="font-mono text-xs text-muted ltr-field">{e?.code}</div>
              </td>
              <td className="px-2 py-1">
                <Select
                  aria-label={`${t("attendance.columns.status")} ${e?.fullName ?? ""}`}
                  data-testid="attendance-status"
                  value={r.status}
                  disabled={!canManage}
                  onChange={(ev) => set(index, "status", ev.target.value)}
                >
                  <option value="">{t("attendance.day.keep")}</option>
                  {ATTENDANCE_STATUSES.map((s) => (
                    <option key={s} value={s}>
                      {t(`attendance.statuses.${s}`)}
                    </option>
                  ))}
                </Select>
              </td>
              {cell(index, "checkIn")}
              {cell(index, "checkOut")}
              {cell(index, "hoursWorked")}
              {cell(index, "overtimeHours")}
            </tr>
          );
        }}
      </QueryTable>
      {growing.more && (
        <div className="flex justify-center">
          <Button variant="secondary" onClick={growing.showMore}>
            {t("attendance.day.more")}
          </Button>
        </div>
      )}
    </section>
  );
}

function MonthSummary({ month, onMonth }: { month: string; onMonth: (m: string) => void }) {
  const { t } = useTranslation(["staff", "common"]);
  const employees = employeeStore.useListQuery();
  const range = monthRange(month);
  // The grade needs the month's evaluations, which only some users may list.
  const showsGrade = useSession((s) => s.permissions.has("evaluation:list"));
  // A page of employees at a time, by name, each with the month's grade.
  const summary = useMonthSummary(range, !!month, showsGrade);
  const gradeOf = (r: MonthSummaryRow) => {
    if (!r.grade) return "—";
    return r.grade === "unranked" ? t("evaluations.unranked") : r.grade.label;
  };
  const names = useMemo(
    () => new Map(rowsOf<EmployeeRecord>(employees.data).map((e) => [e.id, e.fullName] as const)),
    [employees.data],
  );
  const nameOf = (id: string) => names.get(id) ?? "—";
  return (
    <section className="flex flex-col gap-3" data-testid="attendance-summary">
      <FilterBar title={t("attendance.summary.title")}>
        <div className="w-44">
          <Input
            type="month"
            aria-label={t("attendance.summary.month")}
            className="ltr-field"
            value={month}
            onChange={(e) => e.target.value && onMonth(e.target.value)}
          />
        </div>
      </FilterBar>
      <QueryTable
        query={summary.query}
        rows={summary.rows}
        columns={[
          "employee",
          "present",
          "absent",
          "leave",
          "totalHours",
          "overtime",
          ...(showsGrade ? ["grade"] : []),
        ]}
        numeric={["present", "absent", "leave", "totalHours", "overtime"]}
        label={(c) => t(`attendance.summary.columns.${c}`)}
        loadFailed={t("attendance.loadFailed")}
        empty={t("attendance.summary.empty")}
      >
        {(r) => (
          <tr key={r.employeeId} data-testid="summary-row" className="border-t border-line">
            <td className="px-3 py-2">
              <Link to={`/employees/${r.employeeId}`} className="text-accent">
                {nameOf(r.employeeId)}
              </Link>
            </td>
            <td className="px-3 py-2 text-end font-mono" data-testid="summary-present">
              {formatNumber(r.presentDays)}
            </td>
            <td className="px-3 py-2 text-end font-mono">{formatNumber(r.absentDays)}</td>
            <td className="px-3 py-2 text-end font-mono" data-testid="summary-leave">
              {formatNumber(r.leaveDays)}
            </td>
            <td className="px-3 py-2 text-end font-mono" data-testid="summary-hours">
              {formatHours(r.totalHours)}
            </td>
            <td className="px-3 py-2 text-end font-mono">{formatHours(r.overtimeHours)}</td>
            {showsGrade && (
              <td className="px-3 py-2" data-testid="summary-grade">
                <bdi>{gradeOf(r)}</bdi>
              </td>
            )}
          </tr>
        )}
      </QueryTable>
      <ShowMore list={summary} label={t("attendance.summary.more")} />
    </section>
  );
}
