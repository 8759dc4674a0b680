// Tenant settings and build information as the shell reads them.
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../ipc/client";
import { isCommandError } from "../ipc/errors";
import { queryKeys } from "../ipc/queryKeys";
import { setBusinessZone, setFormattingLocale } from "../lib/format";
import { editMark, noteSaved, pressedNow } from "../shell/editGuard";

export interface SelectOption {
  value: string;
  label: string;
}

export interface TenantRecord {
  id: string;
  name: string;
  slug?: string;
  currencyCode?: string;
  /** The workspace's time zone: the zone its business days are counted in. */
  timezone?: string;
  locale?: string;
  version?: number;
  settings?: {
    tenantName?: string | null;
    defaultLocationId?: string | null;
    [key: string]: unknown;
  } | null;
  locationOptions?: SelectOption[];
  priceLevelOptions?: SelectOption[];
}

/** What every read or save of the tenant record sets: the formatting locale and currency, and the business day's zone. */
export function adoptTenantFormats(record: TenantRecord | null | undefined): void {
  if (record?.locale) setFormattingLocale(record.locale, record.currencyCode);
  if (record) setBusinessZone(record.timezone);
}

export function useTenantSettings() {
  return useQuery({
    queryKey: queryKeys.tenant.settings(),
    queryFn: async () => {
      const record = await invoke<TenantRecord>("foundation_get_tenant_settings");
      adoptTenantFormats(record);
      return record;
    },
    // The top bar falls back to "Tenant"; a failure here must not toast on every page.
    meta: { suppressErrorToast: true },
  });
}

/** The tenant name shown in the top bar. */
export function tenantNameOf(record: TenantRecord | undefined): string | null {
  const name = (record?.settings?.tenantName ?? record?.name ?? "").trim();
  return name === "" ? null : name;
}

export function useBuildInfo() {
  return useQuery({
    queryKey: queryKeys.app.buildInfo(),
    queryFn: () => invoke<{ channel?: string; apiBaseUrl?: string }>("app_get_build_info"),
    staleTime: Infinity,
    meta: { suppressErrorToast: true },
  });
}

// A value's JSON with the keys of its objects in a fixed order.
function stableText(value: unknown): string {
  const sorted = (v: unknown): unknown =>
    Array.isArray(v)
      ? v.map(sorted)
      : v && typeof v === "object"
        ? Object.fromEntries(
            Object.keys(v as object)
              .sort()
              .map((k) => [k, sorted((v as Record<string, unknown>)[k])]),
          )
        : v;
  return JSON.stringify(sorted(value) ?? null);
}

/** The whole row as the settings page shows it. */
export function shownSettings(r: TenantRecord): unknown {
  const { name, currencyCode, locale, settings } = r;
  return { name, currencyCode, locale, timezone: r.timezone, settings };
}

/**
 * Saves the settings `payload(base)` against the version of `read`, the row the page holds.
 * The row's version can move while nothing the page edits changed (a sync, or another
 * setting, touched the row): a refusal whose reloaded row holds the part the page edits
 * (`edited`, the whole row by default) as the page read it is a conflict nobody caused, and the
 * save is sent again on the reloaded row, at its version (a few rounds at most). A row whose
 * edited part someone did change is refused as before, for the page to reload.
 */
export async function saveTenantSettings(
  read: TenantRecord,
  payload: (base: TenantRecord) => unknown,
  edited: (row: TenantRecord) => unknown = shownSettings,
): Promise<TenantRecord> {
  const send = (base: TenantRecord) =>
    invoke<TenantRecord>("foundation_update_tenant_settings", {
      settings: payload(base),
      version: base.version ?? 0,
    });
  // Two writers of different settings on this computer (the top bar's branch, a page) can
  // each meet the other's new version: a few rounds settle them.
  let base = read;
  const pressed = pressedNow();
  const begunAt = editMark();
  for (let round = 0; ; round++) {
    try {
      const saved = await send(base);
      // The settings are saved without a mutation of the query client, which
      // marks an editor saved for every other page: the editor pressed holds
      // nothing unsaved now.
      noteSaved(pressed, begunAt);
      return saved;
    } catch (err) {
      if (
        round >= 3 ||
        !isCommandError(err) ||
        (err.code !== "CONFLICT" && err.code !== "VERSION_CONFLICT")
      )
        throw err;
      // The refusal brought the cloud's row down: read it as it is now.
      const current = await invoke<TenantRecord>("foundation_get_tenant_settings");
      if (
        !current ||
        current.version === base.version ||
        stableText(edited(current)) !== stableText(edited(read))
      )
        throw err;
      base = current;
    }
  }
}
