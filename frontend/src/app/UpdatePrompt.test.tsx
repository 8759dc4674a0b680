// The update's install restarts the program, so it asks "Unsaved changes" first while an editor
// holds something typed: Cancel keeps the page and installs nothing, Leave installs and restarts;
// with nothing typed it installs at once.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { setTransport } from "../ipc/client";
import { fakeBackend, resetApp } from "../test/appHarness";
import { useShell } from "../shell/shellStore";
import { UpdatePrompt } from "./UpdatePrompt";

beforeEach(resetApp);
afterEach(() => {
  setTransport(null);
  useShell.setState({
    dirtyGuardIds: [],
    editedGuardIds: [],
    navigationGuardOpen: false,
    pendingProceed: null,
    pendingCancel: null,
  });
});

function start() {
  const backend = fakeBackend({
    "plugin:updater|check": () => ({ version: "0.7.0" }),
    "plugin:updater|download_and_install": () => null,
    "plugin:process|restart": () => null,
  });
  setTransport(backend.transport);
  render(<UpdatePrompt />);
  return backend.calls;
}

const install = async () =>
  fireEvent.click(await screen.findByRole("button", { name: "Update & Restart" }));

describe("the update's install", () => {
  it("asks first while something typed is not saved", async () => {
    const calls = start();
    act(() => useShell.getState().markEdited("page"));
    await install();
    expect(useShell.getState().navigationGuardOpen).toBe(true);
    act(() => useShell.getState().resolveNavigationGuard(false));
    expect(calls).not.toContain("plugin:updater|download_and_install");

    await install();
    act(() => useShell.getState().resolveNavigationGuard(true));
    await waitFor(() => expect(calls).toContain("plugin:process|restart"));
  });

  it("installs at once when nothing typed is held", async () => {
    const calls = start();
    await install();
    expect(useShell.getState().navigationGuardOpen).toBe(false);
    await waitFor(() => expect(calls).toContain("plugin:process|restart"));
  });
});
