// The synchronised tables whose rows the commands record in the change
// outbox, as a closed enumeration: a command names the table by its member,
// never by text, so a misspelt table cannot silently send a change nowhere.
// Each member carries its stored name and what differs between tables when
// one of their rows is recorded.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "persistence/local/sync_outbox/synced_tables.hpp"

namespace ferrovane::persistence::local::sync_outbox {

enum class SyncTable : unsigned char {
  // catalogue and units of measure
  Products,
  ProductPrices,
  ProductRecipeItems,
  PriceLevels,
  AttributeTemplates,
  CommissionRules,
  CommissionRuleTiers,
  UnitCatalog,
  ProductUomProfile,
  ProductUomEdge,
  ProductUomCascadeGroup,
  ProductUomPresetLabels,
  // parties
  Customers,
  Suppliers,
  // stock
  StockTransfers,
  StockTransferItems,
  StockTakes,
  StockTakeItems,
  InventoryLedger,
  Locations,
  ManualAdjustments,
  // production and display
  ProductionOrders,
  ProductionOrderItems,
  DisplayPositions,
  ProductDisplayStatus,
  ProductDisplayEvents,
  // selling and buying
  Quotations,
  QuotationItems,
  QuotationCharges,
  SalesOrders,
  SalesOrderItems,
  SalesOrderCharges,
  SalesOrderBillSalesmen,
  CommissionEntries,
  PurchaseOrders,
  PurchaseOrderItems,
  Deliveries,
  DeliveryItems,
  DeliveryActivity,
  Drivers,
  // returns and damage
  SalesReturns,
  SalesReturnItems,
  SalesReturnActivity,
  PurchaseReturns,
  PurchaseReturnItems,
  PurchaseReturnActivity,
  DamageCases,
  DamageCaseItems,
  DamageCaseActivity,
  // money
  Expenses,
  ExpenseCategories,
  Transactions,
  TransactionAllocations,
  // staff
  Employees,
  EmployeeAttendance,
  SalaryAdvances,
  PayrollRuns,
  PayrollItems,
  EvaluationCategories,
  EvaluationGradeBands,
  EmployeeEvaluations,
  EmployeeEvaluationMarks,
  // investors and equity
  Investors,
  ShareClasses,
  EquityHolders,
  EquityTransactions,
  Investments,
  InvestmentEarningPlans,
  InvestmentPlanProducts,
  InvestmentLedgerEntries,
  InvestmentProfitPools,
  InvestmentProfitPoolPeriods,
  // audit trail
  AuditLogs,
  // pulled only: a change recorded for these is skipped by the queue
  Tenants,
  Users,
  Roles,
  UserRoles,
  RolePermissions,
};

struct SyncTableRule {
  std::string_view name;
  // The column that identifies a row.
  std::string_view key_column = "id";
  // Recording a row logs the INFO "outbox enqueue: returns/damage header
  // snapshot" with the fields table, record_id, action, base_version and
  // payload_status.
  bool logs_header_snapshot = false;
};

inline constexpr std::size_t kSyncTableCount =
    static_cast<std::size_t>(SyncTable::RolePermissions) + 1;

// One rule per member, in declared order.
// clang-format off
inline constexpr std::array<SyncTableRule, kSyncTableCount> kSyncTableRules{{
    {"products"},
    {"product_prices"},
    {"product_recipe_items"},
    {"price_levels"},
    {"attribute_templates"},
    {"commission_rules"},
    {"commission_rule_tiers"},
    {"unit_catalog"},
    {"product_uom_profile", "product_id"},
    {"product_uom_edge"},
    {"product_uom_cascade_group"},
    {"product_uom_preset_labels"},
    {"customers"},
    {"suppliers"},
    {"stock_transfers"},
    {"stock_transfer_items"},
    {"stock_takes"},
    {"stock_take_items"},
    {"inventory_ledger"},
    {"locations"},
    {"manual_adjustments"},
    {"production_orders"},
    {"production_order_items"},
    {"display_positions"},
    {"product_display_status"},
    {"product_display_events"},
    {"quotations"},
    {"quotation_items"},
    {"quotation_charges"},
    {"sales_orders"},
    {"sales_order_items"},
    {"sales_order_charges"},
    {"sales_order_bill_salesmen"},
    {"commission_entries"},
    {"purchase_orders"},
    {"purchase_order_items"},
    {"deliveries"},
    {"delivery_items"},
    {"delivery_activity"},
    {"drivers"},
    {"sales_returns", "id", true},
    {"sales_return_items"},
    {"sales_return_activity"},
    {"purchase_returns", "id", true},
    {"purchase_return_items"},
    {"purchase_return_activity"},
    {"damage_cases", "id", true},
    {"damage_case_items"},
    {"damage_case_activity"},
    {"expenses"},
    {"expense_categories"},
    {"transactions"},
    {"transaction_allocations"},
    {"employees"},
    {"employee_attendance"},
    {"salary_advances"},
    {"payroll_runs"},
    {"payroll_items"},
    {"evaluation_categories"},
    {"evaluation_grade_bands"},
    {"employee_evaluations"},
    {"employee_evaluation_marks"},
    {"investors"},
    {"share_classes"},
    {"equity_holders"},
    {"equity_transactions"},
    {"investments"},
    {"investment_earning_plans"},
    {"investment_plan_products"},
    {"investment_ledger_entries"},
    {"investment_profit_pools"},
    {"investment_profit_pool_periods"},
    {"audit_logs"},
    {"tenants"},
    {"users"},
    {"roles"},
    {"user_roles"},
    {"role_permissions"},
}};
// clang-format on
// A member without its rule would be an empty name.
static_assert(kSyncTableRules.back().name == "role_permissions");
static_assert([] {
  for (const auto& rule : kSyncTableRules) {
    if (rule.name.empty()) return false;
  }
  return true;
}());

// Every table a command records is a synchronised table.
static_assert([] {
  for (const auto& rule : kSyncTableRules) {
    bool listed = false;
    for (const auto& table : kSyncedTableList) listed = listed || table.name == rule.name;
    if (!listed) return false;
  }
  return true;
}());

// The column that identifies a row of `table`: its rule's, "id" for a table
// without one. The one answer for the outbox, the change capture, the pull
// and the cloud's push alike; a test checks it against both schemas' keys.
constexpr std::string_view declared_key_column(std::string_view table) {
  for (const auto& rule : kSyncTableRules)
    if (rule.name == table) return rule.key_column;
  return "id";
}

constexpr const SyncTableRule& rule_of(SyncTable table) {
  return kSyncTableRules[static_cast<std::size_t>(table)];
}
constexpr std::string_view table_name(SyncTable table) {
  return rule_of(table).name;
}

}  // namespace ferrovane::persistence::local::sync_outbox
