// The attendance page in the running application: the day's grid is worked
// out from what is stored for the day, so nothing of it is marked or saved
// before that day has been read.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { cleanupApp, heldBack, resetApp, signedIn, startApp } from "../../test/appHarness";
import { employee } from "../../test/employeeFixture";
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
