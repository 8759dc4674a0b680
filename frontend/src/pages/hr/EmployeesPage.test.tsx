// An employee's page in the running application: a delete the program refuses
// says why, once.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, recordToasts, resetApp, signedIn, startApp } from "../../test/appHarness";
import type { EmployeeRecord } from "./employeesApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./EmployeesPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const SANA: EmployeeRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-5e6f70830011",
  tenantId: "t1",
  code: "EMP-0001",
  fullName: "Sana Iqbal",
  status: "active",
  payType: "monthly",
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
  version: 0,
};

const REFUSAL = "employee has active advances or attendance history and cannot be deleted";

beforeEach(resetApp);
afterEach(cleanupApp);

describe("an employee with attendance or an open advance", () => {
  it("is not deleted, and the refusal is shown once", async () => {
    const shown = recordToasts();
    const backend = startApp(`/employees/${SANA.id}`, {
      auth_restore_session: () => signedIn(["employee:list", "employee:read", "employee:delete"]),
      trigger_sync: () => null,
      hr_get_employee: () => SANA,
      hr_delete_employee: () => {
        throw { code: "VALIDATION", message: REFUSAL };
      },
    });
    await screen.findByText("Sana Iqbal");
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete Sana Iqbal?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    const refusals = () => shown.filter((x) => x.description === REFUSAL);
    await waitFor(() => expect(refusals().length).toBeGreaterThan(0));
    await act(async () => undefined);
    expect(refusals()).toHaveLength(1);
    expect(backend.calls.filter((c) => c === "hr_delete_employee")).toHaveLength(1);
    expect(window.location.pathname).toBe(`/employees/${SANA.id}`);
  });
});
