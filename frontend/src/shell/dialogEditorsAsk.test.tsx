// Every dialog editor a page of the route table opens by its primary action, in the running
// application: typed into, its own Cancel (its Close where it has none) asks "Unsaved changes" as
// Escape does; staying keeps the dialog with what was typed, and "Leave" closes it. Untouched,
// Cancel closes it at once.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { SIGNED_IN_ROUTES, isBuiltPage } from "../app/pages";
import { queryClient } from "../ipc/queryClient";
import { resetApp, startApp } from "../test/appHarness";
import { emptyWorkspace, TYPED_FIELD } from "../test/emptyWorkspace";
import { answerUnsaved, asksNothing } from "../test/unsavedChanges";

configure({ asyncUtilTimeout: 10_000 });
vi.setConfig({ testTimeout: 900_000 });

beforeEach(resetApp);
afterEach(() => {
  cleanup();
  queryClient.clear();
});

const PAGES = SIGNED_IN_ROUTES.filter(
  ([path, page]) => path !== "" && !path.includes(":") && isBuiltPage(page),
);

// Dialog editors the walk must come upon: a sign that it reached them, not a list of what it checks.
const EXPECTED = [
  "New location",
  "New quotation",
  "New customer",
  "New supplier",
  "New purchase order",
  "New driver",
  "New expense",
  "New employee",
  "Record payment",
];

const openDialog = () => document.querySelector<HTMLDialogElement>("dialog[open]");

/** The dialog's own enabled button named `name` (the last: its footer's), if any. */
function ownButton(dialog: HTMLDialogElement, name: string): HTMLButtonElement | undefined {
  return [...dialog.querySelectorAll<HTMLButtonElement>("button")]
    .filter((b) => b.closest("dialog") === dialog && !b.disabled)
    .filter((b) => (b.getAttribute("aria-label") ?? b.textContent ?? "").trim() === name)
    .at(-1);
}

/** The dialog's own Cancel, or its Close where it has none. */
const cancelOf = (dialog: HTMLDialogElement) =>
  ownButton(dialog, "Cancel") ?? ownButton(dialog, "Close");

function typedField(dialog: HTMLDialogElement): HTMLInputElement | undefined {
  return [...dialog.querySelectorAll<HTMLInputElement>(TYPED_FIELD)].find(
    (f) =>
      !f.disabled &&
      !f.readOnly &&
      f.closest("dialog") === dialog &&
      !f.closest("[data-ferrovane-no-edit]") &&
      f.getAttribute("aria-hidden") !== "true",
  );
}

/** Opens the page and presses its primary action: the dialog editor it opened, if any. */
async function openEditor(path: string): Promise<HTMLDialogElement | null> {
  startApp(`/${path}`, emptyWorkspace);
  const area = await waitFor(() => {
    const main = document.querySelector<HTMLElement>("[data-ferrovane-page-area]");
    expect(main?.querySelector("h1")).toBeTruthy();
    expect(main!.querySelector("[role=status]")).toBeNull();
    return main!;
  });
  // Drawn as the page, not as the panel of a page that failed on what it read.
  expect(area.querySelector("h1")?.textContent).not.toBe("This page could not be shown");
  const action = area.querySelector<HTMLButtonElement>(
    '[data-ferrovane-primary-action-container="true"] button:not([disabled])',
  );
  if (!action || /^(Sync now|Print|Export|Generate)/.test(action.textContent?.trim() ?? ""))
    return null;
  fireEvent.click(action);
  // Its fields may come after it (a record it starts from is read first).
  return waitFor(
    () => {
      const dialog = openDialog();
      expect(dialog && typedField(dialog) && cancelOf(dialog)).toBeTruthy();
      return dialog;
    },
    { timeout: 3_000 },
  ).catch(() => null);
}

describe("a page's dialog editor", () => {
  it("asks on its own Cancel once typed into, and closes at once untouched", async () => {
    const walked: string[] = [];
    for (const [path, page] of PAGES) {
      let dialog = await openEditor(path);
      if (dialog) {
        const name = dialog.getAttribute("aria-label") ?? page;
        walked.push(name);
        const what = `${name} (/${path})`;

        fireEvent.click(cancelOf(dialog)!);
        await waitFor(() => expect(openDialog(), `${what}: open after Cancel`).toBeNull());
        asksNothing();

        fireEvent.click(
          document.querySelector('[data-ferrovane-primary-action-container="true"] button')!,
        );
        dialog = await waitFor(() => {
          const reopened = openDialog();
          expect(reopened && typedField(reopened)).toBeTruthy();
          return reopened!;
        });
        const field = typedField(dialog)!;
        fireEvent.change(field, { target: { value: `${field.value}7` } });
        const typed = field.value;

        fireEvent.click(cancelOf(dialog)!);
        await answerUnsaved("Cancel").catch(() => {
          throw new Error(`${what}: Cancel asked no "Unsaved changes"`);
        });
        expect(dialog.isConnected && dialog.open, `${what}: closed though kept`).toBe(true);
        expect(field.value, `${what}: the typed value`).toBe(typed);

        fireEvent.click(cancelOf(dialog)!);
        await answerUnsaved("Leave");
        await waitFor(() => expect(openDialog(), `${what}: open after Leave`).toBeNull());
        expect(screen.queryByRole("dialog", { name })).toBeNull();
      }
      cleanup();
      queryClient.clear();
      act(resetApp);
    }
    console.log(`walked ${walked.length} dialog editors: ${walked.join(", ")}`);
    expect(EXPECTED.filter((name) => !walked.includes(name))).toEqual([]);
  });
});
