// The synchronised tables, listed once: in apply order (parents before the
// rows that refer to them), each with its place in the push order (lower
// first; a table refers only to tables of a lower or equal place, which a
// test checks against the schema's foreign keys). The apply order, the
// table check of every statement built from a table name, the push order,
// the table enumeration of the change capture and the stand-in's list of
// pushable tables all read this list. kPushLast is the place of a name not
// in it.
#pragma once

#include <array>
#include <string_view>

namespace ferrovane::persistence::local::sync_outbox {

struct SyncedTable {
  std::string_view name;
  int push_priority;
};

inline constexpr int kPushLast = 900;
// The audit trail goes after every business row it may describe.
inline constexpr int kPushAudit = 950;

// clang-format off
inline constexpr std::array<SyncedTable, 85> kSyncedTableList{{
    {"audit_logs", kPushAudit},
    {"tenants", 0},
    {"users", 1},
    {"roles", 2},
    {"user_roles", 3},
    {"role_permissions", 4},
    {"attribute_templates", 10},
    {"price_levels", 11},
    {"unit_catalog", 12},
    {"commission_rules", 13},
    {"commission_rule_tiers", 14},
    {"products", 20},
    {"product_prices", 25},
    {"product_uom_profile", 21},
    {"product_uom_edge", 22},
    {"product_uom_cascade_group", 24},
    {"product_uom_preset_labels", 23},
    {"product_recipe_items", 26},
    {"locations", 30},
    {"customers", 31},
    {"suppliers", 32},
    {"drivers", 33},
    {"expense_categories", 34},
    {"employees", 35},
    {"employee_attendance", 36},
    // After expenses: an advance names the expense that paid it (a key the
    // server holds though this file's schema does not).
    {"salary_advances", 81},
    {"investors", 36},
    {"share_classes", 37},
    {"equity_holders", 38},
    {"display_positions", 39},
    {"product_display_status", 40},
    {"product_display_events", 41},
    {"inventory_ledger", 44},
    {"stock_snapshots", 45},
    {"manual_adjustments", 46},
    {"stock_transfers", 42},
    {"stock_transfer_items", 43},
    {"stock_takes", 47},
    {"stock_take_items", 48},
    {"production_orders", 64},
    {"production_order_items", 65},
    {"quotations", 50},
    {"quotation_items", 51},
    {"quotation_charges", 52},
    {"purchase_orders", 53},
    {"purchase_order_items", 54},
    {"sales_orders", 55},
    {"sales_order_items", 56},
    {"sales_order_charges", 57},
    {"sales_order_bill_salesmen", 58},
    {"deliveries", 60},
    {"delivery_items", 61},
    {"delivery_activity", 62},
    {"sales_returns", 70},
    {"sales_return_items", 71},
    {"sales_return_activity", 72},
    {"purchase_returns", 73},
    {"purchase_return_items", 74},
    {"purchase_return_activity", 75},
    {"damage_cases", 76},
    {"damage_case_items", 77},
    {"damage_case_activity", 78},
    {"expenses", 80},
    {"transactions", 81},
    {"transaction_allocations", 82},
    {"payroll_runs", 83},
    {"payroll_items", 84},
    {"advance_recoveries", 85},
    {"commission_entries", 89},
    {"evaluation_categories", 85},
    {"evaluation_grade_bands", 86},
    {"employee_evaluations", 87},
    {"employee_evaluation_marks", 88},
    {"investments", 90},
    {"investment_earning_plans", 91},
    {"investment_plan_products", 92},
    {"investment_profit_pools", 93},
    {"investment_profit_pool_products", 94},
    {"investment_profit_pool_members", 95},
    {"investment_profit_pool_periods", 96},
    {"investment_ledger_entries", 97},
    {"equity_transactions", 98},
    {"customer_points_ledger", 100},
    {"loyalty_program_settings", 101},
    {"report_definitions", 102},
}};
// clang-format on

}  // namespace ferrovane::persistence::local::sync_outbox
