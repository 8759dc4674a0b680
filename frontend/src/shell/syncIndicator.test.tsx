// The top bar's sync indicator: what it says for each sync status, and what
// "Sync now" reports.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp } from "../test/appHarness";
import { useToastStore } from "../state/toasts";
import type { SyncStatus } from "../app/syncQueries";
import { indicatorState } from "./TopBar";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const SYNCED: SyncStatus = {
  state: "synced",
  isSyncing: false,
  outboxCount: 0,
  conflictCount: 0,
  integrityDriftCount: 0,
  lastSyncedAt: "2026-12-17T10:00:00Z",
  lastSyncError: null,
};

describe("indicatorState", () => {
  it.each([
    ["a successful cycle on record", SYNCED, false, true, "synced"],
    ["no successful cycle yet", { ...SYNCED, lastSyncedAt: null }, false, true, "never"],
    ["no status at all", undefined, false, true, "never"],
    ["a cycle running", SYNCED, true, true, "syncing"],
    ["writes waiting", { ...SYNCED, state: "pending", outboxCount: 2 }, false, true, "pending"],
    [
      "the last cycle failed",
      { ...SYNCED, state: "failed", lastSyncError: "down" },
      false,
      true,
      "failed",
    ],
    [
      "writes waiting behind a failed cycle",
      { ...SYNCED, state: "pending", outboxCount: 2, lastSyncError: "connection refused" },
      false,
      true,
      "failed",
    ],
    [
      "conflicts",
      { ...SYNCED, state: "conflict", conflictCount: 1, lastSyncError: "x" },
      false,
      true,
      "conflict",
    ],
    [
      "the device offline",
      { ...SYNCED, state: "pending", outboxCount: 1 },
      false,
      false,
      "offline",
    ],
  ] as const)("%s", (_, status, busy, online, expected) => {
    expect(indicatorState(status as SyncStatus | undefined, busy, online)).toBe(expected);
  });
});

describe("Sync now", () => {
  beforeEach(resetApp);
  afterEach(cleanupApp);

  function start(cycle: () => void) {
    let status: SyncStatus = { ...SYNCED, state: "pending", outboxCount: 3, lastSyncedAt: null };
    const backend = startApp("/", {
      auth_restore_session: () => signedIn(["tenant:read"]),
      foundation_get_tenant_settings: () => ({ id: "t1", name: "Tile Hub", version: 1 }),
      foundation_get_dashboard_stats: () => {
        throw { code: "INTERNAL", message: "not in this test" };
      },
      get_sync_status: () => status,
      trigger_sync: () => {
        try {
          cycle();
          status = { ...SYNCED, lastSyncedAt: new Date().toISOString() };
        } catch (e) {
          status = { ...status, state: "pending", lastSyncError: String(e) };
          throw e;
        }
        return null;
      },
    });
    return backend;
  }

  it("goes from pending to synced and says so", async () => {
    const { calls } = start(() => undefined);
    const indicator = await screen.findByTestId("sync-indicator");
    await waitFor(() => expect(indicator.textContent).toBe("3 pending"));
    fireEvent.click(indicator);
    await waitFor(() => expect(indicator.getAttribute("data-state")).toBe("synced"));
    expect(indicator.textContent).toMatch(/^Synced /);
    expect(calls).toContain("trigger_sync");
    await waitFor(() =>
      expect(useToastStore.getState().toasts.map((t) => t.title)).toContain("Sync complete"),
    );
  });

  it("reports a failed cycle with the back end's reason and shows it failed", async () => {
    start(() => {
      throw "Failed to reach the server: connection refused";
    });
    const indicator = await screen.findByTestId("sync-indicator");
    await waitFor(() => expect(indicator.textContent).toBe("3 pending"));
    fireEvent.click(indicator);
    await waitFor(() => expect(indicator.getAttribute("data-state")).toBe("failed"));
    expect(indicator.textContent).toBe("Sync failed");
    expect(indicator.getAttribute("title")).toContain("connection refused");
    const failed = useToastStore.getState().toasts.find((t) => t.title === "Sync failed");
    expect(failed?.variant).toBe("danger");
    expect(failed?.description).toBe("Failed to reach the server: connection refused");
  });
});

// Conflicts are settled on this PC's sync queue, a page for the users who
// may force a sync: they are led there; anyone else is told whom to ask and
// never led to the page's refusal.
describe("Conflicts", () => {
  beforeEach(resetApp);
  afterEach(cleanupApp);

  const CONFLICT: SyncStatus = { ...SYNCED, state: "conflict", conflictCount: 1 };

  function start(permissions: string[]) {
    return startApp("/", {
      auth_restore_session: () => signedIn(["tenant:read", ...permissions]),
      foundation_get_tenant_settings: () => ({ id: "t1", name: "Tile Hub", version: 1 }),
      foundation_get_dashboard_stats: () => {
        throw { code: "INTERNAL", message: "not in this test" };
      },
      get_sync_status: () => CONFLICT,
      list_sync_queue: () => [],
    });
  }

  it("leads a user who may force a sync to the queue", async () => {
    start(["sync:force"]);
    const indicator = await screen.findByTestId("sync-indicator");
    await waitFor(() => expect(indicator.getAttribute("data-state")).toBe("conflict"));
    expect(indicator.getAttribute("title")).toBe("1 conflicts");
    fireEvent.click(indicator);
    await waitFor(() => expect(window.location.pathname).toBe("/sync/queue"));
  });

  it("tells a clerk whom to ask and stays where it is", async () => {
    start([]);
    const indicator = await screen.findByTestId("sync-indicator");
    await waitFor(() => expect(indicator.getAttribute("data-state")).toBe("conflict"));
    const ask =
      "1 conflicts. Ask a user with the sync:force permission (an owner or admin) to settle them on this PC.";
    expect(indicator.getAttribute("title")).toBe(ask);
    fireEvent.click(indicator);
    await waitFor(() => expect(useToastStore.getState().toasts.map((t) => t.title)).toContain(ask));
    expect(window.location.pathname).toBe("/");
    expect(screen.queryByText(/You need the sync:force permission/)).toBeNull();
  });
});
