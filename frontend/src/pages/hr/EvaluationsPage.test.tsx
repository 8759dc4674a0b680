// The evaluations page in the running application: a day's scorecards are
// saved only for the employees at work that day, so nothing is saved before
// the day's attendance says who is off.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, heldBack, resetApp, signedIn, startApp } from "../../test/appHarness";
import { answerUnsaved, asksNothing, holdsNothing } from "../../test/unsavedChanges";
import type { EvaluationCategoryRecord } from "./evaluationsApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./EvaluationsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const SALES: EvaluationCategoryRecord = {
  id: "c1",
  tenantId: "t1",
  name: "Sales",
  maxMarks: "10.0000",
  sortOrder: 1,
  isActive: true,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
  version: 0,
};

const EMPLOYEES = [
  { id: "e1", employeeCode: "E1", fullName: "Asad Ali" },
  { id: "e2", employeeCode: "E2", fullName: "Bilal Khan" },
];

// Bilal is off on the day shown, whichever day that is.
const bilalOff = (args: Record<string, unknown>) => [
  {
    employeeId: "e2",
    attendanceDate: (args.query as { startDate: string }).startDate,
    status: "off",
  },
];

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the day's scorecards", () => {
  it("saves nothing until the day's attendance is read: no scorecard for a day off", async () => {
    const { answer, release } = heldBack();
    const backend = startApp("/evaluations", {
      auth_restore_session: () =>
        signedIn(["employee:list", "attendance:read", "evaluation:list", "evaluation:create"]),
      trigger_sync: () => null,
      hr_list_evaluation_categories: () => [SALES],
      hr_list_evaluation_grade_bands: () => [],
      hr_get_active_employees: () => EMPLOYEES,
      hr_list_evaluations: () => [],
      hr_list_attendance: (args) => answer(bilalOff(args)),
      hr_bulk_upsert_evaluation_day: () => [],
    });
    for (const name of ["Asad Ali", "Bilal Khan"])
      fireEvent.change(await screen.findByLabelText(`Sales marks for ${name}`), {
        target: { value: "8" },
      });
    const save = screen.getByTestId("save-scorecards") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.click(save);

    release();
    expect(await screen.findByText("Day off — no one to score")).toBeTruthy();
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(backend.calls).toContain("hr_bulk_upsert_evaluation_day"));
    const sent = backend.invocations.filter((i) => i.command === "hr_bulk_upsert_evaluation_day");
    expect(
      sent.map((i) =>
        (i.args.req as { entries: { employeeId: string }[] }).entries.map((e) => e.employeeId),
      ),
    ).toEqual([["e1"]]);
  });
});

describe("the day's scorecards when the attendance cannot be read", () => {
  it("saves nothing past a refused read of the attendance, and no scorecard for a day off once a retry reads it", async () => {
    let refuse = true;
    const backend = startApp("/evaluations", {
      auth_restore_session: () =>
        signedIn(["employee:list", "attendance:read", "evaluation:list", "evaluation:create"]),
      trigger_sync: () => null,
      hr_list_evaluation_categories: () => [SALES],
      hr_list_evaluation_grade_bands: () => [],
      hr_get_active_employees: () => EMPLOYEES,
      hr_list_evaluations: () => [],
      hr_list_attendance: (args) => {
        if (refuse) throw { code: "TRANSIENT", message: "database is locked" };
        return bilalOff(args);
      },
      hr_bulk_upsert_evaluation_day: () => [],
    });
    for (const name of ["Asad Ali", "Bilal Khan"])
      fireEvent.change(await screen.findByLabelText(`Sales marks for ${name}`), {
        target: { value: "8" },
      });
    const failure = await screen.findByTestId("day-attendance-failure");
    expect(
      within(failure).getByText(
        "The day's attendance could not be read. Scorecards can be saved once it is.",
      ),
    ).toBeTruthy();
    const save = screen.getByTestId("save-scorecards") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.click(save);
    expect(backend.calls).not.toContain("hr_bulk_upsert_evaluation_day");

    refuse = false;
    fireEvent.click(within(failure).getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Day off — no one to score")).toBeTruthy();
    expect(screen.queryByTestId("day-attendance-failure")).toBeNull();
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    await waitFor(() => expect(backend.calls).toContain("hr_bulk_upsert_evaluation_day"));
    const sent = backend.invocations.filter((i) => i.command === "hr_bulk_upsert_evaluation_day");
    expect(
      sent.map((i) =>
        (i.args.req as { entries: { employeeId: string }[] }).entries.map((e) => e.employeeId),
      ),
    ).toEqual([["e1"]]);
  });
});

describe("a day's scorecards typed into", () => {
  it("asks before the typed marks go, by another day or a link, and nothing once they are saved", async () => {
    const backend = startApp("/evaluations", {
      auth_restore_session: () =>
        signedIn(["employee:list", "evaluation:list", "evaluation:create"]),
      trigger_sync: () => null,
      hr_list_evaluation_categories: () => [SALES],
      hr_list_evaluation_grade_bands: () => [],
      hr_get_active_employees: () => EMPLOYEES,
      hr_list_evaluations: () => [],
      hr_bulk_upsert_evaluation_day: () => [],
    });
    const marks = () => screen.getByLabelText("Sales marks for Asad Ali") as HTMLInputElement;
    const day = () => screen.getByLabelText("Day") as HTMLInputElement;
    const otherDay = (from: string) => (from === "2026-03-02" ? "2026-03-03" : "2026-03-02");
    await screen.findByLabelText("Sales marks for Asad Ali");
    // The day's choice alone is no edit.
    const first = otherDay(day().value);
    fireEvent.change(day(), { target: { value: first } });
    await waitFor(() => expect(day().value).toBe(first));
    asksNothing();

    fireEvent.change(marks(), { target: { value: "8" } });
    fireEvent.change(day(), { target: { value: otherDay(first) } });
    await answerUnsaved("Cancel");
    expect([day().value, marks().value]).toEqual([first, "8"]);
    fireEvent.click(screen.getByRole("link", { name: "Employees" }));
    await answerUnsaved("Cancel");
    expect(marks().value).toBe("8");
    fireEvent.change(day(), { target: { value: otherDay(first) } });
    await answerUnsaved("Leave");
    await waitFor(() => expect([day().value, marks().value]).toEqual([otherDay(first), ""]));

    fireEvent.change(marks(), { target: { value: "9" } });
    fireEvent.click(screen.getByTestId("save-scorecards"));
    await screen.findByText("Scorecard saved");
    expect(backend.calls).toContain("hr_bulk_upsert_evaluation_day");
    holdsNothing();
  });
});
