#pragma once
// The PostgreSQL objects of the server's sync engine, shared by the
// migrations that create, replace and restore them.
//
// Every function that builds SQL from a table name first checks that the
// name is a synchronised table of schema public (one that carries the sync
// engine's row trigger trg_sync_<table>) and quotes every identifier with
// format('%I'), so a caller can never make it touch any other table nor
// inject SQL through the name.
#include <array>
#include <string>
#include <string_view>

namespace ferrovane::migrations::shared {

// The 68 tables that m0015_sync_triggers ties to the sync engine, in order.
// The record key of each is its id, except product_uom_profile (product_id).
inline constexpr std::array<std::string_view, 68> kSyncTables{"tenants",
                                                              "users",
                                                              "roles",
                                                              "user_roles",
                                                              "role_permissions",
                                                              "attribute_templates",
                                                              "price_levels",
                                                              "products",
                                                              "product_prices",
                                                              "unit_catalog",
                                                              "product_uom_profile",
                                                              "product_uom_edge",
                                                              "product_uom_cascade_group",
                                                              "product_uom_preset_labels",
                                                              "locations",
                                                              "customers",
                                                              "suppliers",
                                                              "drivers",
                                                              "expense_categories",
                                                              "employees",
                                                              "investors",
                                                              "share_classes",
                                                              "equity_holders",
                                                              "inventory_ledger",
                                                              "stock_snapshots",
                                                              "manual_adjustments",
                                                              "stock_transfers",
                                                              "stock_transfer_items",
                                                              "stock_takes",
                                                              "stock_take_items",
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
                                                              "employee_attendance",
                                                              "salary_advances",
                                                              "advance_recoveries",
                                                              "commission_entries",
                                                              "investments",
                                                              "investment_earning_plans",
                                                              "investment_plan_products",
                                                              "investment_ledger_entries",
                                                              "equity_transactions",
                                                              "customer_points_ledger",
                                                              "loyalty_program_settings",
                                                              "report_definitions"};

// on_sync_table_change, full version: row image in sync_row_state for every
// change and one sync_changes row per change.
std::string on_sync_table_change_full();
// on_sync_table_change, thin version: JSON null as the image of live rows,
// tombstones for hard deletes, no sync_changes rows.
std::string on_sync_table_change_thin();

// sync_upsert_row revisions: R1 never writes created_at; R2 inserts the
// pushed created_at (or now) and never overwrites it; R3 adds no-op detection;
// R4 also takes audit rows, inserted once and never changed; R5 reads the
// column lists from the catalogue and answers a repeated audit row before
// inserting; R6 writes a pushed row over a stored one only within the
// pushing tenant and refuses an id another tenant's row holds.
std::string sync_upsert_row_r1();
std::string sync_upsert_row_r2();
std::string sync_upsert_row_r3();
std::string sync_upsert_row_r4();
std::string sync_upsert_row_r5();
std::string sync_upsert_row_r6();

// sync_delete_row(p_table_name, p_id, p_tenant_id): soft delete, returns the
// row's new version or null when no row of that tenant matched.
std::string sync_delete_row();

}  // namespace ferrovane::migrations::shared
