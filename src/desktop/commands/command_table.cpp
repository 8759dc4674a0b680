/*
 * Pairs each command name with the code that runs it and hands the pairs out as one read-only
 * list. Commands with a handler are written out in kBuilt with the arguments they take; the names
 * in kNotBuilt are appended with a shared handler, which gives kTable. All of this is computed at
 * compile time, and two static assertions stop the build when the total is off or a name occurs
 * twice. The rest of the program reaches the table only through command_table, so adding a command
 * means a new entry here, a matching handler, and a count and list of unbuilt names that agree.
 */
#include "desktop/commands/command_table.hpp"

#include <array>

#include "desktop/commands/app/app_commands.hpp"
#include "desktop/commands/auth/auth_entries.hpp"
#include "desktop/commands/backup/backup.hpp"
#include "desktop/commands/catalog/attribute_templates.hpp"
#include "desktop/commands/catalog/commission_rules.hpp"
#include "desktop/commands/catalog/price_levels.hpp"
#include "desktop/commands/catalog/products.hpp"
#include "desktop/commands/catalog/uom/uom_changes.hpp"
#include "desktop/commands/catalog/uom/uom_reads.hpp"
#include "desktop/commands/customer_programs/loyalty.hpp"
#include "desktop/commands/customer_programs/points.hpp"
#include "desktop/commands/diagnostics/diagnostics.hpp"
#include "desktop/commands/finance/expenses.hpp"
#include "desktop/commands/finance/payroll.hpp"
#include "desktop/commands/finance/transactions.hpp"
#include "desktop/commands/foundation/admin_changes.hpp"
#include "desktop/commands/foundation/admin_reads.hpp"
#include "desktop/commands/foundation/dashboard.hpp"
#include "desktop/commands/hr/advances.hpp"
#include "desktop/commands/hr/attendance.hpp"
#include "desktop/commands/hr/employees.hpp"
#include "desktop/commands/hr/evaluations.hpp"
#include "desktop/commands/inventory/adjustments.hpp"
#include "desktop/commands/inventory/display.hpp"
#include "desktop/commands/inventory/locations.hpp"
#include "desktop/commands/inventory/overview.hpp"
#include "desktop/commands/inventory/production.hpp"
#include "desktop/commands/inventory/stock_takes.hpp"
#include "desktop/commands/inventory/transfers.hpp"
#include "desktop/commands/investor/equity_holders.hpp"
#include "desktop/commands/investor/equity_transactions.hpp"
#include "desktop/commands/investor/investment_ledger.hpp"
#include "desktop/commands/investor/investment_plans.hpp"
#include "desktop/commands/investor/investment_pools.hpp"
#include "desktop/commands/investor/investments.hpp"
#include "desktop/commands/investor/investors.hpp"
#include "desktop/commands/investor/share_classes.hpp"
#include "desktop/commands/logistics/deliveries.hpp"
#include "desktop/commands/logistics/drivers.hpp"
#include "desktop/commands/not_built.hpp"
#include "desktop/commands/printing/printing.hpp"
#include "desktop/commands/reporting/export.hpp"
#include "desktop/commands/reporting/reports.hpp"
#include "desktop/commands/reporting/statement.hpp"
#include "desktop/commands/reporting/templates.hpp"
#include "desktop/commands/returns/damage_cases.hpp"
#include "desktop/commands/returns/purchase_returns.hpp"
#include "desktop/commands/returns/sales_returns.hpp"
#include "desktop/commands/sync/sync_commands.hpp"
#include "desktop/commands/trading/commission.hpp"
#include "desktop/commands/trading/parties.hpp"
#include "desktop/commands/trading/purchase_orders.hpp"
#include "desktop/commands/trading/quotations.hpp"
#include "desktop/commands/trading/sales_orders.hpp"
#include "desktop/commands/whatsapp/whatsapp.hpp"
#include "records/inventory/ledger_records.hpp"

namespace ferrovane::desktop::commands {
namespace {

// The template arguments after the handler follow its parameters by position, State<> standing
// where it takes the state. The quoted names are the keys the caller sends, in camel case:
// "productId" feeds product_id. The compiler checks types but cannot check names, so swapping
// "name" and "symbol" in catalog_update_uom_unit, both strings, would compile and exchange the
// values. Order also differs between commands: catalog_update_commission_rule takes id, version,
// req, but foundation_update_role takes id, patch, version. The array's length is deduced, so a
// new entry needs no size change here, though kCommandCount must agree.
constexpr std::array kBuilt{
    at_once<&app_get_build_info>("app_get_build_info"),
    at_once<&log_frontend_error, Req<"kind", FrontendErrorKind>>("log_frontend_error"),
    CommandEntry{"await_app_ready", EntryKind::Task, &await_app_ready},
    task<&close_splashscreen>("close_splashscreen"),
    // backup, restore and diagnostics
    task<&backup::backup_database, State<>, Req<"passphrase", std::string>>("backup_database"),
    task<&backup::restore_database, State<>, Req<"sourcePath", std::string>,
         Req<"passphrase", std::string>>("restore_database"),
    task<&diagnostics::export_diagnostics, State<>, Req<"destinationPath", std::string>>(
        "export_diagnostics"),
    // administration: local reads
    task<&foundation::foundation_list_permissions, State<>>("foundation_list_permissions"),
    task<&foundation::foundation_list_roles, State<>>("foundation_list_roles"),
    task<&foundation::foundation_get_role, State<>, Req<"id", std::string>>("foundation_get_role"),
    task<&foundation::foundation_list_users, State<>,
         Req<"filter", records::foundation::UserListFilter>>("foundation_list_users"),
    task<&foundation::foundation_get_user, State<>, Req<"id", std::string>>("foundation_get_user"),
    task<&foundation::foundation_get_tenant_settings, State<>>("foundation_get_tenant_settings"),
    task<&foundation::dashboard::foundation_get_dashboard_stats, State<>,
         Opt<"locationId", std::string, ListsAt<"">>>("foundation_get_dashboard_stats"),
    task<&sync::get_sync_status, State<>>("get_sync_status"),
    task<&sync::report_user_activity, State<>>("report_user_activity"),
    task<&sync::trigger_sync, State<>, Opt<"ifUrgent", bool>>("trigger_sync"),
    task<&sync::list_sync_queue, State<>>("list_sync_queue"),
    task<&sync::retry_sync_queue_item, State<>, Req<"id", std::string>>("retry_sync_queue_item"),
    task<&sync::discard_sync_queue_item, State<>, Req<"id", std::string>,
         Opt<"takeChildren", bool>>("discard_sync_queue_item"),
    task<&sync::get_recovery_state, State<>>("get_recovery_state"),
    task<&sync::review_recovery_item, State<>, Req<"id", std::string>>("review_recovery_item"),
    task<&sync::skip_recovery_item, State<>, Req<"id", std::string>>("skip_recovery_item"),
    task<&sync::dismiss_recovery, State<>>("dismiss_recovery"),
    task<&sync::list_audit_log, State<>,
         Req<"filter", records::foundation::AuditLogFilterArgument>>("list_audit_log"),
    // administration through the cloud
    task<&foundation::foundation_assign_role, State<>, Req<"roleId", std::string>,
         Req<"userId", std::string>>("foundation_assign_role"),
    task<&foundation::foundation_revoke_role, State<>, Req<"roleId", std::string>,
         Req<"targetUserId", std::string>>("foundation_revoke_role"),
    task<&foundation::foundation_grant_permission, State<>, Req<"roleId", std::string>,
         Req<"permissionCode", std::string>>("foundation_grant_permission"),
    task<&foundation::foundation_revoke_permission, State<>, Req<"roleId", std::string>,
         Req<"permissionCode", std::string>>("foundation_revoke_permission"),
    task<&foundation::foundation_create_role, State<>,
         Req<"request", records::foundation::CreateRoleRequest>>("foundation_create_role"),
    task<&foundation::foundation_update_role, State<>, Req<"id", std::string>,
         Req<"patch", records::foundation::RolePatch>, Req<"version", std::int64_t>>(
        "foundation_update_role"),
    task<&foundation::foundation_delete_role, State<>, Req<"id", std::string>>(
        "foundation_delete_role"),
    task<&foundation::foundation_create_user, State<>,
         Req<"request", records::foundation::CreateUserRequest>>("foundation_create_user"),
    task<&foundation::foundation_update_user, State<>, Req<"id", std::string>,
         Req<"patch", records::foundation::UserPatch>, Req<"version", std::int64_t>>(
        "foundation_update_user"),
    task<&foundation::foundation_delete_user, State<>, Req<"id", std::string>>(
        "foundation_delete_user"),
    task<&foundation::foundation_change_password, State<>, Req<"id", std::string>,
         Req<"newPassword", std::string>>("foundation_change_password"),
    task<&foundation::foundation_update_tenant_settings, State<>, Req<"settings", nlohmann::json>,
         Req<"version", std::int64_t>>("foundation_update_tenant_settings"),
    task<&sync::export_audit_log, State<>, Opt<"from", domain::shared::BusinessDate>,
         Opt<"to", domain::shared::BusinessDate>>("export_audit_log"),
    // units of measure: reads
    task<&catalog::uom::catalog_list_uom_units, State<>>("catalog_list_uom_units"),
    task<&catalog::uom::catalog_get_product_uom, State<>, Req<"productId", std::string>>(
        "catalog_get_product_uom"),
    task<&catalog::uom::catalog_get_product_uoms, State<>,
         Req<"productIds", std::vector<std::string>>>("catalog_get_product_uoms"),
    task<&catalog::uom::catalog_list_uom_presets, State<>>("catalog_list_uom_presets"),
    // units of measure: changes
    task<&catalog::uom::catalog_create_uom_unit, State<>,
         Req<"req", records::catalog::CreateUomUnitRequest>>("catalog_create_uom_unit"),
    task<&catalog::uom::catalog_update_uom_unit, State<>, Req<"id", std::string>,
         Req<"name", std::string>, Req<"symbol", std::string>>("catalog_update_uom_unit"),
    task<&catalog::uom::catalog_delete_uom_unit, State<>, Req<"id", std::string>>(
        "catalog_delete_uom_unit"),
    task<&catalog::uom::catalog_create_product_uom_profile, State<>, Req<"productId", std::string>,
         Req<"stockUnitId", std::string>, Req<"defaultPurchaseUnitId", std::string>,
         Req<"defaultSalesUnitId", std::string>, Opt<"defaultPriceUnitId", std::string>>(
        "catalog_create_product_uom_profile"),
    task<&catalog::uom::catalog_add_product_uom_edge, State<>, Req<"productId", std::string>,
         Req<"unitId", std::string>, Req<"toStockFactor", domain::shared::Decimal>,
         Req<"isStock", bool>, Req<"isSales", bool>, Req<"isPurchase", bool>, Req<"isLoose", bool>,
         Req<"isReporting", bool>>("catalog_add_product_uom_edge"),
    task<&catalog::uom::catalog_remove_product_uom_edge, State<>, Req<"id", std::string>>(
        "catalog_remove_product_uom_edge"),
    task<&catalog::uom::catalog_create_cascade_group, State<>, Req<"productId", std::string>,
         Req<"label", std::string>, Req<"unitIds", std::vector<std::string>>>(
        "catalog_create_cascade_group"),
    task<&catalog::uom::catalog_update_cascade_group, State<>, Req<"id", std::string>,
         Req<"label", std::string>, Req<"unitIds", std::vector<std::string>>>(
        "catalog_update_cascade_group"),
    task<&catalog::uom::catalog_delete_cascade_group, State<>, Req<"id", std::string>>(
        "catalog_delete_cascade_group"),
    task<&catalog::uom::catalog_set_uom_preset_label, State<>, Req<"signature", std::string>,
         Req<"label", std::string>>("catalog_set_uom_preset_label"),
    // sign-in and sessions
    task<&auth_login_entry, Req<"input", records::foundation::LoginCommandInput>, State<>>(
        "auth_login"),
    task<&auth_logout_entry, Opt<"deviceId", std::string>, State<>>("auth_logout"),
    task<&auth_refresh_token_entry, Opt<"deviceId", std::string>, State<>>("auth_refresh_token"),
    task<&auth_restore_session_entry, State<>>("auth_restore_session"),
    task<&auth_refresh_local_permissions_entry, State<>>("auth_refresh_local_permissions"),
    task<&foundation_list_sessions_entry, State<>>("foundation_list_sessions"),
    task<&foundation_revoke_session_entry, Req<"sessionId", std::string>, State<>>(
        "foundation_revoke_session"),
    // workspace set-up and runtime preferences
    task<&foundation_check_server_health_entry, State<>>("foundation_check_server_health"),
    task<&foundation_resolve_tenant_slug_entry, Req<"slug", std::string>, State<>>(
        "foundation_resolve_tenant_slug"),
    task<&foundation_provision_tenant_entry,
         Req<"payload", records::cloud::FoundationProvisionTenantPayload>, State<>>(
        "foundation_provision_tenant"),
    task<&foundation_get_runtime_preferences_entry, State<>>("foundation_get_runtime_preferences"),
    task<&foundation_save_runtime_preferences_entry,
         Req<"prefs", records::foundation::RuntimePreferences>, State<>>(
        "foundation_save_runtime_preferences"),
    task<&foundation_reset_device_setup_entry, State<>>("foundation_reset_device_setup"),
    // catalogue: products and their prices
    task<&catalog::catalog_list_products, State<>,
         Req<"filter", records::catalog::ProductListFilter>>("catalog_list_products"),
    // inventory: locations
    task<&inventory::inv_list_locations, State<>>("inv_list_locations"),
    task<&inventory::inv_get_location, State<>, Req<"id", std::string>>("inv_get_location"),
    task<&inventory::inv_create_location, State<>,
         Req<"req", records::inventory::CreateLocationRequest>>("inv_create_location"),
    task<&inventory::inv_update_location, State<>, Req<"id", std::string>,
         Req<"request", records::inventory::UpdateLocationRequest>>("inv_update_location"),
    task<&inventory::inv_delete_location, State<>, Req<"id", std::string>>("inv_delete_location"),
    // inventory: manual adjustments
    task<&inventory::inv_create_adjustment, State<>,
         Req<"req", records::inventory::CreateAdjustmentRequest>>("inv_create_adjustment"),
    task<&inventory::inv_get_adjustment, State<>,
         Req<"id", std::string, NamesRecord<"manual_adjustments">>>("inv_get_adjustment"),
    task<&inventory::inv_list_adjustments, State<>,
         Opt<"locationId", std::string, ListsAt<"manual_adjustments">>>("inv_list_adjustments"),
    task<&inventory::inv_update_adjustment_note, State<>,
         Req<"id", std::string, NamesRecord<"manual_adjustments">>,
         Req<"req", records::inventory::UpdateAdjustmentNoteRequest>>("inv_update_adjustment_note"),
    task<&inventory::inv_delete_adjustment, State<>,
         Req<"id", std::string, NamesRecord<"manual_adjustments">>>("inv_delete_adjustment"),
    // stock transfers
    task<&inventory::inv_list_transfers, State<>,
         Opt<"locationId", std::string, ListsAt<"stock_transfers">>>("inv_list_transfers"),
    task<&inventory::inv_get_transfer, State<>,
         Req<"id", std::string, NamesRecord<"stock_transfers">>>("inv_get_transfer"),
    task<&inventory::inv_create_transfer, State<>, Req<"req", records::inventory::TransferRequest>>(
        "inv_create_transfer"),
    task<&inventory::inv_update_transfer, State<>,
         Req<"id", std::string, NamesRecord<"stock_transfers">>,
         Req<"req", records::inventory::TransferRequest>>("inv_update_transfer"),
    task<&inventory::inv_delete_transfer, State<>,
         Req<"id", std::string, NamesRecord<"stock_transfers">>>("inv_delete_transfer"),
    task<&inventory::inv_dispatch_transfer, State<>,
         Req<"id", std::string, NamesRecord<"stock_transfers">>>("inv_dispatch_transfer"),
    task<&inventory::inv_receive_transfer, State<>,
         Req<"id", std::string, NamesRecord<"stock_transfers", "to_location_id">>>(
        "inv_receive_transfer"),
    task<&inventory::inv_cancel_transfer, State<>,
         Req<"id", std::string, NamesRecord<"stock_transfers">>>("inv_cancel_transfer"),
    // stock takes
    task<&inventory::inv_list_stock_takes, State<>,
         Opt<"locationId", std::string, ListsAt<"stock_takes">>>("inv_list_stock_takes"),
    task<&inventory::inv_get_stock_take, State<>,
         Req<"id", std::string, NamesRecord<"stock_takes">>>("inv_get_stock_take"),
    task<&inventory::inv_create_stock_take, State<>,
         Req<"req", records::inventory::CreateStockTakeRequest>>("inv_create_stock_take"),
    task<&inventory::inv_begin_stock_take, State<>,
         Req<"id", std::string, NamesRecord<"stock_takes">>>("inv_begin_stock_take"),
    task<&inventory::inv_update_stock_take_line, State<>,
         Req<"stockTakeId", std::string, NamesRecord<"stock_takes">>,
         Req<"lineId", std::string, NamesRecord<"stock_take_items">>,
         Req<"req", records::inventory::UpdateStockTakeLineRequest>>("inv_update_stock_take_line"),
    task<&inventory::inv_complete_stock_take, State<>,
         Req<"id", std::string, NamesRecord<"stock_takes">>>("inv_complete_stock_take"),
    task<&inventory::inv_cancel_stock_take, State<>,
         Req<"id", std::string, NamesRecord<"stock_takes">>>("inv_cancel_stock_take"),
    // product display
    task<&inventory::inv_list_display_positions, State<>,
         Opt<"locationId", std::string, ListsAt<"display_positions">>>(
        "inv_list_display_positions"),
    task<&inventory::inv_create_display_position, State<>,
         Req<"req", records::inventory::CreateDisplayPositionRequest>>(
        "inv_create_display_position"),
    task<&inventory::inv_update_display_position, State<>,
         Req<"id", std::string, NamesRecord<"display_positions">>,
         Req<"request", records::inventory::UpdateDisplayPositionRequest>>(
        "inv_update_display_position"),
    task<&inventory::inv_delete_display_position, State<>,
         Req<"id", std::string, NamesRecord<"display_positions">>>("inv_delete_display_position"),
    task<&inventory::inv_set_product_display, State<>,
         Req<"req", records::inventory::SetProductDisplayRequest>>("inv_set_product_display"),
    task<&inventory::inv_list_product_display, State<>,
         Opt<"locationId", std::string, ListsAt<"product_display_status">>,
         Opt<"isDisplayed", bool>>("inv_list_product_display"),
    task<&inventory::inv_list_product_display_events, State<>, Opt<"productId", std::string>,
         Opt<"locationId", std::string, ListsAt<"product_display_events">>>(
        "inv_list_product_display_events"),
    // production orders
    task<&inventory::list_production_orders, State<>,
         Opt<"locationId", std::string, ListsAt<"production_orders">>>("list_production_orders"),
    task<&inventory::get_production_order, State<>,
         Req<"id", std::string, NamesRecord<"production_orders">>>("get_production_order"),
    task<&inventory::create_production_order, State<>,
         Req<"req", records::inventory::ProductionOrderRequest>>("create_production_order"),
    task<&inventory::update_production_order, State<>,
         Req<"id", std::string, NamesRecord<"production_orders">>,
         Req<"req", records::inventory::UpdateProductionOrderRequest>>("update_production_order"),
    task<&inventory::delete_production_order, State<>,
         Req<"id", std::string, NamesRecord<"production_orders">>>("delete_production_order"),
    task<&inventory::post_production_order, State<>,
         Req<"id", std::string, NamesRecord<"production_orders">>>("post_production_order"),
    task<&inventory::cancel_production_order, State<>,
         Req<"id", std::string, NamesRecord<"production_orders">>>("cancel_production_order"),
    task<&inventory::create_and_post_production_order, State<>,
         Req<"req", records::inventory::ProductionOrderRequest>>(
        "create_and_post_production_order"),
    task<&inventory::update_and_post_production_order, State<>,
         Req<"id", std::string, NamesRecord<"production_orders">>,
         Req<"req", records::inventory::UpdateProductionOrderRequest>>(
        "update_and_post_production_order"),
    // stock overview and stock ledger
    task<&inventory::inv_list_snapshots, State<>, Opt<"locationId", std::string>>(
        "inv_list_snapshots"),
    task<&inventory::inv_get_stock_summary, State<>, Opt<"locationId", std::string>,
         Opt<"snapshotIds", std::vector<std::string>>>("inv_get_stock_summary"),
    task<&inventory::inv_list_product_reservations, State<>, Req<"productId", std::string>,
         Req<"locationId", std::string, ListsAt<"sales_orders">>>("inv_list_product_reservations"),
    task<&inventory::inv_list_placement_insights, State<>,
         Req<"locationId", std::string, ListsAt<"product_display_status">>>(
        "inv_list_placement_insights"),
    task<&inventory::inv_list_ledger, State<>,
         Opt<"locationId", std::string, ListsAt<"inventory_ledger">>, Opt<"productId", std::string>,
         Opt<"movementType", domain::inventory::MovementType>, Opt<"limit", std::uint32_t>>(
        "inv_list_ledger"),
    task<&inventory::inv_list_ledger_page, State<>,
         Opt<"locationId", domain::shared::Uuid, ListsAt<"inventory_ledger">>,
         Opt<"productId", domain::shared::Uuid>, Opt<"search", std::string>,
         Opt<"movementType", std::string>, Opt<"dateFrom", domain::shared::BusinessDate>,
         Opt<"dateTo", domain::shared::BusinessDate>, Opt<"page", std::uint32_t>,
         Opt<"pageSize", std::uint32_t>>("inv_list_ledger_page"),
    task<&inventory::inv_get_ledger_summary, State<>,
         Opt<"locationId", domain::shared::Uuid, ListsAt<"inventory_ledger">>,
         Opt<"productId", domain::shared::Uuid>, Opt<"search", std::string>,
         Opt<"movementType", std::string>, Opt<"dateFrom", domain::shared::BusinessDate>,
         Opt<"dateTo", domain::shared::BusinessDate>>("inv_get_ledger_summary"),
    task<&catalog::catalog_get_product, State<>, Req<"id", std::string>>("catalog_get_product"),
    task<&catalog::catalog_create_product, State<>,
         Req<"req", records::catalog::CreateProductRequest>>("catalog_create_product"),
    task<&catalog::catalog_update_product, State<>, Req<"id", std::string>,
         Req<"req", records::catalog::UpdateProductRequest>>("catalog_update_product"),
    task<&catalog::catalog_archive_product, State<>, Req<"id", std::string>,
         Req<"version", std::int64_t>>("catalog_archive_product"),
    task<&catalog::catalog_get_product_price, State<>, Req<"id", std::string>>(
        "catalog_get_product_price"),
    task<&catalog::catalog_list_product_prices, State<>, Req<"productId", std::string>>(
        "catalog_list_product_prices"),
    task<&catalog::catalog_list_all_product_prices, State<>>("catalog_list_all_product_prices"),
    task<&catalog::catalog_upsert_product_price, State<>,
         Req<"req", records::catalog::UpsertProductPriceRequest>>("catalog_upsert_product_price"),
    task<&catalog::catalog_delete_product_price, State<>, Req<"id", std::string>>(
        "catalog_delete_product_price"),
    // hr: the employee register
    task<&hr::hr_list_employees, State<>, Opt<"locationId", std::string, ListsAt<"employees">>>(
        "hr_list_employees"),
    task<&hr::hr_get_employee, State<>, Req<"id", std::string, NamesRecord<"employees">>>(
        "hr_get_employee"),
    task<&hr::hr_get_active_employees, State<>,
         Opt<"locationId", std::string, ListsAt<"employees">>>("hr_get_active_employees"),
    task<&hr::hr_create_employee, State<>, Req<"req", records::hr::CreateEmployeeRequest>>(
        "hr_create_employee"),
    task<&hr::hr_update_employee, State<>, Req<"id", std::string, NamesRecord<"employees">>,
         Req<"req", records::hr::UpdateEmployeeRequest>>("hr_update_employee"),
    task<&hr::hr_delete_employee, State<>, Req<"id", std::string, NamesRecord<"employees">>>(
        "hr_delete_employee"),
    // hr: attendance
    task<&hr::hr_get_attendance, State<>,
         Req<"id", std::string, NamesRecord<"employee_attendance">>>("hr_get_attendance"),
    task<&hr::hr_list_attendance, State<>, Req<"query", records::hr::AttendancePeriodQuery>,
         Opt<"locationId", std::string, ListsAt<"employee_attendance">>>("hr_list_attendance"),
    task<&hr::hr_attendance_summary, State<>, Req<"query", records::hr::AttendancePeriodQuery>,
         Opt<"locationId", std::string, ListsAt<"employee_attendance">>,
         Opt<"limit", std::uint32_t>, Opt<"offset", std::uint32_t>>("hr_attendance_summary"),
    task<&hr::hr_upsert_attendance, State<>, Req<"req", records::hr::UpsertAttendanceRequest>>(
        "hr_upsert_attendance"),
    task<&hr::hr_bulk_upsert_attendance_day, State<>,
         Req<"req", records::hr::BulkUpsertDayRequest>>("hr_bulk_upsert_attendance_day"),
    task<&hr::hr_delete_attendance, State<>,
         Req<"id", std::string, NamesRecord<"employee_attendance">>>("hr_delete_attendance"),
    // hr: salary advances
    task<&hr::hr_create_advance, State<>, Req<"req", records::hr::CreateAdvanceRequest>>(
        "hr_create_advance"),
    task<&hr::hr_list_advances, State<>,
         Opt<"locationId", std::string, ListsAt<"salary_advances">>>("hr_list_advances"),
    task<&hr::hr_get_advance, State<>, Req<"id", std::string, NamesRecord<"salary_advances">>>(
        "hr_get_advance"),
    task<&hr::hr_cancel_advance, State<>, Req<"id", std::string, NamesRecord<"salary_advances">>,
         Req<"version", std::int64_t>>("hr_cancel_advance"),
    // hr: evaluations
    task<&hr::hr_list_evaluation_categories, State<>>("hr_list_evaluation_categories"),
    task<&hr::hr_upsert_evaluation_category, State<>,
         Req<"req", records::hr::UpsertEvaluationCategoryRequest>>("hr_upsert_evaluation_category"),
    task<&hr::hr_delete_evaluation_category, State<>, Req<"id", std::string>>(
        "hr_delete_evaluation_category"),
    task<&hr::hr_list_evaluation_grade_bands, State<>>("hr_list_evaluation_grade_bands"),
    task<&hr::hr_upsert_evaluation_grade_band, State<>,
         Req<"req", records::hr::UpsertEvaluationGradeBandRequest>>(
        "hr_upsert_evaluation_grade_band"),
    task<&hr::hr_delete_evaluation_grade_band, State<>, Req<"id", std::string>>(
        "hr_delete_evaluation_grade_band"),
    task<&hr::hr_list_evaluations, State<>, Req<"query", records::hr::EvaluationPeriodQuery>,
         Opt<"locationId", std::string, ListsAt<"employee_evaluations">>,
         Opt<"employeeIds", std::vector<domain::shared::Uuid>>>("hr_list_evaluations"),
    task<&hr::hr_get_evaluation, State<>,
         Req<"id", std::string, NamesRecord<"employee_evaluations">>>("hr_get_evaluation"),
    task<&hr::hr_upsert_evaluation, State<>,
         Req<"req", records::hr::UpsertEmployeeEvaluationRequest>>("hr_upsert_evaluation"),
    task<&hr::hr_bulk_upsert_evaluation_day, State<>,
         Req<"req", records::hr::BulkUpsertEvaluationDayRequest>>("hr_bulk_upsert_evaluation_day"),
    task<&hr::hr_delete_evaluation, State<>,
         Req<"id", std::string, NamesRecord<"employee_evaluations">>>("hr_delete_evaluation"),
    // returns: sales returns
    task<&returns::returns_create_sales_return, State<>,
         Req<"req", records::returns::CreateSalesReturnRequest>>("returns_create_sales_return"),
    task<&returns::returns_update_sales_return, State<>,
         Req<"req", records::returns::UpdateSalesReturnRequest>>("returns_update_sales_return"),
    task<&returns::returns_get_sales_return, State<>,
         Req<"id", std::string, NamesRecord<"sales_returns">>>("returns_get_sales_return"),
    task<&returns::returns_list_sales_returns, State<>,
         Opt<"locationId", std::string, ListsAt<"sales_returns">>, Opt<"customerId", std::string>>(
        "returns_list_sales_returns"),
    task<&returns::returns_list_returnable_sales_lines, State<>, Req<"customerId", std::string>,
         Opt<"excludeReturnId", std::string>>("returns_list_returnable_sales_lines"),
    task<&returns::returns_approve_sales_return, State<>,
         Req<"id", std::string, NamesRecord<"sales_returns">>>("returns_approve_sales_return"),
    task<&returns::returns_cancel_sales_return, State<>,
         Req<"id", std::string, NamesRecord<"sales_returns">>, Opt<"reason", std::string>>(
        "returns_cancel_sales_return"),
    task<&returns::returns_complete_sales_return, State<>,
         Req<"id", std::string, NamesRecord<"sales_returns">>>("returns_complete_sales_return"),
    task<&returns::returns_settle_sales_return_credit, State<>,
         Req<"req", records::returns::SettleSalesReturnCreditRequest>>(
        "returns_settle_sales_return_credit"),
    // returns: purchase returns
    task<&returns::returns_create_purchase_return, State<>,
         Req<"req", records::returns::CreatePurchaseReturnRequest>>(
        "returns_create_purchase_return"),
    task<&returns::returns_update_purchase_return, State<>,
         Req<"req", records::returns::UpdatePurchaseReturnRequest>>(
        "returns_update_purchase_return"),
    task<&returns::returns_get_purchase_return, State<>,
         Req<"id", std::string, NamesRecord<"purchase_returns">>>("returns_get_purchase_return"),
    task<&returns::returns_list_purchase_returns, State<>,
         Opt<"locationId", std::string, ListsAt<"purchase_returns">>>(
        "returns_list_purchase_returns"),
    task<&returns::returns_list_returnable_purchase_lines, State<>, Req<"supplierId", std::string>,
         Opt<"excludeReturnId", std::string>>("returns_list_returnable_purchase_lines"),
    task<&returns::returns_approve_purchase_return, State<>,
         Req<"id", std::string, NamesRecord<"purchase_returns">>>(
        "returns_approve_purchase_return"),
    task<&returns::returns_cancel_purchase_return, State<>,
         Req<"id", std::string, NamesRecord<"purchase_returns">>, Opt<"reason", std::string>>(
        "returns_cancel_purchase_return"),
    task<&returns::returns_close_purchase_return, State<>,
         Req<"id", std::string, NamesRecord<"purchase_returns">>>("returns_close_purchase_return"),
    // logistics: deliveries and drivers
    task<&logistics::logistics_get_delivery, State<>,
         Req<"id", std::string, NamesRecord<"deliveries">>>("logistics_get_delivery"),
    task<&logistics::logistics_list_deliveries, State<>, Opt<"salesOrderId", std::string>,
         Opt<"locationId", std::string, ListsAt<"deliveries">>, Opt<"limit", std::int64_t>,
         Opt<"offset", std::int64_t>>("logistics_list_deliveries"),
    task<&logistics::logistics_create_delivery, State<>,
         Req<"req", records::logistics::CreateDeliveryRequest>>("logistics_create_delivery"),
    task<&logistics::logistics_update_delivery, State<>,
         Req<"req", records::logistics::UpdateDeliveryRequest>>("logistics_update_delivery"),
    task<&logistics::logistics_update_delivery_full, State<>,
         Req<"req", records::logistics::UpdateDeliveryFullRequest>>(
        "logistics_update_delivery_full"),
    task<&logistics::logistics_update_delivery_items, State<>,
         Req<"req", records::logistics::UpdateDeliveryItemsRequest>>(
        "logistics_update_delivery_items"),
    task<&logistics::logistics_update_delivery_notes, State<>,
         Req<"id", std::string, NamesRecord<"deliveries">>, Req<"notes", std::string>>(
        "logistics_update_delivery_notes"),
    task<&logistics::logistics_save_delivery_pod, State<>,
         Req<"input", records::logistics::SaveDeliveryPodInput>>("logistics_save_delivery_pod"),
    task<&logistics::logistics_dispatch_delivery, State<>,
         Req<"id", std::string, NamesRecord<"deliveries">>>("logistics_dispatch_delivery"),
    task<&logistics::logistics_create_and_dispatch_delivery, State<>,
         Req<"req", records::logistics::CreateDeliveryRequest>>(
        "logistics_create_and_dispatch_delivery"),
    task<&logistics::logistics_update_and_dispatch_delivery, State<>,
         Req<"req", records::logistics::UpdateDeliveryFullRequest>>(
        "logistics_update_and_dispatch_delivery"),
    task<&logistics::logistics_mark_delivery_delivered, State<>,
         Req<"id", std::string, NamesRecord<"deliveries">>>("logistics_mark_delivery_delivered"),
    task<&logistics::logistics_cancel_delivery, State<>,
         Req<"id", std::string, NamesRecord<"deliveries">>, Opt<"reason", std::string>>(
        "logistics_cancel_delivery"),
    task<&logistics::logistics_assign_delivery_driver, State<>,
         Req<"input", records::logistics::AssignDriverInput>>("logistics_assign_delivery_driver"),
    task<&logistics::logistics_list_drivers, State<>>("logistics_list_drivers"),
    task<&logistics::logistics_get_driver, State<>, Req<"id", std::string>>("logistics_get_driver"),
    task<&logistics::logistics_create_driver, State<>,
         Req<"req", records::logistics::CreateDriverRequest>>("logistics_create_driver"),
    task<&logistics::logistics_update_driver, State<>, Req<"id", std::string>,
         Req<"req", records::logistics::UpdateDriverRequest>>("logistics_update_driver"),
    task<&logistics::logistics_delete_driver, State<>, Req<"id", std::string>>(
        "logistics_delete_driver"),
    // returns: damage cases
    task<&returns::returns_create_damage_case, State<>,
         Req<"req", records::returns::CreateDamageCaseRequest>>("returns_create_damage_case"),
    task<&returns::returns_update_damage_case, State<>,
         Req<"req", records::returns::UpdateDamageCaseRequest>>("returns_update_damage_case"),
    task<&returns::returns_complete_damage_case, State<>,
         Req<"id", std::string, NamesRecord<"damage_cases">>>("returns_complete_damage_case"),
    task<&returns::returns_create_and_complete_damage_case, State<>,
         Req<"req", records::returns::CreateDamageCaseRequest>>(
        "returns_create_and_complete_damage_case"),
    task<&returns::returns_cancel_damage_case, State<>,
         Req<"id", std::string, NamesRecord<"damage_cases">>, Req<"reason", std::string>>(
        "returns_cancel_damage_case"),
    task<&returns::returns_get_damage_case, State<>,
         Req<"id", std::string, NamesRecord<"damage_cases">>>("returns_get_damage_case"),
    task<&returns::returns_list_damage_cases, State<>,
         Opt<"locationId", std::string, ListsAt<"damage_cases">>>("returns_list_damage_cases"),
    // trading: customers and suppliers
    task<&trading::trading_create_customer, State<>,
         Req<"req", records::trading::CreateCustomerRequest>>("trading_create_customer"),
    task<&trading::trading_update_customer, State<>, Req<"id", std::string>,
         Req<"req", records::trading::UpdateCustomerRequest>>("trading_update_customer"),
    task<&trading::trading_get_customer, State<>, Req<"id", std::string>,
         Opt<"locationId", std::string>>("trading_get_customer"),
    task<&trading::trading_list_customers, State<>, Req<"filter", records::trading::CustomerFilter>,
         Opt<"locationId", std::string>>("trading_list_customers"),
    task<&trading::trading_delete_customer, State<>, Req<"id", std::string>>(
        "trading_delete_customer"),
    task<&trading::trading_purge_customer, State<>, Req<"id", std::string>>(
        "trading_purge_customer"),
    task<&trading::trading_customer_purge_preview, State<>, Req<"id", std::string>>(
        "trading_customer_purge_preview"),
    task<&trading::trading_create_supplier, State<>,
         Req<"req", records::trading::CreateSupplierRequest>>("trading_create_supplier"),
    task<&trading::trading_update_supplier, State<>, Req<"id", std::string>,
         Req<"req", records::trading::UpdateSupplierRequest>>("trading_update_supplier"),
    task<&trading::trading_get_supplier, State<>, Req<"id", std::string>,
         Opt<"locationId", std::string>>("trading_get_supplier"),
    task<&trading::trading_list_suppliers, State<>, Req<"filter", records::trading::SupplierFilter>,
         Opt<"locationId", std::string>>("trading_list_suppliers"),
    task<&trading::trading_delete_supplier, State<>, Req<"id", std::string>>(
        "trading_delete_supplier"),
    // trading: sales commission
    task<&trading::trading_assign_salesmen, State<>,
         Req<"req", records::trading::AssignSalesmenRequest>>("trading_assign_salesmen"),
    task<&trading::trading_estimate_commissions, State<>,
         Req<"salesOrderIds", std::vector<domain::shared::Uuid>, NamesRecord<"sales_orders">>>(
        "trading_estimate_commissions"),
    task<&trading::trading_list_salesmen, State<>,
         Req<"salesOrderId", std::string, NamesRecord<"sales_orders">>>("trading_list_salesmen"),
    task<&trading::trading_list_salesmen_for_employee, State<>,
         Req<"employeeId", std::string, NamesRecord<"employees">>>(
        "trading_list_salesmen_for_employee"),
    // trading: quotations
    task<&trading::trading_create_quotation, State<>,
         Req<"req", records::trading::QuotationRequest>>("trading_create_quotation"),
    task<&trading::trading_update_quotation, State<>, Req<"id", std::string>,
         Req<"req", records::trading::UpdateQuotationRequest>>("trading_update_quotation"),
    task<&trading::trading_send_quotation, State<>, Req<"id", std::string>>(
        "trading_send_quotation"),
    task<&trading::trading_accept_quotation, State<>, Req<"id", std::string>>(
        "trading_accept_quotation"),
    task<&trading::trading_reject_quotation, State<>, Req<"id", std::string>>(
        "trading_reject_quotation"),
    task<&trading::trading_cancel_quotation, State<>, Req<"id", std::string>>(
        "trading_cancel_quotation"),
    task<&trading::trading_convert_quotation_to_so, State<>, Req<"id", std::string>>(
        "trading_convert_quotation_to_so"),
    task<&trading::trading_get_quotation, State<>, Req<"id", std::string>>("trading_get_quotation"),
    task<&trading::trading_list_quotations, State<>,
         Req<"filter", records::trading::QuotationFilter>>("trading_list_quotations"),
    task<&trading::trading_quotation_status_counts, State<>,
         Req<"filter", records::trading::QuotationFilter>>("trading_quotation_status_counts"),
    // trading: sales orders
    task<&trading::trading_create_sales_order, State<>,
         Req<"req", records::trading::SalesOrderRequest>>("trading_create_sales_order"),
    task<&trading::trading_update_sales_order, State<>,
         Req<"id", std::string, NamesRecord<"sales_orders">>,
         Req<"req", records::trading::UpdateSalesOrderRequest>>("trading_update_sales_order"),
    task<&trading::trading_confirm_sales_order, State<>,
         Req<"id", std::string, NamesRecord<"sales_orders">>>("trading_confirm_sales_order"),
    task<&trading::trading_cancel_sales_order, State<>,
         Req<"id", std::string, NamesRecord<"sales_orders">>>("trading_cancel_sales_order"),
    task<&trading::trading_delete_sales_order, State<>,
         Req<"id", std::string, NamesRecord<"sales_orders">>>("trading_delete_sales_order"),
    task<&trading::trading_reorder_sales_order, State<>,
         Req<"id", std::string, NamesRecord<"sales_orders">>>("trading_reorder_sales_order"),
    task<&trading::trading_write_off_bad_debt, State<>,
         Req<"salesOrderId", std::string, NamesRecord<"sales_orders">>,
         Req<"version", std::int64_t>>("trading_write_off_bad_debt"),
    task<&trading::trading_correct_sales_order_line, State<>,
         Req<"id", std::string, NamesRecord<"sales_orders">>,
         Req<"req", records::trading::CorrectSalesOrderLineRequest>>(
        "trading_correct_sales_order_line"),
    task<&trading::trading_get_sales_order, State<>,
         Req<"id", std::string, NamesRecord<"sales_orders">>>("trading_get_sales_order"),
    task<&trading::trading_get_sales_orders_by_ids, State<>,
         Req<"ids", std::vector<domain::shared::Uuid>>>("trading_get_sales_orders_by_ids"),
    task<&trading::trading_list_sales_orders_page, State<>,
         Req<"filter", records::trading::SalesOrderPageFilter>>("trading_list_sales_orders_page"),
    task<&trading::trading_list_sales_order_options, State<>,
         Req<"filter", records::trading::SalesOrderOptionsFilter>>(
        "trading_list_sales_order_options"),
    task<&trading::trading_sales_order_status_counts, State<>,
         Req<"filter", records::trading::SalesOrderPageFilter>>(
        "trading_sales_order_status_counts"),
    task<&trading::trading_customer_sales_summary, State<>, Req<"customerId", std::string>,
         Opt<"locationId", std::string, ListsAt<"sales_orders">>>("trading_customer_sales_summary"),
    task<&trading::trading_list_customer_line_items, State<>,
         Req<"filter", records::trading::PartyLineItemFilter>>("trading_list_customer_line_items"),
    // trading: purchase orders
    task<&trading::trading_list_purchase_orders, State<>,
         Req<"filter", records::trading::PurchaseOrderFilter>>("trading_list_purchase_orders"),
    task<&trading::trading_purchase_order_figures, State<>,
         Req<"filter", records::trading::PurchaseOrderFilter>>("trading_purchase_order_figures"),
    task<&trading::trading_list_supplier_line_items, State<>,
         Req<"filter", records::trading::PartyLineItemFilter>>("trading_list_supplier_line_items"),
    task<&trading::trading_get_purchase_order, State<>,
         Req<"id", std::string, NamesRecord<"purchase_orders">>>("trading_get_purchase_order"),
    task<&trading::trading_create_purchase_order, State<>,
         Req<"req", records::trading::CreatePurchaseOrderRequest>>("trading_create_purchase_order"),
    task<&trading::trading_update_purchase_order, State<>,
         Req<"id", std::string, NamesRecord<"purchase_orders">>,
         Req<"req", records::trading::UpdatePurchaseOrderRequest>>("trading_update_purchase_order"),
    task<&trading::trading_confirm_purchase_order, State<>,
         Req<"id", std::string, NamesRecord<"purchase_orders">>>("trading_confirm_purchase_order"),
    task<&trading::trading_receive_purchase_order, State<>,
         Req<"id", std::string, NamesRecord<"purchase_orders">>,
         Req<"req", records::trading::ReceivePurchaseOrderRequest>>(
        "trading_receive_purchase_order"),
    task<&trading::trading_adjust_purchase_order_prices, State<>,
         Req<"id", std::string, NamesRecord<"purchase_orders">>,
         Req<"req", records::trading::AdjustPurchaseOrderPricesRequest>>(
        "trading_adjust_purchase_order_prices"),
    task<&trading::trading_correct_purchase_order_line, State<>,
         Req<"id", std::string, NamesRecord<"purchase_orders">>,
         Req<"req", records::trading::CorrectSalesOrderLineRequest>>(
        "trading_correct_purchase_order_line"),
    task<&trading::trading_cancel_purchase_order, State<>,
         Req<"id", std::string, NamesRecord<"purchase_orders">>>("trading_cancel_purchase_order"),
    // finance: transactions
    task<&finance::finance_create_transaction, State<>,
         Req<"req", records::finance::CreateTransactionRequest>>("finance_create_transaction"),
    task<&finance::finance_update_transaction, State<>,
         Req<"req", records::finance::UpdateTransactionRequest>>("finance_update_transaction"),
    task<&finance::finance_allocate_transaction, State<>,
         Req<"req", records::finance::ReallocateTransactionRequest>>(
        "finance_allocate_transaction"),
    task<&finance::finance_delete_transaction, State<>,
         Req<"id", std::string, NamesRecord<"transactions">>, Req<"version", std::int64_t>>(
        "finance_delete_transaction"),
    task<&finance::finance_reverse_transaction, State<>,
         Req<"req", records::finance::ReverseTransactionRequest>>("finance_reverse_transaction"),
    task<&finance::finance_get_transaction, State<>,
         Req<"id", std::string, NamesRecord<"transactions">>>("finance_get_transaction"),
    task<&finance::finance_list_transactions, State<>, Opt<"partyType", domain::shared::PartyType>,
         Opt<"partyId", std::string>, Opt<"locationId", std::string, ListsAt<"transactions">>,
         Opt<"txType", domain::finance::TxType>, Opt<"limit", std::uint32_t>,
         Opt<"offset", std::uint32_t>>("finance_list_transactions"),
    task<&finance::finance_get_transaction_summary, State<>,
         Opt<"locationId", std::string, ListsAt<"transactions">>>(
        "finance_get_transaction_summary"),
    // finance: expenses and expense categories
    task<&finance::finance_create_expense, State<>,
         Req<"req", records::finance::CreateExpenseRequest>>("finance_create_expense"),
    task<&finance::finance_update_expense, State<>,
         Req<"req", records::finance::UpdateExpenseRequest>>("finance_update_expense"),
    task<&finance::finance_approve_expense, State<>,
         Req<"id", std::string, NamesRecord<"expenses">>, Req<"version", std::int64_t>>(
        "finance_approve_expense"),
    task<&finance::finance_pay_expense, State<>, Req<"req", records::finance::PayExpenseRequest>>(
        "finance_pay_expense"),
    task<&finance::finance_cancel_expense, State<>, Req<"id", std::string, NamesRecord<"expenses">>,
         Req<"version", std::int64_t>>("finance_cancel_expense"),
    task<&finance::finance_delete_expense, State<>, Req<"id", std::string, NamesRecord<"expenses">>,
         Req<"version", std::int64_t>>("finance_delete_expense"),
    task<&finance::finance_list_expenses, State<>,
         Opt<"locationId", std::string, ListsAt<"expenses">>>("finance_list_expenses"),
    task<&finance::finance_get_expense, State<>, Req<"id", std::string, NamesRecord<"expenses">>>(
        "finance_get_expense"),
    task<&finance::finance_get_expense_summary, State<>,
         Opt<"locationId", std::string, ListsAt<"expenses">>>("finance_get_expense_summary"),
    task<&finance::finance_create_expense_category, State<>,
         Req<"req", records::finance::CreateExpenseCategoryRequest>>(
        "finance_create_expense_category"),
    task<&finance::finance_update_expense_category, State<>,
         Req<"req", records::finance::UpdateExpenseCategoryRequest>>(
        "finance_update_expense_category"),
    task<&finance::finance_delete_expense_category, State<>, Req<"id", std::string>,
         Req<"version", std::int64_t>>("finance_delete_expense_category"),
    task<&finance::finance_get_expense_category, State<>, Req<"id", std::string>>(
        "finance_get_expense_category"),
    task<&finance::finance_list_expense_categories, State<>>("finance_list_expense_categories"),
    // finance: payroll runs entered by hand and their life cycle
    task<&finance::finance_list_payroll_runs, State<>,
         Opt<"locationId", std::string, ListsAt<"payroll_runs">>, Opt<"employeeId", std::string>>(
        "finance_list_payroll_runs"),
    task<&finance::finance_get_payroll_run, State<>,
         Req<"id", std::string, NamesRecord<"payroll_runs">>>("finance_get_payroll_run"),
    task<&finance::finance_create_payroll_run, State<>,
         Req<"req", records::finance::CreatePayrollRunRequest>>("finance_create_payroll_run"),
    task<&finance::finance_update_payroll_run, State<>,
         Req<"req", records::finance::UpdatePayrollRunRequest>>("finance_update_payroll_run"),
    task<&finance::finance_update_payroll_item, State<>,
         Req<"req", records::finance::UpdatePayrollItemRequest>>("finance_update_payroll_item"),
    task<&finance::finance_generate_payroll_run, State<>,
         Req<"req", records::finance::GeneratePayrollRunRequest>>("finance_generate_payroll_run"),
    task<&finance::finance_regenerate_payroll_run, State<>,
         Req<"id", std::string, NamesRecord<"payroll_runs">>, Req<"version", std::int64_t>>(
        "finance_regenerate_payroll_run"),
    task<&finance::finance_pay_payroll_run, State<>,
         Req<"id", std::string, NamesRecord<"payroll_runs">>, Req<"version", std::int64_t>>(
        "finance_pay_payroll_run"),
    task<&finance::finance_approve_payroll_run, State<>,
         Req<"id", std::string, NamesRecord<"payroll_runs">>, Req<"version", std::int64_t>>(
        "finance_approve_payroll_run"),
    task<&finance::finance_cancel_payroll_run, State<>,
         Req<"id", std::string, NamesRecord<"payroll_runs">>, Req<"version", std::int64_t>>(
        "finance_cancel_payroll_run"),
    task<&finance::finance_delete_payroll_run, State<>,
         Req<"id", std::string, NamesRecord<"payroll_runs">>, Req<"version", std::int64_t>>(
        "finance_delete_payroll_run"),
    // catalogue: commission rules
    task<&catalog::catalog_list_commission_rules, State<>>("catalog_list_commission_rules"),
    task<&catalog::catalog_create_commission_rule, State<>,
         Req<"req", records::catalog::CommissionRuleInput>>("catalog_create_commission_rule"),
    task<&catalog::catalog_update_commission_rule, State<>, Req<"id", std::string>,
         Req<"version", std::int64_t>, Req<"req", records::catalog::CommissionRuleInput>>(
        "catalog_update_commission_rule"),
    task<&catalog::catalog_delete_commission_rule, State<>, Req<"id", std::string>,
         Req<"version", std::int64_t>>("catalog_delete_commission_rule"),
    // catalogue: price levels
    task<&catalog::catalog_list_price_levels, State<>>("catalog_list_price_levels"),
    task<&catalog::catalog_get_price_level, State<>, Req<"id", std::string>>(
        "catalog_get_price_level"),
    task<&catalog::catalog_reorder_price_levels, State<>,
         Req<"req", records::catalog::ReorderPriceLevelsRequest>>("catalog_reorder_price_levels"),
    task<&catalog::catalog_create_price_level, State<>,
         Req<"req", records::catalog::CreatePriceLevelRequest>>("catalog_create_price_level"),
    task<&catalog::catalog_update_price_level, State<>, Req<"id", std::string>,
         Req<"req", records::catalog::UpdatePriceLevelRequest>>("catalog_update_price_level"),
    task<&catalog::catalog_delete_price_level, State<>, Req<"id", std::string>>(
        "catalog_delete_price_level"),
    // catalogue: attribute templates
    task<&catalog::catalog_list_attribute_templates, State<>>("catalog_list_attribute_templates"),
    task<&catalog::catalog_get_attribute_template, State<>, Req<"id", std::string>>(
        "catalog_get_attribute_template"),
    task<&catalog::catalog_create_attribute_template, State<>,
         Req<"req", records::catalog::CreateAttributeTemplateRequest>>(
        "catalog_create_attribute_template"),
    task<&catalog::catalog_update_attribute_template, State<>, Req<"id", std::string>,
         Req<"req", records::catalog::UpdateAttributeTemplateRequest>>(
        "catalog_update_attribute_template"),
    task<&catalog::catalog_delete_attribute_template, State<>, Req<"id", std::string>>(
        "catalog_delete_attribute_template"),
    quick_read<&customer_programs::customer_programs_loyalty_get_settings, State<>>(
        "customer_programs_loyalty_get_settings"),
    task<&customer_programs::customer_programs_loyalty_update_settings, State<>,
         Req<"req", records::customer_programs::UpdateLoyaltyProgramSettingRequest>>(
        "customer_programs_loyalty_update_settings"),
    task<&customer_programs::customer_programs_points_list_for_customer, State<>,
         Req<"customerId", std::string>>("customer_programs_points_list_for_customer"),
    quick_read<&customer_programs::customer_programs_points_get_entry, State<>,
               Req<"id", std::string>>("customer_programs_points_get_entry"),
    quick_read<&customer_programs::customer_programs_points_get_balance, State<>,
               Req<"customerId", std::string>>("customer_programs_points_get_balance"),
    task<&customer_programs::customer_programs_points_create_entry, State<>,
         Req<"req", records::customer_programs::CreatePointsLedgerEntryRequest>>(
        "customer_programs_points_create_entry"),
    task<&customer_programs::customer_programs_points_expire, State<>,
         Req<"asOf", domain::shared::BusinessDate>>("customer_programs_points_expire"),
    // exports and export templates
    task_reading_text<&reporting::export_table, "input">("export_table"),
    task<&reporting::reporting_list_export_templates, State<>>("reporting_list_export_templates"),
    task<&reporting::reporting_download_export_template, State<>,
         Req<"input", records::reporting::DownloadTemplateInput>>(
        "reporting_download_export_template"),
    // reports: the catalogue, runs, exports and the run history
    task<&reporting::customer_programs_report_definition_list, State<>>(
        "customer_programs_report_definition_list"),
    task<&reporting::customer_programs_report_definition_get, State<>, Req<"id", std::string>>(
        "customer_programs_report_definition_get"),
    task<&reporting::reporting_run_report, State<>,
         Req<"input", records::reporting::RunReportInput>>("reporting_run_report"),
    task<&reporting::reporting_export_report, State<>,
         Req<"input", records::reporting::ExportReportInput>>("reporting_export_report"),
    task<&reporting::reporting_list_report_runs, State<>, Opt<"limit", std::int64_t>,
         Opt<"offset", std::int64_t>>("reporting_list_report_runs"),
    task<&reporting::reporting_kept_tables_progress, State<>>("reporting_kept_tables_progress"),
    task<&reporting::reporting_get_party_statement, State<>,
         Req<"input", records::reporting::PartyStatementInput>>("reporting_get_party_statement"),
    // investors: investors, share classes and equity holders
    task<&investor::investor_list, State<>>("investor_list"),
    task<&investor::investor_get, State<>, Req<"id", std::string>>("investor_get"),
    task<&investor::investor_create, State<>,
         Req<"req", records::governance::CreateInvestorRequest>>("investor_create"),
    task<&investor::investor_update, State<>,
         Req<"req", records::governance::UpdateInvestorRequest>>("investor_update"),
    task<&investor::investor_delete, State<>, Req<"id", std::string>, Req<"version", std::int64_t>>(
        "investor_delete"),
    task<&investor::share_class_list, State<>>("share_class_list"),
    task<&investor::share_class_get, State<>, Req<"id", std::string>>("share_class_get"),
    task<&investor::share_class_create, State<>,
         Req<"req", records::governance::CreateShareClassRequest>>("share_class_create"),
    task<&investor::share_class_update, State<>,
         Req<"req", records::governance::UpdateShareClassRequest>>("share_class_update"),
    task<&investor::share_class_delete, State<>, Req<"id", std::string>,
         Req<"version", std::int64_t>>("share_class_delete"),
    task<&investor::equity_holder_list, State<>>("equity_holder_list"),
    task<&investor::equity_holder_get, State<>, Req<"id", std::string>>("equity_holder_get"),
    task<&investor::equity_holder_create, State<>,
         Req<"req", records::governance::CreateEquityHolderRequest>>("equity_holder_create"),
    task<&investor::equity_holder_update, State<>,
         Req<"req", records::governance::UpdateEquityHolderRequest>>("equity_holder_update"),
    task<&investor::equity_holder_delete, State<>, Req<"id", std::string>,
         Req<"version", std::int64_t>>("equity_holder_delete"),
    // printing, document sharing and QR codes
    // A document to render or a print job may be longer than an ordinary message.
    taking_messages_up_to(task<&printing::printing_prepare_pdf, Req<"fileName", std::string>,
                               Req<"document", records::printing::PdfDocument>,
                               Req<"page", records::printing::PageSize>>("printing_prepare_pdf"),
                          printing::kMaxPrepareMessageBytes, printing::kTooLargeAnswer),
    task<&printing::printing_share_whatsapp, Req<"token", std::string>, Opt<"phone", std::string>>(
        "printing_share_whatsapp"),
    taking_messages_up_to(task_reading_text<&printing::printing_print_raw, "printerName", false>(
                              "printing_print_raw"),
                          printing::kMaxRawPrintMessageBytes),
    task<&printing::printing_list_printers>("printing_list_printers"),
    task<&printing::printing_list_jobs, Req<"printerName", std::string>>("printing_list_jobs"),
    task<&printing::printing_cancel_jobs, Req<"printerName", std::string>,
         Req<"jobIds", std::vector<std::uint64_t>>>("printing_cancel_jobs"),
    task<&printing::printing_resume_printer, Req<"printerName", std::string>>(
        "printing_resume_printer"),
    task<&printing::printing_open_system_settings>("printing_open_system_settings"),
    task<&printing::printing_set_orientation, Req<"landscape", bool>>("printing_set_orientation"),
    task<&printing::generate_qr_png, Req<"value", std::string>>("generate_qr_png"),
    // WhatsApp link, contacts, number check and sending
    task<&whatsapp::whatsapp_status, State<>>("whatsapp_status"),
    task<&whatsapp::whatsapp_link_start, State<>>("whatsapp_link_start"),
    task<&whatsapp::whatsapp_unlink, State<>>("whatsapp_unlink"),
    task<&whatsapp::whatsapp_contacts, State<>>("whatsapp_contacts"),
    task<&whatsapp::whatsapp_check_numbers, State<>, Req<"phones", std::vector<std::string>>>(
        "whatsapp_check_numbers"),
    task<&whatsapp::whatsapp_send_prepared, State<>, Req<"token", std::string>,
         Req<"recipients", std::vector<records::printing::Recipient>>>("whatsapp_send_prepared"),
    task<&investor::equity_transaction_list, State<>>("equity_transaction_list"),
    task<&investor::equity_transaction_get, State<>, Req<"id", std::string>>(
        "equity_transaction_get"),
    task<&investor::equity_transaction_create, State<>,
         Req<"req", records::governance::CreateEquityTransactionRequest>>(
        "equity_transaction_create"),
    task<&investor::equity_transaction_update, State<>,
         Req<"req", records::governance::UpdateEquityTransactionRequest>>(
        "equity_transaction_update"),
    task<&investor::equity_transaction_delete, State<>, Req<"id", std::string>,
         Req<"version", std::int64_t>>("equity_transaction_delete"),
    task<&investor::equity_transaction_approve, State<>,
         Req<"req", records::governance::ApproveEquityTransactionRequest>>(
        "equity_transaction_approve"),
    task<&investor::equity_transaction_cancel, State<>,
         Req<"req", records::governance::CancelEquityTransactionRequest>>(
        "equity_transaction_cancel"),
    task<&investor::investor_get_cap_table_overview, State<>>("investor_get_cap_table_overview"),
    task<&investor::investor_export_cap_table, State<>>("investor_export_cap_table"),
    task<&investor::investment_list, State<>>("investment_list"),
    task<&investor::investment_get, State<>, Req<"id", std::string>>("investment_get"),
    task<&investor::investment_create, State<>,
         Req<"req", records::governance::CreateInvestmentRequest>>("investment_create"),
    task<&investor::investment_update, State<>,
         Req<"req", records::governance::UpdateInvestmentRequest>>("investment_update"),
    task<&investor::investment_close, State<>,
         Req<"req", records::governance::InvestmentStatusRequest>>("investment_close"),
    task<&investor::investment_cancel, State<>,
         Req<"req", records::governance::InvestmentStatusRequest>>("investment_cancel"),
    task<&investor::investment_delete, State<>, Req<"id", std::string>,
         Req<"version", std::int64_t>>("investment_delete"),
    task<&investor::investment_activate, State<>,
         Req<"req", records::governance::InvestmentStatusRequest>>("investment_activate"),
    task<&investor::investment_payout_create, State<>,
         Req<"req", records::governance::CreatePayoutRequest>>("investment_payout_create"),
    task<&investor::investment_record, State<>,
         Req<"req", records::governance::RecordInvestmentRequest>>("investment_record"),
    task<&investor::investment_plan_list, State<>>("investment_plan_list"),
    task<&investor::investment_plan_get, State<>, Req<"id", std::string>>("investment_plan_get"),
    task<&investor::investment_plan_create, State<>,
         Req<"req", records::governance::CreateInvestmentPlanRequest>>("investment_plan_create"),
    task<&investor::investment_plan_update, State<>,
         Req<"req", records::governance::UpdateInvestmentPlanRequest>>("investment_plan_update"),
    task<&investor::investment_plan_pause, State<>,
         Req<"req", records::governance::InvestmentPlanStatusRequest>>("investment_plan_pause"),
    task<&investor::investment_plan_end, State<>,
         Req<"req", records::governance::InvestmentPlanStatusRequest>>("investment_plan_end"),
    task<&investor::investment_plan_delete, State<>, Req<"id", std::string>,
         Req<"version", std::int64_t>>("investment_plan_delete"),
    task<&investor::investment_ledger_list, State<>>("investment_ledger_list"),
    task<&investor::investment_ledger_get, State<>, Req<"id", std::string>>(
        "investment_ledger_get"),
    task<&investor::investment_ledger_create, State<>,
         Req<"req", records::governance::CreateInvestmentLedgerEntryRequest>>(
        "investment_ledger_create"),
    task<&investor::investment_ledger_update, State<>,
         Req<"req", records::governance::UpdateInvestmentLedgerEntryRequest>>(
        "investment_ledger_update"),
    task<&investor::investment_ledger_delete, State<>, Req<"id", std::string>,
         Req<"version", std::int64_t>>("investment_ledger_delete"),
    task<&investor::investment_plan_process_accruals, State<>>("investment_plan_process_accruals"),
    task<&investor::investment_pool_list, State<>>("investment_pool_list"),
    task<&investor::investment_pool_get, State<>, Req<"id", std::string>>("investment_pool_get"),
    task<&investor::investment_pool_create, State<>,
         Req<"req", records::governance::CreatePoolRequest>>("investment_pool_create"),
    task<&investor::investment_pool_update, State<>,
         Req<"req", records::governance::UpdatePoolRequest>>("investment_pool_update"),
    task<&investor::investment_pool_delete, State<>, Req<"id", std::string>,
         Req<"version", std::int64_t>>("investment_pool_delete"),
    task<&investor::investment_pool_periods, State<>, Req<"poolId", std::string>>(
        "investment_pool_periods"),
    task<&investor::investment_pool_period_get, State<>, Req<"id", std::string>>(
        "investment_pool_period_get"),
};

// A lambda called on the spot, because filling an array from two lists takes loops that a plain
// initializer cannot hold. Being constexpr, the result is fixed at compile time: there is no
// start-up work and no dependence on the order in which other globals are initialized. Moving a
// command from unbuilt to built means adding its entry to kBuilt and taking its name out of
// kNotBuilt; the total then stays the same.
constexpr auto kTable = [] {
  // The length is the sum of both lists, so neither loop needs a bounds test. The braces give each
  // slot an empty entry first, which the loops then replace.
  std::array<CommandEntry, kBuilt.size() + kNotBuilt.size()> table{};
  // One index runs through both loops and is not reset between them. With three built and two
  // unbuilt commands, the built ones take slots 0 to 2, the unbuilt ones 3 and 4, and the index
  // ends at 5, the size of the table.
  std::size_t i = 0;
  // Copies the entries in the order written, so a built command has the same position in kTable as
  // in kBuilt.
  for (const CommandEntry& entry : kBuilt) table[i++] = entry;
  // Names without a handler still get an entry, so that looking one up finds not_available instead
  // of nothing. They share that one function and the Task kind, and they carry no argument
  // description, since kNotBuilt holds names alone.
  for (std::string_view name : kNotBuilt)
    table[i++] = CommandEntry{name, EntryKind::Task, &not_available};
  // Both lists have been used up here and each slot is filled. Had the index run past the end, the
  // build would have failed, because an out-of-range write is not allowed in a constant
  // expression.
  return table;
}();

// Compares each pair of names once. It is used only in the static assertion below, so its cost
// falls on the build and not on the running program. The work grows with the square of the table:
// 4 names take 6 comparisons, 400 would take 79,800. Compilers limit how many steps a constant
// expression may use, which matters if the table grows much larger; sorting a copy of the names
// first would need far fewer.
constexpr bool names_are_unique() {
  // For the last name the inner loop has nothing left to compare, and a table with no entries or
  // just one counts as unique.
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    // Starts behind i, since the earlier pairs have been compared already and an entry must not be
    // compared with itself, which would always match.
    for (std::size_t j = i + 1; j < kTable.size(); ++j) {
      // Compares the text of the names exactly, upper and lower case included. The handler plays
      // no part, so two names may share one, as the unbuilt commands do, but one name may not lead
      // to two handlers.
      if (kTable[i].name == kTable[j].name) return false;
    }
  }
  // Reached only when no pair matched, across the built and unbuilt parts together.
  return true;
}

// Ties the table to the declared number of commands, so an entry that is added or dropped without
// changing kCommandCount stops the build. The count alone does not prove the message: with a count
// of 5, the names a, b, c, d, d would pass here although one is listed twice. The assertion that
// follows rules that out, and the two together guarantee kCommandCount different names.
static_assert(kTable.size() == kCommandCount, "every command name is in the table exactly once");
// Catches a command that was added to kBuilt while its name stayed in kNotBuilt; the total would
// then be one too high as well, so both assertions fail. Neither assertion looks at spelling: a
// name that is mistyped but unique passes, so the string has to be copied exactly as callers send
// it.
static_assert(names_are_unique(), "a name is both built and listed as not built, or listed twice");

}  // namespace

// Gives a view and not a copy. The array behind it has static storage, so the span and the entries
// it shows stay valid for the whole run and need no release. The entries are constant, so several
// threads may read them at once without a lock.
std::span<const CommandEntry> command_table() {
  // The array converts to a span by itself. Its order is that of the two lists and not
  // alphabetical, so a lookup has to scan it or build an index of its own; a binary search by name
  // would miss entries.
  return kTable;
}

}  // namespace ferrovane::desktop::commands
