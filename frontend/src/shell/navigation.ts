// Sidebar sections and command-palette destinations.
import {
  LayoutDashboard,
  Building2,
  Package,
  Warehouse,
  ArrowLeftRight,
  Truck,
  Undo2,
  Users,
  Wallet,
  Landmark,
  BarChart3,
  RefreshCw,
  type LucideIcon,
} from "lucide-react";

export interface NavEntry {
  id: string;
  /** Label key under "sidebar:nav". */
  labelKey: string;
  path: string;
}

export interface NavSection {
  id: string;
  /** Title key under "sidebar:groups". */
  titleKey: string;
  icon: LucideIcon;
  entries: NavEntry[];
}

const e = (id: string, path: string): NavEntry => ({ id, labelKey: id, path });

export const NAV_SECTIONS: NavSection[] = [
  { id: "overview", titleKey: "overview", icon: LayoutDashboard, entries: [e("dashboard", "/")] },
  {
    id: "foundation",
    titleKey: "foundation",
    icon: Building2,
    entries: [
      e("tenantSettings", "/settings"),
      e("users", "/users"),
      e("roles", "/permissions"),
      e("sessions", "/sessions"),
      e("whatsapp", "/settings/whatsapp"),
    ],
  },
  {
    id: "catalog",
    titleKey: "catalog",
    icon: Package,
    entries: [
      e("products", "/products"),
      e("attributes", "/attributes"),
      e("priceLevels", "/price-levels"),
      e("productPrices", "/prices"),
    ],
  },
  {
    id: "inventory",
    titleKey: "inventory",
    icon: Warehouse,
    entries: [
      e("locations", "/locations"),
      e("productPlacement", "/display"),
      e("stockOverview", "/stock-overview"),
      e("stockLedger", "/stock-ledger"),
      e("manualAdjustment", "/adjustments"),
      e("stockTransfers", "/stock-transfers"),
      e("production", "/production"),
      e("stockTakes", "/stock-takes"),
    ],
  },
  {
    id: "trading",
    titleKey: "trading",
    icon: ArrowLeftRight,
    entries: [
      e("customers", "/customers"),
      e("suppliers", "/suppliers"),
      e("quotations", "/quotations"),
      e("purchaseOrders", "/purchase-orders"),
      e("salesOrders", "/sales-orders"),
    ],
  },
  {
    id: "logistics",
    titleKey: "logistics",
    icon: Truck,
    entries: [e("drivers", "/drivers"), e("deliveries", "/deliveries")],
  },
  {
    id: "returns-damage",
    titleKey: "returnsDamage",
    icon: Undo2,
    entries: [
      e("salesReturns", "/sales-returns"),
      e("purchaseReturns", "/purchase-returns"),
      e("damageCases", "/damage-cases"),
    ],
  },
  {
    id: "hr",
    titleKey: "hr",
    icon: Users,
    entries: [
      e("employees", "/employees"),
      e("attendance", "/attendance"),
      e("advances", "/advances"),
      e("evaluations", "/evaluations"),
    ],
  },
  {
    id: "finance",
    titleKey: "finance",
    icon: Wallet,
    entries: [
      e("expenseCategories", "/expense-categories"),
      e("expenses", "/expenses"),
      e("transactions", "/transactions"),
      e("payroll", "/payroll"),
    ],
  },
  {
    id: "investor-governance",
    titleKey: "investors",
    icon: Landmark,
    entries: [
      e("investors", "/investors"),
      e("profitPools", "/investor-pools"),
      e("investorLedger", "/investor-ledger"),
    ],
  },
  {
    id: "reporting",
    titleKey: "reporting",
    icon: BarChart3,
    entries: [e("reports", "/reports"), e("loyalty", "/loyalty"), e("exports", "/exports")],
  },
  {
    id: "sync-admin",
    titleKey: "syncAdmin",
    icon: RefreshCw,
    entries: [
      e("syncQueue", "/sync/queue"),
      e("auditLog", "/audit-log"),
      e("recovery", "/sync/recovery"),
    ],
  },
];

/** Sidebar label key of a path's exact entry (used for the document title). */
export function navLabelKeyOf(path: string): string | null {
  for (const section of NAV_SECTIONS) {
    for (const entry of section.entries) if (entry.path === path) return entry.labelKey;
  }
  return null;
}

/** The section holding a path: an entry equal to it or a "/"-prefix of it (longest wins). */
export function sectionOfPath(path: string): string | null {
  let best: { id: string; len: number } | null = null;
  for (const section of NAV_SECTIONS) {
    for (const entry of section.entries) {
      const match =
        entry.path === path || (entry.path !== "/" && path.startsWith(entry.path + "/"));
      if (match && (!best || entry.path.length > best.len))
        best = { id: section.id, len: entry.path.length };
    }
  }
  return best?.id ?? null;
}

const PALETTE_ORDER = [
  "overview",
  "foundation",
  "inventory",
  "catalog",
  "trading",
  "finance",
  "logistics",
  "returns-damage",
  "hr",
  "investor-governance",
  "reporting",
  "sync-admin",
];
const PALETTE_EXCLUDED = new Set(["/settings/whatsapp", "/evaluations", "/investor-pools"]);

export interface PaletteEntry {
  id: string;
  labelKey: string;
  groupKey: string;
  path: string;
}

export const PALETTE_ENTRIES: PaletteEntry[] = PALETTE_ORDER.flatMap((id) => {
  const section = NAV_SECTIONS.find((s) => s.id === id)!;
  return section.entries
    .filter((entry) => !PALETTE_EXCLUDED.has(entry.path))
    .map((entry) => ({
      id: entry.id,
      labelKey: entry.labelKey,
      groupKey: section.titleKey,
      path: entry.path,
    }));
});
