// Pages of areas that are not built yet: each shows the "not available yet"
// view under its sidebar label. An area replaces its entry here by exporting
// its real page under the same name.
import { NotAvailablePage } from "./NotAvailablePage";

function placeholder(titleKey: string) {
  return function Placeholder() {
    return <NotAvailablePage titleKey={titleKey} />;
  };
}

export const DashboardPage = placeholder("dashboard");
export const TenantSettingsPage = placeholder("tenantSettings");
export const SessionsPage = placeholder("sessions");
export const LocationsPage = placeholder("locations");
export const DisplayBoardPage = placeholder("productPlacement");
export const StockOverviewPage = placeholder("stockOverview");
export const InventoryLedgerPage = placeholder("stockLedger");
export const ManualAdjustmentPage = placeholder("manualAdjustment");
export const StockTransfersPage = placeholder("stockTransfers");
export const StockTakesPage = placeholder("stockTakes");
export const ProductionOrdersPage = placeholder("production");
export const PricingMatrixPage = placeholder("productPrices");
export const CustomersPage = placeholder("customers");
export const SuppliersPage = placeholder("suppliers");
export const QuotationsPage = placeholder("quotations");
export const PurchaseOrdersPage = placeholder("purchaseOrders");
export const SalesOrdersPage = placeholder("salesOrders");
export const InvestorsPage = placeholder("investors");
export const InvestorWorkspacePage = placeholder("investors");
export const InvestorLedgerPage = placeholder("investorLedger");
export const PoolsPage = placeholder("profitPools");
export const ReportsPage = placeholder("reports");
export const RunHistoryPage = placeholder("reports");
export const FinancialOverviewPage = placeholder("reports");
export const ReceivablesAgingPage = placeholder("reports");
export const ClosingReportPage = placeholder("reports");
export const ExportsPage = placeholder("exports");
export const ExpenseCategoriesPage = placeholder("expenseCategories");
export const ExpensesPage = placeholder("expenses");
export const TransactionsPage = placeholder("transactions");
export const PayrollPage = placeholder("payroll");
export const EmployeesPage = placeholder("employees");
export const EmployeeDetailPage = placeholder("employees");
export const AttendancePage = placeholder("attendance");
export const AdvancesPage = placeholder("advances");
export const SyncQueuePage = placeholder("syncQueue");
export const AuditLogPage = placeholder("auditLog");
export const RecoveryWorkspacePage = placeholder("recovery");
