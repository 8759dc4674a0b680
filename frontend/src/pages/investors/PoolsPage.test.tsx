// The profit pools page in the running application: a save on its way keeps
// the pool editor open until the program answers.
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
import type { InvestmentPoolRecord } from "./poolsApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./PoolsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const POOL: InvestmentPoolRecord = {
  id: "p1",
  tenantId: "t1",
  name: "Main Bazaar pool",
  scope: "company",
  locationId: null,
  productIds: [],
  retainedPercent: "20.0000",
  period: "monthly",
  startDate: "2026-01-01",
  endDate: null,
  status: "active",
  notes: null,
  members: [{ id: "m1", investmentId: "v1", sharePercent: "100.0000" }],
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

beforeEach(resetApp);
afterEach(cleanupApp);

describe("a pool whose save is on its way", () => {
  it("keeps the editor open and shows the program's refusal, whether cancelled or escaped", async () => {
    // The pool was closed on another device meanwhile. The save raises no toast of its own:
    // closed, the editor would take its listener along and the edit would vanish unsaid.
    const shown = recordToasts();
    const held = heldBack();
    const backend = startApp("/investor-pools", {
      auth_restore_session: () =>
        signedIn(["investment_plan:list", "investment_plan:update", "investment:list"]),
      trigger_sync: () => null,
      investment_pool_list: () => [POOL],
      investment_list: () => [],
      investment_pool_update: async () => {
        await held.answer(null);
        throw { code: "VALIDATION", message: "pool status transition is not allowed" };
      },
    });
    const row = await screen.findByTestId("pool-row");
    fireEvent.click(within(row).getByRole("button", { name: "Edit" }));
    const editor = await screen.findByRole("dialog", { name: "Edit profit pool" });
    const save = within(editor).getByRole("button", { name: "Save pool" });
    fireEvent.click(save);
    await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(editor).getByRole("button", { name: "Cancel" }));
    fireEvent(editor, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((x) => x.description)).toContain("pool status transition is not allowed"),
    );
    expect(screen.getByRole("dialog", { name: "Edit profit pool" })).toBe(editor);
    expect(backend.calls.filter((c) => c === "investment_pool_update")).toHaveLength(1);
  });
});
