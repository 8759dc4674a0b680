/*
 * Declares the factories for shared migrations 14 to 75. Each returns one migration object that
 * the caller owns and can read but not alter. append_later_migrations in list_later_migrations.cpp
 * calls them in the order of their numbers, so a factory declared here joins the list only through
 * a push_back there. Migrations 1 to 13 come from the business header, which uses its own
 * namespace and names without the make_ prefix.
 */
#pragma once
// Factories of the shared migrations from m0014 on, one per source file.
#include <memory>
#include <string_view>

#include "migrations/schema_migration.hpp"

namespace ferrovane::migrations::shared {

// The numbering carries on from m0013, the last factory of the business header, and runs to the
// end of this list without a gap. The number is part of the function name only and this header
// gives it no effect; a migration's place is set by where the list pushes the result. The
// unique_ptr hands ownership to the caller, and its const element type keeps the migration from
// being changed through that pointer.
std::unique_ptr<const SchemaMigration> make_m0014_sync_engine();
std::unique_ptr<const SchemaMigration> make_m0015_sync_triggers();
std::unique_ptr<const SchemaMigration> make_m0016_seed_permissions();
std::unique_ptr<const SchemaMigration> make_m0017_seed_reporting();
std::unique_ptr<const SchemaMigration> make_m0018_sync_push_idempotency();
std::unique_ptr<const SchemaMigration> make_m0019_charge_kind_round_off();
std::unique_ptr<const SchemaMigration> make_m0020_product_display();
std::unique_ptr<const SchemaMigration> make_m0021_po_adjust_price_permission();
std::unique_ptr<const SchemaMigration> make_m0022_product_cost_permission();
std::unique_ptr<const SchemaMigration> make_m0023_transaction_datetime();
std::unique_ptr<const SchemaMigration> make_m0024_hr_evaluations();
std::unique_ptr<const SchemaMigration> make_m0025_customer_invoice_numbers();
std::unique_ptr<const SchemaMigration> make_m0026_delivery_charge();
std::unique_ptr<const SchemaMigration> make_m0027_sales_order_correct_permission();
std::unique_ptr<const SchemaMigration> make_m0028_custom_sales_order_items();
std::unique_ptr<const SchemaMigration> make_m0029_transaction_location();
std::unique_ptr<const SchemaMigration> make_m0030_expense_datetime();
std::unique_ptr<const SchemaMigration> make_m0031_sync_epoch();
std::unique_ptr<const SchemaMigration> make_m0032_sales_return_credit();
std::unique_ptr<const SchemaMigration> make_m0033_sales_return_item_so_line();
std::unique_ptr<const SchemaMigration> make_m0034_display_slot_text();
std::unique_ptr<const SchemaMigration> make_m0035_fk_set_null_columns();
std::unique_ptr<const SchemaMigration> make_m0036_customer_net_profit_report();
std::unique_ptr<const SchemaMigration> make_m0037_sync_upsert_keep_created_at();
std::unique_ptr<const SchemaMigration> make_m0038_supplier_net_profit_report();
std::unique_ptr<const SchemaMigration> make_m0039_refresh_token_last_used_backfill();
std::unique_ptr<const SchemaMigration> make_m0040_delivery_commission_bad_debt();
std::unique_ptr<const SchemaMigration> make_m0041_commission_rules();
std::unique_ptr<const SchemaMigration> make_m0042_display_multi_position();
std::unique_ptr<const SchemaMigration> make_m0043_whatsapp_link_permission();
std::unique_ptr<const SchemaMigration> make_m0044_product_price_unit();
std::unique_ptr<const SchemaMigration> make_m0045_sales_order_bill_date();
std::unique_ptr<const SchemaMigration> make_m0046_concessions_report();
std::unique_ptr<const SchemaMigration> make_m0047_sync_upsert_noop();
std::unique_ptr<const SchemaMigration> make_m0048_sync_row_state_version_idx();
std::unique_ptr<const SchemaMigration> make_m0049_sync_read_path_marker();
std::unique_ptr<const SchemaMigration> make_m0050_sync_thin_state();
std::unique_ptr<const SchemaMigration> make_m0051_drop_sync_changes();
std::unique_ptr<const SchemaMigration> make_m0052_audit_logs_pull();
std::unique_ptr<const SchemaMigration> make_m0053_ledger_production_types();
std::unique_ptr<const SchemaMigration> make_m0054_production_orders();
std::unique_ptr<const SchemaMigration> make_m0055_simple_shop_reports();
std::unique_ptr<const SchemaMigration> make_m0056_sales_order_receive_payment_permission();
std::unique_ptr<const SchemaMigration> make_m0057_expense_payer_name();
std::unique_ptr<const SchemaMigration> make_m0058_inventory_read_other_branches_permission();
std::unique_ptr<const SchemaMigration> make_m0059_finance_view_kpis_permission();
std::unique_ptr<const SchemaMigration> make_m0060_display_position_zone();
std::unique_ptr<const SchemaMigration> make_m0061_customer_purge_permission();
std::unique_ptr<const SchemaMigration> make_m0062_product_insight_report();
std::unique_ptr<const SchemaMigration> make_m0063_investment_profit_pools();
std::unique_ptr<const SchemaMigration> make_m0064_change_capture_indexes();
std::unique_ptr<const SchemaMigration> make_m0065_sync_upsert_audit_logs();
std::unique_ptr<const SchemaMigration> make_m0066_sync_upsert_catalog_columns();
std::unique_ptr<const SchemaMigration> make_m0067_accrual_plan_index();
std::unique_ptr<const SchemaMigration> make_m0068_ledger_entry_key();
std::unique_ptr<const SchemaMigration> make_m0069_ledger_entry_checks();
std::unique_ptr<const SchemaMigration> make_m0070_device_ledger_type_index();
std::unique_ptr<const SchemaMigration> make_m0071_sync_upsert_tenant_guard();
std::unique_ptr<const SchemaMigration> make_m0072_line_entered_prices();
std::unique_ptr<const SchemaMigration> make_m0073_ledger_line_reference();
std::unique_ptr<const SchemaMigration> make_m0074_plan_terms_changed();
// Last of the 62 factories (75 - 14 + 1), matching the 62 push_back calls in
// append_later_migrations. A further migration needs three names that agree: a declaration here, a
// definition in the shared namespace and a push_back at the end of the list. If the definition is
// missing, the link fails once the list calls it. If the push_back is missing, everything still
// builds but the migration is absent from the list.
std::unique_ptr<const SchemaMigration> make_m0075_price_level_one_default();

}  // namespace ferrovane::migrations::shared
