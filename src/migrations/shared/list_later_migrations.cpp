/*
 * Adds migrations 14 to 75 to the end of a list that the caller passes in, one push_back per
 * factory in rising number order. Each returned unique_ptr is a temporary, so it moves into the
 * list, which becomes the owner. Nothing is sorted, filtered or chosen by back end here, so the
 * order of the lines is the order of the list.
 */
#include "migrations/migrator.hpp"
#include "migrations/shared/later_migrations.hpp"

namespace ferrovane::migrations {

// Appends without looking at what `out` already holds. For the numbers to rise through the whole
// list, this has to follow append_business_schema, whose last entry is m0013. A second call on the
// same list would add all 62 migrations again. If a factory throws, the entries pushed before it
// are not taken back here.
void append_later_migrations(MigrationList& out) {
  out.push_back(shared::make_m0014_sync_engine());
  out.push_back(shared::make_m0015_sync_triggers());
  out.push_back(shared::make_m0016_seed_permissions());
  out.push_back(shared::make_m0017_seed_reporting());
  out.push_back(shared::make_m0018_sync_push_idempotency());
  out.push_back(shared::make_m0019_charge_kind_round_off());
  out.push_back(shared::make_m0020_product_display());
  out.push_back(shared::make_m0021_po_adjust_price_permission());
  out.push_back(shared::make_m0022_product_cost_permission());
  out.push_back(shared::make_m0023_transaction_datetime());
  out.push_back(shared::make_m0024_hr_evaluations());
  out.push_back(shared::make_m0025_customer_invoice_numbers());
  out.push_back(shared::make_m0026_delivery_charge());
  out.push_back(shared::make_m0027_sales_order_correct_permission());
  out.push_back(shared::make_m0028_custom_sales_order_items());
  out.push_back(shared::make_m0029_transaction_location());
  out.push_back(shared::make_m0030_expense_datetime());
  out.push_back(shared::make_m0031_sync_epoch());
  out.push_back(shared::make_m0032_sales_return_credit());
  out.push_back(shared::make_m0033_sales_return_item_so_line());
  out.push_back(shared::make_m0034_display_slot_text());
  out.push_back(shared::make_m0035_fk_set_null_columns());
  out.push_back(shared::make_m0036_customer_net_profit_report());
  out.push_back(shared::make_m0037_sync_upsert_keep_created_at());
  out.push_back(shared::make_m0038_supplier_net_profit_report());
  out.push_back(shared::make_m0039_refresh_token_last_used_backfill());
  out.push_back(shared::make_m0040_delivery_commission_bad_debt());
  out.push_back(shared::make_m0041_commission_rules());
  out.push_back(shared::make_m0042_display_multi_position());
  out.push_back(shared::make_m0043_whatsapp_link_permission());
  out.push_back(shared::make_m0044_product_price_unit());
  out.push_back(shared::make_m0045_sales_order_bill_date());
  out.push_back(shared::make_m0046_concessions_report());
  out.push_back(shared::make_m0047_sync_upsert_noop());
  out.push_back(shared::make_m0048_sync_row_state_version_idx());
  out.push_back(shared::make_m0049_sync_read_path_marker());
  out.push_back(shared::make_m0050_sync_thin_state());
  out.push_back(shared::make_m0051_drop_sync_changes());
  out.push_back(shared::make_m0052_audit_logs_pull());
  out.push_back(shared::make_m0053_ledger_production_types());
  out.push_back(shared::make_m0054_production_orders());
  out.push_back(shared::make_m0055_simple_shop_reports());
  out.push_back(shared::make_m0056_sales_order_receive_payment_permission());
  out.push_back(shared::make_m0057_expense_payer_name());
  out.push_back(shared::make_m0058_inventory_read_other_branches_permission());
  out.push_back(shared::make_m0059_finance_view_kpis_permission());
  out.push_back(shared::make_m0060_display_position_zone());
  out.push_back(shared::make_m0061_customer_purge_permission());
  out.push_back(shared::make_m0062_product_insight_report());
  out.push_back(shared::make_m0063_investment_profit_pools());
  out.push_back(shared::make_m0064_change_capture_indexes());
  out.push_back(shared::make_m0065_sync_upsert_audit_logs());
  out.push_back(shared::make_m0066_sync_upsert_catalog_columns());
  out.push_back(shared::make_m0067_accrual_plan_index());
  out.push_back(shared::make_m0068_ledger_entry_key());
  out.push_back(shared::make_m0069_ledger_entry_checks());
  out.push_back(shared::make_m0070_device_ledger_type_index());
  out.push_back(shared::make_m0071_sync_upsert_tenant_guard());
  out.push_back(shared::make_m0072_line_entered_prices());
  out.push_back(shared::make_m0073_ledger_line_reference());
  out.push_back(shared::make_m0074_plan_terms_changed());
  // A new migration goes below this line. Inserting one higher up would move all later entries
  // back by one place and put it ahead of migrations it may depend on. No code here compares the
  // numbers, so a swapped or repeated line compiles without complaint; reading the sequence
  // against the header is how to notice it.
  out.push_back(shared::make_m0075_price_level_one_default());
}

}  // namespace ferrovane::migrations
