// Pages not built yet: the route table says which, the sidebar marks them and
// the command palette leaves them out.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, within } from "@testing-library/react";
import { cleanupApp, resetApp, signedIn, startApp } from "../test/appHarness";
import * as pages from "../app/pages";
import { SIGNED_IN_ROUTES, isBuiltPage, isBuiltPath } from "../app/pages";
import { useShell } from "./shellStore";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

vi.mock("../app/pages", async (original) => {
  const actual = await original<typeof import("../app/pages")>();
  return { ...actual, isBuiltPath: vi.fn(actual.isBuiltPath) };
});

// The route table's own answer, kept before the shell tests replace it.
const realIsBuiltPath = vi.mocked(isBuiltPath).getMockImplementation()!;

describe("isBuiltPath", () => {
  it("follows the route table's page of every path", () => {
    for (const [route, page] of SIGNED_IN_ROUTES) {
      const path = "/" + route.replace(/:\w+/g, "0190a4e2-7c1d-7000-8000-000000000001");
      expect(realIsBuiltPath(path), path).toBe(isBuiltPage(page));
    }
  });

  it.each([
    ["/", true],
    ["/products/abc?tab=prices", true],
    ["/users#top", true],
    ["/products/a/b", false],
    ["/no-such-page", false],
  ] as const)("%s -> %s", (path, built) => {
    expect(realIsBuiltPath(path)).toBe(built);
  });
});

describe("the shell and pages not built yet", () => {
  beforeEach(() => {
    resetApp();
    vi.mocked(pages.isBuiltPath).mockImplementation((path) =>
      ["/", "/locations", "/adjustments"].includes(path),
    );
  });
  afterEach(async () => {
    await cleanupApp();
    vi.mocked(pages.isBuiltPath).mockImplementation(realIsBuiltPath);
  });

  it("marks sidebar entries of pages not built and offers no link to them", async () => {
    start();
    await screen.findByRole("heading", { name: "Dashboard" });
    const sidebar = screen.getByRole("complementary", { name: "Sidebar" });
    fireEvent.click(within(sidebar).getByRole("button", { name: /Inventory/ }));

    const locations = within(sidebar).getByRole("link", { name: "Locations" });
    expect(locations.getAttribute("href")).toBe("/locations");
    expect(within(sidebar).queryByRole("link", { name: /Stock Overview/ })).toBeNull();
    const overview = within(sidebar).getByText("Stock Overview").closest("[data-not-built]");
    expect(overview?.getAttribute("aria-disabled")).toBe("true");
    expect(overview?.getAttribute("title")).toBe(
      "Not available yet: this page is still being built.",
    );
    expect(overview?.textContent).toContain("Not yet");
  });

  it("keeps the palette open when it was asked for before the shell's first effects ran", async () => {
    // A click on Search can land between the shell's first render and its
    // effects; the palette's own first effect must not close it again.
    useShell.getState().setSearchOpen(true);
    start();
    await screen.findByRole("dialog", { name: "Command palette" });
  });

  it("leaves pages not built out of the command palette", async () => {
    start();
    await screen.findByRole("heading", { name: "Dashboard" });
    fireEvent.click(screen.getByRole("button", { name: /Search/ }));
    const dialog = await screen.findByRole("dialog", { name: "Command palette" });
    const labels = within(dialog)
      .getAllByRole("option")
      .map((o) => o.textContent ?? "");
    expect(labels.some((l) => l.includes("Locations"))).toBe(true);
    expect(labels.some((l) => l.includes("Manual Adjustment"))).toBe(true);
    expect(labels.some((l) => l.includes("Stock Overview"))).toBe(false);
    expect(labels.some((l) => l.includes("Sales Orders"))).toBe(false);
  });
});

function start() {
  return startApp("/", {
    auth_restore_session: () => signedIn(["system:owner"], ["Owner"]),
    trigger_sync: () => null,
    foundation_get_tenant_settings: () => ({ id: "t1", name: "Tile Hub", version: 1 }),
    foundation_get_dashboard_stats: () => {
      throw { code: "INTERNAL", message: "not in this test" };
    },
  });
}
