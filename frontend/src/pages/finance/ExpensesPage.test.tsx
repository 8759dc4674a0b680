// The expense form against a fake back end with no expense category yet: the
// user makes one from the form itself and it is the one chosen.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp } from "../../test/appHarness";
import type { ExpenseCategoryRecord } from "./expensesApi";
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
