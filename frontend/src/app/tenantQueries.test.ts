// Saving the tenant settings against a version that moved: a refusal whose
// reloaded row holds what the page read is sent again at the row's version; a
// row someone changed stays refused, for the page to reload. And each read of the
// record sets the zone the business day is counted in.
import { afterEach, describe, expect, it } from "vitest";
import { setTransport } from "../ipc/client";
import { clearBusinessZone, getBusinessZone, todayText } from "../lib/format";
import { fakeBackend } from "../test/appHarness";
import { adoptTenantFormats, saveTenantSettings, type TenantRecord } from "./tenantQueries";

const READ: TenantRecord = {
  id: "t1",
  name: "Harbor Tiles",
  currencyCode: "PKR",
  locale: "en-PK",
  version: 4,
  settings: { tenantName: "Harbor Tiles", defaultLocationId: "b1" },
};
const conflict = { code: "VERSION_CONFLICT", message: "version mismatch" };

function backend(current: TenantRecord) {
  const sent: { settings: unknown; version: unknown }[] = [];
  const fake = fakeBackend({
    foundation_update_tenant_settings: (args) => {
      sent.push({ settings: args.settings, version: args.version });
      if (args.version !== current.version) throw conflict;
      return { ...current, version: current.version! + 1, settings: args.settings };
    },
    foundation_get_tenant_settings: () => current,
  });
  setTransport(fake.transport);
  return sent;
}

afterEach(() => {
  setTransport(fakeBackend({}).transport);
  clearBusinessZone();
});

// 19:30 UTC on New Year's Day is already 2 January in Karachi (UTC+5), and still
// 1 January on the computers these tests run on (Karachi's own clock aside).
const KARACHI_JUST_PAST_MIDNIGHT = new Date("2027-01-01T19:30:00Z");

describe("the workspace's zone", () => {
  it("every read of the tenant record counts the business day in its zone", () => {
    adoptTenantFormats({ ...READ, timezone: "Asia/Karachi" });
    expect(getBusinessZone()).toBe("Asia/Karachi");
    expect(todayText(KARACHI_JUST_PAST_MIDNIGHT)).toBe("2027-01-02");
    // A record that names no zone (or one the zone database does not know) leaves none.
    adoptTenantFormats({ ...READ, timezone: "Mars/Olympus" });
    expect(getBusinessZone()).toBeNull();
  });
});

describe("saveTenantSettings", () => {
  const branding = (base: TenantRecord) => ({ ...base.settings, documentBranding: { a: 1 } });

  it("saves again at the row's version when only the version moved", async () => {
    // The same settings, the keys in another order: nothing the page shows changed.
    const sent = backend({
      ...READ,
      version: 1137,
      settings: { defaultLocationId: "b1", tenantName: "Harbor Tiles" },
    });
    const saved = await saveTenantSettings(READ, branding);
    expect(sent.map((s) => s.version)).toEqual([4, 1137]);
    expect(saved.version).toBe(1138);
  });

  it.each([
    ["the settings", { settings: { tenantName: "Harbor Tiles", defaultLocationId: "b2" } }],
    ["the name", { name: "Harbour Tiles" }],
  ])("stays refused when %s changed", async (_what, change) => {
    const sent = backend({ ...READ, version: 9, ...change });
    await expect(saveTenantSettings(READ, branding)).rejects.toEqual(conflict);
    expect(sent).toHaveLength(1);
  });

  it("weighs only the part the page edits", async () => {
    // Another setting changed since the page read the row; the branding it edits did not.
    const sent = backend({
      ...READ,
      version: 12,
      settings: { tenantName: "Harbor Tiles", defaultLocationId: "b2" },
    });
    const saved = await saveTenantSettings(READ, branding, (r) => r.settings?.documentBranding);
    expect(sent.map((s) => s.version)).toEqual([4, 12]);
    // Sent on the row as it is now: the other setting is kept as the cloud holds it.
    expect(saved.settings).toEqual({
      tenantName: "Harbor Tiles",
      defaultLocationId: "b2",
      documentBranding: { a: 1 },
    });
  });
});
