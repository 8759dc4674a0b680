// Every page of the route table that draws a form of its own on arrival, in the running
// application: what is typed into it is asked about before the page is left by a link of the
// sidebar, and so it is once the connection has gone since (a page whose fields wait for the
// connection to save still holds what was typed). The editors a page opens in a dialog are walked
// by ./dialogEditorsAsk.test, and those it draws beside its list by the browser test of unsaved
// changes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { SIGNED_IN_ROUTES, isBuiltPage } from "../app/pages";
import { useSession } from "../state/session";
import { cleanupApp, resetApp, startApp } from "../test/appHarness";
import { emptyWorkspace, TYPED_FIELD } from "../test/emptyWorkspace";
import { answerUnsaved } from "../test/unsavedChanges";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

beforeEach(resetApp);
afterEach(cleanupApp);

/** Whether the page is a form itself: it offers its save (or its form's submit) on arrival. */
function savesItself(area: HTMLElement): boolean {
  return [...area.querySelectorAll("button")].some(
    (b) =>
      !b.closest("dialog") &&
      ((b.type === "submit" && b.form !== null) || /^Save/.test(b.textContent?.trim() ?? "")),
  );
}

function typedField(area: HTMLElement): HTMLInputElement | undefined {
  return [...area.querySelectorAll<HTMLInputElement>(TYPED_FIELD)].find(
    (f) =>
      !f.disabled &&
      !f.readOnly &&
      !f.closest("dialog, [data-ferrovane-no-edit]") &&
      f.getAttribute("aria-hidden") !== "true",
  );
}

const PAGES = SIGNED_IN_ROUTES.filter(
  ([path, page]) => path !== "" && !path.includes(":") && isBuiltPage(page),
);

describe("a page's own form typed into", () => {
  it.each(PAGES.map(([path, page]) => ({ path, page })))(
    "$page (/$path) asks before it goes, online or not",
    async ({ path }) => {
      startApp(`/${path}`, emptyWorkspace);
      const area = await waitFor(() => {
        const main = document.querySelector<HTMLElement>("[data-ferrovane-page-area]");
        expect(main?.querySelector("h1")).toBeTruthy();
        expect(main!.querySelector("[role=status]")).toBeNull();
        return main!;
      });
      // Drawn as the page, not as the panel of a page that failed on what it read.
      expect(area.querySelector("h1")?.textContent).not.toBe("This page could not be shown");
      const field = savesItself(area) ? typedField(area) : undefined;
      if (!field) return;
      fireEvent.change(field, { target: { value: `${field.value}7` } });
      const typed = field.value;
      const sidebar = screen.getByRole("complementary", { name: "Sidebar" });
      const leave = () =>
        fireEvent.click(within(sidebar).getByRole("link", { name: "Go to dashboard" }));

      leave();
      await answerUnsaved("Cancel");
      act(() => useSession.setState({ isOnline: false }));
      leave();
      await answerUnsaved("Cancel");
      expect(window.location.pathname).toBe(`/${path}`);
      expect(field.value).toBe(typed);
    },
  );
});
