// The tenant settings page in the running application, against a fake back end
// that keeps one tenant row, merges the settings a save sends into it as the
// cloud does, and refuses a save at a stale version.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor } from "@testing-library/react";
import type { TenantRecord } from "../../app/tenantQueries";
import { useSession } from "../../state/session";
import type { ToastInput } from "../../state/toasts";
import { changeLanguage } from "../../i18n";
import {
  cleanupApp,
  recordToasts,
  resetApp,
  signedIn,
  startApp,
  type Handler,
} from "../../test/appHarness";
// Loaded up front, so the route's lazy import finds it ready on a busy machine.
import { pickRecord } from "../../test/productPicker";
import "./TenantSettingsPage";

configure({ asyncUtilTimeout: 25_000 });
vi.setConfig({ testTimeout: 90_000 });

type Args = Record<string, unknown>;

const BRANDING = { companyName: "Ferrovane Traders", paperSize: "A4" };

function tenant(version: number, settings: Record<string, unknown>): TenantRecord {
  return {
    id: "t1",
    name: "Khan Steel",
    slug: "khan-steel",
    currencyCode: "PKR",
    locale: "en-PK",
    version,
    settings: {
      tenantName: "Khan Steel",
      quotationPrefix: "QTN",
      documentBranding: BRANDING,
      ...settings,
    },
    locationOptions: [
      { value: "loc-1", label: "Main Store" },
      { value: "loc-2", label: "Warehouse" },
    ],
    priceLevelOptions: [{ value: "pl-1", label: "Retail" }],
  };
}

function start(overrides: Record<string, Handler> = {}) {
  let row = tenant(3, {});
  const handlers: Record<string, (args: Args) => unknown> = {
    auth_restore_session: () => signedIn(["tenant:update", "settings:update"]),
    trigger_sync: () => null,
    foundation_get_tenant_settings: () => row,
    foundation_update_tenant_settings: ({ settings, version }) => {
      if (version !== row.version) throw { code: "VERSION_CONFLICT", message: "stale" };
      row = {
        ...row,
        settings: { ...row.settings, ...(settings as TenantRecord["settings"]) },
        version: (row.version ?? 0) + 1,
      };
      return row;
    },
    ...overrides,
  };
  const { invocations } = startApp("/settings", handlers);
  return { calls: invocations, row: () => row, setRow: (next: TenantRecord) => (row = next) };
}

const saveButton = () => screen.getByRole("button", { name: "Save changes" });
const change = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
const updates = (calls: { command: string; args: Args }[]) =>
  calls.filter((c) => c.command === "foundation_update_tenant_settings");

let shown: ToastInput[] = [];

beforeEach(() => {
  resetApp();
  shown = recordToasts();
});

afterEach(cleanupApp);

describe("tenant settings form", () => {
  it("fills the form from the record with its defaults and shows the prefixes read-only", async () => {
    start();
    expect(((await screen.findByLabelText("Tenant name")) as HTMLInputElement).value).toBe(
      "Khan Steel",
    );
    // The workspace ID a new sign-in asks for is shown to the owner.
    expect(screen.getByTestId("workspace-id").textContent).toContain("Workspace ID: khan-steel");
    expect((screen.getByLabelText("Time zone") as HTMLInputElement).value).toBe("Asia/Karachi");
    expect((screen.getByLabelText("Currency code") as HTMLInputElement).value).toBe("PKR");
    expect((screen.getByLabelText("Round-off limit type") as HTMLSelectElement).value).toBe(
      "fixed",
    );
    expect((screen.getByLabelText("Round-off limit") as HTMLInputElement).value).toBe("500");
    expect(
      screen.getByText(
        'Largest "Round off" a sales order, quotation, or purchase order may carry. 0 disables it.',
      ),
    ).toBeTruthy();
    const prefixes = screen.getByTestId("settings-prefixes");
    expect(prefixes.textContent).toContain("QuotationQTN");
    expect(prefixes.textContent).toContain("Stock takeSKT");
    expect(prefixes.querySelector("input")).toBeNull();
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);
  });

  it("refuses the empty required fields", async () => {
    const { calls } = start();
    await screen.findByLabelText("Tenant name");
    change("Tenant name", "  ");
    change("Time zone", "");
    change("Currency code", "");
    fireEvent.click(saveButton());
    expect(await screen.findByText("Tenant name is required")).toBeTruthy();
    expect(screen.getByText("Timezone is required")).toBeTruthy();
    expect(screen.getByText("Currency code is required")).toBeTruthy();
    expect(updates(calls)).toHaveLength(0);
  });

  it.each([
    [
      "Time zone",
      "Mars/Olympus",
      "Unknown time zone: use a name from the IANA list, such as Asia/Karachi",
    ],
    [
      "Time zone",
      "Asia/Karach",
      "Unknown time zone: use a name from the IANA list, such as Asia/Karachi",
    ],
    ["Currency code", "XYZ", "Unknown currency code: use an ISO 4217 code, such as PKR"],
    ["Currency code", "RUPEES", "Unknown currency code: use an ISO 4217 code, such as PKR"],
    ["Time zone", "Asia/Calcutta", null],
    ["Time zone", "UTC", null],
    ["Currency code", "usd", null],
  ])("%s %s", async (field, value, error) => {
    const { calls } = start();
    await screen.findByLabelText(field);
    change(field, value);
    fireEvent.click(saveButton());
    if (error) {
      expect(await screen.findByText(error)).toBeTruthy();
      expect(updates(calls)).toHaveLength(0);
    } else {
      await waitFor(() => expect(shown.map((s) => s.title)).toContain("Settings saved."));
      expect(updates(calls)).toHaveLength(1);
    }
  });

  it.each([
    ["percentage", "150", "Enter a percentage between 0 and 100"],
    ["percentage", "100.01", "Enter a percentage between 0 and 100"],
    ["percentage", "100", null],
    ["fixed", "150", null],
    ["fixed", "0", null],
    ["fixed", "-1", "Enter an amount of 0 or more"],
    ["percentage", "", "Enter an amount of 0 or more"],
    ["fixed", "1e3", "Enter an amount of 0 or more"],
  ])("round-off %s %s", async (type, value, error) => {
    const { calls } = start();
    await screen.findByLabelText("Round-off limit");
    change("Round-off limit type", type);
    change("Round-off limit", value);
    fireEvent.click(saveButton());
    if (error) {
      expect(await screen.findByText(error)).toBeTruthy();
      expect(updates(calls)).toHaveLength(0);
    } else {
      await waitFor(() => expect(shown.map((s) => s.title)).toContain("Settings saved."));
      expect(updates(calls)[0].args.settings).toMatchObject({
        roundOffLimitType: type,
        roundOffLimitValue: value,
      });
    }
  });
});

describe("saving tenant settings", () => {
  it("sends the form's settings and the prefixes with the version, leaves the branding to its page, and moves the active branch", async () => {
    const { calls, row } = start();
    await screen.findByLabelText("Tenant name");
    change("Tenant name", " Khan Steel & Sons ");
    change("Currency code", "usd");
    change("Locale", "en-US");
    await pickRecord(screen.getByLabelText("Default location"), "Warehouse");
    change("Default price level", "pl-1");
    fireEvent.click(saveButton());

    await waitFor(() =>
      expect(shown).toContainEqual(
        expect.objectContaining({
          variant: "success",
          title: "Settings saved.",
          description: "Your changes are available across the app.",
        }),
      ),
    );
    const sent = updates(calls)[0].args;
    expect(sent.version).toBe(3);
    expect(sent.settings).toEqual({
      tenantName: "Khan Steel & Sons",
      timezone: "Asia/Karachi",
      currencyCode: "USD",
      locale: "en-US",
      defaultLocationId: "loc-2",
      defaultPriceLevelId: "pl-1",
      roundOffLimitType: "fixed",
      roundOffLimitValue: "500",
      quotationPrefix: "QTN",
      poPrefix: "PO",
      soPrefix: "SO",
      stockTransferPrefix: "ST",
      stockTakePrefix: "SKT",
      deliveryPrefix: "DLV",
      salesReturnPrefix: "SR",
      purchaseReturnPrefix: "PR",
      damageCasePrefix: "DC",
      expensePrefix: "EXP",
    });
    expect(row().version).toBe(4);
    expect(row().settings?.documentBranding).toEqual(BRANDING);
    expect(useSession.getState().activeBranchId).toBe("loc-2");
    // The form now matches the saved copy, and a second save goes at the new version.
    await waitFor(() => expect((saveButton() as HTMLButtonElement).disabled).toBe(true));
    change("Tenant name", "Khan Steel");
    fireEvent.click(saveButton());
    await waitFor(() => expect(updates(calls)).toHaveLength(2));
    expect(updates(calls)[1].args.version).toBe(4);
  });

  it.each(["VERSION_CONFLICT", "CONFLICT"])("reloads the server's copy on %s", async (code) => {
    const { calls, setRow } = start({
      foundation_update_tenant_settings: () => {
        throw { code, message: "stale" };
      },
    });
    await screen.findByLabelText("Tenant name");
    setRow(tenant(7, { tenantName: "Renamed Elsewhere" }));
    change("Tenant name", "My edit");
    fireEvent.click(saveButton());

    await waitFor(() =>
      expect(shown).toContainEqual({
        variant: "warning",
        title: "Settings reloaded from server",
        description:
          "Your copy was out of date, so the server's current settings replaced it and your edits were not saved. Re-apply your changes and save again.",
      }),
    );
    expect((screen.getByLabelText("Tenant name") as HTMLInputElement).value).toBe(
      "Renamed Elsewhere",
    );
    change("Tenant name", "Again");
    fireEvent.click(saveButton());
    await waitFor(() => expect(updates(calls)).toHaveLength(2));
    expect(updates(calls)[1].args.version).toBe(7);
  });

  it("shows other failures in a toast and inline in the failing field's section", async () => {
    let failure: unknown = "connection reset";
    start({
      foundation_update_tenant_settings: () => {
        throw failure;
      },
    });
    await screen.findByLabelText("Tenant name");
    change("Tenant name", "New name");
    fireEvent.click(saveButton());
    await waitFor(() =>
      expect(shown.map((s) => s.description)).toContain("Could not save tenant settings"),
    );
    const general = screen.getByRole("heading", { name: "General" }).closest("div.rounded-xl")!;
    const operational = screen
      .getByRole("heading", { name: "Operational" })
      .closest("div.rounded-xl")!;
    expect(general.textContent).toContain("Could not save tenant settings");
    expect(operational.textContent).not.toContain("Could not save tenant settings");

    failure = {
      code: "VALIDATION",
      message: "roundOffLimitValue: defaultLocationId is not a location of this tenant",
    };
    await pickRecord(screen.getByLabelText("Default location"), "Main Store");
    fireEvent.click(saveButton());
    await waitFor(() =>
      expect(operational.textContent).toContain(
        "defaultLocationId is not a location of this tenant",
      ),
    );
    expect(general.textContent).not.toContain("Could not save tenant settings");
    expect((screen.getByLabelText("Tenant name") as HTMLInputElement).value).toBe("New name");
  });

  it("speaks Urdu", async () => {
    start();
    await screen.findByLabelText("Tenant name");
    await act(() => changeLanguage("ur"));
    change("ادارے کا نام", "");
    fireEvent.click(screen.getByRole("button", { name: "تبدیلیاں محفوظ کریں" }));
    expect(await screen.findByText("ادارے کا نام ضروری ہے")).toBeTruthy();
  });
});
