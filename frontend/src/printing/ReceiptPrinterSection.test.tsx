// The receipt printer section of the settings page and its printer health dialog, against a fake
// back end answering the printing commands.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import type { ToastInput } from "../state/toasts";
import {
  cleanupApp,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../test/appHarness";
import { RECEIPT_PRINTER_KEY } from "./printerSettings";
import "../pages/admin/TenantSettingsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

type Args = Record<string, unknown>;

const printer = (name: string, state: string, extra: Partial<Record<string, unknown>> = {}) => ({
  name,
  systemName: name,
  isDefault: false,
  state,
  stateReasons: state === "PAUSED" ? ["paused"] : ["none"],
  driverName: "Local Raw Printer",
  connection: `usb://${name}`,
  ...extra,
});

function start(overrides: Record<string, Handler> = {}) {
  const handlers: Record<string, Handler> = {
    auth_restore_session: () => signedIn(["tenant:update", "settings:update"]),
    trigger_sync: () => null,
    foundation_get_tenant_settings: () => ({
      id: "t1",
      name: "Khan Steel",
      version: 1,
      settings: { tenantName: "Khan Steel" },
    }),
    printing_list_printers: () => [
      printer("Counter-1", "READY", { isDefault: true }),
      printer("Counter-2", "PAUSED"),
    ],
    printing_list_jobs: () => [
      { id: 7, name: "Ferrovane Receipt", state: "PAUSED", createdAtMs: 1767323045678 },
      { id: 8, name: "Ferrovane Receipt", state: "PROCESSING", createdAtMs: 1767323045678 },
      { id: 9, name: "Ferrovane Receipt", state: "PENDING", createdAtMs: 1767323045678 },
    ],
    printing_cancel_jobs: () => null,
    printing_resume_printer: () => null,
    printing_print_raw: () => null,
    ...overrides,
  };
  return startApp("/settings", handlers).invocations;
}

const named = (calls: { command: string; args: Args }[], command: string) =>
  calls.filter((c) => c.command === command);

let shown: ToastInput[] = [];

beforeEach(() => {
  resetApp();
  localStorage.clear();
  shown = recordToasts();
});

afterEach(cleanupApp);

describe("receipt printer", () => {
  it("keeps the chosen printer and width on this computer", async () => {
    start();
    const choice = await screen.findByLabelText("Receipt printer");
    await screen.findByRole("option", { name: "Counter-1 · Default" });
    fireEvent.change(choice, { target: { value: "Counter-1" } });
    fireEvent.change(screen.getByLabelText("Paper width"), { target: { value: "32" } });
    expect(JSON.parse(localStorage.getItem(RECEIPT_PRINTER_KEY)!)).toEqual({
      printerName: "Counter-1",
      width: 32,
    });
  });

  it("warns about a stopped printer, resumes it and cancels the whole queue at once", async () => {
    localStorage.setItem(
      RECEIPT_PRINTER_KEY,
      JSON.stringify({ printerName: "Counter-2", width: 56 }),
    );
    const calls = start();
    fireEvent.click(await screen.findByRole("button", { name: "Fix" }));
    const dialog = await screen.findByTestId("printer-health");
    expect(await within(dialog).findByText("Stopped")).toBeTruthy();
    expect(within(dialog).getByText("Queue (3)")).toBeTruthy();
    expect(within(dialog).getByText("Held")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel all" }));
    await waitFor(() =>
      expect(named(calls, "printing_cancel_jobs").map((c) => c.args)).toEqual([
        { printerName: "Counter-2", jobIds: [7, 8, 9] },
      ]),
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Resume printer" }));
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Printer resumed"));
  });

  it("prints the test slip as ESC/POS bytes to the chosen printer", async () => {
    localStorage.setItem(
      RECEIPT_PRINTER_KEY,
      JSON.stringify({ printerName: "Counter-1", width: 32 }),
    );
    const calls = start();
    fireEvent.click(await screen.findByRole("button", { name: "Printer health" }));
    const dialog = await screen.findByTestId("printer-health");
    fireEvent.click(await within(dialog).findByRole("button", { name: "Print test slip" }));
    await waitFor(() => expect(named(calls, "printing_print_raw")).toHaveLength(1));
    const { printerName, data } = named(calls, "printing_print_raw")[0].args as {
      printerName: string;
      data: number[];
    };
    expect(printerName).toBe("Counter-1");
    const text = String.fromCharCode(...data);
    expect(text.startsWith("\x1b@\x1c.\x1bM\x00\x1bM\x00")).toBe(true);
    expect(text).toContain("Ferrovane test print");
    expect(text).toContain(`${" ".repeat(11)}Counter-1${" ".repeat(12)}\n\r`);
    expect(text.endsWith("\x1dV\x00")).toBe(true);
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Test slip sent"));
  });

  it("says the printers could not be listed, in place of an empty choice, until a refresh lists them", async () => {
    let refuse = true;
    start({
      printing_list_printers: () => {
        if (refuse) throw { code: "INTERNAL", message: "printing service not reachable" };
        return [printer("Counter-1", "READY", { isDefault: true })];
      },
    });
    const panel = await screen.findByTestId("thermal-panel");
    expect(await within(panel).findByText(/^The printers could not be listed\./)).toBeTruthy();

    refuse = false;
    fireEvent.click(within(panel).getByRole("button", { name: "Refresh" }));
    await within(panel).findByRole("option", { name: "Counter-1 · Default" });
    expect(within(panel).queryByText(/^The printers could not be listed\./)).toBeNull();
  });

  it("shows a failed print with the back end's reason", async () => {
    localStorage.setItem(
      RECEIPT_PRINTER_KEY,
      JSON.stringify({ printerName: "Counter-1", width: 32 }),
    );
    start({
      printing_print_raw: () => {
        throw { code: "INTERNAL", message: "print failed: Destination not accepting jobs." };
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Printer health" }));
    const dialog = await screen.findByTestId("printer-health");
    fireEvent.click(await within(dialog).findByRole("button", { name: "Print test slip" }));
    await waitFor(() => expect(shown.map((s) => s.title)).toContain("Could not print the receipt"));
  });
});
