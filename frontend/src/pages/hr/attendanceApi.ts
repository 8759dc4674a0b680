// The attendance commands behind the attendance page and the employee's
// attendance tab, with the cache family "attendance".
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";
import { usePagedList } from "../../ipc/pagedList";
import { periodGrades } from "./attendanceModel";
import type { EmployeeEvaluationRecord } from "./evaluationsApi";

export type AttendanceStatus = "present" | "absent" | "half_day" | "leave" | "holiday" | "off";
export const ATTENDANCE_STATUSES: readonly AttendanceStatus[] = [
  "present",
  "absent",
  "half_day",
  "leave",
  "holiday",
  "off",
];

export interface AttendanceRecord {
  id: string;
  tenantId: string;
  employeeId: string;
  attendanceDate: string;
  status: AttendanceStatus;
  checkIn?: string;
  checkOut?: string;
  hoursWorked?: string;
  overtimeHours?: string;
  notes?: string;
  createdAt: string;
  updatedAt: string;
}

export interface AttendanceSummaryRow {
  employeeId: string;
  presentDays: string;
  absentDays: string;
  leaveDays: string;
  totalHours: string;
  overtimeHours: string;
}

export interface AttendanceEntry {
  employeeId: string;
  attendanceDate: string;
  status: AttendanceStatus;
  checkIn?: string;
  checkOut?: string;
  hoursWorked?: string;
  overtimeHours?: string;
  notes?: string;
}

export interface PeriodQuery {
  startDate: string;
  endDate: string;
  employeeId?: string;
}

export const attendanceKeys = familyKeys("attendance");

export function useAttendanceList(query: PeriodQuery, enabled = true) {
  return useQuery({
    queryKey: attendanceKeys.list({ ...query, kind: "rows" }),
    queryFn: () => invoke<AttendanceRecord[]>("hr_list_attendance", { query }),
    enabled,
  });
}

export function useAttendanceSummary(query: PeriodQuery, enabled = true) {
  return useQuery({
    queryKey: attendanceKeys.list({ ...query, kind: "summary" }),
    queryFn: () => invoke<AttendanceSummaryRow[]>("hr_attendance_summary", { query }),
    enabled,
  });
}

/** A row of a month's totals with the employee's grade of the month (none: no evaluation). */
export interface MonthSummaryRow extends AttendanceSummaryRow {
  grade?: { label: string } | "unranked";
}

/**
 * A month's totals read a page of employees at a time, by name (the program
 * sorts and cuts the whole month). With `withGrades`, each page carries its
 * employees' grades of the month, read for that page's employees alone and
 * reduced to the grade at once: a month of daily scorecards for every
 * employee is never held.
 */
export function useMonthSummary(query: PeriodQuery, enabled: boolean, withGrades: boolean) {
  return usePagedList<MonthSummaryRow>({
    queryKey: attendanceKeys.list({ ...query, kind: "month", withGrades }),
    enabled,
    fetchPage: async (window) => {
      const rows = await invoke<AttendanceSummaryRow[]>("hr_attendance_summary", {
        query,
        ...window,
      });
      if (!withGrades || rows.length === 0) return rows;
      const evaluations = await invoke<EmployeeEvaluationRecord[]>("hr_list_evaluations", {
        query: { periodStart: query.startDate, periodEnd: query.endDate },
        employeeIds: rows.map((r) => r.employeeId),
      });
      const grades = periodGrades(evaluations);
      return rows.map((r) => ({ ...r, grade: grades.get(r.employeeId) }));
    },
  });
}

/** Saves one day for the employees given; the others are not touched. */
export function useSaveAttendanceDay() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (req: { attendanceDate: string; entries: AttendanceEntry[] }) =>
      invoke<AttendanceRecord[]>("hr_bulk_upsert_attendance_day", { req }),
    meta: { suppressErrorToast: true },
    onSuccess: () => void client.invalidateQueries({ queryKey: attendanceKeys.all }),
  });
}
