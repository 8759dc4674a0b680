// The payroll runs page in the running application: a run generated, and a
// run's step (marking it paid) asked for in its confirmation, and the
// program's answer while the dialog waits for it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
} from "../../test/appHarness";
import type { PayrollRunRecord } from "./payrollApi";
import "./PayrollPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

beforeEach(resetApp);
afterEach(cleanupApp);

const RUN: PayrollRunRecord = {
  id: "0190f5a2-6c1e-7a3b-9c4d-000000000d01",
  runNumber: "PR-2027-00003",
  periodStart: "2027-03-01",
  periodEnd: "2027-03-31",
  payDate: "2027-04-01",
  paidAmount: "0",
  status: "approved",
  createdBy: "u1",
  version: 2,
  createdAt: "2027-04-01T09:00:00Z",
  updatedAt: "2027-04-01T09:00:00Z",
  itemCount: 1,
  totalGross: "3000.0000",
  totalNet: "2800.0000",
};
// The program refuses the payment: another live run of March holds the employee.
const REFUSAL = {
  code: "VALIDATION",
  message: "Ayesha Malik is in payroll run PR-2027-00002 of an overlapping period",
};

describe("a run generated while it is on its way", () => {
  it("keeps its dialog open and shows the program's refusal, whether cancelled or escaped", async () => {
    const shown = recordToasts();
    const held = heldBack();
    const backend = startApp("/payroll", {
      auth_restore_session: () => signedIn(["payroll:list", "payroll:create"]),
      trigger_sync: () => null,
      finance_list_payroll_runs: () => [],
      hr_get_active_employees: () => [],
      inv_list_locations: () => [],
      finance_generate_payroll_run: async () => {
        await held.answer(null);
        throw { code: "VALIDATION", message: "No active employees at this branch" };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Generate from employees" }));
    const dialog = await screen.findByRole("dialog", { name: "Generate a payroll run" });
    for (const [label, value] of [
      ["Period start", "2027-03-01"],
      ["Period end", "2027-03-31"],
      ["Pay date", "2027-04-01"],
    ])
      fireEvent.change(within(dialog).getByLabelText(label), { target: { value } });
    const go = within(dialog).getByRole("button", { name: "Generate" });
    fireEvent.click(go);
    await waitFor(() => expect(go.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    fireEvent(dialog, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((s) => s.description)).toContain("No active employees at this branch"),
    );
    expect(screen.getByRole("dialog", { name: "Generate a payroll run" })).toBe(dialog);
    expect(backend.calls.filter((c) => c === "finance_generate_payroll_run")).toHaveLength(1);
  });
});

describe("a run's confirmation while its step is on its way", () => {
  it("stays open and shows the program's refusal, whether cancelled or escaped", async () => {
    const shown = recordToasts();
    const held = heldBack();
    const backend = startApp("/payroll", {
      auth_restore_session: () => signedIn(["payroll:list", "payroll:update"]),
      trigger_sync: () => null,
      finance_list_payroll_runs: () => [RUN],
      hr_get_active_employees: () => [],
      inv_list_locations: () => [],
      finance_pay_payroll_run: async () => {
        await held.answer(null);
        throw REFUSAL;
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Mark as paid" }));
    const dialog = await screen.findByRole("dialog", { name: "Mark PR-2027-00003 as paid?" });
    const pay = within(dialog).getByRole("button", { name: "Mark as paid" });
    fireEvent.click(pay);
    await waitFor(() => expect(pay.getAttribute("aria-busy")).toBe("true"));
    // The user gives up waiting: Cancel, then Escape.
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    fireEvent(dialog, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((s) => s.description)).toContain(
        "Ayesha Malik is in payroll run PR-2027-00002 of an overlapping period",
      ),
    );
    expect(screen.getByRole("dialog", { name: "Mark PR-2027-00003 as paid?" })).toBe(dialog);
    expect(backend.calls.filter((c) => c === "finance_pay_payroll_run")).toHaveLength(1);
  });
});
