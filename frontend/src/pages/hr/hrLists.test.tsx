// The staff lists in the running application: the employee list names each
// employee's branch (by its name where the user may list branches, else as
// his own or another branch), the advances list names the payment method in
// the page's language, and an advance given from an employee's page pays
// that employee by name. A save on its way keeps the employee or advance
// editor open until the program answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { changeLanguage } from "../../i18n";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
} from "../../test/appHarness";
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

describe("an employee whose save is on its way", () => {
  it("keeps the editor open and shows the program's refusal, whether cancelled or escaped", async () => {
    // The save raises no toast of its own: closed, the editor would take its listener
    // along and the clerk would never learn the employee was not made.
    const shown = recordToasts();
    const held = heldBack();
    const backend = startApp("/employees", {
      auth_restore_session: () => ({
        ...signedIn(["employee:list", "employee:create"]),
        defaultLocationId: MAIN,
      }),
      trigger_sync: () => null,
      hr_list_employees: () => EMPLOYEES,
      hr_create_employee: async () => {
        await held.answer(null);
        throw { code: "FORBIDDEN", message: "You can only create records for your own branch." };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "New employee" }));
    const editor = await screen.findByRole("dialog", { name: "New employee" });
    fireEvent.change(within(editor).getByLabelText("Full name"), {
      target: { value: "Farah Naz" },
    });
    const save = within(editor).getByRole("button", { name: "Save" });
    fireEvent.click(save);
    await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(editor).getByRole("button", { name: "Cancel" }));
    fireEvent(editor, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((x) => x.description)).toContain(
        "You can only create records for your own branch.",
      ),
    );
    expect(screen.getByRole("dialog", { name: "New employee" })).toBe(editor);
    expect(within(editor).getByLabelText<HTMLInputElement>("Full name").value).toBe("Farah Naz");
    expect(backend.calls.filter((c) => c === "hr_create_employee")).toHaveLength(1);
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

  it("keeps the editor open and shows the program's refusal, whether cancelled or escaped", async () => {
    // The advance's payout books an expense, refused in a closed period: the command raises
    // no toast of its own, so a closed editor would take the refusal along.
    const shown = recordToasts();
    const held = heldBack();
    const backend = startApp("/employees/e1", {
      auth_restore_session: () =>
        signedIn(["employee:list", "employee:read", "advance:read", "advance:create"]),
      trigger_sync: () => null,
      hr_get_employee: () => EMPLOYEES[0],
      hr_list_employees: () => EMPLOYEES,
      hr_list_advances: () => [],
      hr_create_advance: async () => {
        await held.answer(null);
        throw { code: "VALIDATION", message: "The period of 2026-03 is closed" };
      },
    });
    fireEvent.click(await screen.findByRole("tab", { name: "Advances" }));
    fireEvent.click(await screen.findByRole("button", { name: "Give advance" }));
    const dialog = await screen.findByRole("dialog");
    fireEvent.change(within(dialog).getByLabelText("Amount"), { target: { value: "5000" } });
    const save = within(dialog).getByRole("button", { name: "Save" });
    fireEvent.click(save);
    await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    fireEvent(dialog, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((x) => x.description)).toContain("The period of 2026-03 is closed"),
    );
    expect(screen.getByRole("dialog")).toBe(dialog);
    expect(backend.calls.filter((c) => c === "hr_create_advance")).toHaveLength(1);
  });
});
