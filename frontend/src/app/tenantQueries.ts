// Tenant settings and build information as the shell reads them.
import { useQuery } from "@tanstack/react-query";
import { invoke } from "../ipc/client";
import { queryKeys } from "../ipc/queryKeys";
import { setFormattingLocale } from "../lib/format";

export interface SelectOption {
  value: string;
  label: string;
}

export interface TenantRecord {
  id: string;
  name: string;
  slug?: string;
  currencyCode?: string;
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

export function useTenantSettings() {
  return useQuery({
    queryKey: queryKeys.tenant.settings(),
    queryFn: async () => {
      const record = await invoke<TenantRecord>("foundation_get_tenant_settings");
      if (record?.locale) setFormattingLocale(record.locale, record.currencyCode);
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
