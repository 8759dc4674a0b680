// The dashboard's figures as the back end sends them, and how the page reads them.
import type { PermissionCode } from "../../lib/permissions";

/** The key figures: amounts are decimal texts, counts whole numbers, changes per cent (null when undefined). */
export interface DashboardKpis {
  totalProducts: number;
  activeCustomers: number;
  pendingOrders: number;
  readyToConfirmCount: number;
  monthlyRevenue: string;
  stockInTransit: number;
  pendingDeliveries: number;
  activeDrivers: number;
  returnsPending: number;
  todayRevenue: string;
  expensesThisMonth: string;
  pendingInvoices: string;
  investorCapital: string;
  productsChangePct: number | null;
  customersChangePct: number | null;
  revenueChangePct: number | null;
}

export interface DashboardPayload {
  kpis: DashboardKpis;
}

/** A change as a whole signed per cent ("+12%", "-3%", "0%"); nothing when there is no figure. */
export function wholePercentChange(pct: number | null | undefined): string | null {
  if (pct === null || pct === undefined || !Number.isFinite(pct)) return null;
  const whole = Math.round(pct);
  if (whole === 0) return "0%";
  return `${whole > 0 ? "+" : ""}${whole}%`;
}

/** The quick actions, each shown only to a user holding its permission. */
export const QUICK_ACTIONS = [
  { key: "newSalesOrder", permission: "sales_order:create", to: "/sales-orders" },
  { key: "newQuotation", permission: "quotation:create", to: "/quotations" },
  { key: "newProduct", permission: "product:create", to: "/products" },
  { key: "deliveries", permission: "delivery:list", to: "/deliveries" },
] as const satisfies ReadonlyArray<{ key: string; permission: PermissionCode; to: string }>;
