#include "persistence/local/sync_outbox.hpp"

#include <algorithm>

namespace ferrovane::persistence::local::sync_outbox {

using domain::shared::fail;

const std::array<std::string_view, 85> kSyncedTables{
    "audit_logs",
    "tenants",
    "users",
    "roles",
    "user_roles",
    "role_permissions",
    "attribute_templates",
    "price_levels",
    "unit_catalog",
    "commission_rules",
    "commission_rule_tiers",
    "products",
    "product_prices",
    "product_uom_profile",
    "product_uom_edge",
    "product_uom_cascade_group",
    "product_uom_preset_labels",
    "product_recipe_items",
    "locations",
    "customers",
    "suppliers",
    "drivers",
    "expense_categories",
    "employees",
    "employee_attendance",
    "salary_advances",
    "investors",
    "share_classes",
    "equity_holders",
    "display_positions",
    "product_display_status",
    "product_display_events",
    "inventory_ledger",
    "stock_snapshots",
    "manual_adjustments",
    "stock_transfers",
    "stock_transfer_items",
    "stock_takes",
    "stock_take_items",
    "production_orders",
    "production_order_items",
    "quotations",
    "quotation_items",
    "quotation_charges",
    "purchase_orders",
    "purchase_order_items",
    "sales_orders",
    "sales_order_items",
    "sales_order_charges",
    "sales_order_bill_salesmen",
    "deliveries",
    "delivery_items",
    "delivery_activity",
    "sales_returns",
    "sales_return_items",
    "sales_return_activity",
    "purchase_returns",
    "purchase_return_items",
    "purchase_return_activity",
    "damage_cases",
    "damage_case_items",
    "damage_case_activity",
    "expenses",
    "transactions",
    "transaction_allocations",
    "payroll_runs",
    "payroll_items",
    "advance_recoveries",
    "commission_entries",
    "evaluation_categories",
    "evaluation_grade_bands",
    "employee_evaluations",
    "employee_evaluation_marks",
    "investments",
    "investment_earning_plans",
    "investment_plan_products",
    "investment_profit_pools",
    "investment_profit_pool_products",
    "investment_profit_pool_members",
    "investment_profit_pool_periods",
    "investment_ledger_entries",
    "equity_transactions",
    "customer_points_ledger",
    "loyalty_program_settings",
    "report_definitions",
};

std::string_view to_text(OutboxAction action) noexcept {
  switch (action) {
    case OutboxAction::Create:
      return "create";
    case OutboxAction::Update:
      return "update";
    case OutboxAction::Delete:
      return "delete";
  }
  return "create";
}

std::string_view to_text(OutboxStatus status) noexcept {
  return status == OutboxStatus::Failed ? "failed" : "pending";
}

Result<OutboxAction> parse_action(std::string_view text) {
  if (text == "create") return OutboxAction::Create;
  if (text == "update") return OutboxAction::Update;
  if (text == "delete") return OutboxAction::Delete;
  return fail("invalid outbox action: " + std::string(text));
}

Result<OutboxStatus> parse_status(std::string_view text) {
  if (text == "pending") return OutboxStatus::Pending;
  if (text == "failed") return OutboxStatus::Failed;
  return fail("invalid outbox status: " + std::string(text));
}

Result<PushChangeRow> push_change(const OutboxRow& row, const domain::shared::Uuid& tenant_id) {
  PushChangeRow change;
  if (row.data_json) {
    try {
      change.data = nlohmann::json::parse(*row.data_json);
    } catch (const nlohmann::json::parse_error& e) {
      return fail("outbox data_json invalid: " + std::string(e.what()));
    }
  }
  change.change_id = row.id.to_string();
  change.id = row.record_id.to_string();
  change.tenant_id = tenant_id.to_string();
  change.table = row.table_name;
  change.base_version = row.base_version;
  change.action = std::string(to_text(row.action));
  return change;
}

Result<std::vector<PushChangeRow>> push_changes(const std::vector<OutboxRow>& rows,
                                                const domain::shared::Uuid& tenant_id) {
  std::vector<PushChangeRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto change = push_change(row, tenant_id);
    if (!change) return fail(change.error());
    out.push_back(std::move(change).value());
  }
  return out;
}

bool is_registered_table(std::string_view name) noexcept {
  return std::find(kSyncedTables.begin(), kSyncedTables.end(), name) != kSyncedTables.end();
}

std::vector<std::string> registered_tables(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (is_registered_table(name)) out.push_back(name);
  }
  return out;
}

}  // namespace ferrovane::persistence::local::sync_outbox
