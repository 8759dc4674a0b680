// The attendance commands behind the attendance page and the employee's
// attendance tab, with the cache family "attendance".
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";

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
