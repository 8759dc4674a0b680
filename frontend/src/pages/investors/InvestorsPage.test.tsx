// The investors page in the running application: a save on its way keeps the
// investor editor open until the program answers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import {
  cleanupApp,
  heldBack,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
} from "../../test/appHarness";
import type { InvestorRecord } from "./investorsApi";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import "./InvestorsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

const HAMID: InvestorRecord = {
  id: "i1",
  code: "INV-0001",
  name: "Hamid Qureshi",
  investorType: "individual",
  status: "active",
  version: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
};

beforeEach(resetApp);
afterEach(cleanupApp);

describe("an investor whose save is on its way", () => {
  it("keeps the editor open and shows the program's refusal, whether cancelled or escaped", async () => {
    // The save raises no toast of its own: closed, the editor would take its listener along
    // and the user would never learn the code he typed was not taken.
    const shown = recordToasts();
    const held = heldBack();
    const backend = startApp("/investors", {
      auth_restore_session: () => signedIn(["investor:list", "investor:update"]),
      trigger_sync: () => null,
      investor_list: () => [HAMID],
      investor_update: async () => {
        await held.answer(null);
        throw { code: "VALIDATION", message: "investor code already in use" };
      },
    });
    const row = await screen.findByTestId("investor-row");
    fireEvent.click(within(row).getByRole("button", { name: "Edit" }));
    const editor = await screen.findByRole("dialog", { name: "Edit investor" });
    fireEvent.change(within(editor).getByLabelText("Code"), { target: { value: "INV-0002" } });
    const save = within(editor).getByRole("button", { name: "Save" });
    fireEvent.click(save);
    await waitFor(() => expect(save.getAttribute("aria-busy")).toBe("true"));
    fireEvent.click(within(editor).getByRole("button", { name: "Cancel" }));
    fireEvent(editor, new Event("cancel", { cancelable: true }));

    act(() => held.release());
    await waitFor(() =>
      expect(shown.map((x) => x.description)).toContain("investor code already in use"),
    );
    expect(screen.getByRole("dialog", { name: "Edit investor" })).toBe(editor);
    expect(within(editor).getByLabelText<HTMLInputElement>("Code").value).toBe("INV-0002");
    expect(backend.calls.filter((c) => c === "investor_update")).toHaveLength(1);
  });
});
