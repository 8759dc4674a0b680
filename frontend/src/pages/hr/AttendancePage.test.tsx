// The attendance page in the running application: the day's grid is worked
// out from what is stored for the day, so nothing of it is marked or saved
// before that day has been read; the month's totals are read a page of
// employees at a time, with their grades.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { queryClient } from "../../ipc/queryClient";
import { cleanupApp, heldBack, resetApp, signedIn, startApp } from "../../test/appHarness";
import { employee } from "../../test/employeeFixture";
import { answerUnsaved, holdsNothing } from "../../test/unsavedChanges";
import type { AttendanceRecord } from "./attendanceApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./AttendancePage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const EMPLOYEES = [employee("e1", "Asad Ali"), employee("e2", "Bilal Khan")];

// Asad is stored absent on the day shown, whichever day that is.
const absent = (args: Record<string, unknown>): AttendanceRecord[] => {
  const day = (args.query as { startDate: string }).startDate;
  return [
    {
      id: "a1",
      tenantId: "t1",
      employeeId: "e1",
      attendanceDate: day,
      status: "absent",
      createdAt: "2026-01-01T00:00:00Z",
      updatedAt: "2026-01-01T00:00:00Z",
    },
  ];
};

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the day's grid", () => {
  it("marks and saves nothing until the day is read: a stored absence is not made present", async () => {
    const { answer, release } = heldBack();
    const backend = startApp("/attendance", {
      auth_restore_session: () =>
        signedIn(["employee:list", "attendance:read", "attendance:manage"]),
      trigger_sync: () => null,
      hr_list_employees: () => EMPLOYEES,
      hr_list_attendance: (args) => answer(absent(args)),
      hr_attendance_summary: () => [],
      hr_list_evaluations: () => [],
      hr_bulk_upsert_attendance_day: (args) =>
        (args.req as { entries: unknown[] }).entries.map(() => ({})),
    });
    const mark = (await screen.findByRole("button", {
      name: "Mark blanks present",
    })) as HTMLButtonElement;
    const save = screen.getByTestId("attendance-save") as HTMLButtonElement;
    await waitFor(() => expect(backend.calls).toContain("hr_list_employees"));
    expect(mark.disabled).toBe(true);
    expect(save.disabled).toBe(true);
    fireEvent.click(mark);
    fireEvent.click(save);
    expect(backend.calls).not.toContain("hr_bulk_upsert_attendance_day");

    release();
    await waitFor(() => expect(screen.getAllByTestId("attendance-row")).toHaveLength(2));
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(mark);
    fireEvent.click(save);
    await waitFor(() => expect(backend.calls).toContain("hr_bulk_upsert_attendance_day"));
    const sent = backend.invocations.filter((i) => i.command === "hr_bulk_upsert_attendance_day");
    expect(
      sent.map((i) =>
        (i.args.req as { entries: { employeeId: string; status: string }[] }).entries.map((e) => [
          e.employeeId,
          e.status,
        ]),
      ),
    ).toEqual([[["e2", "present"]]]);
  });
});

describe("the day's grid of many employees", () => {
  it("draws 50 at a time, and marks and saves the ones not drawn all the same", async () => {
    const many = Array.from({ length: 120 }, (_, i) => employee(`e${i + 1}`, `Staff ${i + 1}`));
    const backend = startApp("/attendance", {
      auth_restore_session: () =>
        signedIn(["employee:list", "attendance:read", "attendance:manage"]),
      trigger_sync: () => null,
      hr_list_employees: () => many,
      hr_list_attendance: () => [],
      hr_attendance_summary: () => [],
      hr_bulk_upsert_attendance_day: (args) =>
        (args.req as { entries: unknown[] }).entries.map(() => ({})),
    });
    await waitFor(() => expect(screen.getAllByTestId("attendance-row")).toHaveLength(50));
    const save = screen.getByTestId("attendance-save") as HTMLButtonElement;
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(screen.getAllByRole("button", { name: "Show more" })[0]);
    await waitFor(() => expect(screen.getAllByTestId("attendance-row")).toHaveLength(100));
    fireEvent.click(screen.getByRole("button", { name: "Mark blanks present" }));
    fireEvent.click(save);
    await waitFor(() => expect(backend.calls).toContain("hr_bulk_upsert_attendance_day"));
    const sent = backend.invocations.find((i) => i.command === "hr_bulk_upsert_attendance_day");
    expect((sent?.args.req as { entries: unknown[] }).entries).toHaveLength(120);
  });
});

describe("the month's totals", () => {
  // 120 employees with days in the month, "Staff 001" to "Staff 120"; every
  // employee has two daily scorecards, the later one graded "A" for the even ones.
  const staff = Array.from({ length: 120 }, (_, i) =>
    employee(`e${String(i + 1).padStart(3, "0")}`, `Staff ${String(i + 1).padStart(3, "0")}`),
  );
  const totals = (id: string) => ({
    employeeId: id,
    presentDays: "20.0",
    absentDays: "0.0",
    leaveDays: "1.0",
    totalHours: "160.0000",
    overtimeHours: "0.0000",
  });
  const scorecard = (id: string, day: string, graded: boolean) => ({
    id: `${id}-${day}`,
    employeeId: id,
    periodStart: day,
    periodEnd: day,
    gradeBandId: graded ? "band-a" : undefined,
    gradeLabelSnapshot: graded ? "A" : "Unranked",
  });

  const start = (permissions: string[]) =>
    startApp("/attendance", {
      auth_restore_session: () => signedIn(["employee:list", "attendance:read", ...permissions]),
      trigger_sync: () => null,
      hr_list_employees: () => staff,
      hr_list_attendance: () => [],
      // The program sorts the month by name and answers the window asked for.
      hr_attendance_summary: ({ limit, offset }) =>
        staff.slice(Number(offset), Number(offset) + Number(limit)).map((e) => totals(e.id)),
      hr_list_evaluations: ({ employeeIds }) =>
        (employeeIds as string[]).flatMap((id) => [
          scorecard(id, "2026-03-02", Number(id.slice(1)) % 2 === 0),
          scorecard(id, "2026-03-01", false),
        ]),
    });
  const names = () =>
    screen.queryAllByTestId("summary-row").map((r) => r.querySelector("a")?.textContent);
  const more = () =>
    within(screen.getByTestId("attendance-summary")).queryByRole("button", { name: "Show more" });

  it("is read a page of employees at a time, with the grades of that page's employees alone", async () => {
    const backend = start(["evaluation:list"]);
    await waitFor(() => expect(names()).toHaveLength(50));
    fireEvent.click(more()!);
    await waitFor(() => expect(names()).toHaveLength(100));
    fireEvent.click(more()!);
    await waitFor(() => expect(names()).toHaveLength(120));
    expect(names()).toEqual(staff.map((e) => e.fullName));
    expect(more()).toBeNull();
    const grades = screen.getAllByTestId("summary-grade").map((g) => g.textContent);
    expect(grades.slice(0, 4)).toEqual(["Unranked", "A", "Unranked", "A"]);

    const asked = (command: string) =>
      backend.invocations.filter((i) => i.command === command).map((i) => i.args);
    expect(asked("hr_attendance_summary").map(({ limit, offset }) => [limit, offset])).toEqual([
      [51, 0],
      [51, 50],
      [51, 100],
    ]);
    // Each page's grades are read for the employees that page answered, never for all of them.
    expect(asked("hr_list_evaluations").map((a) => (a.employeeIds as string[]).length)).toEqual([
      51, 51, 20,
    ]);
    expect(asked("hr_list_evaluations")[1].employeeIds).toEqual(
      staff.slice(50, 101).map((e) => e.id),
    );
  });

  it("reads no scorecards for a user who may not list them", async () => {
    const backend = start([]);
    await waitFor(() => expect(names()).toHaveLength(50));
    expect(screen.queryByTestId("summary-grade")).toBeNull();
    expect(backend.calls).not.toContain("hr_list_evaluations");
  });
});

describe("a day's grid typed into", () => {
  const start = () =>
    startApp("/attendance", {
      auth_restore_session: () =>
        signedIn(["employee:list", "attendance:read", "attendance:manage"]),
      trigger_sync: () => null,
      hr_list_employees: () => EMPLOYEES,
      hr_list_attendance: () => [],
      hr_attendance_summary: () => [],
      hr_bulk_upsert_attendance_day: (args) =>
        (args.req as { entries: unknown[] }).entries.map(() => ({})),
    });
  const asked = () => screen.findByRole("dialog", { name: "Unsaved changes" });
  const noQuestion = () =>
    expect(screen.queryByRole("dialog", { name: "Unsaved changes" })).toBeNull();
  const day = () => screen.getByLabelText("Day") as HTMLInputElement;
  const checkIn = () => screen.getByLabelText("Check in 1") as HTMLInputElement;
  // The grid of the day chosen, once that day is read.
  const drawn = () =>
    waitFor(() => {
      expect(screen.getAllByTestId("attendance-row")).toHaveLength(2);
      expect((screen.getByTestId("attendance-save") as HTMLButtonElement).disabled).toBe(false);
    });
  const otherDay = (from: string) => (from === "2026-03-02" ? "2026-03-03" : "2026-03-02");

  it.each([
    ["a check-in typed", () => fireEvent.change(checkIn(), { target: { value: "09:00" } })],
    [
      "blanks marked present",
      () => fireEvent.click(screen.getByRole("button", { name: "Mark blanks present" })),
    ],
  ])("asks before %s goes, by another day or a link", async (_, edit) => {
    start();
    await drawn();
    // The month's choice and the day's choice alone are no edits.
    fireEvent.change(screen.getByLabelText("Month"), { target: { value: "2026-02" } });
    const first = otherDay(day().value);
    fireEvent.change(day(), { target: { value: first } });
    await waitFor(() => expect(day().value).toBe(first));
    await drawn();
    noQuestion();

    const status = () => (screen.getAllByTestId("attendance-status")[0] as HTMLSelectElement).value;
    edit();
    const typed = [checkIn().value, status()];
    expect(typed).not.toEqual(["", ""]);
    fireEvent.change(day(), { target: { value: otherDay(first) } });
    fireEvent.click(within(await asked()).getByRole("button", { name: "Cancel" }));
    await waitFor(noQuestion);
    expect(day().value).toBe(first);
    expect([checkIn().value, status()]).toEqual(typed);

    fireEvent.click(screen.getByRole("link", { name: "Employees" }));
    fireEvent.click(within(await asked()).getByRole("button", { name: "Cancel" }));
    await waitFor(noQuestion);
    expect([checkIn().value, status()]).toEqual(typed);

    fireEvent.change(day(), { target: { value: otherDay(first) } });
    fireEvent.click(within(await asked()).getByRole("button", { name: "Leave" }));
    await waitFor(() => expect(day().value).toBe(otherDay(first)));
    await drawn();
    await waitFor(() => expect([checkIn().value, status()]).toEqual(["", ""]));
  });

  it("asks nothing once the day typed is saved", async () => {
    const backend = start();
    await drawn();
    const save = screen.getByTestId("attendance-save") as HTMLButtonElement;
    fireEvent.change(checkIn(), { target: { value: "09:00" } });
    fireEvent.change(screen.getAllByTestId("attendance-status")[0], {
      target: { value: "present" },
    });
    fireEvent.click(save);
    await screen.findByText(/Attendance saved for/);
    expect(backend.calls).toContain("hr_bulk_upsert_attendance_day");
    fireEvent.click(screen.getByRole("link", { name: "Employees" }));
    await waitFor(() => expect(screen.queryByTestId("attendance-page")).toBeNull());
    noQuestion();
  });
});

describe("the day's grid read again beneath the page (a sync's pull or push)", () => {
  // Asad stored absent; Bilal's day typed and not saved when the new reading comes.
  const CHANGES: {
    change: string;
    pulled: (s: { employees: typeof EMPLOYEES; day: AttendanceRecord[] }) => void;
  }[] = [
    {
      change: "an employee edited on another device",
      pulled: (s) => {
        s.employees = [
          { ...s.employees[0]!, fullName: "Asad Ali Shah", version: 1 },
          s.employees[1]!,
        ];
      },
    },
    {
      change: "another employee's day saved on another device",
      pulled: (s) => {
        s.day = [{ ...s.day[0]!, status: "present", checkIn: "10:00" }];
      },
    },
  ];

  function start() {
    const state = { employees: EMPLOYEES, day: [] as AttendanceRecord[] };
    const backend = startApp("/attendance", {
      auth_restore_session: () =>
        signedIn(["employee:list", "attendance:read", "attendance:manage"]),
      trigger_sync: () => null,
      hr_list_employees: () => state.employees,
      hr_list_attendance: (args) => {
        if (state.day.length === 0) state.day = absent(args);
        return state.day;
      },
      hr_attendance_summary: () => [],
      hr_list_evaluations: () => [],
      hr_bulk_upsert_attendance_day: (args) =>
        (args.req as { entries: unknown[] }).entries.map(() => ({})),
    });
    return { state, backend };
  }
  const checkIn = (row: number) =>
    screen.getByRole("textbox", { name: `Check in ${row}` }) as HTMLInputElement;
  const status = (row: number) =>
    screen.getAllByTestId("attendance-status")[row - 1] as HTMLSelectElement;

  it.each(CHANGES)(
    "$change: keeps what was typed, asks before it goes, and saves only it",
    async ({ pulled }) => {
      const { state, backend } = start();
      await waitFor(() => expect(screen.getAllByTestId("attendance-row")).toHaveLength(2));
      fireEvent.change(status(2), { target: { value: "present" } });
      fireEvent.change(checkIn(2), { target: { value: "09:00" } });
      pulled(state);
      await act(() => queryClient.invalidateQueries());
      // Asad's row as read now, Bilal's as typed.
      await screen.findByText(state.employees[0]!.fullName);
      await waitFor(() =>
        expect([status(1).value, checkIn(1).value]).toEqual([
          state.day[0]!.status,
          state.day[0]!.checkIn ?? "",
        ]),
      );
      expect([status(2).value, checkIn(2).value]).toEqual(["present", "09:00"]);
      fireEvent.click(screen.getByRole("link", { name: "Employees" }));
      await answerUnsaved("Cancel");

      fireEvent.click(screen.getByTestId("attendance-save"));
      await waitFor(() => expect(backend.calls).toContain("hr_bulk_upsert_attendance_day"));
      const sent = backend.invocations.find((i) => i.command === "hr_bulk_upsert_attendance_day");
      expect(
        (sent?.args.req as { entries: { employeeId: string }[] }).entries.map((e) => e.employeeId),
      ).toEqual(["e2"]);
    },
  );

  it("shows the new reading when nothing was typed", async () => {
    const { state } = start();
    await waitFor(() => expect(screen.getAllByTestId("attendance-row")).toHaveLength(2));
    CHANGES[1]!.pulled(state);
    await act(() => queryClient.invalidateQueries());
    await waitFor(() => expect(checkIn(1).value).toBe("10:00"));
    holdsNothing();
  });
});
