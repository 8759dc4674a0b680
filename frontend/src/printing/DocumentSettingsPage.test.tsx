// The document branding page in the running application, against a fake back end keeping one
// tenant row: reading the stored branding, the preview, the dirty rule, the logo limit, saving
// and the offline state.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { queryClient } from "../ipc/queryClient";
import type { TenantRecord } from "../app/tenantQueries";
import type { ToastInput } from "../state/toasts";
import {
  cleanupApp,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../test/appHarness";
import "./DocumentSettingsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

type Args = Record<string, unknown>;

function tenant(version: number, branding: Record<string, unknown>): TenantRecord {
  return {
    id: "t1",
    name: "Khan Steel",
    currencyCode: "PKR",
    locale: "en-PK",
    version,
    settings: { tenantName: "Khan Steel", soPrefix: "SO", documentBranding: branding },
    locationOptions: [
      { value: "loc-1", label: "Main Store" },
      { value: "loc-2", label: "Warehouse" },
    ],
  };
}

function start(
  branding: Record<string, unknown>,
  overrides: Record<string, Handler> = {},
  // Holds the tenant settings back until it resolves (the page opening before they arrive).
  settingsHeld?: Promise<void>,
) {
  let row = tenant(3, branding);
  const handlers: Record<string, (args: Args) => unknown> = {
    auth_restore_session: () => signedIn(["tenant:update"]),
    trigger_sync: () => null,
    foundation_get_tenant_settings: async () => {
      await settingsHeld;
      return row;
    },
    foundation_update_tenant_settings: ({ settings, version }) => {
      if (version !== row.version) throw { code: "VERSION_CONFLICT", message: "stale" };
      // The cloud merges the keys a save sends into the stored settings.
      row = {
        ...row,
        settings: { ...row.settings, ...(settings as TenantRecord["settings"]) },
        version: 4,
      };
      return row;
    },
    ...overrides,
  };
  const { invocations } = startApp("/settings/documents", handlers);
  return invocations;
}

const saveButton = () => screen.getByRole("button", { name: "Save branding" }) as HTMLButtonElement;
const preview = () => screen.getByTestId("branding-preview");

let shown: ToastInput[] = [];
beforeEach(() => {
  resetApp();
  shown = recordToasts();
});
afterEach(cleanupApp);

/**
 * The values the Address field showed, in order, without repeats: a mutation observer's callback
 * runs after every task that changed the page, before a later task could draw it again, so a
 * drawing that a second one replaced in a later task is seen too.
 */
function addressesShown() {
  const values: string[] = [];
  const look = () => {
    const field = document.getElementById("branding-address") as HTMLTextAreaElement | null;
    if (field && values[values.length - 1] !== field.value) values.push(field.value);
  };
  const observer = new MutationObserver(look);
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
  return {
    values,
    stop: () => {
      look();
      observer.disconnect();
    },
  };
}

// The stored branding of the first test on the form and the sample, then edits reaching the sample.
async function readsTheStoredBranding(address: HTMLTextAreaElement) {
  expect(address.value).toBe("Circular Road");
  expect((screen.getByLabelText("Paper size") as HTMLSelectElement).value).toBe("a4");
  expect(
    (screen.getByLabelText("Show signature line on receipts") as HTMLInputElement).checked,
  ).toBe(true);
  expect((screen.getByLabelText("Company name") as HTMLInputElement).value).toBe("Khan Steel");
  expect(preview().textContent).toContain("Circular Road");
  expect(preview().textContent).toContain("SO-2606-001");
  expect(preview().textContent).not.toContain("Payment Status");

  fireEvent.change(address, { target: { value: "Mall Road, Lahore" } });
  fireEvent.change(screen.getByLabelText("Paper size"), { target: { value: "letter" } });
  expect(preview().textContent).toContain("Mall Road, Lahore");
  expect(preview().querySelector(".ferrovane-doc-sheet--letter")).not.toBeNull();
  fireEvent.change(screen.getByLabelText("Document type"), { target: { value: "statement" } });
  expect(within(preview()).getByTestId("statement-closing").textContent).toContain("Rs. 224,000");
  expect(preview().textContent).toContain("Mall Road, Lahore");
}

describe("document branding page", () => {
  // The stored branding is read however late the settings come, and the form is never drawn with
  // the defaults first: the Address field shows the stored address from its first appearance on.
  // Held until the page waits for them, the settings arrive after the page opened (whether they
  // did used to depend on the files run before in the same worker, and a form drawn first with
  // the defaults was then read before its second drawing under load).
  it.each([
    ["answered at once", false],
    ["held until the page waits for them", true],
  ])(
    "reads the stored branding with its rules and draws it on the sample invoice (settings %s)",
    async (_when, late) => {
      let release = () => {};
      const held = late ? new Promise<void>((resolve) => (release = resolve)) : undefined;
      const shown = addressesShown();
      start(
        { companyAddress: "Circular Road", defaultPaperSize: "A4", showPaymentStatus: false },
        {},
        held,
      );
      if (late) {
        await screen.findByRole("status", { name: "Document branding" });
        release();
      }
      const address = (await screen.findByLabelText("Address")) as HTMLTextAreaElement;
      shown.stop();
      expect(shown.values).toEqual(["Circular Road"]);
      await readsTheStoredBranding(address);
    },
  );

  it("is not dirty after a switch goes on and off again", async () => {
    start({});
    const sw = (await screen.findByLabelText("Group items by delivery bill")) as HTMLInputElement;
    expect(saveButton().disabled).toBe(true);
    fireEvent.click(sw);
    expect(saveButton().disabled).toBe(false);
    fireEvent.click(sw);
    expect(saveButton().disabled).toBe(true);
  });

  it("saves the edited branding alone with the version, and the other settings stay", async () => {
    const calls = start({ companyPhone: "042 111" });
    fireEvent.change(await screen.findByLabelText("Footer note"), {
      target: { value: "Goods once sold are not returned." },
    });
    fireEvent.change(screen.getByLabelText("Location"), { target: { value: "loc-2" } });
    const phones = screen.getAllByLabelText("Phone");
    fireEvent.change(phones[1], { target: { value: "0300 222" } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(shown.map((t) => t.title)).toContain("Document branding saved"));
    const update = calls.find((c) => c.command === "foundation_update_tenant_settings")!.args;
    expect(update.version).toBe(3);
    const settings = update.settings as Record<string, unknown>;
    // Only its own key: a setting another page saves meanwhile is not sent back as read.
    expect(Object.keys(settings)).toEqual(["documentBranding"]);
    expect(settings.documentBranding).toMatchObject({
      companyPhone: "042 111",
      footerNote: "Goods once sold are not returned.",
      locationOverrides: { "loc-2": { companyAddress: "", companyPhone: "0300 222" } },
    });
    await waitFor(() => expect(saveButton().disabled).toBe(true));
  });

  it.each([
    { held: "something typed", typed: true },
    { held: "nothing typed", typed: false },
  ])("read again beneath the page (a sync's pull), with $held", async ({ typed }) => {
    let row = tenant(3, { companyAddress: "Circular Road", companyPhone: "042 111" });
    start({}, { foundation_get_tenant_settings: () => row });
    const address = (await screen.findByLabelText("Address")) as HTMLTextAreaElement;
    await waitFor(() => expect(address.value).toBe("Circular Road"));
    if (typed) fireEvent.change(address, { target: { value: "Mall Road, Lahore" } });
    // Another device's change of the branding, pulled.
    row = tenant(4, { companyAddress: "Circular Road", companyPhone: "042 999" });
    await act(() => queryClient.invalidateQueries());
    const phone = () => (screen.getAllByLabelText("Phone")[0] as HTMLInputElement).value;
    if (typed) {
      // What was typed stays; the field nobody typed here shows the other device's change.
      await waitFor(() => expect(phone()).toBe("042 999"));
      expect(address.value).toBe("Mall Road, Lahore");
      expect(saveButton().disabled).toBe(false);
      // Typed back as it was read, nothing is held: the form shows the branding as it is now.
      fireEvent.change(address, { target: { value: "Circular Road" } });
      await waitFor(() => expect(phone()).toBe("042 999"));
    } else {
      await waitFor(() => expect(phone()).toBe("042 999"));
      expect(saveButton().disabled).toBe(true);
    }
  });

  // Another device's change of fields nobody typed here, pulled under the page while something is
  // typed: the save sends what was typed with that change, and puts none of it back as first read
  // (a footer and a branch's phone changed there, the address and another branch's address here).
  it("saves what was typed over another device's change pulled beneath it, keeping that change", async () => {
    let row = tenant(3, {
      companyAddress: "Circular Road",
      footerNote: "Thank you.",
      locationOverrides: { "loc-1": { companyAddress: "Anarkali", companyPhone: "042 111" } },
    });
    const calls = start(
      {},
      {
        foundation_get_tenant_settings: () => row,
        foundation_update_tenant_settings: ({ settings, version }) => {
          if (version !== row.version) throw { code: "VERSION_CONFLICT", message: "stale" };
          row = { ...row, settings: { ...row.settings, ...(settings as Args) }, version: 5 };
          return row;
        },
      },
    );
    const address = (await screen.findByLabelText("Address")) as HTMLTextAreaElement;
    await waitFor(() => expect(address.value).toBe("Circular Road"));
    fireEvent.change(address, { target: { value: "Mall Road, Lahore" } });
    fireEvent.change(screen.getByLabelText("Location"), { target: { value: "loc-2" } });
    fireEvent.change(screen.getAllByLabelText("Address")[1], { target: { value: "Shahdara" } });
    const pulled = {
      companyAddress: "Circular Road",
      footerNote: "Goods once sold are not returned.",
      locationOverrides: { "loc-1": { companyAddress: "Anarkali", companyPhone: "042 999" } },
    };
    row = tenant(4, pulled);
    await act(() => queryClient.invalidateQueries());
    await waitFor(() =>
      expect((screen.getByLabelText("Footer note") as HTMLTextAreaElement).value).toBe(
        "Goods once sold are not returned.",
      ),
    );
    fireEvent.click(saveButton());
    await waitFor(() => expect(shown.map((t) => t.title)).toContain("Document branding saved"));
    const update = calls.find((c) => c.command === "foundation_update_tenant_settings")!.args;
    expect(update.version).toBe(4);
    expect((update.settings as Record<string, unknown>).documentBranding).toMatchObject({
      companyAddress: "Mall Road, Lahore",
      footerNote: "Goods once sold are not returned.",
      locationOverrides: {
        "loc-1": { companyAddress: "Anarkali", companyPhone: "042 999" },
        "loc-2": { companyAddress: "Shahdara", companyPhone: "" },
      },
    });
  });

  it("reads the branding afresh when a save is refused because it changed elsewhere", async () => {
    let row = tenant(3, { companyAddress: "Circular Road", companyPhone: "042 111" });
    start(
      {},
      {
        foundation_get_tenant_settings: () => row,
        foundation_update_tenant_settings: () => {
          row = tenant(4, { companyAddress: "Circular Road", companyPhone: "042 999" });
          throw { code: "VERSION_CONFLICT", message: "stale" };
        },
      },
    );
    const address = (await screen.findByLabelText("Address")) as HTMLTextAreaElement;
    await waitFor(() => expect(address.value).toBe("Circular Road"));
    fireEvent.change(address, { target: { value: "Mall Road, Lahore" } });
    fireEvent.click(saveButton());
    await waitFor(() =>
      expect((screen.getAllByLabelText("Phone")[0] as HTMLInputElement).value).toBe("042 999"),
    );
    expect(address.value).toBe("Circular Road");
  });

  it("keeps the edits when the save fails", async () => {
    start(
      {},
      {
        foundation_update_tenant_settings: () => {
          throw { code: "INTERNAL", message: "cloud unreachable" };
        },
      },
    );
    fireEvent.change(await screen.findByLabelText("Email"), { target: { value: "a@b.pk" } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(shown.map((t) => t.title)).toContain("Could not save branding"));
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("a@b.pk");
    expect(saveButton().disabled).toBe(false);
  });

  it("refuses a logo over 512 KiB and stores a smaller one as a data URL", async () => {
    start({});
    const file = (await screen.findByTestId("branding-logo-file")) as HTMLInputElement;
    const big = new File([new Uint8Array(600 * 1024)], "big.png", { type: "image/png" });
    fireEvent.change(file, { target: { files: [big] } });
    expect(shown.find((t) => t.title === "Could not save branding")?.description).toBe(
      "logo too large",
    );
    expect(screen.queryByTestId("branding-logo")).toBeNull();
    const small = new File([new Uint8Array(500 * 1024)], "small.png", { type: "image/png" });
    fireEvent.change(file, { target: { files: [small] } });
    const logo = (await screen.findByTestId("branding-logo")) as HTMLImageElement;
    expect(logo.src.startsWith("data:image/png;base64,")).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(screen.queryByTestId("branding-logo")).toBeNull();
  });
});
