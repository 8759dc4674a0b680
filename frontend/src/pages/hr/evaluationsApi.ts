// The evaluation commands behind the evaluations page, with the cache family
// "evaluations" (the scheme and the scorecards refresh together).
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useMutation } from "../../ipc/mutation";
import { invoke } from "../../ipc/client";
import { familyKeys } from "../../ipc/entityStore";

export interface EvaluationCategoryRecord {
  id: string;
  tenantId: string;
  name: string;
  maxMarks: string;
  sortOrder: number;
  isActive: boolean;
  createdAt: string;
  updatedAt: string;
  version: number;
}

export interface EvaluationGradeBandRecord {
  id: string;
  tenantId: string;
  label: string;
  minScore: string;
  maxScore?: string;
  meaning?: string;
  bonusPercentage: string;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
  version: number;
}

export interface EvaluationMarkRecord {
  categoryId: string;
  categoryLabelSnapshot: string;
  maxMarksSnapshot: string;
  marksAwarded: string;
  dailyResults: { evaluationDate: string; met: boolean }[];
}

export interface EmployeeEvaluationRecord {
  id: string;
  tenantId: string;
  employeeId: string;
  periodStart: string;
  periodEnd: string;
  workingDays: string;
  evaluatorUserId?: string;
  totalScore: string;
  gradeBandId?: string;
  gradeLabelSnapshot: string;
  bonusPercentage: string;
  bonusAmount: string;
  notes?: string;
  marks: EvaluationMarkRecord[];
  createdAt: string;
  updatedAt: string;
  version: number;
}

export interface ActiveEmployeeOption {
  id: string;
  employeeCode: string;
  fullName: string;
}

export interface AttendanceRow {
  employeeId: string;
  attendanceDate: string;
  status: string;
}

export interface ScorecardEntry {
  employeeId: string;
  marks: { categoryId: string; marksAwarded: string }[];
}

export const evaluationKeys = familyKeys("evaluations");

export function useEvaluationCategories() {
  return useQuery({
    queryKey: [...evaluationKeys.all, "categories"],
    queryFn: () => invoke<EvaluationCategoryRecord[]>("hr_list_evaluation_categories"),
  });
}

export function useGradeBands() {
  return useQuery({
    queryKey: [...evaluationKeys.all, "bands"],
    queryFn: () => invoke<EvaluationGradeBandRecord[]>("hr_list_evaluation_grade_bands"),
  });
}

/** The evaluations of one day (a period that starts and ends on it). */
export function useDayEvaluations(day: string) {
  return useQuery({
    queryKey: evaluationKeys.list({ day }),
    queryFn: () =>
      invoke<EmployeeEvaluationRecord[]>("hr_list_evaluations", {
        query: { periodStart: day, periodEnd: day },
      }),
    enabled: day.length > 0,
  });
}

export function useActiveEmployees(enabled: boolean) {
  return useQuery({
    queryKey: ["employees", "active"],
    queryFn: () => invoke<ActiveEmployeeOption[]>("hr_get_active_employees"),
    enabled,
  });
}

/** The day's attendance, when the user may read it: who is off that day. */
export function useDayAttendance(day: string, enabled: boolean) {
  return useQuery({
    queryKey: ["attendance", "day", day],
    queryFn: () =>
      invoke<AttendanceRow[]>("hr_list_attendance", { query: { startDate: day, endDate: day } }),
    enabled: enabled && day.length > 0,
    retry: false,
    meta: { suppressErrorToast: true },
  });
}

function useEvaluationMutation<Input, Output>(
  command: string,
  wrap: (input: Input) => Record<string, unknown>,
) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (input: Input) => invoke<Output>(command, wrap(input)),
    meta: { suppressErrorToast: true },
    onSuccess: () => void client.invalidateQueries({ queryKey: evaluationKeys.all }),
  });
}

export const useSaveScorecards = () =>
  useEvaluationMutation<{ day: string; entries: ScorecardEntry[] }, EmployeeEvaluationRecord[]>(
    "hr_bulk_upsert_evaluation_day",
    ({ day, entries }) => ({
      req: {
        periodStart: day,
        periodEnd: day,
        entries: entries.map((e) => ({ ...e, periodStart: day, periodEnd: day })),
      },
    }),
  );
export const useSaveCategory = () =>
  useEvaluationMutation<Record<string, unknown>, EvaluationCategoryRecord>(
    "hr_upsert_evaluation_category",
    (req) => ({ req }),
  );
export const useDeleteCategory = () =>
  useEvaluationMutation<string, null>("hr_delete_evaluation_category", (id) => ({ id }));
export const useSaveGradeBand = () =>
  useEvaluationMutation<Record<string, unknown>, EvaluationGradeBandRecord>(
    "hr_upsert_evaluation_grade_band",
    (req) => ({ req }),
  );
export const useDeleteGradeBand = () =>
  useEvaluationMutation<string, null>("hr_delete_evaluation_grade_band", (id) => ({ id }));
