// The application against a fake carrier: commands the back end does not
// have yet are refused the way the command engine refuses unknown names.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { useSession } from "../state/session";
import { useToastStore } from "../state/toasts";
import { cleanupApp, resetApp, signedIn, startApp } from "../test/appHarness";

const start = startApp;

beforeEach(resetApp);
afterEach(cleanupApp);

describe("route gate in the running application", () => {
  it("sends a user without tenant:read from / to the first permitted page", async () => {
    const { calls } = start("/", {
      auth_restore_session: () => signedIn(["customer:list", "supplier:list"]),
      trading_list_customers: () => [],
    });
    expect(await screen.findByRole("heading", { name: "Customers" })).toBeTruthy();
    expect(window.location.pathname).toBe("/customers");
    // Missing back-end commands degrade quietly: fallback tenant name, no error toasts.
    expect(screen.getByTestId("tenant-name").textContent).toBe("Tenant");
    await waitFor(() => expect(calls).toContain("get_sync_status"));
    expect(useToastStore.getState().toasts).toEqual([]);
    // Only permitted sections show in the sidebar.
    expect(screen.queryByText("Trading")).toBeTruthy();
    expect(screen.queryByText("Finance")).toBeNull();
  });

  it("opens the calculator from the top bar and evaluates exactly", async () => {
    start("/", { auth_restore_session: () => signedIn(["tenant:read"]) });
    await screen.findByRole("heading", { name: "Dashboard" });
    fireEvent.click(screen.getByRole("button", { name: "Open calculator (Ctrl+Shift+C)" }));
    expect(await screen.findByText("Select a product to convert units.")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Basic" }));
    fireEvent.change(screen.getByPlaceholderText("Type or tap a calculation…"), {
      target: { value: "50+10%" },
    });
    expect(screen.getByTestId("calculator-result").textContent).toBe("55");
    fireEvent.keyDown(screen.getByPlaceholderText("Type or tap a calculation…"), { key: "Enter" });
    expect(JSON.parse(window.localStorage.getItem("ferrovane:calculator")!)[0].outputs).toEqual({
      result: "55",
    });
  });

  it("shows the access-restricted view naming the missing code", async () => {
    start("/customers", { auth_restore_session: () => signedIn(["product:list"]) });
    expect(await screen.findByText("Access restricted")).toBeTruthy();
    expect(
      screen.getByText(
        "You need the customer:list permission to open this workspace. Ask your admin to grant access.",
      ),
    ).toBeTruthy();
    // Inside the normal frame, with the way back to the start page.
    expect(screen.getByRole("complementary", { name: "Sidebar" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Go to the start page" }));
    await waitFor(() => expect(screen.queryByText("Access restricted")).toBeNull());
  });

  it("lets the owner open a path without an entry, which is then not found", async () => {
    start("/no-such-page", { auth_restore_session: () => signedIn(["system:owner"], ["Owner"]) });
    expect(await screen.findByText("Page not found")).toBeTruthy();
  });

  it("sends a signed-out user to the sign-in page, which switches to Urdu right to left", async () => {
    start("/users", {
      auth_restore_session: () => ({ success: false, error: { code: "NO_SESSION", message: "" } }),
      foundation_get_runtime_preferences: () => ({
        setupCompleted: true,
        rememberDevice: false,
        lastProvisionReceipt: null,
      }),
    });
    expect(await screen.findByLabelText("Workspace ID")).toBeTruthy();
    expect(window.location.pathname).toBe("/login");
    await waitFor(() => expect(document.title).toBe("Sign in · Ferrovane"));
    fireEvent.click(screen.getByTestId("language-switch"));
    expect(await screen.findByLabelText("ورک اسپیس آئی ڈی")).toBeTruthy();
    expect(document.documentElement.getAttribute("dir")).toBe("rtl");
    expect(document.documentElement.getAttribute("lang")).toBe("ur");
    expect(window.localStorage.getItem("ferrovane_language")).toBe("ur");
  });

  it("signs in through the workspace and credentials steps", async () => {
    let loginInput: unknown = null;
    start("/login", {
      auth_restore_session: () => ({ success: false }),
      foundation_get_runtime_preferences: () => ({ setupCompleted: true }),
      foundation_resolve_tenant_slug: (args) =>
        args.slug === "tile-hub"
          ? { tenantId: "t-1", name: "Tile Hub", slug: "tile-hub" }
          : Promise.reject({ code: "NOT_FOUND", message: "" }),
      auth_login: (args) => {
        loginInput = args.input;
        const input = args.input as { password: string };
        return input.password === "right"
          ? signedIn(["tenant:read"])
          : { success: false, error: { code: "INVALID_CREDENTIALS", message: "bad" } };
      },
    });
    const workspace = await screen.findByLabelText("Workspace ID");
    fireEvent.change(workspace, { target: { value: "tile_hub" } });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(
      await screen.findByText(
        "Workspace ID may only contain lowercase letters, numbers, and hyphens.",
      ),
    ).toBeTruthy();
    fireEvent.change(workspace, { target: { value: " Tile-Hub " } });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(await screen.findByText("Signed in to: Tile Hub")).toBeTruthy();

    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "sara@example.com" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "wrong" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign In" }));
    expect(await screen.findByText("Invalid email or password.")).toBeTruthy();
    expect(loginInput).toEqual({
      email: "sara@example.com",
      password: "wrong",
      rememberDevice: true,
      tenantId: "t-1",
    });

    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "right" } });
    fireEvent.click(screen.getByRole("button", { name: "Sign In" }));
    expect(await screen.findByRole("heading", { name: "Dashboard" })).toBeTruthy();
    expect(useSession.getState().isAuthenticated).toBe(true);
  });
});
