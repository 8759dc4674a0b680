// The scorecard's own arithmetic: the active categories in their order, the
// total of the marks entered against the sum of the maxima, and the grade
// band the total falls into (the first, in sort order, whose minimum is at
// most the total and whose maximum is empty or at least the total).
import { decAdd, decCompare, isPlainDecimal } from "../../lib/decimal";
import type {
  EmployeeEvaluationRecord,
  EvaluationCategoryRecord,
  EvaluationGradeBandRecord,
} from "./evaluationsApi";

// Both lists arrive in the back end's order (sort order, then name or label).

export function scoredCategories(categories: readonly EvaluationCategoryRecord[]) {
  return categories.filter((c) => c.isActive);
}

/** A mark as typed: empty, a plain decimal within 0..max, or a problem. */
export function markProblem(text: string, max: string): "invalid" | "range" | null {
  const t = text.trim();
  if (t === "") return null;
  if (!isPlainDecimal(t)) return "invalid";
  if (decCompare(t, "0") < 0 || decCompare(t, max) > 0) return "range";
  return null;
}

export function totalOf(marks: readonly string[]): string {
  return marks.reduce(
    (sum, m) => (m.trim() && isPlainDecimal(m.trim()) ? decAdd(sum, m.trim()) : sum),
    "0",
  );
}

export function maximumOf(categories: readonly EvaluationCategoryRecord[]): string {
  return categories.reduce((sum, c) => decAdd(sum, c.maxMarks), "0");
}

export function gradeFor(
  total: string,
  bands: readonly EvaluationGradeBandRecord[],
): EvaluationGradeBandRecord | undefined {
  return bands.find(
    (b) =>
      decCompare(b.minScore, total) <= 0 &&
      (b.maxScore === undefined || decCompare(total, b.maxScore) <= 0),
  );
}

/** The label the back end stores when no band takes a total. */
export const UNRANKED_LABEL = "Unranked";

/**
 * Whether a saved scorecard's stored grade (what payroll reads) is no longer
 * what the current bands give its marks: a band changed, was added or was
 * deleted since it was saved, or its total is no longer the same.
 */
export function gradeIsStale(
  stored: Pick<
    EmployeeEvaluationRecord,
    "totalScore" | "gradeBandId" | "gradeLabelSnapshot" | "bonusPercentage"
  >,
  total: string,
  current: EvaluationGradeBandRecord | undefined,
): boolean {
  if (decCompare(stored.totalScore, total) !== 0) return true;
  if ((stored.gradeBandId ?? null) !== (current?.id ?? null)) return true;
  if (stored.gradeLabelSnapshot !== (current ? current.label : UNRANKED_LABEL)) return true;
  return decCompare(stored.bonusPercentage, current ? current.bonusPercentage : "0") !== 0;
}
