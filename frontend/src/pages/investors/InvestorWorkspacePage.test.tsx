// The investor workspace in the running application: a write on its way keeps
// its dialog open until the program answers.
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
import type { InvestorRecord } from "./investorsApi";
import type {
  InvestmentLedgerLine,
  InvestmentPlanRecord,
  InvestmentRecord,
} from "./investmentsApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./InvestorWorkspacePage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const HAMID: InvestorRecord = {
  id: "i1",
  code: "INV-0001",
  name: "Hamid Qureshi",
  investorType: "individual",
  status: "active",
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

const LOAN: InvestmentRecord = {
  id: "v1",
  investorId: "i1",
  investorName: "Hamid Qureshi",
  investmentKind: "loan",
  investmentNumber: "INVT-0001",
  principalAmount: "5000.0000",
  startDate: "2026-01-01",
  endDate: null,
  status: "active",
  notes: null,
  createdBy: "u1",
  equityHolderId: null,
  shareClassId: null,
  shares: null,
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

const PRINCIPAL: InvestmentLedgerLine = {
  id: "l1",
  tenantId: "t1",
  investmentId: "v1",
  investorId: "i1",
  investorName: "Hamid Qureshi",
  occurredAt: "2026-01-01T00:00:00Z",
  reference: "INVT-0001",
  referenceType: null,
  referenceId: null,
  entryType: "principal_in",
  amountIn: "5000.0000",
  amountOut: "0.0000",
  balanceAfter: "5000.0000",
  notes: null,
  version: 0,
};

beforeEach(resetApp);
afterEach(cleanupApp);

describe("an investment dialog whose write is on its way", () => {
  // Each opens from the Investments tab; the typed field is the one the user would lose.
  const cases = [
    {
      dialog: "Record an investment",
      open: "Record investment",
      command: "investment_record",
      field: "Amount",
      typed: "2500",
      submit: "Record",
      refusal: "The period of 2026-03 is closed",
    },
    {
      dialog: "Edit INVT-0001",
      open: "Edit",
      command: "investment_update",
      field: "Notes",
      typed: "Term extended",
      submit: "Save",
      refusal: "The investment was changed by someone else",
    },
    {
      dialog: "Pay Investor",
      open: "Pay out",
      command: "investment_payout_create",
      field: "Amount",
      typed: "1200",
      submit: "Record payout",
      refusal: "The period of 2026-03 is closed",
    },
  ];

  it.each(cases)(
    "$dialog keeps its dialog open and shows the program's refusal, whether cancelled or escaped",
    async ({ dialog: name, open, command, field, typed, submit, refusal }) => {
      // These writes raise no toast of their own: closed, the dialog would take its listener
      // along and the user would never learn nothing was recorded.
      const shown = recordToasts();
      const held = heldBack();
      const backend = startApp("/investors/i1", {
        auth_restore_session: () =>
          signedIn([
            "investor:list",
            "investor:read",
            "investment:list",
            "investment:create",
            "investment:approve",
            "investment:update",
            "investment_ledger:list",
            "investment_ledger:create",
          ]),
        trigger_sync: () => null,
        investor_get: () => HAMID,
        investment_list: () => [LOAN],
        investment_ledger_list: () => [PRINCIPAL],
        [command]: async () => {
          await held.answer(null);
          throw { code: "VALIDATION", message: refusal };
        },
      });
      fireEvent.click(await screen.findByRole("tab", { name: "Investments" }));
      const row = await screen.findByTestId("investment-row");
      fireEvent.click(
        open === "Record investment"
          ? screen.getByRole("button", { name: open })
          : within(row).getByRole("button", { name: open }),
      );
      const dialog = await screen.findByRole("dialog", { name });
      fireEvent.change(within(dialog).getByLabelText(field), { target: { value: typed } });
      const save = within(dialog).getByRole("button", { name: submit });
      fireEvent.click(save);
      await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
      fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
      fireEvent(dialog, new Event("cancel", { cancelable: true }));

      act(() => held.release());
      await waitFor(() => expect(shown.map((x) => x.description)).toContain(refusal));
      expect(screen.getByRole("dialog", { name })).toBe(dialog);
      expect(within(dialog).getByLabelText<HTMLInputElement>(field).value).toBe(typed);
      expect(backend.calls.filter((c) => c === command)).toHaveLength(1);
    },
  );
});

describe("an earning plan whose save is on its way", () => {
  it("keeps the plan editor open and shows the program's refusal, whether cancelled or escaped", async () => {
    // The save raises no toast of its own: closed, the editor would take its listener along
    // and the renamed plan would stay as it was without a word.
    const plan: InvestmentPlanRecord = {
      id: "p1",
      investmentId: "v1",
      method: "profit_share",
      period: "monthly",
      scope: "company",
      profitSharePercent: "10.0000",
      displayName: "Monthly share",
      targetAmount: "0.0000",
      startDate: "2026-01-01",
      status: "active",
      version: 0,
      createdAt: "2026-01-01T00:00:00Z",
      updatedAt: "2026-01-01T00:00:00Z",
    };
    const shown = recordToasts();
    const held = heldBack();
    const backend = startApp("/investors/i1", {
      auth_restore_session: () =>
        signedIn([
          "investor:list",
          "investor:read",
          "investment:list",
          "investment_plan:list",
          "investment_plan:update",
        ]),
      trigger_sync: () => null,
      investor_get: () => HAMID,
      investment_list: () => [LOAN],
      investment_plan_list: () => [plan],
      investment_plan_update: async () => {
        await held.answer(null);
        throw { code: "VALIDATION", message: "The plan was changed by someone else" };
      },
    });
    fireEvent.click(await screen.findByRole("tab", { name: "Plans" }));
    const row = await screen.findByTestId("plan-row");
    fireEvent.click(within(row).getByRole("button", { name: "Edit" }));
    const editor = await screen.findByRole("dialog", { name: "Edit earning plan" });
    fireEvent.change(within(editor).getByLabelText("Name"), { target: { value: "Yearly share" } });
    const save = within(editor).getByRole("button", { name: "Save plan" });
    fireEvent.click(save);
    await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(editor).getByRole("button", { name: "Cancel" }));
    fireEvent(editor, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((x) => x.description)).toContain("The plan was changed by someone else"),
    );
    expect(screen.getByRole("dialog", { name: "Edit earning plan" })).toBe(editor);
    expect(within(editor).getByLabelText<HTMLInputElement>("Name").value).toBe("Yearly share");
    expect(backend.calls.filter((c) => c === "investment_plan_update")).toHaveLength(1);
  });
});
