import { describe, expect, it } from "vitest";
import {
  gradeFor,
  gradeIsStale,
  markProblem,
  maximumOf,
  scoredCategories,
  totalOf,
} from "./evaluationModel";
import type { EvaluationCategoryRecord, EvaluationGradeBandRecord } from "./evaluationsApi";

const cat = (name: string, maxMarks: string, isActive = true) =>
  ({ id: name, name, maxMarks, isActive, sortOrder: 0 }) as EvaluationCategoryRecord;
const band = (label: string, minScore: string, maxScore?: string) =>
  ({
    id: label,
    label,
    minScore,
    maxScore,
    bonusPercentage: "5",
    sortOrder: 0,
  }) as EvaluationGradeBandRecord;

describe("scorecard arithmetic", () => {
  it("scores the active categories and sums their maxima", () => {
    const active = scoredCategories([cat("a", "10"), cat("off", "5", false), cat("b", "2.5")]);
    expect(active.map((c) => c.name)).toEqual(["a", "b"]);
    expect(maximumOf(active)).toBe("12.5000");
  });

  it("adds the entered marks exactly and skips blanks", () => {
    expect(totalOf(["0.1", "0.2", "", "x"])).toBe("0.3000");
  });

  it.each([
    ["", null],
    ["10", null],
    ["0", null],
    ["10.0001", "range"],
    ["-1", "invalid"],
    ["1e2", "invalid"],
  ])("a mark of %j against 10 is %s", (text, problem) => {
    expect(markProblem(text, "10")).toBe(problem);
  });

  it("picks the first band holding the total, or none", () => {
    const bands = [band("A", "0", "49"), band("B", "50", "79"), band("C", "80")];
    expect(gradeFor("80", bands)?.label).toBe("C");
    expect(gradeFor("50", bands)?.label).toBe("B");
    expect(gradeFor("49.5", bands)).toBeUndefined();
  });
});

describe("stored grades", () => {
  it("tells a saved grade the current bands no longer give", () => {
    const gold = band("Gold", "10");
    const stored = (gradeLabelSnapshot: string, bonusPercentage: string, gradeBandId?: string) => ({
      totalScore: "10.0000",
      gradeBandId,
      gradeLabelSnapshot,
      bonusPercentage,
    });
    const cases: Array<[string, ReturnType<typeof stored>, string, boolean]> = [
      ["graded as the bands still say", stored("Gold", "5.0000", "Gold"), "10", false],
      ["unranked, still no band", stored("Unranked", "0", undefined), "10", false],
      ["unranked, a band now takes it", stored("Unranked", "0", undefined), "10", true],
      ["its band's bonus changed", stored("Gold", "3.0000", "Gold"), "10", true],
      ["its band was renamed", stored("Old gold", "5.0000", "Gold"), "10", true],
      ["its total is no longer the same", stored("Gold", "5.0000", "Gold"), "12", true],
    ];
    for (const [what, record, total, stale] of cases) {
      const current = what.startsWith("unranked, still") ? undefined : gold;
      expect(gradeIsStale(record, total, current), what).toBe(stale);
    }
  });
});
