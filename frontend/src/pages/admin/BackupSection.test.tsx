// The backup and restore section of the settings page in the running
// application, against a fake back end that answers the backup, the open-file
// dialog and the restore.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor } from "@testing-library/react";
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
import * as model from "./backupModel";
import "./TenantSettingsPage";

vi.mock("./backupModel", async (original) => ({
  ...(await original<typeof import("./backupModel")>()),
  waitForBackEnd: vi.fn(async () => true),
  reloadPage: vi.fn(),
}));

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

type Args = Record<string, unknown>;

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
    ...overrides,
  };
  const backend = startApp("/settings", handlers);
  return backend.invocations;
}

const named = (calls: { command: string; args: Args }[], command: string) =>
  calls.filter((c) => c.command === command);
const typePassphrase = (value: string) =>
  fireEvent.change(screen.getByLabelText("Backup passphrase"), { target: { value } });

let shown: ToastInput[] = [];

beforeEach(() => {
  resetApp();
  shown = recordToasts();
  vi.mocked(model.reloadPage).mockClear();
});

afterEach(cleanupApp);

describe("backup", () => {
  it("refuses a passphrase under eight characters before asking the back end", async () => {
    const calls = start({ backup_database: () => true });
    await screen.findByLabelText("Backup passphrase");
    expect(
      screen.getByText("At least 8 characters. You will need this exact passphrase to restore."),
    ).toBeTruthy();
    typePassphrase("1234567");
    fireEvent.click(screen.getByRole("button", { name: "Back up database" }));
    expect(
      await screen.findByText("Backup passphrase must be at least 8 characters."),
    ).toBeTruthy();
    expect(named(calls, "backup_database")).toHaveLength(0);
    // Characters, not code units: eight emoji are eight characters.
    typePassphrase("🔑🔑🔑🔑🔑🔑🔑🔑");
    fireEvent.click(screen.getByRole("button", { name: "Back up database" }));
    await waitFor(() => expect(named(calls, "backup_database")).toHaveLength(1));
  });

  it.each([
    [true, "Database backup saved."],
    [false, null],
  ])("answer %s of the back end", async (answer, toastTitle) => {
    const calls = start({ backup_database: () => answer });
    await screen.findByLabelText("Backup passphrase");
    typePassphrase("correct horse");
    fireEvent.click(screen.getByRole("button", { name: "Back up database" }));
    await waitFor(() =>
      expect(named(calls, "backup_database")[0]?.args).toEqual({ passphrase: "correct horse" }),
    );
    if (toastTitle) {
      await waitFor(() => expect(shown.map((s) => s.title)).toContain(toastTitle));
    } else {
      await waitFor(() =>
        expect(
          (screen.getByRole("button", { name: "Back up database" }) as HTMLButtonElement).disabled,
        ).toBe(false),
      );
      expect(shown).toHaveLength(0);
    }
  });

  it("shows a failed backup with the back end's reason", async () => {
    start({
      backup_database: () => {
        throw {
          code: "VALIDATION",
          message: "Choose a backup path outside the active database files.",
        };
      },
    });
    await screen.findByLabelText("Backup passphrase");
    typePassphrase("correct horse");
    fireEvent.click(screen.getByRole("button", { name: "Back up database" }));
    await waitFor(() =>
      expect(shown).toContainEqual(
        expect.objectContaining({
          variant: "danger",
          title: "Backup failed",
          description: "Choose a backup path outside the active database files.",
        }),
      ),
    );
  });
});

describe("restore", () => {
  const askRestore = async () => {
    await screen.findByLabelText("Backup passphrase");
    typePassphrase("correct horse");
    fireEvent.click(screen.getByRole("button", { name: "Restore from backup" }));
    expect(await screen.findByText("Restore Database?")).toBeTruthy();
    expect(
      screen.getByText(
        "This will replace all local data with the selected backup. The app will restart after the restore. This action cannot be undone.",
      ),
    ).toBeTruthy();
  };

  it("does nothing when the confirmation or the file dialog is cancelled", async () => {
    const calls = start({ "plugin:dialog|open": () => null, restore_database: () => null });
    await askRestore();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByText("Restore Database?")).toBeNull());
    expect(named(calls, "plugin:dialog|open")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Restore from backup" }));
    fireEvent.click(await screen.findByRole("button", { name: "Select Backup File" }));
    await waitFor(() => expect(named(calls, "plugin:dialog|open")).toHaveLength(1));
    expect(named(calls, "plugin:dialog|open")[0].args).toEqual({
      options: {
        title: "Select Backup File",
        multiple: false,
        directory: false,
        filters: [{ name: "SQLite Database", extensions: ["sqlite", "db", "sqlite3"] }],
      },
    });
    await new Promise((r) => setTimeout(r, 50));
    expect(named(calls, "restore_database")).toHaveLength(0);
    expect(shown).toHaveLength(0);
  });

  it("shows why a backup was refused", async () => {
    const calls = start({
      "plugin:dialog|open": () => "/home/sara/backup.db",
      restore_database: () => {
        throw {
          code: "RESTORE_INVALID",
          message: "Could not open the backup. Check the passphrase and try again.",
        };
      },
    });
    await askRestore();
    fireEvent.click(screen.getByRole("button", { name: "Select Backup File" }));
    await waitFor(() =>
      expect(shown).toContainEqual(
        expect.objectContaining({
          title: "Failed to restore database",
          description: "Could not open the backup. Check the passphrase and try again.",
        }),
      ),
    );
    expect(named(calls, "restore_database")[0].args).toEqual({
      sourcePath: "/home/sara/backup.db",
      passphrase: "correct horse",
    });
    expect(model.reloadPage).not.toHaveBeenCalled();
  });

  it("waits for the restarted back end and reloads when the connection goes away", async () => {
    start({
      "plugin:dialog|open": () => "/home/sara/backup.db",
      restore_database: () => {
        throw "The desktop bridge closed the connection";
      },
    });
    await askRestore();
    fireEvent.click(screen.getByRole("button", { name: "Select Backup File" }));
    await waitFor(() => expect(model.reloadPage).toHaveBeenCalledTimes(1));
    expect(shown.map((s) => s.title)).toContain(
      "Database restored successfully. Restarting app...",
    );
    expect(model.waitForBackEnd).toHaveBeenCalled();
  });

  it("speaks Urdu", async () => {
    start();
    await screen.findByLabelText("Backup passphrase");
    await act(() => changeLanguage("ur"));
    fireEvent.click(screen.getByRole("button", { name: "بیک اپ سے بحال کریں" }));
    expect(await screen.findByText("بیک اپ پاس فریز کم از کم 8 حروف کا ہونا چاہیے۔")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "بیک اپ اور بحالی" })).toBeTruthy();
  });
});

describe("backup model", () => {
  it("tells a lost connection from a refusal", () => {
    expect(model.isConnectionLost("The desktop bridge closed the connection")).toBe(true);
    expect(model.isConnectionLost({ code: "TRANSIENT", message: "Backend connection lost" })).toBe(
      true,
    );
    expect(model.isConnectionLost({ code: "RESTORE_INVALID", message: "x" })).toBe(false);
    expect(model.isConnectionLost("Command restore_database not found")).toBe(false);
  });
});
