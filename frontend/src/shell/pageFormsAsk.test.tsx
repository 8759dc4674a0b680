// Every page of the route table that draws a form of its own on arrival, in the running
// application: what is typed into it is asked about before the page is left by a link of the
// sidebar, and so it is once the connection has gone since (a page whose fields wait for the
// connection to save still holds what was typed). The editors a page opens in a dialog or beside
// its list are walked by the browser test of unsaved changes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { SIGNED_IN_ROUTES, isBuiltPage } from "../app/pages";
import { ALL_PERMISSION_CODES } from "../lib/permissions";
import { useSession } from "../state/session";
import { cleanupApp, resetApp, signedIn, startApp, type Handler } from "../test/appHarness";
import { answerUnsaved } from "../test/unsavedChanges";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

beforeEach(resetApp);
afterEach(cleanupApp);

const TENANT = { id: "t1", name: "Acme Traders", settings: {}, version: 1, locationOptions: [] };
const LOYALTY = {
  id: "l1",
  tenantId: "t1",
  enabled: true,
  conversionMode: "fixed_value",
  conversionValue: "1",
  earnBasis: "post_discount_post_tax",
  version: 1,
  createdAt: "2027-01-01T00:00:00Z",
  updatedAt: "2027-01-01T00:00:00Z",
};

/** Every command answered as by an empty workspace: lists empty, the tenant's settings its own. */
const emptyWorkspace = new Proxy({} as Record<string, Handler>, {
  get: (_, command: string): Handler => {
    if (command === "auth_restore_session") return () => signedIn([...ALL_PERMISSION_CODES]);
    if (command === "foundation_get_tenant_settings") return () => TENANT;
    if (command === "customer_programs_loyalty_get_settings") return () => LOYALTY;
    if (/list|search|history|lines|items|runs|queue/.test(command)) return () => [];
    return () => null;
  },
});

// A field a user types a record's value into: text or a number, not a type-ahead list or a date,
// nor a list's filter.
const TYPED_FIELD =
  "input:is([type=text],[type=number],[type=email],[type=tel],:not([type])):not([role=combobox]), textarea";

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
