// The recovery workspace in the running application: the steps, the metrics,
// an item's changed fields, accept and skip with their confirmations, the
// permission that hides them, and Urdu.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { ToastInput } from "../../state/toasts";
import { changeLanguage } from "../../i18n";
import {
  cleanupApp,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
import { stepStates, type RecoveryItem, type RecoveryState } from "./recoveryApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./RecoveryWorkspacePage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

function item(id: string, status: RecoveryItem["status"]): RecoveryItem {
  return {
    id,
    entityType: "price_levels",
    recordReference: id.slice(0, 8),
    conflictType: "data_conflict",
    status,
    updatedAt: "2026-03-12T12:00:00+00:00",
    fields: [
      { changed: true, label: "name", localValue: "Mine", serverValue: "Theirs", type: "string" },
      { changed: false, label: "slug", localValue: "s", serverValue: "s", type: "string" },
    ],
  };
}

function state(items: RecoveryItem[]): RecoveryState {
  const pending = items.some((i) => i.status === "pending");
  return {
    isActive: items.length > 0,
    currentStep: items.length === 0 ? "triggered" : pending ? "inbox_review" : "completed",
    description: pending
      ? "Review each item and choose to accept server data or skip."
      : "All recovery items have been reviewed.",
    items,
  };
}

function start(permissions: string[], overrides: Record<string, Handler> = {}) {
  let items = [item("aaaaaaaa-1", "pending"), item("bbbbbbbb-2", "pending")];
  const decide = (status: RecoveryItem["status"]) => (args: unknown) => {
    const id = (args as { id: string }).id;
    items = items.map((i) => (i.id === id ? { ...i, status } : i));
    return state(items);
  };
  return startApp("/sync/recovery", {
    auth_restore_session: () => signedIn(["sync:force", ...permissions]),
    trigger_sync: () => null,
    get_sync_status: () => ({ state: "synced", recoveryActive: false }),
    get_recovery_state: () => state(items),
    review_recovery_item: decide("reviewed"),
    skip_recovery_item: decide("skipped"),
    ...overrides,
  });
}

let shown: ToastInput[] = [];

beforeEach(() => {
  resetApp();
  shown = recordToasts();
});

afterEach(async () => {
  vi.restoreAllMocks();
  await cleanupApp();
});

describe("recovery workspace", () => {
  it("shows the changed fields, and accepts one item and skips another after confirming", async () => {
    const { invocations } = start(["sync:resolve_conflict"]);
    const rows = await screen.findAllByTestId("recovery-item");
    expect(rows).toHaveLength(2);
    expect(screen.getByTestId("recovery-metric-pendingReview").textContent).toBe("2");
    expect(
      screen
        .getAllByRole("listitem")
        .filter((l) => l.dataset.state === "active")
        .map((l) => l.textContent),
    ).toEqual(["Inbox review"]);

    fireEvent.click(within(rows[0]).getByTestId("recovery-toggle"));
    const fields = within(rows[0]).getAllByTestId("recovery-field");
    expect(fields.map((f) => f.textContent)).toEqual(["NameMineTheirs"]);

    fireEvent.click(within(rows[0]).getByRole("button", { name: "Accept server data" }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("Accept server data?")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Accept server data" }));
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Recovery item reviewed"));
    expect(invocations.find((c) => c.command === "review_recovery_item")!.args).toEqual({
      id: "aaaaaaaa-1",
    });

    const second = screen.getAllByTestId("recovery-item")[1];
    fireEvent.click(within(second).getByRole("button", { name: "Skip" }));
    fireEvent.click(
      within(await screen.findByRole("dialog")).getByRole("button", { name: "Skip" }),
    );
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Recovery item skipped"));
    expect(await screen.findByText("All recovery items have been reviewed.")).toBeTruthy();
    expect(screen.getByTestId("recovery-metric-reviewed").textContent).toBe("1");
    expect(screen.getByTestId("recovery-metric-skipped").textContent).toBe("1");
  });

  it("offers no decision without the right, and speaks Urdu", async () => {
    start([]);
    const rows = await screen.findAllByTestId("recovery-item");
    expect(within(rows[0]).queryByRole("button", { name: "Accept server data" })).toBeNull();
    await act(() => changeLanguage("ur"));
    expect(await screen.findByRole("heading", { name: "بحالی کا ورک اسپیس" })).toBeTruthy();
  });
});

describe("the recovery's state", () => {
  it.each([
    ["none", [], "No active recovery.", "کوئی بحالی جاری نہیں۔"],
    [
      "pending",
      [item("aaaaaaaa-1", "pending")],
      "Review each item and choose to accept server data or skip.",
      "ہر آئٹم کا جائزہ لیں اور سرور کا ڈیٹا قبول کرنے یا چھوڑنے کا انتخاب کریں۔",
    ],
    [
      "all reviewed",
      [item("aaaaaaaa-1", "reviewed")],
      "All recovery items have been reviewed.",
      "بحالی کے تمام آئٹمز کا جائزہ لیا جا چکا ہے۔",
    ],
  ])("says it in the page's language: %s", async (_what, items, en, ur) => {
    const described = state(items as RecoveryItem[]);
    start([], {
      get_recovery_state: () =>
        items.length === 0 ? { ...described, description: "No active recovery." } : described,
    });
    const text = await screen.findByTestId("recovery-description");
    expect(text.textContent).toBe(en);
    await act(() => changeLanguage("ur"));
    expect(text.textContent).toBe(ur);
  });
});

describe("recovery steps", () => {
  it.each([
    [undefined, ["active", "pending", "pending", "pending", "pending"]],
    ["full_resync", ["done", "done", "active", "pending", "pending"]],
    ["completed", ["done", "done", "done", "done", "active"]],
    ["unknown", ["active", "pending", "pending", "pending", "pending"]],
  ])("%s", (step, states) => {
    expect(stepStates(step)).toEqual(states);
  });
});
