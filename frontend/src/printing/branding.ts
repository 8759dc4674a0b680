/**
 * The tenant's document branding as every printed document reads it: kept as `documentBranding`
 * inside the tenant settings' `settings` object and edited on the document branding page. Stored
 * values of the wrong kind read as the defaults; a location's override replaces the address or
 * phone only when its trimmed text is not empty.
 *
 *   const branding = readBranding(settings.settings);          // tenant values
 *   const forShop = brandingForLocation(branding, locationId);  // a document of one location
 *   const company = companyBlock(tenantName, forShop);           // the issuer block of a sheet
 */
import type { TenantRecord } from "../app/tenantQueries";
import type { PaperKey } from "./sheets";

export interface LocationOverride {
  companyAddress: string;
  companyPhone: string;
}

export interface DocumentBranding {
  companyAddress: string;
  companyPhone: string;
  companyEmail: string;
  logoDataUrl: string | null;
  footerNote: string;
  defaultPaperSize: PaperKey;
  showPaymentStatus: boolean;
  showDeliveryGrouping: boolean;
  showSignatureLine: boolean;
  locationOverrides: Record<string, LocationOverride>;
}

export const DEFAULT_BRANDING: DocumentBranding = {
  companyAddress: "",
  companyPhone: "",
  companyEmail: "",
  logoDataUrl: null,
  footerNote: "",
  defaultPaperSize: "a4",
  showPaymentStatus: true,
  showDeliveryGrouping: true,
  showSignatureLine: true,
  locationOverrides: {},
};

const text = (v: unknown) => (typeof v === "string" ? v : "");
const flag = (v: unknown) => (typeof v === "boolean" ? v : true);

/** The paper size of a stored value: "letter" in any case is Letter, anything else A4. */
export function paperOf(v: unknown): PaperKey {
  return typeof v === "string" && v.toLowerCase() === "letter" ? "letter" : "a4";
}

/** The branding of a tenant settings object (`settings` of the tenant settings record). */
export function readBranding(
  settings: Record<string, unknown> | null | undefined,
): DocumentBranding {
  const raw = settings?.documentBranding;
  if (!raw || typeof raw !== "object") return { ...DEFAULT_BRANDING, locationOverrides: {} };
  const b = raw as Record<string, unknown>;
  const overrides: Record<string, LocationOverride> = {};
  if (b.locationOverrides && typeof b.locationOverrides === "object") {
    for (const [id, entry] of Object.entries(b.locationOverrides as Record<string, unknown>)) {
      const e = (entry && typeof entry === "object" ? entry : {}) as Record<string, unknown>;
      overrides[id] = {
        companyAddress: text(e.companyAddress),
        companyPhone: text(e.companyPhone),
      };
    }
  }
  return {
    companyAddress: text(b.companyAddress),
    companyPhone: text(b.companyPhone),
    companyEmail: text(b.companyEmail),
    logoDataUrl: typeof b.logoDataUrl === "string" && b.logoDataUrl !== "" ? b.logoDataUrl : null,
    footerNote: text(b.footerNote),
    defaultPaperSize: paperOf(b.defaultPaperSize),
    showPaymentStatus: flag(b.showPaymentStatus),
    showDeliveryGrouping: flag(b.showDeliveryGrouping),
    showSignatureLine: flag(b.showSignatureLine),
    locationOverrides: overrides,
  };
}

/** The tenant's branding with a location's non-empty address and phone put in. */
export function brandingForLocation(
  branding: DocumentBranding,
  locationId: string | null | undefined,
): DocumentBranding {
  const o = locationId ? branding.locationOverrides[locationId] : undefined;
  if (!o) return branding;
  return {
    ...branding,
    companyAddress: o.companyAddress.trim() !== "" ? o.companyAddress : branding.companyAddress,
    companyPhone: o.companyPhone.trim() !== "" ? o.companyPhone : branding.companyPhone,
  };
}

export interface CompanyBlock {
  name: string;
  lines: string[];
  logoDataUrl: string | null;
}

/** The issuer block: the tenant name ("—" when empty) over the address, phone and e-mail. */
export function companyBlock(
  tenantName: string | null | undefined,
  b: DocumentBranding,
): CompanyBlock {
  const name = (tenantName ?? "").trim();
  return {
    name: name === "" ? "—" : name,
    lines: [b.companyAddress, b.companyPhone, b.companyEmail]
      .map((l) => l.trim())
      .filter((l) => l !== ""),
    logoDataUrl: b.logoDataUrl,
  };
}

/** The tenant name and currency of the settings record, as documents use them. */
export function tenantOf(record: TenantRecord | undefined) {
  const settings = (record?.settings ?? {}) as Record<string, unknown>;
  const name = typeof settings.tenantName === "string" ? settings.tenantName : (record?.name ?? "");
  const currency =
    (typeof settings.currencyCode === "string" && settings.currencyCode) ||
    record?.currencyCode ||
    "PKR";
  return { name, currencyCode: currency, branding: readBranding(settings) };
}
