import { describe, expect, it } from "vitest";
import type { AttendanceRecord } from "./attendanceApi";
import {
  dayEntries,
  dayRowOf,
  hoursBetween,
  markBlankPresent,
  monthRange,
  periodGrades,
  validateDayRow,
  withField,
} from "./attendanceModel";

const stored = (employeeId: string, fields: Partial<AttendanceRecord>): AttendanceRecord => ({
  id: `id-${employeeId}`,
  tenantId: "t",
  employeeId,
  attendanceDate: "2024-05-02",
  status: "present",
  createdAt: "",
  updatedAt: "",
  ...fields,
});

describe("attendance day grid", () => {
  it("keeps leave and blanks out of a save and sends only what changed", () => {
    const leave = stored("b", { status: "leave" });
    const present = stored("c", { status: "present", hoursWorked: "8.0000" });
    const rows = markBlankPresent([
      dayRowOf("a"),
      dayRowOf("b", leave),
      { ...dayRowOf("c", present), hoursWorked: "8" },
      dayRowOf("d"),
    ]);
    rows[3] = { ...rows[3], status: "" };
    const entries = dayEntries(
      "2024-05-02",
      rows,
      new Map([
        ["b", leave],
        ["c", present],
      ]),
    );
    expect(entries).toEqual([{ employeeId: "a", attendanceDate: "2024-05-02", status: "present" }]);
  });

  it.each([
    ["a time past midnight", { checkIn: "24:00" }, "checkIn", "attendance.errors.time"],
    ["a time in words", { checkOut: "5pm" }, "checkOut", "attendance.errors.time"],
    ["hours above a day", { hoursWorked: "24.5" }, "hoursWorked", "attendance.errors.hours"],
    ["negative overtime", { overtimeHours: "-1" }, "overtimeHours", "attendance.errors.hours"],
  ])("refuses %s", (_name, change, field, key) => {
    expect(validateDayRow({ ...dayRowOf("a"), status: "present", ...change })).toEqual({
      [field]: key,
    });
  });

  it("finds the last day of a month, leap years included", () => {
    expect(monthRange("2024-02")).toEqual({ startDate: "2024-02-01", endDate: "2024-02-29" });
    expect(monthRange("2025-12")).toEqual({ startDate: "2025-12-01", endDate: "2025-12-31" });
  });
});

describe("hours from the two times", () => {
  it.each([
    ["09:00", "18:00", "9"],
    ["09:00", "17:45", "8.75"],
    ["08:10", "08:30", "0.3333"],
    ["18:00", "09:00", ""],
    ["09:00", "", ""],
    ["9am", "18:00", ""],
  ])("%s to %s is %j", (checkIn, checkOut, hours) => {
    expect(hoursBetween(checkIn, checkOut)).toBe(hours);
  });

  it("fills the hours from the times unless they were typed", () => {
    const row = { ...dayRowOf("e1"), status: "present" as const, checkIn: "09:00" };
    expect(withField(row, "checkOut", "18:00", false).hoursWorked).toBe("9");
    expect(withField({ ...row, hoursWorked: "7" }, "checkOut", "18:00", true).hoursWorked).toBe(
      "7",
    );
  });
});

describe("the month's grade", () => {
  const evaluation = (
    employeeId: string,
    periodStart: string,
    gradeLabelSnapshot: string,
    periodEnd = periodStart,
  ) => ({
    employeeId,
    periodStart,
    periodEnd,
    gradeLabelSnapshot,
    gradeBandId: gradeLabelSnapshot === "Unranked" ? undefined : `band-${gradeLabelSnapshot}`,
  });

  it("takes each employee's evaluation that starts last, in any order of the list", () => {
    const grades = periodGrades([
      evaluation("a", "2026-03-20", "Gold"),
      evaluation("a", "2026-03-28", "Silver"),
      evaluation("a", "2026-03-05", "Gold"),
      evaluation("b", "2026-03-01", "Bronze", "2026-03-31"),
      evaluation("b", "2026-03-01", "Gold", "2026-03-15"),
      evaluation("c", "2026-03-30", "Unranked"),
      evaluation("c", "2026-03-02", "Gold"),
    ]);
    expect(Object.fromEntries(grades)).toEqual({
      a: { label: "Silver" },
      b: { label: "Bronze" },
      c: "unranked",
    });
    expect(grades.has("d")).toBe(false);
  });
});
