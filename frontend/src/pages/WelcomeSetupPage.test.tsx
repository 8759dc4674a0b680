// The set-up page never judges the owner's password before the strength
// estimator has loaded: a submission waits for it.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { cleanupApp, resetApp, startApp } from "../test/appHarness";

configure({ asyncUtilTimeout: 10_000 });

// The estimator's load, held open until the test lets it finish.
const estimator = vi.hoisted(() => {
  type Scorer = (password: string) => number;
  let finish: (scorer: Scorer) => void = () => undefined;
  const loading = new Promise<Scorer>((resolve) => (finish = resolve));
  return { load: () => loading, finish: (scorer: Scorer) => finish(scorer) };
});
vi.mock("./passwordStrength", async (original) => ({
  ...(await original<typeof import("./passwordStrength")>()),
  loadScorer: () => estimator.load(),
}));

beforeEach(resetApp);
afterEach(cleanupApp);

const fill = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe("welcome set-up page", () => {
  it("waits for the strength estimator before judging or sending the password", async () => {
    const { calls } = startApp("/welcome", {
      auth_restore_session: () => ({ success: false, error: { code: "NO_SESSION", message: "" } }),
      foundation_get_runtime_preferences: () => ({
        setupCompleted: false,
        rememberDevice: false,
        lastProvisionReceipt: null,
      }),
      foundation_save_runtime_preferences: () => null,
      foundation_provision_tenant: () => ({ tenantId: "t1", slug: "tile-hub", status: "active" }),
    });
    await screen.findByLabelText("Provisioning Code");
    fill("Provisioning Code", "123456");
    fill("Company name", "Tile Hub");
    fill("Tenant slug", "tile-hub");
    fill("Owner name", "Sara Khan");
    fill("Owner email", "sara@example.com");
    // Long and of every character class, yet a common word with digits.
    fill("Owner password", "Password1234!");

    fireEvent.click(screen.getByRole("button", { name: "Save and continue" }));
    await new Promise((r) => setTimeout(r, 200));
    expect(calls).not.toContain("foundation_provision_tenant");
    expect(screen.queryByText("Owner password is too weak.")).toBeNull();
    // No meter without the estimator's own score.
    expect(screen.queryByText(/^(Very weak|Weak|Fair|Good|Strong)$/)).toBeNull();

    // Loaded, it refuses the password; nothing is sent.
    let verdict = 1;
    estimator.finish(() => verdict);
    expect(await screen.findByText("Owner password is too weak.")).toBeTruthy();
    expect(screen.getByText("Weak")).toBeTruthy();
    expect(calls).not.toContain("foundation_provision_tenant");

    // A password it rates strong enough goes through.
    verdict = 3;
    fill("Owner password", "Copper-Lantern-Harbour-92");
    await waitFor(() => expect(screen.queryByText("Owner password is too weak.")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Save and continue" }));
    await waitFor(() => expect(calls).toContain("foundation_provision_tenant"));
  });
});

describe("a new PC's first page", () => {
  const backend = (saved: unknown[]) => ({
    auth_restore_session: () => ({ success: false, error: { code: "NO_SESSION", message: "" } }),
    foundation_get_runtime_preferences: () => ({
      setupCompleted: false,
      rememberDevice: false,
      lastProvisionReceipt: null,
    }),
    foundation_save_runtime_preferences: (args: Record<string, unknown>) => {
      saved.push(args.prefs);
      return null;
    },
  });

  it("offers signing in to the business's workspace before creating one", async () => {
    const saved: unknown[] = [];
    startApp("/welcome", backend(saved));
    const join = await screen.findByRole("button", { name: "Sign in to an existing workspace" });
    const code = screen.getByLabelText("Provisioning Code");
    // The offer stands above the set-up form, and the form has no second way out.
    expect(join.compareDocumentPosition(code) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Back to login" })).toBeNull();

    fireEvent.click(join);
    // The device counts as set up; the sign-in page asks for the workspace.
    expect(await screen.findByLabelText("Workspace ID")).toBeTruthy();
    expect(saved).toContainEqual(expect.objectContaining({ setupCompleted: true }));
  });

  it("leaves the offer out when a tenant is registered from the sign-in page", async () => {
    startApp("/welcome?registerTenant=1", backend([]));
    expect(await screen.findByRole("button", { name: "Back to login" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Register a new tenant" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Sign in to an existing workspace" })).toBeNull();
  });
});
