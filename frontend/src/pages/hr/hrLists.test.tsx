// The staff lists in the running application: the employee list names each
// employee's branch (by its name where the user may list branches, else as
// his own or another branch), the advances list names the payment method in
// the page's language, and an advance given from an employee's page pays
// that employee by name.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { changeLanguage } from "../../i18n";
import { cleanupApp, heldBack, resetApp, signedIn, startApp } from "../../test/appHarness";
import { employee } from "../../test/employeeFixture";
import type { AdvanceRecord } from "./advancesApi";
// Loaded up front, so the routes' lazy imports find them ready on a busy machine.
import "./EmployeesPage";
import "./AdvancesPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const MAIN = "0190b7a2-6c1e-7a3b-9c4d-5e6f70810b01";
const CITY = "0190b7a2-6c1e-7a3b-9c4d-5e6f70810b02";

const EMPLOYEES = [
  employee("e1", "Asad Ali", MAIN),
  employee("e2", "Bilal Khan", CITY),
  employee("e3", "Danish Raza"),
];

const LOCATIONS = [
  { id: MAIN, name: "Main Bazaar", code: "MB", locationType: "store", isActive: true },
  { id: CITY, name: "City Road", code: "CR", locationType: "showroom", isActive: true },
];

function branchCells(): string[] {
  return screen
    .getAllByTestId("employee-row")
    .map((row) => row.querySelectorAll("td")[3]!.textContent ?? "");
}

beforeEach(resetApp);
afterEach(async () => {
  cleanupApp();
  await changeLanguage("en");
});

describe("the employee list", () => {
  it("names each employee's branch where the user may list branches", async () => {
    startApp("/employees", {
      auth_restore_session: () => signedIn(["employee:list", "location:list"]),
      trigger_sync: () => null,
      hr_list_employees: () => EMPLOYEES,
      inv_list_locations: () => LOCATIONS,
    });
    expect(await screen.findByRole("columnheader", { name: "Branch" })).toBeTruthy();
    await waitFor(() => expect(branchCells()).toEqual(["Main Bazaar", "City Road", "—"]));
  });

  it("says his own branch or another one to a clerk who may not list branches, in Urdu too", async () => {
    startApp("/employees", {
      auth_restore_session: () => ({ ...signedIn(["employee:list"]), defaultLocationId: MAIN }),
      trigger_sync: () => null,
      hr_list_employees: () => EMPLOYEES,
    });
    await screen.findAllByTestId("employee-row");
    expect(branchCells()).toEqual(["Your branch", "Another branch", "—"]);
    await act(() => changeLanguage("ur"));
    expect(screen.getByRole("columnheader", { name: "برانچ" })).toBeTruthy();
    expect(branchCells()).toEqual(["آپ کی برانچ", "دوسری برانچ", "—"]);
  });
});

describe("the advances list", () => {
  it("names the payment method in the page's language", async () => {
    const advance: AdvanceRecord = {
      id: "a1",
      tenantId: "t1",
      employeeId: "e1",
      advanceNumber: "ADV-2026-00001",
      advanceDate: "2026-12-01",
      amount: "5000.0000",
      outstandingAmount: "5000.0000",
      status: "outstanding",
      paymentMethod: "cash",
      createdAt: "2026-12-01T00:00:00Z",
      updatedAt: "2026-12-01T00:00:00Z",
      version: 0,
    };
    startApp("/advances", {
      auth_restore_session: () => signedIn(["advance:read", "employee:list"]),
      trigger_sync: () => null,
      hr_list_employees: () => EMPLOYEES,
      hr_list_advances: () => [advance],
    });
    const row = await screen.findByTestId("advance-row");
    const method = () => [...row.querySelectorAll("td")].map((c) => c.textContent);
    expect(method()).toContain("Cash");
    await act(() => changeLanguage("ur"));
    expect(method()).toContain("نقد");
  });
});

describe("an advance given from the employee's page", () => {
  it("names the employee as the payee while the employee list is still being read", async () => {
    const list = heldBack();
    const backend = startApp("/employees/e1", {
      auth_restore_session: () =>
        signedIn(["employee:list", "employee:read", "advance:read", "advance:create"]),
      trigger_sync: () => null,
      hr_get_employee: () => EMPLOYEES[0],
      hr_list_employees: () => list.answer(EMPLOYEES),
      hr_list_advances: () => [],
      hr_create_advance: (args) => ({ id: "a1", ...(args.req as object) }),
    });
    fireEvent.click(await screen.findByRole("tab", { name: "Advances" }));
    fireEvent.click(await screen.findByRole("button", { name: "Give advance" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Amount"), { target: { value: "5000" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(backend.calls).toContain("hr_create_advance"));
    const sent = backend.invocations.find((i) => i.command === "hr_create_advance");
    expect(sent?.args.req).toMatchObject({ employeeId: "e1", employeeName: "Asad Ali" });
    list.release();
  });
});
