// The attendance page's day grid: one row per employee, its checks, and the
// entries a save sends. A row whose status is blank is left out of the save,
// so the employee's stored day (a leave, say) stays as it is; a row that
// still holds what is stored is left out too, so saving a day rewrites only
// what the user changed.
import { decCompare, isPlainDecimal } from "../../lib/decimal";
import type { AttendanceEntry, AttendanceRecord, AttendanceStatus } from "./attendanceApi";
import type { EmployeeEvaluationRecord } from "./evaluationsApi";

export interface DayRow {
  employeeId: string;
  status: "" | AttendanceStatus;
  checkIn: string;
  checkOut: string;
  hoursWorked: string;
  overtimeHours: string;
  notes: string;
}

export type DayRowErrors = Partial<Record<keyof DayRow, string>>;

/** The row of an employee, holding the stored day when there is one. */
export function dayRowOf(employeeId: string, stored?: AttendanceRecord): DayRow {
  return {
    employeeId,
    status: stored?.status ?? "",
    checkIn: stored?.checkIn ?? "",
    checkOut: stored?.checkOut ?? "",
    hoursWorked: stored?.hoursWorked ?? "",
    overtimeHours: stored?.overtimeHours ?? "",
    notes: stored?.notes ?? "",
  };
}

/**
 * Each employee's grade for a period: that of the evaluation which starts
 * last among those overlapping it (the one whose bonus the period's payroll
 * pays), or "unranked" when that evaluation met no grade band.
 */
export function periodGrades(
  evaluations: readonly Pick<
    EmployeeEvaluationRecord,
    "employeeId" | "periodStart" | "periodEnd" | "gradeBandId" | "gradeLabelSnapshot"
  >[],
): Map<string, { label: string } | "unranked"> {
  const latest = new Map<string, (typeof evaluations)[number]>();
  for (const e of evaluations) {
    const kept = latest.get(e.employeeId);
    if (
      !kept ||
      e.periodStart > kept.periodStart ||
      (e.periodStart === kept.periodStart && e.periodEnd > kept.periodEnd)
    )
      latest.set(e.employeeId, e);
  }
  const out = new Map<string, { label: string } | "unranked">();
  for (const [id, e] of latest)
    out.set(id, e.gradeBandId ? { label: e.gradeLabelSnapshot } : "unranked");
  return out;
}

/** The first and last day of a month given as "YYYY-MM". */
export function monthRange(month: string): { startDate: string; endDate: string } {
  const [y, m] = month.split("-").map(Number);
  const last = new Date(Date.UTC(y, m, 0)).getUTCDate();
  return { startDate: `${month}-01`, endDate: `${month}-${String(last).padStart(2, "0")}` };
}

const TIME = /^([01]?\d|2[0-3]):[0-5]\d(:[0-5]\d)?$/;

function hoursError(text: string): string | undefined {
  const v = text.trim();
  if (!v) return undefined;
  if (!isPlainDecimal(v) || decCompare(v, "24") > 0) return "attendance.errors.hours";
  return undefined;
}

/**
 * The hours from a check-in to a check-out the same day ("09:00" to "18:00"
 * is "9", to "17:45" is "8.75"), or "" when either is missing or not a time,
 * or the check-out is not after the check-in.
 */
export function hoursBetween(checkIn: string, checkOut: string): string {
  const minutes = (text: string) => {
    const v = text.trim();
    if (!TIME.test(v)) return null;
    const [h, m] = v.split(":").map(Number);
    return h * 60 + m;
  };
  const from = minutes(checkIn);
  const to = minutes(checkOut);
  if (from === null || to === null || to <= from) return "";
  const total = to - from;
  const hours = Math.floor(total / 60);
  const rest = total % 60;
  if (rest === 0) return String(hours);
  // Quarter hours and the like stay exact; other minutes to four places.
  return String(Math.round((hours + rest / 60) * 10000) / 10000);
}

/**
 * A row after one of its fields changed: a check-in or check-out fills in the
 * hours from the two times, unless the hours were typed (`hoursTyped`).
 */
export function withField(
  row: DayRow,
  key: keyof DayRow,
  value: string,
  hoursTyped: boolean,
): DayRow {
  const next = { ...row, [key]: value };
  if ((key === "checkIn" || key === "checkOut") && !hoursTyped) {
    next.hoursWorked = hoursBetween(next.checkIn, next.checkOut);
  }
  return next;
}

/** Message keys of the namespace "staff" by field. */
export function validateDayRow(row: DayRow): DayRowErrors {
  const errors: DayRowErrors = {};
  for (const key of ["checkIn", "checkOut"] as const) {
    if (row[key].trim() && !TIME.test(row[key].trim())) errors[key] = "attendance.errors.time";
  }
  for (const key of ["hoursWorked", "overtimeHours"] as const) {
    const e = hoursError(row[key]);
    if (e) errors[key] = e;
  }
  return errors;
}

function entryOf(date: string, row: DayRow): AttendanceEntry | null {
  if (!row.status) return null;
  const optional = (text: string) => (text.trim() ? text.trim() : undefined);
  const entry: AttendanceEntry = {
    employeeId: row.employeeId,
    attendanceDate: date,
    status: row.status,
  };
  const fields = {
    checkIn: optional(row.checkIn),
    checkOut: optional(row.checkOut),
    hoursWorked: optional(row.hoursWorked),
    overtimeHours: optional(row.overtimeHours),
    notes: optional(row.notes),
  };
  for (const [k, v] of Object.entries(fields))
    if (v !== undefined) Object.assign(entry, { [k]: v });
  return entry;
}

function sameHours(a?: string, b?: string): boolean {
  if (!a || !b) return !a && !b;
  return decCompare(a, b) === 0;
}

function unchanged(entry: AttendanceEntry, stored?: AttendanceRecord): boolean {
  return (
    !!stored &&
    entry.status === stored.status &&
    (entry.checkIn ?? "") === (stored.checkIn ?? "") &&
    (entry.checkOut ?? "") === (stored.checkOut ?? "") &&
    sameHours(entry.hoursWorked, stored.hoursWorked) &&
    sameHours(entry.overtimeHours, stored.overtimeHours) &&
    (entry.notes ?? "") === (stored.notes ?? "")
  );
}

/** The entries of a save: rows with a status whose values differ from the stored day. */
export function dayEntries(
  date: string,
  rows: readonly DayRow[],
  stored: ReadonlyMap<string, AttendanceRecord>,
): AttendanceEntry[] {
  const out: AttendanceEntry[] = [];
  for (const row of rows) {
    const entry = entryOf(date, row);
    if (entry && !unchanged(entry, stored.get(row.employeeId))) out.push(entry);
  }
  return out;
}

/** Blank rows become present; rows with a status (a leave included) keep it. */
export function markBlankPresent(rows: readonly DayRow[]): DayRow[] {
  return rows.map((r) => (r.status ? r : { ...r, status: "present" }));
}
