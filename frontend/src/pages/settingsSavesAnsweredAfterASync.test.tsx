// Every save of a settings record, in the running application, whose answer comes after the sync
// read a newer copy of the record: the pages of the route table whose own save writes the
// workspace's settings or its loyalty settings, found by typing into each page's form and saving
// it, and the top bar's branch switch. The sync pulls, and every page reads again, while a save is
// on its way; the copy it reads (the server's version, with another device's change) is newer than
// the save's answer. The page keeps the newer copy, never drawing the answer over it, what was
// typed after the save was sent stays, asked about before it goes, and the next save is sent on
// the newer copy's version.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { SIGNED_IN_ROUTES, isBuiltPage } from "../app/pages";
import { queryClient } from "../ipc/queryClient";
import { ALL_PERMISSION_CODES } from "../lib/permissions";
import { useSession } from "../state/session";
import {
  cleanupApp,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../test/appHarness";
import { emptyWorkspace, TYPED_FIELD } from "../test/emptyWorkspace";
import { answerUnsaved, holdsNothing } from "../test/unsavedChanges";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

beforeEach(resetApp);
afterEach(cleanupApp);

type Args = Record<string, unknown>;
type Stored = { id: string; version: number } & Args;

/** A settings record the back end keeps: how it is read, saved and changed elsewhere. */
interface SettingsRecord {
  read: string;
  write: string;
  initial: Stored;
  /** The version the save was made on, and the record as the save stores it. */
  versionOf: (args: Args) => unknown;
  written: (stored: Stored, args: Args) => Stored;
  /** Another device's change, pulled by the sync: the server's version. */
  elsewhere: (stored: Stored) => Stored;
}

const RECORDS: SettingsRecord[] = [
  {
    read: "foundation_get_tenant_settings",
    write: "foundation_update_tenant_settings",
    initial: {
      id: "t1",
      name: "Acme Traders",
      settings: { tenantName: "Acme Traders", defaultLocationId: "loc-1" },
      version: 1,
      locationOptions: [
        { value: "loc-1", label: "Saddar" },
        { value: "loc-2", label: "Clifton" },
      ],
    },
    versionOf: (args) => args.version,
    // Merged into the stored settings, as the cloud does.
    written: (stored, { settings }) => ({
      ...stored,
      settings: { ...(stored.settings as Args), ...(settings as Args) },
      version: stored.version + 1,
    }),
    elsewhere: (stored) => ({
      ...stored,
      settings: { ...(stored.settings as Args), invoiceFooter: "Thank you" },
      version: 7,
    }),
  },
  {
    read: "customer_programs_loyalty_get_settings",
    write: "customer_programs_loyalty_update_settings",
    initial: {
      id: "l1",
      tenantId: "t1",
      enabled: true,
      conversionMode: "fixed_value",
      conversionValue: "1",
      earnBasis: "post_discount_post_tax",
      version: 1,
      createdAt: "2027-01-01T00:00:00Z",
      updatedAt: "2027-01-01T00:00:00Z",
    },
    versionOf: ({ req }) => (req as Args).version,
    written: (stored, { req }) => {
      const { version: _, ...fields } = req as Args;
      return { ...stored, ...fields, version: stored.version + 1 };
    },
    // The version the sync's push stamps on the save, as the server numbers it.
    elsewhere: (stored) => ({ ...stored, version: 9, updatedAt: "2027-01-01T00:05:00Z" }),
  },
];

/**
 * The back end of an empty workspace holding the settings records: a save at a version other
 * than the stored one is refused as changed elsewhere, and the first save's answer waits until
 * `release` (the sync it began reading meanwhile).
 */
function settingsBackend(login: unknown = signedIn([...ALL_PERMISSION_CODES])) {
  const stored = new Map(RECORDS.map((r) => [r.write, { ...r.initial }]));
  const writes: { command: string; args: Args }[] = [];
  let release: () => void = () => undefined;
  const gate = new Promise<void>((resolve) => (release = resolve));
  let answered = false;
  const handlers: Record<string, Handler> = { auth_restore_session: () => login };
  for (const r of RECORDS) {
    handlers[r.read] = () => stored.get(r.write);
    handlers[r.write] = async (args) => {
      const held = stored.get(r.write)!;
      if (r.versionOf(args) !== held.version) throw { code: "CONFLICT", message: "stale version" };
      writes.push({ command: r.write, args });
      const saved = r.written(held, args);
      stored.set(r.write, saved);
      if (writes.length > 1) return saved;
      await gate;
      answered = true;
      return saved;
    };
  }
  const backend = new Proxy(handlers, {
    get: (own, command: string) => own[command] ?? emptyWorkspace[command],
  });
  return {
    backend,
    writes,
    release,
    answered: () => answered,
    /** Another device's change of the record the first save wrote, pulled by its sync. */
    changeElsewhere: () => {
      const r = RECORDS.find((x) => x.write === writes[0].command)!;
      const next = r.elsewhere(stored.get(r.write)!);
      stored.set(r.write, next);
      return { record: r, version: next.version };
    },
  };
}

/** The versions of the settings record `id` the page holds, in the order it held them. */
function versionsHeld(id: string) {
  const held: number[] = [];
  const stop = queryClient.getQueryCache().subscribe((event) => {
    if (event.type !== "updated" || event.action.type !== "success") return;
    const data = event.query.state.data as Stored | undefined;
    if (data?.id !== id) return;
    if (held.at(-1) !== data.version) held.push(data.version);
  });
  return { held, stop };
}

const isSave = (b: HTMLButtonElement) =>
  !b.closest("dialog") &&
  ((b.type === "submit" && b.form !== null) || /^Save/.test(b.textContent?.trim() ?? ""));

function typedField(area: HTMLElement): HTMLInputElement | undefined {
  return [...area.querySelectorAll<HTMLInputElement>(TYPED_FIELD)].find(
    (f) =>
      !f.disabled &&
      !f.readOnly &&
      !f.closest("dialog, [data-ferrovane-no-edit]") &&
      f.getAttribute("aria-hidden") !== "true",
  );
}

async function pageArea(): Promise<HTMLElement> {
  return waitFor(() => {
    const main = document.querySelector<HTMLElement>("[data-ferrovane-page-area]");
    expect(main?.querySelector("h1")).toBeTruthy();
    expect(main!.querySelector("[role=status]")).toBeNull();
    return main!;
  });
}

const PAGES = SIGNED_IN_ROUTES.filter(
  ([path, page]) => path !== "" && !path.includes(":") && isBuiltPage(page),
);

describe("a settings save answered after its sync read a newer copy", () => {
  it.each(PAGES.map(([path, page]) => ({ path, page })))(
    "$page (/$path) keeps the newer copy, and what was typed since the save",
    async ({ path }) => {
      const shown = recordToasts();
      const b = settingsBackend();
      startApp(`/${path}`, b.backend);
      const area = await pageArea();
      const field = typedField(area);
      const save = [...area.querySelectorAll("button")].find(isSave);
      if (!field || !save) return;
      fireEvent.change(field, { target: { value: `${field.value}7` } });
      const sent = field.value;
      fireEvent.click(save);
      // A page whose save writes no settings record is none of these.
      try {
        await waitFor(() => expect(b.writes).toHaveLength(1), { timeout: 1_500 });
      } catch {
        return;
      }

      // The push is taken, and another device's change pulled with it; typed meanwhile.
      const { record, version } = b.changeElsewhere();
      const versions = versionsHeld(record.initial.id);
      await act(() => queryClient.invalidateQueries());
      const again = () => document.getElementById(field.id) as HTMLInputElement;
      fireEvent.change(again(), { target: { value: `${sent}8` } });
      act(() => b.release());
      await waitFor(() => expect(b.answered()).toBe(true));
      await waitFor(() => expect(shown.map((t) => t.variant)).toContain("success"));
      await act(() => queryClient.invalidateQueries());
      versions.stop();
      expect(versions.held).toEqual([version]);
      expect(again().value).toBe(`${sent}8`);

      // Kept with its question, and saved on the newer copy.
      const sidebar = screen.getByRole("complementary", { name: "Sidebar" });
      fireEvent.click(within(sidebar).getByRole("link", { name: "Go to dashboard" }));
      await answerUnsaved("Cancel");
      expect(window.location.pathname).toBe(`/${path}`);
      expect(again().value).toBe(`${sent}8`);
      await waitFor(() => expect(save.hasAttribute("disabled")).toBe(false));
      fireEvent.click(save);
      await waitFor(() => expect(b.writes).toHaveLength(2));
      expect(b.writes[1].command).toBe(record.write);
      expect(record.versionOf(b.writes[1].args)).toBe(version);
      await waitFor(holdsNothing);
    },
  );

  it("the top bar's branch switch keeps the newer copy", async () => {
    const b = settingsBackend({ ...signedIn([...ALL_PERMISSION_CODES]), allLocations: true });
    startApp("/", b.backend);
    await pageArea();
    const branch = await screen.findByRole("combobox", { name: "Select location" });
    await waitFor(() => expect(branch.hasAttribute("disabled")).toBe(false));
    fireEvent.change(branch, { target: { value: "loc-2" } });
    await waitFor(() => expect(b.writes).toHaveLength(1));
    expect(b.writes[0].args.settings).toEqual({ defaultLocationId: "loc-2" });

    const { record, version } = b.changeElsewhere();
    const versions = versionsHeld(record.initial.id);
    await act(() => queryClient.invalidateQueries());
    act(() => b.release());
    await waitFor(() => expect(b.answered()).toBe(true));
    await act(() => queryClient.invalidateQueries());
    versions.stop();
    expect(versions.held).toEqual([version]);
    expect(useSession.getState().activeBranchId).toBe("loc-2");
  });
});
