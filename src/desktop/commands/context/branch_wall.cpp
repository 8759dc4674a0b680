#include "desktop/commands/context/branch_wall.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "desktop/logging/events.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/schema/server_columns.hpp"

namespace ferrovane::desktop::commands {

using domain::shared::Uuid;

namespace {

constexpr std::string_view kWallTarget = "desktop_app_lib::commands::context::branch_wall";

// Location columns that say where a figure is drawn from, not where the row
// is kept: an earning plan or a profit pool of the investors shares the
// profit of a location, and stays the company's record.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kLocationsOfAFigure{{
    {"investment_earning_plans", "location_id"},
    {"investment_profit_pools", "location_id"},
}};

constexpr Wall S = Wall::Stored;
constexpr Wall R = Wall::Requested;
constexpr Wall L = Wall::Listed;
constexpr Wall N = Wall::Narrowed;

// Sorted by command (checked once, below).
constexpr std::array kTable{
    WalledCommand{"cancel_production_order", S, "production_orders", "/id"},
    WalledCommand{"create_and_post_production_order", R, "production_orders", "/req/locationId"},
    WalledCommand{"create_production_order", R, "production_orders", "/req/locationId"},
    WalledCommand{"delete_production_order", S, "production_orders", "/id"},
    WalledCommand{"finance_allocate_transaction", S, "expenses",
                  "/req/allocations/*[appliesToType=expense]/appliesToId"},
    WalledCommand{"finance_allocate_transaction", S, "payroll_runs",
                  "/req/allocations/*[appliesToType=payroll]/appliesToId"},
    WalledCommand{"finance_allocate_transaction", S, "purchase_orders",
                  "/req/allocations/*[appliesToType=purchase_order]/appliesToId"},
    WalledCommand{"finance_allocate_transaction", S, "sales_orders",
                  "/req/allocations/*[appliesToType=sales_order]/appliesToId"},
    WalledCommand{"finance_allocate_transaction", S, "transactions", "/req/id"},
    WalledCommand{"finance_approve_expense", S, "expenses", "/id"},
    WalledCommand{"finance_approve_payroll_run", S, "payroll_runs", "/id"},
    WalledCommand{"finance_cancel_expense", S, "expenses", "/id"},
    WalledCommand{"finance_cancel_payroll_run", S, "payroll_runs", "/id"},
    WalledCommand{"finance_create_expense", R, "expenses", "/req/locationId"},
    WalledCommand{"finance_create_payroll_run", R, "payroll_runs", "/req/locationId"},
    WalledCommand{"finance_create_payroll_run", S, "employees", "/req/items/*/employeeId"},
    WalledCommand{"finance_create_transaction", S, "expenses",
                  "/req/allocations/*[appliesToType=expense]/appliesToId"},
    WalledCommand{"finance_create_transaction", S, "payroll_runs",
                  "/req/allocations/*[appliesToType=payroll]/appliesToId"},
    WalledCommand{"finance_create_transaction", S, "purchase_orders",
                  "/req/allocations/*[appliesToType=purchase_order]/appliesToId"},
    WalledCommand{"finance_create_transaction", S, "sales_orders",
                  "/req/allocations/*[appliesToType=sales_order]/appliesToId"},
    WalledCommand{"finance_create_transaction", R, "transactions", "/req/locationId"},
    WalledCommand{"finance_delete_expense", S, "expenses", "/id"},
    WalledCommand{"finance_delete_payroll_run", S, "payroll_runs", "/id"},
    WalledCommand{"finance_delete_transaction", S, "transactions", "/id"},
    WalledCommand{"finance_generate_payroll_run", R, "payroll_runs", "/req/locationId"},
    WalledCommand{"finance_get_expense", S, "expenses", "/id"},
    WalledCommand{"finance_get_expense_summary", L, "expenses", "/locationId"},
    WalledCommand{"finance_get_payroll_run", S, "payroll_runs", "/id"},
    WalledCommand{"finance_get_transaction", S, "transactions", "/id"},
    WalledCommand{"finance_get_transaction_summary", L, "transactions", "/locationId"},
    WalledCommand{"finance_list_expenses", L, "expenses", "/locationId"},
    WalledCommand{"finance_list_payroll_runs", L, "payroll_runs", "/locationId"},
    WalledCommand{"finance_list_transactions", L, "transactions", "/locationId"},
    WalledCommand{"finance_pay_expense", S, "expenses", "/req/id"},
    WalledCommand{"finance_pay_payroll_run", S, "payroll_runs", "/id"},
    WalledCommand{"finance_regenerate_payroll_run", S, "payroll_runs", "/id"},
    WalledCommand{"finance_reverse_transaction", S, "transactions", "/req/id"},
    WalledCommand{"finance_update_expense", R, "expenses", "/req/locationId"},
    WalledCommand{"finance_update_expense", S, "expenses", "/req/id"},
    WalledCommand{"finance_update_payroll_item", S, "payroll_items", "/req/itemId"},
    WalledCommand{"finance_update_payroll_item", S, "payroll_runs", "/req/payrollRunId"},
    WalledCommand{"finance_update_payroll_run", R, "payroll_runs", "/req/locationId"},
    WalledCommand{"finance_update_payroll_run", S, "employees", "/req/items/*/employeeId"},
    WalledCommand{"finance_update_payroll_run", S, "payroll_runs", "/req/id"},
    WalledCommand{"finance_update_transaction", S, "expenses",
                  "/req/allocations/*[appliesToType=expense]/appliesToId"},
    WalledCommand{"finance_update_transaction", S, "payroll_runs",
                  "/req/allocations/*[appliesToType=payroll]/appliesToId"},
    WalledCommand{"finance_update_transaction", S, "purchase_orders",
                  "/req/allocations/*[appliesToType=purchase_order]/appliesToId"},
    WalledCommand{"finance_update_transaction", S, "sales_orders",
                  "/req/allocations/*[appliesToType=sales_order]/appliesToId"},
    WalledCommand{"finance_update_transaction", R, "transactions", "/req/locationId"},
    WalledCommand{"finance_update_transaction", S, "transactions", "/req/id"},
    WalledCommand{"foundation_get_dashboard_stats", L, "", "/locationId"},
    WalledCommand{"get_production_order", S, "production_orders", "/id"},
    WalledCommand{"hr_attendance_summary", L, "employee_attendance", "/locationId"},
    WalledCommand{"hr_bulk_upsert_attendance_day", S, "employees", "/req/entries/*/employeeId"},
    WalledCommand{"hr_bulk_upsert_evaluation_day", S, "employees", "/req/entries/*/employeeId"},
    WalledCommand{"hr_cancel_advance", S, "salary_advances", "/id"},
    WalledCommand{"hr_create_advance", S, "employees", "/req/employeeId"},
    WalledCommand{"hr_create_employee", R, "employees", "/req/locationId"},
    WalledCommand{"hr_delete_attendance", S, "employee_attendance", "/id"},
    WalledCommand{"hr_delete_employee", S, "employees", "/id"},
    WalledCommand{"hr_delete_evaluation", S, "employee_evaluations", "/id"},
    WalledCommand{"hr_get_active_employees", L, "employees", "/locationId"},
    WalledCommand{"hr_get_advance", S, "salary_advances", "/id"},
    WalledCommand{"hr_get_attendance", S, "employee_attendance", "/id"},
    WalledCommand{"hr_get_employee", S, "employees", "/id"},
    WalledCommand{"hr_get_evaluation", S, "employee_evaluations", "/id"},
    WalledCommand{"hr_list_advances", L, "salary_advances", "/locationId"},
    WalledCommand{"hr_list_attendance", L, "employee_attendance", "/locationId"},
    WalledCommand{"hr_list_attendance", S, "employees", "/query/employeeId"},
    WalledCommand{"hr_list_employees", L, "employees", "/locationId"},
    WalledCommand{"hr_list_evaluations", L, "employee_evaluations", "/locationId"},
    WalledCommand{"hr_list_evaluations", S, "employees", "/query/employeeId"},
    WalledCommand{"hr_update_employee", R, "employees", "/req/locationId"},
    WalledCommand{"hr_update_employee", S, "employees", "/id"},
    WalledCommand{"hr_upsert_attendance", S, "employees", "/req/employeeId"},
    WalledCommand{"hr_upsert_evaluation", S, "employees", "/req/employeeId"},
    WalledCommand{"inv_begin_stock_take", S, "stock_takes", "/id"},
    WalledCommand{"inv_cancel_stock_take", S, "stock_takes", "/id"},
    WalledCommand{"inv_cancel_transfer", S, "stock_transfers", "/id"},
    WalledCommand{"inv_complete_stock_take", S, "stock_takes", "/id"},
    WalledCommand{"inv_create_adjustment", R, "manual_adjustments", "/req/locationId"},
    WalledCommand{"inv_create_display_position", R, "display_positions", "/req/locationId"},
    WalledCommand{"inv_create_stock_take", R, "stock_takes", "/req/locationId"},
    WalledCommand{"inv_create_transfer", R, "stock_transfers", "/req/fromLocationId"},
    WalledCommand{"inv_delete_adjustment", S, "manual_adjustments", "/id"},
    WalledCommand{"inv_delete_display_position", S, "display_positions", "/id"},
    WalledCommand{"inv_delete_transfer", S, "stock_transfers", "/id"},
    WalledCommand{"inv_dispatch_transfer", S, "stock_transfers", "/id"},
    WalledCommand{"inv_get_adjustment", S, "manual_adjustments", "/id"},
    WalledCommand{"inv_get_ledger_summary", L, "inventory_ledger", "/locationId"},
    WalledCommand{"inv_get_stock_summary", N, "stock_snapshots", "/locationId"},
    WalledCommand{"inv_get_stock_take", S, "stock_takes", "/id"},
    WalledCommand{"inv_get_transfer", S, "stock_transfers", "/id"},
    WalledCommand{"inv_list_adjustments", L, "manual_adjustments", "/locationId"},
    WalledCommand{"inv_list_display_positions", L, "display_positions", "/locationId"},
    WalledCommand{"inv_list_ledger", L, "inventory_ledger", "/locationId"},
    WalledCommand{"inv_list_ledger_page", L, "inventory_ledger", "/locationId"},
    WalledCommand{"inv_list_placement_insights", L, "product_display_status", "/locationId"},
    WalledCommand{"inv_list_product_display", L, "product_display_status", "/locationId"},
    WalledCommand{"inv_list_product_display_events", L, "product_display_events", "/locationId"},
    WalledCommand{"inv_list_snapshots", N, "stock_snapshots", "/locationId"},
    WalledCommand{"inv_list_stock_takes", L, "stock_takes", "/locationId"},
    WalledCommand{"inv_list_transfers", L, "stock_transfers", "/locationId"},
    WalledCommand{"inv_receive_transfer", S, "stock_transfers", "/id"},
    WalledCommand{"inv_set_product_display", R, "product_display_status", "/req/locationId"},
    WalledCommand{"inv_update_adjustment_note", S, "manual_adjustments", "/id"},
    WalledCommand{"inv_update_display_position", S, "display_positions", "/id"},
    WalledCommand{"inv_update_stock_take_line", S, "stock_take_items", "/lineId"},
    WalledCommand{"inv_update_stock_take_line", S, "stock_takes", "/stockTakeId"},
    WalledCommand{"inv_update_transfer", R, "stock_transfers", "/req/fromLocationId"},
    WalledCommand{"inv_update_transfer", S, "stock_transfers", "/id"},
    WalledCommand{"list_production_orders", L, "production_orders", "/locationId"},
    WalledCommand{"logistics_assign_delivery_driver", S, "deliveries", "/input/id"},
    WalledCommand{"logistics_cancel_delivery", S, "deliveries", "/id"},
    WalledCommand{"logistics_create_and_dispatch_delivery", R, "deliveries", "/req/fromLocationId"},
    WalledCommand{"logistics_create_delivery", R, "deliveries", "/req/fromLocationId"},
    WalledCommand{"logistics_dispatch_delivery", S, "deliveries", "/id"},
    WalledCommand{"logistics_get_delivery", S, "deliveries", "/id"},
    WalledCommand{"logistics_list_deliveries", L, "deliveries", "/locationId"},
    WalledCommand{"logistics_mark_delivery_delivered", S, "deliveries", "/id"},
    WalledCommand{"logistics_save_delivery_pod", S, "deliveries", "/input/id"},
    WalledCommand{"logistics_update_and_dispatch_delivery", R, "deliveries", "/req/fromLocationId"},
    WalledCommand{"logistics_update_and_dispatch_delivery", S, "deliveries", "/req/id"},
    WalledCommand{"logistics_update_delivery", R, "deliveries", "/req/fromLocationId"},
    WalledCommand{"logistics_update_delivery", S, "deliveries", "/req/id"},
    WalledCommand{"logistics_update_delivery_full", R, "deliveries", "/req/fromLocationId"},
    WalledCommand{"logistics_update_delivery_full", S, "deliveries", "/req/id"},
    WalledCommand{"logistics_update_delivery_items", S, "deliveries", "/req/id"},
    WalledCommand{"logistics_update_delivery_notes", S, "deliveries", "/id"},
    WalledCommand{"post_production_order", S, "production_orders", "/id"},
    WalledCommand{"reporting_export_report", L, "", "/input/parameters/location_id",
                  LocationText::Trimmed},
    WalledCommand{"reporting_get_party_statement", L, "", "/input/locationId"},
    WalledCommand{"reporting_run_report", L, "", "/input/parameters/location_id",
                  LocationText::Trimmed},
    WalledCommand{"returns_approve_purchase_return", S, "purchase_returns", "/id"},
    WalledCommand{"returns_approve_sales_return", S, "sales_returns", "/id"},
    WalledCommand{"returns_cancel_damage_case", S, "damage_cases", "/id"},
    WalledCommand{"returns_cancel_purchase_return", S, "purchase_returns", "/id"},
    WalledCommand{"returns_cancel_sales_return", S, "sales_returns", "/id"},
    WalledCommand{"returns_close_purchase_return", S, "purchase_returns", "/id"},
    WalledCommand{"returns_complete_damage_case", S, "damage_cases", "/id"},
    WalledCommand{"returns_complete_sales_return", S, "sales_returns", "/id"},
    WalledCommand{"returns_create_and_complete_damage_case", R, "damage_cases", "/req/locationId"},
    WalledCommand{"returns_create_damage_case", R, "damage_cases", "/req/locationId"},
    WalledCommand{"returns_create_purchase_return", R, "purchase_returns", "/req/locationId"},
    WalledCommand{"returns_create_sales_return", R, "sales_returns", "/req/locationId"},
    WalledCommand{"returns_get_damage_case", S, "damage_cases", "/id"},
    WalledCommand{"returns_get_purchase_return", S, "purchase_returns", "/id"},
    WalledCommand{"returns_get_sales_return", S, "sales_returns", "/id"},
    WalledCommand{"returns_list_damage_cases", L, "damage_cases", "/locationId"},
    WalledCommand{"returns_list_purchase_returns", L, "purchase_returns", "/locationId"},
    WalledCommand{"returns_list_sales_returns", L, "sales_returns", "/locationId"},
    WalledCommand{"returns_settle_sales_return_credit", S, "sales_returns", "/req/id"},
    WalledCommand{"returns_update_damage_case", R, "damage_cases", "/req/locationId"},
    WalledCommand{"returns_update_damage_case", S, "damage_cases", "/req/id"},
    WalledCommand{"returns_update_purchase_return", R, "purchase_returns", "/req/locationId"},
    WalledCommand{"returns_update_purchase_return", S, "purchase_returns", "/req/id"},
    WalledCommand{"returns_update_sales_return", R, "sales_returns", "/req/locationId"},
    WalledCommand{"returns_update_sales_return", S, "sales_returns", "/req/id"},
    WalledCommand{"trading_adjust_purchase_order_prices", S, "purchase_orders", "/id"},
    WalledCommand{"trading_assign_salesmen", S, "sales_orders", "/req/salesOrderId"},
    WalledCommand{"trading_cancel_purchase_order", S, "purchase_orders", "/id"},
    WalledCommand{"trading_cancel_sales_order", S, "sales_orders", "/id"},
    WalledCommand{"trading_confirm_purchase_order", S, "purchase_orders", "/id"},
    WalledCommand{"trading_confirm_sales_order", S, "sales_orders", "/id"},
    WalledCommand{"trading_correct_purchase_order_line", S, "purchase_orders", "/id"},
    WalledCommand{"trading_correct_sales_order_line", S, "sales_orders", "/id"},
    WalledCommand{"trading_create_purchase_order", R, "purchase_orders", "/req/locationId"},
    WalledCommand{"trading_create_sales_order", R, "sales_orders", "/req/locationId"},
    WalledCommand{"trading_customer_sales_summary", L, "sales_orders", "/locationId"},
    WalledCommand{"trading_delete_sales_order", S, "sales_orders", "/id"},
    WalledCommand{"trading_estimate_commissions", S, "sales_orders", "/salesOrderIds/*"},
    WalledCommand{"trading_get_purchase_order", S, "purchase_orders", "/id"},
    WalledCommand{"trading_get_sales_order", S, "sales_orders", "/id"},
    WalledCommand{"trading_list_customer_line_items", L, "sales_orders", "/filter/locationId"},
    WalledCommand{"trading_list_purchase_orders", L, "purchase_orders", "/filter/locationId"},
    WalledCommand{"trading_list_sales_order_options", L, "sales_orders", "/filter/locationId"},
    WalledCommand{"trading_list_sales_orders_page", L, "sales_orders", "/filter/locationId"},
    WalledCommand{"trading_list_salesmen", S, "sales_orders", "/salesOrderId"},
    WalledCommand{"trading_list_salesmen_for_employee", S, "employees", "/employeeId"},
    WalledCommand{"trading_list_supplier_line_items", L, "purchase_orders", "/filter/locationId"},
    WalledCommand{"trading_receive_purchase_order", S, "purchase_orders", "/id"},
    WalledCommand{"trading_reorder_sales_order", S, "sales_orders", "/id"},
    WalledCommand{"trading_sales_order_status_counts", L, "sales_orders", "/filter/locationId"},
    WalledCommand{"trading_update_purchase_order", R, "purchase_orders", "/req/locationId"},
    WalledCommand{"trading_update_purchase_order", S, "purchase_orders", "/id"},
    WalledCommand{"trading_update_sales_order", R, "sales_orders", "/req/locationId"},
    WalledCommand{"trading_update_sales_order", S, "sales_orders", "/id"},
    WalledCommand{"trading_write_off_bad_debt", S, "sales_orders", "/salesOrderId"},
    WalledCommand{"update_and_post_production_order", R, "production_orders", "/req/locationId"},
    WalledCommand{"update_and_post_production_order", S, "production_orders", "/id"},
    WalledCommand{"update_production_order", R, "production_orders", "/req/locationId"},
    WalledCommand{"update_production_order", S, "production_orders", "/id"},
};

constexpr bool sorted_by_command() {
  for (std::size_t i = 1; i < kTable.size(); ++i)
    if (kTable[i - 1].command > kTable[i].command) return false;
  return true;
}
static_assert(sorted_by_command(), "kWalledCommands is kept sorted by command");

// The pointer's steps ("/req/items/*/employeeId" -> req, items, *, employeeId).
std::vector<std::string_view> steps_of(std::string_view pointer) {
  std::vector<std::string_view> steps;
  while (!pointer.empty()) {
    if (pointer.front() == '/') pointer.remove_prefix(1);
    const auto end = pointer.find('/');
    steps.push_back(pointer.substr(0, end));
    if (end == std::string_view::npos) break;
    pointer.remove_prefix(end);
  }
  return steps;
}

// Whether an array element passes the step's condition: "*" takes every
// element, "*[key=value]" those whose `key` is the text `value`.
bool element_passes(const nlohmann::json& element, std::string_view step) {
  if (step == "*") return true;
  const auto eq = step.find('=');
  if (step.size() < 5 || step[1] != '[' || step.back() != ']' || eq == std::string_view::npos)
    return false;
  const auto key = step.substr(2, eq - 2);
  const auto value = step.substr(eq + 1, step.size() - eq - 2);
  if (!element.is_object()) return false;
  const auto it = element.find(std::string(key));
  return it != element.end() && it->is_string() && it->get<std::string>() == value;
}

void collect(const nlohmann::json& at, std::span<const std::string_view> steps,
             std::vector<std::string>& out) {
  if (steps.empty()) {
    if (at.is_string()) out.push_back(at.get<std::string>());
    return;
  }
  if (steps.front().starts_with('*')) {
    if (!at.is_array()) return;
    for (const auto& element : at)
      if (element_passes(element, steps.front())) collect(element, steps.subspan(1), out);
    return;
  }
  if (!at.is_object()) return;
  const auto it = at.find(std::string(steps.front()));
  if (it != at.end()) collect(*it, steps.subspan(1), out);
}

// Sets the location argument at `pointer` where the argument it is kept in
// is there (a missing request record is the command's own failure to
// answer); an object inside it left out or null (a report's parameters) is
// made. A location given that is not an id is left for the command to refuse;
// where the command reads it trimmed, a blank one or one with blanks around an
// id is set as well.
void set_at(nlohmann::json& arguments, std::string_view pointer, LocationText read,
            const std::string& value) {
  const auto steps = steps_of(pointer);
  if (steps.empty()) return;
  nlohmann::json* at = &arguments;
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    if (!at->is_object()) return;
    const std::string key(steps[i]);
    const auto it = at->find(key);
    if (it == at->end() || it->is_null()) {
      if (i == 0) return;
      at = &((*at)[key] = nlohmann::json::object());
      continue;
    }
    at = &*it;
  }
  if (!at->is_object()) return;
  const auto given = at->find(std::string(steps.back()));
  if (given != at->end() && given->is_string()) {
    std::string_view text = given->get_ref<const std::string&>();
    if (read == LocationText::Trimmed) text = domain::shared::trim_white_space(text);
    const bool blank = read == LocationText::Trimmed && text.empty();
    if (!blank && !Uuid::parse(text)) return;
  }
  (*at)[std::string(steps.back())] = value;
}

// Where the record of `table` with `id` is kept, when it is there: the
// values of its branch columns (a child's are its parent's).
struct Stored {
  std::vector<std::optional<Uuid>> branches;
};

std::optional<Stored> stored_branches(persistence::db::Executor& db, const Uuid& tenant,
                                      std::string_view table, const Uuid& id);

std::optional<Stored> stored_in_kind(persistence::db::Executor& db, const Uuid& tenant,
                                     const BranchKind& kind, const Uuid& id) {
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < kind.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += "CAST(" + kind.columns[i] + " AS TEXT) AS b" + std::to_string(i);
  }
  sql += " FROM " + kind.table + " WHERE tenant_id = $1 AND id = $2";
  const auto b = db.backend();
  const auto row = db.fetch_optional(
      sql, {persistence::db::uuid_value(b, tenant), persistence::db::uuid_value(b, id)});
  if (!row) return std::nullopt;
  Stored stored;
  for (std::size_t i = 0; i < kind.columns.size(); ++i)
    stored.branches.push_back(persistence::db::optional_uuid_column(*row, "b" + std::to_string(i)));
  return stored;
}

std::optional<Stored> stored_branches(persistence::db::Executor& db, const Uuid& tenant,
                                      std::string_view table, const Uuid& id) {
  if (const auto* kind = find_branch_kind(table)) return stored_in_kind(db, tenant, *kind, id);
  for (const auto& child : kBranchChildren) {
    if (child.table != table) continue;
    const std::string sql = "SELECT CAST(" + std::string(child.parent_column) +
                            " AS TEXT) AS parent FROM " + std::string(child.table) +
                            " WHERE tenant_id = $1 AND id = $2";
    const auto b = db.backend();
    const auto row = db.fetch_optional(
        sql, {persistence::db::uuid_value(b, tenant), persistence::db::uuid_value(b, id)});
    if (!row) return std::nullopt;
    const auto parent = persistence::db::optional_uuid_column(*row, "parent");
    if (!parent) return Stored{{std::nullopt}};
    return stored_branches(db, tenant, child.parent_table, *parent);
  }
  // A row of the table with no kind is a fault of the table, caught by its test.
  throw error::internal("the branch wall knows no kind " + std::string(table));
}

void log_refusal(std::string_view command, const error::CommandError& refusal) {
  logging::Event event;
  event.level = logging::Level::error;
  event.target = std::string(kWallTarget);
  event.fields.push_back({"error", refusal.display()});
  event.span = std::string(command);
  logging::write(std::move(event));
}

}  // namespace

bool places_at_branch(std::string_view column) {
  return column == "location_id" || column == "from_location_id" || column == "to_location_id";
}

const std::vector<BranchKind>& branch_kinds() {
  static const std::vector<BranchKind> kinds = [] {
    std::vector<BranchKind> out;
    for (const auto& c : persistence::schema::server_columns()) {
      if (!places_at_branch(c.column)) continue;
      if (std::find(kLocationsOfAFigure.begin(), kLocationsOfAFigure.end(),
                    std::pair{c.table, c.column}) != kLocationsOfAFigure.end())
        continue;
      if (out.empty() || out.back().table != c.table) out.push_back({std::string(c.table), {}});
      out.back().columns.emplace_back(c.column);
    }
    return out;
  }();
  return kinds;
}

const BranchKind* find_branch_kind(std::string_view table) {
  const auto& kinds = branch_kinds();
  const auto it =
      std::lower_bound(kinds.begin(), kinds.end(), table,
                       [](const BranchKind& k, std::string_view t) { return k.table < t; });
  return it != kinds.end() && it->table == table ? &*it : nullptr;
}

std::span<const WalledCommand> walled_commands() {
  return kTable;
}

std::span<const WalledCommand> walls_of(std::string_view command) {
  const auto [first, last] = std::equal_range(
      kTable.begin(), kTable.end(), WalledCommand{command, Wall::Stored, {}, {}},
      [](const WalledCommand& a, const WalledCommand& b) { return a.command < b.command; });
  return {first, last};
}

std::vector<std::string> ids_at(const nlohmann::json& arguments, std::string_view pointer) {
  std::vector<std::string> out;
  const auto steps = steps_of(pointer);
  collect(arguments, steps, out);
  return out;
}

std::optional<error::CommandError> wall_call(const CommandState& state, Call& call,
                                             WallPassed* passed) {
  const auto walls = walls_of(call.name);
  if (walls.empty()) return std::nullopt;
  auto* arguments = std::get_if<nlohmann::json>(&call.payload);
  if (arguments == nullptr || !state.db) return std::nullopt;
  // A call without arguments is a call with none given: a list's location is still set.
  if (arguments->is_null()) *arguments = nlohmann::json::object();
  if (!arguments->is_object()) return std::nullopt;
  const auto resolved = resolve_command(state);
  if (!resolved || !resolved.value().scope) return std::nullopt;
  const auto& branch = resolved.value().scope.value();
  if (!branch) return std::nullopt;
  const Uuid& tenant = resolved.value().context.tenant_id;
  const error::CommandError refusal{"FORBIDDEN", std::string(kOtherBranchText)};
  if (passed != nullptr) {
    passed->command = call.name;
    passed->tenant = tenant;
    passed->branch = *branch;
  }
  try {
    for (const auto& wall : walls) {
      if (wall.wall == Wall::Narrowed) continue;
      if (wall.wall == Wall::Listed) {
        set_at(*arguments, wall.at, wall.read, branch->to_string());
        continue;
      }
      for (const auto& text : ids_at(*arguments, wall.at)) {
        const auto id = Uuid::parse(text);
        if (!id) continue;
        if (wall.wall == Wall::Requested) {
          if (id.value() == *branch) continue;
          log_refusal(call.name, refusal);
          return refusal;
        }
        const auto stored = stored_branches(*state.db, tenant, wall.table, id.value());
        if (!stored) continue;
        if (std::find(stored->branches.begin(), stored->branches.end(), branch) !=
            stored->branches.end()) {
          if (passed != nullptr) passed->records.emplace_back(wall.table, id.value());
          continue;
        }
        log_refusal(call.name, refusal);
        return refusal;
      }
    }
  } catch (const persistence::db::Error& e) {
    return error::internal(std::string("repository error: ") + e.what());
  }
  return std::nullopt;
}

namespace {
thread_local const WallPassed* held = nullptr;
}  // namespace

WallHeld::WallHeld(const WallPassed& passed) noexcept : before_(held) {
  held = &passed;
}

WallHeld::~WallHeld() {
  held = before_;
}

std::optional<error::CommandError> wall_still_holds(persistence::db::Executor& tx) {
  if (held == nullptr || held->records.empty()) return std::nullopt;
  const auto& passed = *held;
  try {
    for (const auto& [table, id] : passed.records) {
      const auto stored = stored_branches(tx, passed.tenant, table, id);
      // A record deleted meanwhile is its command's own "not found".
      if (!stored) continue;
      if (std::find(stored->branches.begin(), stored->branches.end(), passed.branch) !=
          stored->branches.end())
        continue;
      const error::CommandError refusal{"FORBIDDEN", std::string(kOtherBranchText)};
      log_refusal(passed.command, refusal);
      return refusal;
    }
  } catch (const persistence::db::Error& e) {
    return error::internal(std::string("repository error: ") + e.what());
  }
  return std::nullopt;
}

}  // namespace ferrovane::desktop::commands
