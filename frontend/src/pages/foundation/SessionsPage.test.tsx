// The sessions page in the running application against a fake back end that
// keeps the sessions in memory; the session rules as a table of cases.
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
import { sessionMetrics, sessionRows, type SessionRecord } from "./sessionModel";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./SessionsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const NOW = Date.parse("2026-03-10T12:00:00Z");
const HOUR = 3_600_000;

function session(
  id: string,
  hoursAgo: number,
  isCurrent = false,
  platform = "Windows",
): SessionRecord {
  return {
    id,
    deviceName: `Device ${id}`,
    platform,
    ipAddress: "10.0.0.1",
    lastActiveAt: new Date(NOW - hoursAgo * HOUR).toISOString(),
    isCurrent,
  };
}

describe("session rules", () => {
  it.each([
    {
      name: "Two sessions reported current show only the most recently active one as current",
      sessions: [session("a", 5, true), session("b", 1, true), session("c", 2)],
      order: ["b:current", "c:active", "a:active"],
      metrics: { activeDevices: 3, platforms: 1, revokable: 2, stale: 0 },
    },
    {
      name: "the current session sorts first even when others were active later",
      sessions: [session("a", 1), session("b", 72, true), session("c", 0.5)],
      order: ["b:current", "c:active", "a:active"],
      metrics: { activeDevices: 3, platforms: 1, revokable: 2, stale: 0 },
    },
    {
      name: "idle for more than 48 hours is stale, exactly 48 hours is not",
      sessions: [
        session("a", 0, true),
        session("b", 48),
        session("c", 48.01, false, "macOS"),
        session("d", 200, false, "android"),
      ],
      order: ["a:current", "b:active", "c:stale", "d:stale"],
      metrics: { activeDevices: 4, platforms: 3, revokable: 3, stale: 2 },
    },
    {
      name: "a stale session reported current is still current, never stale",
      sessions: [session("a", 100, true), session("b", 100)],
      order: ["a:current", "b:stale"],
      metrics: { activeDevices: 2, platforms: 1, revokable: 1, stale: 1 },
    },
    {
      name: "no session reported current leaves every one revokable",
      sessions: [session("a", 3), session("b", 1, false, "WINDOWS")],
      order: ["b:active", "a:active"],
      metrics: { activeDevices: 2, platforms: 1, revokable: 2, stale: 0 },
    },
    {
      name: "an unreadable time sorts last and counts as stale",
      sessions: [
        { ...session("a", 0), lastActiveAt: "not a time" },
        session("b", 1),
        session("c", 0, true),
      ],
      order: ["c:current", "b:active", "a:stale"],
      metrics: { activeDevices: 3, platforms: 1, revokable: 2, stale: 1 },
    },
  ])("$name", ({ sessions, order, metrics }) => {
    const rows = sessionRows(sessions, NOW);
    expect(rows.map((r) => `${r.id}:${r.state}`)).toEqual(order);
    expect(sessionMetrics(rows)).toEqual(metrics);
  });
});

const ALL = ["session:read", "session:revoke"];

function start(
  initial: SessionRecord[],
  permissions = ALL,
  overrides: Record<string, Handler> = {},
) {
  let sessions = initial.map((s) => ({ ...s }));
  const { invocations } = startApp("/sessions", {
    auth_restore_session: () => signedIn(permissions),
    trigger_sync: () => null,
    foundation_list_sessions: () => sessions,
    foundation_revoke_session: ({ sessionId }) => {
      sessions = sessions.filter((s) => s.id !== sessionId);
      return null;
    },
    ...overrides,
  });
  return { calls: invocations, current: () => sessions };
}

/** Sessions relative to the real clock, for the page (it reads the time itself). */
function live(
  id: string,
  hoursAgo: number,
  isCurrent = false,
  platform = "Windows",
): SessionRecord {
  return {
    ...session(id, hoursAgo, isCurrent, platform),
    lastActiveAt: new Date(Date.now() - hoursAgo * HOUR).toISOString(),
  };
}

const rowDevices = () =>
  screen.getAllByTestId("session-row").map((r) => within(r).getAllByRole("cell")[0].textContent);
const metric = (key: string) => screen.getByTestId(`metric-${key}`).textContent;

let shown: ToastInput[] = [];

beforeEach(() => {
  resetApp();
  shown = recordToasts();
});

afterEach(cleanupApp);

describe("sessions page", () => {
  it("lists the sessions current first, with the figures and states", async () => {
    start([
      live("a", 2, true),
      live("b", 60, false, "Android"),
      live("c", 1),
      live("d", 0.5, true),
    ]);
    await screen.findAllByTestId("session-row");
    expect(screen.getByRole("heading", { name: "Sessions" })).toBeTruthy();
    expect(screen.getByText("View and revoke active device sessions.")).toBeTruthy();
    expect(rowDevices()).toEqual(["Device d", "Device c", "Device a", "Device b"]);
    const rows = screen.getAllByTestId("session-row");
    expect(within(rows[0]).getByText("Current Session")).toBeTruthy();
    expect(within(rows[2]).getByText("active")).toBeTruthy();
    expect(within(rows[3]).getByText("stale")).toBeTruthy();
    expect(screen.getAllByText("Current Session")).toHaveLength(1);
    expect([
      metric("activeDevices"),
      metric("platforms"),
      metric("revokable"),
      metric("stale"),
    ]).toEqual(["4", "2", "3", "1"]);
    for (const label of ["Active Devices", "Platforms", "Revokable", "Stale Sessions"])
      expect(screen.getByText(label)).toBeTruthy();
    // The current session offers no revocation.
    expect(within(rows[0]).queryByRole("button")).toBeNull();
    expect(screen.getAllByRole("button", { name: /^Revoke / })).toHaveLength(3);
  });

  it("revokes another device after confirmation and drops its row at once", async () => {
    const { calls } = start([live("a", 0, true), live("b", 3)]);
    fireEvent.click(await screen.findByRole("button", { name: "Revoke Device b" }));
    let dialog = await screen.findByRole("dialog");
    expect(
      within(dialog).getByText("This will log out the device immediately. Continue?"),
    ).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(calls.map((c) => c.command)).not.toContain("foundation_revoke_session");

    fireEvent.click(screen.getByRole("button", { name: "Revoke Device b" }));
    dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByRole("button", { name: "Revoke" }));
    await waitFor(() => expect(rowDevices()).toEqual(["Device a"]));
    expect(calls.find((c) => c.command === "foundation_revoke_session")!.args).toEqual({
      sessionId: "b",
    });
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Session revoked."));
    expect(metric("revokable")).toBe("0");
  });

  it("keeps the row and toasts the decoded error when the revocation fails", async () => {
    start([live("a", 0, true), live("b", 3)], ALL, {
      foundation_revoke_session: () => {
        throw { code: "TRANSIENT", message: "upstream timeout" };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Revoke Device b" }));
    fireEvent.click(
      within(await screen.findByRole("dialog")).getByRole("button", { name: "Revoke" }),
    );
    await waitFor(() =>
      expect(shown.at(-1)?.description).toBe(
        "A temporary error occurred. Please try again in a moment.",
      ),
    );
    expect(rowDevices()).toEqual(["Device a", "Device b"]);
  });

  it("offers no revocation without session:revoke", async () => {
    start([live("a", 0, true), live("b", 3)], ["session:read"]);
    await screen.findAllByTestId("session-row");
    expect(screen.queryByRole("button", { name: /^Revoke / })).toBeNull();
  });

  it("shows a load failure with a retry", async () => {
    let fail = true;
    start([], ALL, {
      foundation_list_sessions: () => {
        if (fail) throw { code: "UNAUTHORIZED", message: "expired" };
        return [live("a", 0, true)];
      },
    });
    expect(await screen.findByText("Your session has expired. Please log in again.")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Device a")).toBeTruthy();
  });

  it("shows its texts in Urdu", async () => {
    start([live("a", 0, true), live("b", 100)]);
    await screen.findAllByTestId("session-row");
    await act(() => changeLanguage("ur"));
    expect(await screen.findByRole("heading", { name: "سیشنز" })).toBeTruthy();
    expect(screen.getByText("موجودہ سیشن")).toBeTruthy();
    expect(screen.getByText("پرانے سیشن")).toBeTruthy();
  });
});
