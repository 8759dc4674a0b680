// The expense form against a fake back end with no expense category yet: the
// user makes one from the form itself and it is the one chosen. A save or step
// on its way keeps its dialog open until the program answers.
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
import type { ExpenseCategoryRecord, ExpenseRecord } from "./expensesApi";
import "./ExpensesPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

beforeEach(resetApp);
afterEach(cleanupApp);

describe("the expense form", () => {
  it("makes the first category in place and chooses it", async () => {
    const categories: ExpenseCategoryRecord[] = [];
    const backend = startApp("/expenses", {
      auth_restore_session: () =>
        signedIn(["expense:list", "expense:create", "expense_category:create", "location:list"]),
      trigger_sync: () => null,
      finance_list_expenses: () => [],
      finance_get_expense_summary: () => ({}),
      finance_list_expense_categories: () => categories,
      inv_list_locations: () => [],
      finance_create_expense_category: (args) => {
        const created: ExpenseCategoryRecord = {
          id: "0190f5a2-6c1e-7a3b-9c4d-000000000e01",
          code: "EXC-0001",
          name: (args.req as { name: string }).name,
          status: "active",
          version: 1,
          createdAt: "2026-03-02T10:00:00Z",
          updatedAt: "2026-03-02T10:00:00Z",
        };
        categories.push(created);
        return created;
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "New expense" }));
    const category = (await screen.findByLabelText("Category")) as HTMLSelectElement;
    expect([...category.options].map((o) => o.value)).toEqual([""]);

    fireEvent.click(screen.getByRole("button", { name: "New category" }));
    const editor = await screen.findByRole("dialog", { name: "New expense category" });
    fireEvent.change(within(editor).getByLabelText("Name"), { target: { value: "Fuel" } });
    fireEvent.click(within(editor).getByRole("button", { name: "Save" }));

    await waitFor(() =>
      expect(screen.queryByRole("dialog", { name: "New expense category" })).toBeNull(),
    );
    await waitFor(() => expect(category.value).toBe("0190f5a2-6c1e-7a3b-9c4d-000000000e01"));
    expect(category.selectedOptions[0]!.textContent).toBe("Fuel");
    expect(
      backend.invocations.filter((i) => i.command === "finance_create_expense_category"),
    ).toHaveLength(1);
  });
});

describe("a category made from the form while its save is on its way", () => {
  it("keeps its dialog open and shows the program's refusal, whether cancelled or escaped", async () => {
    const shown = recordToasts();
    const held = heldBack();
    startApp("/expenses", {
      auth_restore_session: () =>
        signedIn(["expense:list", "expense:create", "expense_category:create", "location:list"]),
      trigger_sync: () => null,
      finance_list_expenses: () => [],
      finance_get_expense_summary: () => ({}),
      finance_list_expense_categories: () => [],
      inv_list_locations: () => [],
      finance_create_expense_category: async () => {
        await held.answer(null);
        throw { code: "VALIDATION", message: "A category named Fuel already exists" };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "New expense" }));
    fireEvent.click(await screen.findByRole("button", { name: "New category" }));
    const editor = await screen.findByRole("dialog", { name: "New expense category" });
    fireEvent.change(within(editor).getByLabelText("Name"), { target: { value: "Fuel" } });
    const save = within(editor).getByRole("button", { name: "Save" });
    fireEvent.click(save);
    await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(editor).getByRole("button", { name: "Cancel" }));
    fireEvent(editor, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((x) => x.description)).toContain("A category named Fuel already exists"),
    );
    expect(screen.getByRole("dialog", { name: "New expense category" })).toBe(editor);
  });
});

describe("an expense's payment while it is on its way", () => {
  it("keeps its dialog open and shows the program's refusal, whether cancelled or escaped", async () => {
    // The command raises no toast of its own: closed, the dialog would take the page's
    // listener with it, and the refusal would reach the user nowhere.
    const EXPENSE: ExpenseRecord = {
      id: "0190f5a2-6c1e-7a3b-9c4d-000000000e11",
      expenseNumber: "EXP-2026-00004",
      expenseDate: "2026-03-02",
      categoryId: "0190f5a2-6c1e-7a3b-9c4d-000000000e01",
      subtotalAmount: "50.0000",
      taxAmount: "0.0000",
      totalAmount: "50.0000",
      paidAmount: "0",
      status: "approved",
      createdBy: "u1",
      version: 2,
      createdAt: "2026-03-02T10:00:00Z",
      updatedAt: "2026-03-02T10:00:00Z",
    };
    const shown = recordToasts();
    const held = heldBack();
    const backend = startApp("/expenses", {
      auth_restore_session: () => signedIn(["expense:list", "expense:update", "location:list"]),
      trigger_sync: () => null,
      finance_list_expenses: () => [EXPENSE],
      finance_get_expense_summary: () => ({}),
      finance_list_expense_categories: () => [],
      inv_list_locations: () => [],
      finance_pay_expense: async () => {
        await held.answer(null);
        throw { code: "VALIDATION", message: "The period of 2026-03 is closed" };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Mark as paid" }));
    const dialog = await screen.findByRole("dialog", { name: "Mark EXP-2026-00004 as paid?" });
    const pay = within(dialog).getByRole("button", { name: "Mark as paid" });
    fireEvent.click(pay);
    await waitFor(() => expect(pay.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    fireEvent(dialog, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((x) => x.description)).toContain("The period of 2026-03 is closed"),
    );
    expect(screen.getByRole("dialog", { name: "Mark EXP-2026-00004 as paid?" })).toBe(dialog);
    expect(backend.invocations.filter((i) => i.command === "finance_pay_expense")).toHaveLength(1);
  });
});
