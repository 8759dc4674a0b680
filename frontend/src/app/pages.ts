// The signed-in route table: path and the page shown there. Pages load lazily;
// a page whose area is not built yet resolves to the "not available yet" view.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

type PageModule = Record<string, ComponentType | undefined>;

/** Loads a named page export; a missing export fails with an error naming it. */
export function lazyPage(
  loader: () => Promise<PageModule>,
  name: string,
): LazyExoticComponent<ComponentType> {
  return lazy(async () => {
    const mod = await loader();
    const page = mod[name];
    if (!page) throw new MissingPageError(name);
    return { default: page };
  });
}

export class MissingPageError extends Error {
  constructor(readonly page: string) {
    super(`Missing page export: ${page}`);
    this.name = "MissingPageError";
  }
}

const placeholders = () => import("../pages/placeholders") as Promise<PageModule>;

/** Loaders of the modules that hold built pages, by page name; every other page is a placeholder. */
const PAGE_MODULES: Partial<Record<string, () => Promise<PageModule>>> = {
  ProductsPage: () => import("../pages/catalog/ProductsPage") as Promise<PageModule>,
  PriceLevelsPage: () => import("../pages/catalog/PriceLevelsPage") as Promise<PageModule>,
  PricingMatrixPage: () => import("../pages/catalog/PricingMatrixPage") as Promise<PageModule>,
  AttributeTemplatesPage: () =>
    import("../pages/catalog/AttributeTemplatesPage") as Promise<PageModule>,
  AuditLogPage: () => import("../pages/admin/AuditLogPage") as Promise<PageModule>,
  TenantSettingsPage: () => import("../pages/admin/TenantSettingsPage") as Promise<PageModule>,
  DashboardPage: () => import("../pages/dashboard/DashboardPage") as Promise<PageModule>,
  SessionsPage: () => import("../pages/foundation/SessionsPage") as Promise<PageModule>,
  UsersPage: () => import("../pages/access/UsersPage") as Promise<PageModule>,
  RolesPage: () => import("../pages/access/RolesPage") as Promise<PageModule>,
  SyncQueuePage: () => import("../pages/sync/SyncQueuePage") as Promise<PageModule>,
  RecoveryWorkspacePage: () => import("../pages/sync/RecoveryWorkspacePage") as Promise<PageModule>,
  CustomersPage: () => import("../pages/parties/PartiesPage") as Promise<PageModule>,
  SuppliersPage: () => import("../pages/parties/PartiesPage") as Promise<PageModule>,
  SalesOrdersPage: () => import("../pages/trading/SalesOrdersPage") as Promise<PageModule>,
  EmployeesPage: () => import("../pages/hr/EmployeesPage") as Promise<PageModule>,
  EmployeeDetailPage: () => import("../pages/hr/EmployeesPage") as Promise<PageModule>,
  LocationsPage: () => import("../pages/inventory/LocationsPage") as Promise<PageModule>,
  ManualAdjustmentPage: () =>
    import("../pages/inventory/ManualAdjustmentPage") as Promise<PageModule>,
  StockTransfersPage: () => import("../pages/inventory/StockTransfersPage") as Promise<PageModule>,
  StockTakesPage: () => import("../pages/inventory/StockTakesPage") as Promise<PageModule>,
  ProductionOrdersPage: () =>
    import("../pages/inventory/ProductionOrdersPage") as Promise<PageModule>,
  DisplayBoardPage: () => import("../pages/inventory/DisplayBoardPage") as Promise<PageModule>,
  StockOverviewPage: () => import("../pages/inventory/StockOverviewPage") as Promise<PageModule>,
  InventoryLedgerPage: () =>
    import("../pages/inventory/InventoryLedgerPage") as Promise<PageModule>,
  TransactionsPage: () => import("../pages/finance/TransactionsPage") as Promise<PageModule>,
  ExpensesPage: () => import("../pages/finance/ExpensesPage") as Promise<PageModule>,
  PayrollPage: () => import("../pages/finance/PayrollPage") as Promise<PageModule>,
  ExpenseCategoriesPage: () =>
    import("../pages/finance/ExpenseCategoriesPage") as Promise<PageModule>,
  AdvancesPage: () => import("../pages/hr/AdvancesPage") as Promise<PageModule>,
  AttendancePage: () => import("../pages/hr/AttendancePage") as Promise<PageModule>,
  EvaluationsPage: () => import("../pages/hr/EvaluationsPage") as Promise<PageModule>,
  DamageCasesPage: () => import("../pages/returns/DamageCasesPage") as Promise<PageModule>,
  PurchaseReturnsPage: () => import("../pages/returns/PurchaseReturnsPage") as Promise<PageModule>,
  SalesReturnsPage: () => import("../pages/returns/SalesReturnsPage") as Promise<PageModule>,
  PurchaseOrdersPage: () => import("../pages/purchasing/PurchaseOrdersPage") as Promise<PageModule>,
  QuotationsPage: () => import("../pages/selling/QuotationsPage") as Promise<PageModule>,
  DriversPage: () => import("../pages/logistics/DriversPage") as Promise<PageModule>,
  DeliveriesPage: () => import("../pages/logistics/DeliveriesPage") as Promise<PageModule>,
  ExportsPage: () => import("../pages/reports/ExportsPage") as Promise<PageModule>,
  ReportsPage: () => import("../pages/reports/ReportsPage") as Promise<PageModule>,
  FinancialOverviewPage: () =>
    import("../pages/reports/FinancialOverviewPage") as Promise<PageModule>,
  RunHistoryPage: () => import("../pages/reports/RunHistoryPage") as Promise<PageModule>,
  ProductInsightPage: () => import("../pages/reports/ProductInsightPage") as Promise<PageModule>,
  ReceivablesAgingPage: () =>
    import("../pages/reports/ReceivablesAgingPage") as Promise<PageModule>,
  ClosingReportPage: () => import("../pages/reports/ClosingReportPage") as Promise<PageModule>,
  InvestorsPage: () => import("../pages/investors/InvestorsPage") as Promise<PageModule>,
  InvestorWorkspacePage: () =>
    import("../pages/investors/InvestorWorkspacePage") as Promise<PageModule>,
  InvestorLedgerPage: () => import("../pages/investors/InvestorLedgerPage") as Promise<PageModule>,
  PoolsPage: () => import("../pages/investors/PoolsPage") as Promise<PageModule>,
  LoyaltyPage: () => import("../pages/loyalty/LoyaltyPage") as Promise<PageModule>,
  WhatsappLinkPage: () => import("../pages/whatsapp/WhatsappLinkPage") as Promise<PageModule>,
  DocumentSettingsPage: () => import("../printing/DocumentSettingsPage") as Promise<PageModule>,
};

/** Signed-in paths (relative to "/") and their page names, in route-table order. */
export const SIGNED_IN_ROUTES: ReadonlyArray<readonly [path: string, page: string]> = [
  ["", "DashboardPage"],
  ["settings", "TenantSettingsPage"],
  ["settings/documents", "DocumentSettingsPage"],
  ["settings/whatsapp", "WhatsappLinkPage"],
  ["users", "UsersPage"],
  ["permissions", "RolesPage"],
  ["sessions", "SessionsPage"],
  ["locations", "LocationsPage"],
  ["display", "DisplayBoardPage"],
  ["stock-overview", "StockOverviewPage"],
  ["stock-ledger", "InventoryLedgerPage"],
  ["adjustments", "ManualAdjustmentPage"],
  ["stock-transfers", "StockTransfersPage"],
  ["stock-takes", "StockTakesPage"],
  ["stock-takes/:id", "StockTakesPage"],
  ["production", "ProductionOrdersPage"],
  ["production/:id", "ProductionOrdersPage"],
  ["products", "ProductsPage"],
  ["products/:id", "ProductsPage"],
  ["attributes", "AttributeTemplatesPage"],
  ["price-levels", "PriceLevelsPage"],
  ["prices", "PricingMatrixPage"],
  ["customers", "CustomersPage"],
  ["customers/:id", "CustomersPage"],
  ["suppliers", "SuppliersPage"],
  ["suppliers/:id", "SuppliersPage"],
  ["quotations", "QuotationsPage"],
  ["quotations/:id", "QuotationsPage"],
  ["purchase-orders", "PurchaseOrdersPage"],
  ["purchase-orders/:id", "PurchaseOrdersPage"],
  ["sales-orders", "SalesOrdersPage"],
  ["sales-orders/:id", "SalesOrdersPage"],
  ["investors", "InvestorsPage"],
  ["investors/:investorId", "InvestorWorkspacePage"],
  ["investor-ledger", "InvestorLedgerPage"],
  ["investor-pools", "PoolsPage"],
  ["reports", "ReportsPage"],
  ["reports/history", "RunHistoryPage"],
  ["reports/financial-overview", "FinancialOverviewPage"],
  ["reports/receivables-aging", "ReceivablesAgingPage"],
  ["reports/closing", "ClosingReportPage"],
  ["reports/product-insight", "ProductInsightPage"],
  ["loyalty", "LoyaltyPage"],
  ["exports", "ExportsPage"],
  ["expense-categories", "ExpenseCategoriesPage"],
  ["expenses", "ExpensesPage"],
  ["expenses/:id", "ExpensesPage"],
  ["transactions", "TransactionsPage"],
  ["payroll", "PayrollPage"],
  ["payroll/:id", "PayrollPage"],
  ["employees", "EmployeesPage"],
  ["employees/:id", "EmployeeDetailPage"],
  ["attendance", "AttendancePage"],
  ["advances", "AdvancesPage"],
  ["evaluations", "EvaluationsPage"],
  ["sync/queue", "SyncQueuePage"],
  ["audit-log", "AuditLogPage"],
  ["sync/recovery", "RecoveryWorkspacePage"],
  ["drivers", "DriversPage"],
  ["deliveries", "DeliveriesPage"],
  ["deliveries/:id", "DeliveriesPage"],
  ["sales-returns", "SalesReturnsPage"],
  ["sales-returns/:id", "SalesReturnsPage"],
  ["purchase-returns", "PurchaseReturnsPage"],
  ["purchase-returns/:id", "PurchaseReturnsPage"],
  ["damage-cases", "DamageCasesPage"],
  ["damage-cases/:id", "DamageCasesPage"],
];

/** Whether a page name has a module of its own (else it shows "not available yet"). */
export function isBuiltPage(name: string): boolean {
  return PAGE_MODULES[name] !== undefined;
}

function routeMatches(route: string, segments: string[]): boolean {
  const parts = route === "" ? [] : route.split("/");
  return (
    parts.length === segments.length &&
    parts.every((part, i) => part.startsWith(":") || part === segments[i])
  );
}

/**
 * Whether the page at a signed-in path is built: the route table's page for
 * it has its own module. The shell asks this before it offers a link, so a
 * page becomes reachable everywhere as soon as its module is listed above.
 * A path outside the table counts as not built.
 */
export function isBuiltPath(path: string): boolean {
  const bare = path.split(/[?#]/, 1)[0] ?? "";
  const segments = bare.split("/").filter((s) => s !== "");
  const route = SIGNED_IN_ROUTES.find(([pattern]) => routeMatches(pattern, segments));
  return route !== undefined && isBuiltPage(route[1]);
}

const cache = new Map<string, LazyExoticComponent<ComponentType>>();

/** The lazily loaded component of a page name (one per name, shared by its paths). */
export function pageComponent(name: string): LazyExoticComponent<ComponentType> {
  let component = cache.get(name);
  if (!component) {
    component = lazyPage(PAGE_MODULES[name] ?? placeholders, name);
    cache.set(name, component);
  }
  return component;
}
