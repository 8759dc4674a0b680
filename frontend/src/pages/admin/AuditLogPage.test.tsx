// The audit log page in the running application: the latest entries, the date
// filter, a row's details and the export into "audit-log.json".
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { AuditEntry } from "../../components/RecordActivity";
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
import { withinRange } from "./auditLogModel";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./AuditLogPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

function entry(
  id: string,
  occurredAt: string,
  actionLabel: string,
  recordReference: string,
  fields: AuditEntry["fields"] = [],
): AuditEntry {
  return {
    id,
    occurredAt,
    actorName: "Sara Khan",
    actorInitials: "SK",
    actorRole: "Owner",
    actionCode: `product:${actionLabel.toLowerCase()}`,
    actionLabel,
    entityType: "Product",
    recordReference,
    fields,
  };
}

// Noon of `day` on this computer's clock, as the log's UTC time: the page
// shows and filters the log's times on this computer's clock, and noon UTC
// falls on the next day east of UTC+12 (or the day before west of UTC-12).
function localNoon(day: string): string {
  const [year, month, date] = day.split("-").map(Number);
  return new Date(year, month - 1, date, 12).toISOString();
}

const ENTRIES = [
  entry("e3", localNoon("2026-03-12"), "Updated", "SKU-3", [
    { label: "name", serverValue: "Steel rod" },
    { label: "price", serverValue: { amount: "12.50" } },
  ]),
  entry("e2", localNoon("2026-03-10"), "Created", "SKU-2"),
  entry("e1", localNoon("2026-03-01"), "Deleted", "SKU-1"),
];

function start(overrides: Record<string, Handler> = {}) {
  return startApp("/audit-log", {
    auth_restore_session: () => signedIn(["audit:read"]),
    trigger_sync: () => null,
    list_audit_log: () => ({ apiPending: false, items: ENTRIES }),
    export_audit_log: () => ({ success: true, entries: ENTRIES }),
    ...overrides,
  });
}

const rowRefs = () =>
  screen.getAllByTestId("audit-row").map((r) => within(r).getAllByRole("cell")[5].textContent);

let shown: ToastInput[] = [];

beforeEach(() => {
  resetApp();
  shown = recordToasts();
});

afterEach(async () => {
  vi.restoreAllMocks();
  await cleanupApp();
});

describe("audit log", () => {
  it("reads the latest 500 entries, narrows them by date and opens a row's details", async () => {
    const { invocations } = start();
    await screen.findAllByTestId("audit-row");
    expect(invocations.find((c) => c.command === "list_audit_log")!.args).toEqual({
      filter: { limit: 500 },
    });
    expect(rowRefs()).toEqual(["SKU-3", "SKU-2", "SKU-1"]);

    fireEvent.click(screen.getByRole("button", { name: "Details of Updated SKU-3" }));
    const details = screen.getByTestId("audit-details");
    expect(within(details).getByText("Steel rod")).toBeTruthy();
    expect(within(details).getByText("Amount: 12.5")).toBeTruthy();
    expect(within(details).getByText("Price")).toBeTruthy();
    fireEvent.click(screen.getAllByTestId("audit-row")[1]);
    expect(
      within(screen.getByTestId("audit-details")).getByText(
        "No values were recorded for this change.",
      ),
    ).toBeTruthy();

    // The filter says what it narrows, and how much of the log it lets through.
    const filter = screen.getByRole("group", { name: "Date of the change" });
    expect(within(filter).getByLabelText("From")).toBeTruthy();
    expect(screen.getByTestId("audit-filter-summary").textContent).toBe(
      "All dates: the latest 3 entries.",
    );
    fireEvent.change(screen.getByLabelText("From"), { target: { value: "2026-03-05" } });
    expect(rowRefs()).toEqual(["SKU-3", "SKU-2"]);
    expect(screen.getByTestId("audit-filter-summary").textContent).toBe(
      "2 of the latest 3 entries in these dates.",
    );
    fireEvent.change(screen.getByLabelText("To"), { target: { value: "2026-03-10" } });
    expect(rowRefs()).toEqual(["SKU-2"]);
    fireEvent.change(screen.getByLabelText("From"), { target: { value: "2026-03-11" } });
    expect(screen.getByText("The end date must not be before the start date.")).toBeTruthy();
    expect(screen.getByText("No audit entries in the chosen dates.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Export" }) as HTMLButtonElement).disabled).toBe(
      true,
    );
    fireEvent.click(screen.getByRole("button", { name: "Clear dates" }));
    expect(rowRefs()).toHaveLength(3);
  });

  it("exports the returned entries as indented JSON into audit-log.json", async () => {
    const blobs: Blob[] = [];
    const names: string[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return "blob:audit";
    }) as typeof URL.createObjectURL;
    URL.revokeObjectURL = vi.fn();
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      names.push(this.download);
    });
    const exported = [ENTRIES[0]];
    const { invocations } = start({
      export_audit_log: () => ({ success: true, entries: exported }),
    });
    await screen.findAllByTestId("audit-row");
    fireEvent.change(screen.getByLabelText("From"), { target: { value: "2026-03-12" } });
    fireEvent.click(screen.getByRole("button", { name: "Export" }));

    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Audit log exported"));
    expect(invocations.find((c) => c.command === "export_audit_log")!.args).toEqual({
      from: "2026-03-12",
    });
    expect(names).toEqual(["audit-log.json"]);
    expect(await blobs[0].text()).toBe(JSON.stringify(exported, null, 2));
    expect(await blobs[0].text()).toContain('\n  {\n    "id": "e3"');
  });

  it("shows a failed read and a failed export, and speaks Urdu", async () => {
    start({
      list_audit_log: () => {
        throw "socket closed";
      },
    });
    expect(await screen.findByText("Could not load the audit log")).toBeTruthy();
    await cleanupApp();

    resetApp();
    shown = recordToasts();
    start({
      export_audit_log: () => {
        throw "disk full";
      },
    });
    await screen.findAllByTestId("audit-row");
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    await waitFor(() =>
      expect(shown.map((s) => s.description)).toContain("Could not export the audit log"),
    );
    expect(shown.map((s) => s.title)).not.toContain("Audit log exported");

    await act(() => changeLanguage("ur"));
    expect(await screen.findByRole("heading", { name: "آڈٹ لاگ" })).toBeTruthy();
  });
});

describe("audit date range", () => {
  it.each([
    ["open range", localNoon("2026-03-01"), "", "", true],
    ["on the first day", localNoon("2026-03-01"), "2026-03-01", "", true],
    ["before the first day", localNoon("2026-02-28"), "2026-03-01", "", false],
    ["on the last day", localNoon("2026-03-31"), "", "2026-03-31", true],
    ["after the last day", localNoon("2026-04-01"), "", "2026-03-31", false],
    ["unreadable time, open range", "soon", "", "", true],
    ["unreadable time, bounded", "soon", "2026-03-01", "", false],
  ])("%s", (_name, at, from, to, inside) => {
    expect(withinRange(at, { from, to })).toBe(inside);
  });
});
