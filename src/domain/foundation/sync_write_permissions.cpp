/*
 * Judges changes to synchronised tables against a user's permission codes by linear searches over
 * constant declaration tables. It answers separately whether a table may be written, whether a row
 * may be deleted and whether its state may move, giving an empty optional when allowed and the
 * refusal text otherwise. A new row is judged as a move from a state its create could have
 * written, and a changed kind as the delete and moves of both versions of the row, so both rest on
 * those checks. The delete and move checks do not ask the write check, so a caller that wants the
 * plain right too must ask for it. The spans handed out view static arrays that never change.
 */
#include "domain/foundation/sync_write_permissions.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <map>

#include "domain/shared/record_lifecycles.hpp"

namespace ferrovane::domain::foundation {
namespace {

using R = std::string_view;

// Resource groups, by what their commands change.
constexpr std::array<R, 12> kCatalog = {
    "product",    "product_price",   "price_level",     "attribute_template",
    "uom",        "commission_rule", "commission",      "purchase_order",
    "production", "inventory",       "purchase_return", "sales_return"};
// The order inside a group matters at its head: sync_write_refusal quotes the first name with
// ":create". A refused change to customers names customer:create, though supplier:update would
// have passed too.
constexpr std::array<R, 4> kParties = {"customer", "supplier", "sales_order", "purchase_order"};
// Membership goes by resource and not by action: delivery:update alone passes the write check for
// stock_transfers. Finer rights, such as dispatching a transfer, are asked for through kMoves and
// kDeletes.
constexpr std::array<R, 13> kStock = {
    "inventory",      "location",    "stock_transfer", "stock_take",      "production",
    "purchase_order", "sales_order", "sales_return",   "purchase_return", "damage_case",
    "delivery",       "quotation",   "product"};
constexpr std::array<R, 4> kLocations = {"location", "settings", "tenant", "inventory"};
constexpr std::array<R, 3> kProduction = {"production", "inventory", "product"};
constexpr std::array<R, 3> kDisplay = {"display_position", "product_display", "product"};
constexpr std::array<R, 4> kQuotations = {"quotation", "sales_order", "customer", "commission"};
constexpr std::array<R, 7> kSales = {"sales_order", "quotation",    "commission", "delivery",
                                     "transaction", "sales_return", "customer"};
constexpr std::array<R, 5> kPurchases = {"purchase_order", "transaction", "purchase_return",
                                         "supplier", "product"};
constexpr std::array<R, 3> kDeliveries = {"delivery", "driver", "sales_order"};
constexpr std::array<R, 4> kReturns = {"sales_return", "purchase_return", "damage_case",
                                       "transaction"};
// A resource may stand in several groups. payroll is here and in kStaff, so payroll:approve passes
// the write check for expenses as well as for payroll_runs.
constexpr std::array<R, 12> kMoney = {
    "transaction", "expense",      "expense_category", "sales_order", "purchase_order", "payroll",
    "advance",     "sales_return", "purchase_return",  "damage_case", "delivery",       "employee"};
constexpr std::array<R, 8> kStaff = {"employee",
                                     "advance",
                                     "payroll",
                                     "attendance",
                                     "evaluation",
                                     "evaluation_config",
                                     "evaluation_category",
                                     "evaluation_grade_band"};
constexpr std::array<R, 3> kLoyalty = {"loyalty", "customer", "sales_order"};
// settings also stands in kLocations and kInvestors, so one write code of that resource opens the
// tables of all three groups.
constexpr std::array<R, 2> kReports = {"report", "settings"};
constexpr std::array<R, 9> kInvestors = {"investor",           "investment",  "investment_plan",
                                         "investment_ledger",  "share_class", "equity_holder",
                                         "equity_transaction", "equity",      "settings"};

// Each table has one entry, and sync_write_refusal stops at the first it finds, so a second entry
// for the same table would add no right there. A table left out is refused for everyone, system
// codes included. The entries hold spans, so the groups have to be named arrays with static
// storage.
constexpr auto kTables = std::to_array<SyncWritePermission>({
    {"products", kCatalog},
    {"product_prices", kCatalog},
    {"product_recipe_items", kCatalog},
    {"price_levels", kCatalog},
    {"attribute_templates", kCatalog},
    {"commission_rules", kCatalog},
    {"commission_rule_tiers", kCatalog},
    {"unit_catalog", kCatalog},
    {"product_uom_profile", kCatalog},
    {"product_uom_edge", kCatalog},
    {"product_uom_cascade_group", kCatalog},
    {"product_uom_preset_labels", kCatalog},
    {"customers", kParties},
    {"suppliers", kParties},
    {"stock_transfers", kStock},
    {"stock_transfer_items", kStock},
    {"stock_takes", kStock},
    {"stock_take_items", kStock},
    {"inventory_ledger", kStock},
    {"locations", kLocations},
    {"manual_adjustments", kStock},
    {"production_orders", kProduction},
    {"production_order_items", kProduction},
    {"display_positions", kDisplay},
    {"product_display_status", kDisplay},
    {"product_display_events", kDisplay},
    {"quotations", kQuotations},
    {"quotation_items", kQuotations},
    {"quotation_charges", kQuotations},
    {"sales_orders", kSales},
    {"sales_order_items", kSales},
    {"sales_order_charges", kSales},
    {"sales_order_bill_salesmen", kSales},
    {"commission_entries", kSales},
    {"purchase_orders", kPurchases},
    {"purchase_order_items", kPurchases},
    {"deliveries", kDeliveries},
    {"drivers", kDeliveries},
    {"sales_returns", kReturns},
    {"purchase_returns", kReturns},
    {"damage_cases", kReturns},
    {"expenses", kMoney},
    {"expense_categories", kMoney},
    {"transactions", kMoney},
    {"transaction_allocations", kMoney},
    {"employees", kStaff},
    {"salary_advances", kStaff},
    {"payroll_runs", kStaff},
    {"evaluation_categories", kStaff},
    {"evaluation_grade_bands", kStaff},
    {"investors", kInvestors},
    {"share_classes", kInvestors},
    {"equity_holders", kInvestors},
    {"equity_transactions", kInvestors},
    {"investments", kInvestors},
    {"investment_earning_plans", kInvestors},
    {"investment_plan_products", kInvestors},
    {"investment_ledger_entries", kInvestors},
    {"investment_profit_pools", kInvestors},
    {"investment_profit_pool_products", kInvestors},
    {"investment_profit_pool_members", kInvestors},
    {"investment_profit_pool_periods", kInvestors},
    // Tables of areas whose commands record them with their documents.
    {"delivery_items", kDeliveries},
    {"delivery_activity", kDeliveries},
    {"sales_return_items", kReturns},
    {"sales_return_activity", kReturns},
    {"purchase_return_items", kReturns},
    {"purchase_return_activity", kReturns},
    {"damage_case_items", kReturns},
    {"damage_case_activity", kReturns},
    {"payroll_items", kStaff},
    {"advance_recoveries", kStaff},
    {"employee_attendance", kStaff},
    {"employee_evaluations", kStaff},
    {"employee_evaluation_marks", kStaff},
    {"customer_points_ledger", kLoyalty},
    {"loyalty_program_settings", kLoyalty},
    {"report_definitions", kReports},
});

using Codes = std::array<R, 1>;
// The sets are named arrays, even for one code, because a declaration keeps only a span of them.
// The first code of a set is the one a refusal quotes, so a set must not be empty and its main
// code comes first.
constexpr Codes kCustomerDeletes = {kCustomerDelete};
constexpr Codes kSupplierDeletes = {kSupplierDelete};
constexpr Codes kPriceLevelDeletes = {kPriceLevelDelete};
constexpr Codes kAttributeTemplateDeletes = {kAttributeTemplateDelete};
constexpr Codes kDriverDeletes = {kDriverDelete};
constexpr Codes kEmployeeDeletes = {kEmployeeDelete};
constexpr Codes kSalesOrderDeletes = {kSalesOrderDelete};
constexpr Codes kExpenseDeletes = {kExpenseDelete};
// A draft expense of an order's charge is deleted besides by the order's
// update or the delivery's change that takes the charge off.
constexpr std::array<R, 3> kChargeExpenseDeletes = {kExpenseDelete, kSalesOrderUpdate,
                                                    kDeliveryUpdate};
// A party's delete would delete its opening balances and manual charges,
// but a party any transaction names is in use and not deleted: a
// transaction is deleted by its own delete alone.
constexpr Codes kTransactionDeletes = {kTransactionDelete};
constexpr Codes kPayrollRunDeletes = {kPayrollDelete};
constexpr Codes kEquityTransactionDeletes = {kEquityTransactionDelete};
constexpr Codes kInvestmentDeletes = {kInvestmentDelete};
constexpr Codes kInvestmentPlanDeletes = {kInvestmentPlanDelete};
constexpr Codes kStockTransferDeletes = {kStockTransferDelete};
constexpr Codes kProductionOrderDeletes = {kProductionDelete};
// A production order's lines are deleted with the draft, or by its save.
constexpr std::array<R, 2> kProductionOrderItemDeletes = {kProductionDelete, kProductionUpdate};
// A transfer's lines are deleted with the draft, or one by one by its save.
constexpr std::array<R, 2> kStockTransferItemDeletes = {kStockTransferDelete, kStockTransferUpdate};
constexpr Codes kProductDeletes = {kProductDelete};
constexpr Codes kProductPriceDeletes = {kProductPriceDelete};
// A commission rule and its tiers are deleted under the right to change
// products, as its save replaces its tiers.
constexpr Codes kCommissionRuleDeletes = {kProductUpdate};
constexpr Codes kLocationDeletes = {kLocationDelete};
constexpr Codes kDisplayPositionDeletes = {kDisplayPositionDelete};
constexpr Codes kAttendanceDeletes = {kAttendanceManage};
// Shared by evaluation_categories and evaluation_grade_bands: a change here moves the delete right
// of both tables.
constexpr Codes kEvaluationSchemeDeletes = {kEvaluationConfigure};
constexpr Codes kEvaluationDeletes = {kEvaluationDelete};
// An evaluation's marks are deleted with it, or replaced by its save.
constexpr std::array<R, 2> kEvaluationMarkDeletes = {kEvaluationDelete, kEvaluationCreate};
constexpr Codes kExpenseCategoryDeletes = {kExpenseCategoryDelete};
constexpr Codes kInvestorDeletes = {kInvestorDelete};
constexpr Codes kShareClassDeletes = {kShareClassDelete};
constexpr Codes kEquityHolderDeletes = {kEquityHolderDelete};
// A period accrued again deletes its accrual entries under the right to
// process accruals: told by their reference, which their deletes carry.
constexpr Codes kLedgerEntryDeletes = {kInvestmentLedgerDelete};
constexpr Codes kAccrualEntryDeletes = {kInvestmentLedgerCreate};
// An earning plan and a profit pool are deleted under the plans' delete.
constexpr Codes kProfitPoolDeletes = {kInvestmentPlanDelete};
// A pool's members and products are deleted with the draft, or replaced by
// its save.
constexpr std::array<R, 2> kProfitPoolPartDeletes = {kInvestmentPlanDelete, kInvestmentPlanUpdate};

// A table may have several entries, and the codes of all entries that match a row add up. The
// entry without a kind stands before those with one, because the refusal names the first match.
// For an expense whose source_document_type is kChargeExpenseSource, sales_order:update is enough,
// yet a refusal still names expense:delete; for any other expense only the first entry counts.
constexpr auto kDeletes = std::to_array<SyncDeletePermission>({
    {"customers", kCustomerDeletes},
    {"suppliers", kSupplierDeletes},
    {"price_levels", kPriceLevelDeletes},
    {"attribute_templates", kAttributeTemplateDeletes},
    {"drivers", kDriverDeletes},
    {"employees", kEmployeeDeletes},
    {"sales_orders", kSalesOrderDeletes},
    {"expenses", kExpenseDeletes},
    {"expenses", kChargeExpenseDeletes, "source_document_type", kChargeExpenseSource},
    {"transactions", kTransactionDeletes},
    {"payroll_runs", kPayrollRunDeletes},
    {"equity_transactions", kEquityTransactionDeletes},
    {"investments", kInvestmentDeletes},
    {"investment_earning_plans", kInvestmentPlanDeletes},
    {"stock_transfers", kStockTransferDeletes},
    {"production_orders", kProductionOrderDeletes},
    {"production_order_items", kProductionOrderItemDeletes},
    {"stock_transfer_items", kStockTransferItemDeletes},
    {"products", kProductDeletes},
    {"product_prices", kProductPriceDeletes},
    {"commission_rules", kCommissionRuleDeletes},
    {"commission_rule_tiers", kCommissionRuleDeletes},
    {"locations", kLocationDeletes},
    {"display_positions", kDisplayPositionDeletes},
    {"employee_attendance", kAttendanceDeletes},
    {"evaluation_categories", kEvaluationSchemeDeletes},
    {"evaluation_grade_bands", kEvaluationSchemeDeletes},
    {"employee_evaluations", kEvaluationDeletes},
    {"employee_evaluation_marks", kEvaluationMarkDeletes},
    {"expense_categories", kExpenseCategoryDeletes},
    {"investors", kInvestorDeletes},
    {"share_classes", kShareClassDeletes},
    {"equity_holders", kEquityHolderDeletes},
    {"investment_ledger_entries", kLedgerEntryDeletes},
    {"investment_ledger_entries", kAccrualEntryDeletes, "reference_type", kPlanAccrualReference},
    {"investment_ledger_entries", kAccrualEntryDeletes, "reference_type", kPoolAccrualReference},
    {"investment_profit_pools", kProfitPoolDeletes},
    {"investment_profit_pool_members", kProfitPoolPartDeletes},
    {"investment_profit_pool_products", kProfitPoolPartDeletes},
});

constexpr Codes kSalesOrderCancels = {kSalesOrderCancel};
constexpr Codes kPurchaseOrderCancels = {kPurchaseOrderCancel};
// A quotation's conversion makes its order.
constexpr Codes kQuotationConverts = {kSalesOrderCreate};
constexpr Codes kSalesReturnApproves = {kSalesReturnApprove};
constexpr Codes kSalesReturnCancels = {kSalesReturnCancel};
// The state "completed" is reached under a differently named right for each document:
// sales_return:process, purchase_return:close and damage_case:post. The code's action cannot be
// worked out from the state's name.
constexpr Codes kSalesReturnProcesses = {kSalesReturnProcess};
constexpr Codes kPurchaseReturnApproves = {kPurchaseReturnApprove};
constexpr Codes kPurchaseReturnCancels = {kPurchaseReturnCancel};
constexpr Codes kPurchaseReturnCloses = {kPurchaseReturnClose};
constexpr Codes kDamageCasePosts = {kDamageCasePost};
constexpr Codes kDamageCaseCancels = {kDamageCaseCancel};
constexpr Codes kExpenseApproves = {kExpenseApprove};
constexpr Codes kExpenseCancels = {kExpenseCancel};
// A paid expense is cancelled by its own cancel, or by the cancel of the
// salary advance it pays out.
constexpr std::array<R, 2> kPaidExpenseCancels = {kExpenseCancel, kAdvanceCancel};
constexpr Codes kPayrollApproves = {kPayrollApprove};
// A posted transaction is reversed by its own reverse, and an expense's
// payment besides as the expense is cancelled (by its own cancel or its
// advance's).
constexpr Codes kTransactionReverses = {kTransactionReverse};
constexpr std::array<R, 3> kExpensePaymentReverses = {kTransactionReverse, kExpenseCancel,
                                                      kAdvanceCancel};
constexpr Codes kEquityTransactionApproves = {kEquityTransactionApprove};
constexpr Codes kInvestmentApproves = {kInvestmentApprove};
constexpr Codes kStockTakeCompletes = {kStockTakeComplete};
constexpr Codes kStockTakeCancels = {kStockTakeCancel};
constexpr Codes kStockTransferDispatches = {kStockTransferDispatch};
constexpr Codes kStockTransferReceives = {kStockTransferReceive};
constexpr Codes kStockTransferCancels = {kStockTransferCancel};
constexpr Codes kProductionPosts = {kProductionPost};
constexpr Codes kProductionCancels = {kProductionCancel};
constexpr Codes kAdvanceCancels = {kAdvanceCancel};

// Read only for a table that lifecycle_of knows no life for, as sync_move_state_column asks for
// the life first. A table given a life later would take its column from there, and its entry here
// would no longer be reached.
constexpr auto kMoveStates = std::to_array<SyncMoveState>({
    {"salary_advances", "status"},
});

// These follow the life's first state in the result of sync_created_states. An expense counts as
// created paid only when its row holds a paid_at; the other two entries name no column and match
// any row of their table.
constexpr auto kCreatedStates = std::to_array<SyncCreatedState>({
    {"expenses", kExpensePaid, "paid_at"},
    {"transactions", kTransactionPosted},
    {"salary_advances", kAdvanceOutstanding},
});

// The target state stands before the source: {"expenses", "cancelled", "paid", ...} is the move
// from paid to cancelled. Matching entries add up, so cancelling a paid expense takes
// expense:cancel or advance:cancel, while cancelling an approved one matches only the entry with
// an empty source and takes expense:cancel. A move with no entry needs no code beyond the table's
// write right.
constexpr auto kMoves = std::to_array<SyncMovePermission>({
    {"sales_orders", "cancelled", {}, kSalesOrderCancels},
    {"purchase_orders", "cancelled", {}, kPurchaseOrderCancels},
    {"quotations", "converted", {}, kQuotationConverts},
    {"sales_returns", "approved", {}, kSalesReturnApproves},
    {"sales_returns", "cancelled", {}, kSalesReturnCancels},
    {"sales_returns", "completed", {}, kSalesReturnProcesses},
    {"purchase_returns", "approved", {}, kPurchaseReturnApproves},
    {"purchase_returns", "cancelled", {}, kPurchaseReturnCancels},
    {"purchase_returns", "completed", {}, kPurchaseReturnCloses},
    {"damage_cases", "completed", {}, kDamageCasePosts},
    {"damage_cases", "cancelled", {}, kDamageCaseCancels},
    {"expenses", "approved", {}, kExpenseApproves},
    {"expenses", "cancelled", {}, kExpenseCancels},
    {"expenses", "cancelled", "paid", kPaidExpenseCancels},
    {"payroll_runs", "approved", {}, kPayrollApproves},
    {"transactions", "reversed", {}, kTransactionReverses},
    {"transactions", "reversed", {}, kExpensePaymentReverses, "reference_type", "expense"},
    {"equity_transactions", "posted", {}, kEquityTransactionApproves},
    {"investments", "active", {}, kInvestmentApproves},
    {"stock_takes", "completed", {}, kStockTakeCompletes},
    {"stock_takes", "cancelled", {}, kStockTakeCancels},
    {"stock_transfers", "in_transit", {}, kStockTransferDispatches},
    {"stock_transfers", "received", {}, kStockTransferReceives},
    {"stock_transfers", "cancelled", {}, kStockTransferCancels},
    {"production_orders", "posted", {}, kProductionPosts},
    {"production_orders", "cancelled", {}, kProductionCancels},
    // From any state the server holds: the cancel checks its right before
    // anything of the advance, so a clerk without it is refused that code
    // first, even for an advance recovered in part since, whose cancel the
    // recoveries' own rule refuses with its text.
    {"salary_advances", kAdvanceCancelled, {}, kAdvanceCancels},
});

// Whether a declaration naming `kind_column` (none: every row) is of the
// row.
bool of_kind(std::string_view kind_column, std::string_view kind, const nlohmann::json& row) {
  if (kind_column.empty()) return true;
  // A row that is not an object can show no kind, so only declarations without a kind column match
  // it.
  if (!row.is_object()) return false;
  const auto value = row.find(std::string(kind_column));
  // A missing column, a null or a number is simply no match. The type is tested before get_ref,
  // which throws when the value is not a string.
  return value != row.end() && value->is_string() && value->get_ref<const std::string&>() == kind;
}

// Whether the declaration is of the move and of the row.
bool declares(const SyncMovePermission& m, std::string_view table, std::string_view from,
              std::string_view to, const nlohmann::json& row) {
  // An empty source in the declaration stands for every held state, so it is tested before the
  // comparison.
  if (m.table != table || m.to != to || (!m.from.empty() && m.from != from)) return false;
  return of_kind(m.kind_column, m.kind, row);
}

// The moves of the shortest way `life` leads from `from` to `to` (the one
// move where the life lists it), or none.
std::vector<shared::lifecycle::Move> way_between(const shared::lifecycle::Lifecycle& life,
                                                 std::string_view from, std::string_view to) {
  // Maps each state reached to the move that first reached it. The search goes breadth first, so
  // that first arrival lies on a shortest way; between ways of equal length, the order of the
  // life's moves decides.
  std::map<std::string_view, shared::lifecycle::Move> came_by;
  std::deque<std::string_view> next = {from};
  // Ends when the target is reached or when no state is left to try. Each state is queued at most
  // once, so a life with cycles ends as well.
  while (!next.empty() && !came_by.contains(to)) {
    const std::string_view at = next.front();
    next.pop_front();
    for (const auto& move : life.moves) {
      // Moves back to the start are passed over, so the start never gets an entry and the walk
      // back below can stop at it. It also means that asking for a way from a state to itself
      // gives an empty one.
      if (move.from != at || move.to == from || came_by.contains(move.to)) continue;
      came_by.emplace(move.to, move);
      next.push_back(move.to);
    }
  }
  std::vector<shared::lifecycle::Move> way;
  // An empty way stands for "not reachable". Callers have to tell that apart from "allowed"
  // themselves.
  if (!came_by.contains(to)) return way;
  // Walks back from the target and puts each move in front, so the way reads forwards. With moves
  // draft to approved and approved to completed, the walk meets the second first, then the first,
  // and returns them as draft to approved, approved to completed.
  for (std::string_view at = to; at != from; at = came_by.at(at).from)
    way.insert(way.begin(), came_by.at(at));
  return way;
}

// Has no entry in kTables, so sync_write_refusal must handle it before its lookup; otherwise audit
// rows would be refused as kept by the server.
constexpr std::string_view kAuditLogs = "audit_logs";

// Compares whole codes. Another code that merely begins with "system:" is judged like any ordinary
// one.
bool grants_everything(std::string_view code) {
  return code == "system:owner" || code == "system:admin";
}

}  // namespace

std::span<const SyncWritePermission> sync_write_permissions() {
  return kTables;
}

std::span<const SyncDeletePermission> sync_delete_permissions() {
  return kDeletes;
}

// True for expenses and investment_ledger_entries. It is false for transactions, whose kind is
// named by a move and not by a delete.
bool sync_delete_judged_by_kind(std::string_view table) {
  return std::any_of(kDeletes.begin(), kDeletes.end(), [&](const SyncDeletePermission& d) {
    return d.table == table && !d.kind_column.empty();
  });
}

std::vector<std::string_view> sync_kind_columns(std::string_view table) {
  std::vector<std::string_view> columns;
  const auto add = [&](std::string_view of, std::string_view column) {
    // A column is listed once however many declarations name it: the two accrual entries of
    // investment_ledger_entries yield a single reference_type.
    if (of == table && !column.empty() &&
        std::find(columns.begin(), columns.end(), column) == columns.end())
      columns.push_back(column);
  };
  for (const auto& d : kDeletes) add(d.table, d.kind_column);
  for (const auto& m : kMoves) add(m.table, m.kind_column);
  return columns;
}

// Takes three steps: see whether a kind column changed to or from a declared kind, judge the
// delete for both versions of the row, then judge each kind-bound move for both. For a ledger
// entry whose reference_type goes from another value to kPlanAccrualReference, a user with only
// investment_ledger:create is refused on the held row, which matches just the plain entry:
// "permission denied: requires investment_ledger:delete".
std::optional<std::string> sync_kind_change_refusal(std::string_view table,
                                                    std::optional<std::string_view> held_state,
                                                    const nlohmann::json& held,
                                                    const nlohmann::json& pushed,
                                                    const std::vector<std::string>& codes) {
  if (!held.is_object() || !pushed.is_object()) return std::nullopt;
  // A value of `column` some declaration of the table names as its kind.
  const auto declared = [&](std::string_view column, const nlohmann::json& value) {
    // Both tables are searched, since a kind may be declared for deletes, for moves or for both. A
    // null or a number equals no declared kind.
    return std::any_of(kDeletes.begin(), kDeletes.end(),
                       [&](const SyncDeletePermission& d) {
                         return d.table == table && d.kind_column == column && value == d.kind;
                       }) ||
           std::any_of(kMoves.begin(), kMoves.end(), [&](const SyncMovePermission& m) {
             return m.table == table && m.kind_column == column && value == m.kind;
           });
  };
  const auto columns = sync_kind_columns(table);
  const bool changed = std::any_of(columns.begin(), columns.end(), [&](std::string_view column) {
    const auto to = pushed.find(std::string(column));
    // A column absent from the pushed row counts as unchanged, while one sent as null is compared
    // like any other value.
    if (to == pushed.end()) return false;
    const auto at = held.find(std::string(column));
    // A column the held row lacks is read as null, so a pushed null against a missing column is no
    // change.
    const nlohmann::json from = at == held.end() ? nlohmann::json() : *at;
    // Going from one undeclared value to another gives no other right, so it passes without
    // further judgement.
    return *to != from && (declared(column, *to) || declared(column, from));
  });
  if (!changed) return std::nullopt;
  if (sync_delete_judged_by_kind(table)) {
    // Both versions must pass. Judging only the pushed row would let the new kind's weaker right
    // approve its own change, and judging only the held row would do the same in the other
    // direction.
    if (auto refused = sync_delete_refusal(table, held, codes)) return refused;
    if (auto refused = sync_delete_refusal(table, pushed, codes)) return refused;
  }
  // Without a held state there is no move to judge; the delete check above has already run.
  if (!held_state) return std::nullopt;
  const auto* life = shared::lifecycle::lifecycle_of(table);
  for (const auto& m : kMoves) {
    // Only moves bound to a kind matter here, as the others ask for the same codes whichever kind
    // the row has.
    if (m.table != table || m.kind_column.empty()) continue;
    if (!m.from.empty() && m.from != *held_state) continue;
    // A move counts only when the life lists it directly from the held state; longer ways are not
    // followed. A table without a life skips this test.
    if (life != nullptr &&
        std::none_of(life->moves.begin(), life->moves.end(),
                     [&](const auto& move) { return move.from == *held_state && move.to == m.to; }))
      continue;
    // Take a posted transaction whose life lists posted to reversed, with reference_type changed
    // away from "expense", and a user holding only expense:cancel. The held row passes through
    // kExpensePaymentReverses, but the pushed row matches only the plain entry, so the answer
    // names transaction:reverse. The list holds pointers because a list of values would copy both
    // rows.
    for (const auto* row : {&held, &pushed})
      if (auto refused = sync_move_refusal(table, *held_state, m.to, *row, codes)) return refused;
  }
  return std::nullopt;
}

std::span<const SyncMovePermission> sync_move_permissions() {
  return kMoves;
}

std::span<const SyncMoveState> sync_move_states() {
  return kMoveStates;
}

std::span<const SyncCreatedState> sync_created_states() {
  return kCreatedStates;
}

std::vector<std::string_view> sync_created_states(std::string_view table,
                                                  const nlohmann::json& row) {
  std::vector<std::string_view> states;
  // An empty result tells sync_new_row_refusal that there is nothing to judge for this table.
  if (!sync_move_state_column(table)) return states;
  // The life's first state goes in front, so it is also the first start tried for a new row. A
  // table without a life gets its states from kCreatedStates alone.
  if (const auto* life = shared::lifecycle::lifecycle_of(table); life && !life->states.empty())
    states.push_back(life->states.front());
  for (const auto& created : kCreatedStates) {
    if (created.table != table) continue;
    if (!created.held_column.empty()) {
      if (!row.is_object()) continue;
      const auto held = row.find(std::string(created.held_column));
      // A null counts as not held: an expense with paid_at null yields only the life's first
      // state, one with a time in it yields "paid" as well.
      if (held == row.end() || held->is_null()) continue;
    }
    // Keeps a state from being listed twice when a declaration repeats the life's first state.
    if (std::find(states.begin(), states.end(), created.state) == states.end())
      states.push_back(created.state);
  }
  return states;
}

std::optional<std::string_view> sync_move_state_column(std::string_view table) {
  // The life's column wins over a kMoveStates entry for the same table.
  if (const auto* life = shared::lifecycle::lifecycle_of(table)) return life->column;
  for (const auto& state : kMoveStates)
    if (state.table == table) return state.column;
  return std::nullopt;
}

bool is_write_code(std::string_view code) {
  const auto colon = code.find(':');
  // Both sides of the colon must be non-empty. A missing colon has to be ruled out first: npos + 1
  // wraps to 0, so the substr below would take a whole code such as "product" for an action and
  // count it as a write.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == code.size()) return false;
  const auto action = code.substr(colon + 1);
  // Any action not named here counts as a write. A new action that only reads has to be added to
  // this list, or its holders would pass the write check for every table that lists its resource.
  return action != "read" && action != "list" && action != "read_other_branches" &&
         action != "cost_read" && action != "export" && action != "view_kpis";
}

std::optional<std::string> sync_write_refusal(std::string_view table,
                                              const std::vector<std::string>& codes) {
  // Worked out once, but used at different points: at once for audit rows, and only after the
  // lookup for other tables.
  const bool everything = std::any_of(codes.begin(), codes.end(),
                                      [](const std::string& c) { return grants_everything(c); });
  if (table == kAuditLogs) {
    // Audit rows come with the changes of synchronised tables: any code that
    // grants one of them grants its audit rows.
    if (everything) return std::nullopt;
    for (const auto& code : codes) {
      if (!is_write_code(code)) continue;
      // The view is cut from the code itself. Calling substr on the std::string would return a
      // temporary that the view outlives. The colon is known to exist, as is_write_code has just
      // passed.
      const std::string_view resource = std::string_view(code).substr(0, code.find(':'));
      // The resource must stand in some table's group: driver:update passes through the deliveries
      // tables, while a write code of a resource no group names does not.
      for (const auto& entry : kTables)
        if (std::find(entry.resources.begin(), entry.resources.end(), resource) !=
            entry.resources.end())
          return std::nullopt;
    }
    return std::string("permission denied: requires a write permission");
  }
  const auto entry = std::find_if(kTables.begin(), kTables.end(),
                                  [&](const SyncWritePermission& p) { return p.table == table; });
  // Comes before the test for system codes, so that not even system:owner can push a table without
  // an entry.
  if (entry == kTables.end())
    return "permission denied: " + std::string(table) + " is kept by the server";
  if (everything) return std::nullopt;
  for (const auto& code : codes) {
    if (!is_write_code(code)) continue;
    const std::string_view resource = std::string_view(code).substr(0, code.find(':'));
    if (std::find(entry->resources.begin(), entry->resources.end(), resource) !=
        entry->resources.end())
      return std::nullopt;
  }
  // The action is always given as create, though any write action of any listed resource would
  // have passed. For products and a user with only product:read, the text is "permission denied:
  // requires product:create".
  return "permission denied: requires " + std::string(entry->resources.front()) + ":create";
}

std::optional<std::string> sync_delete_refusal(std::string_view table, const nlohmann::json& row,
                                               const std::vector<std::string>& codes) {
  // Remembers the first matching declaration for the refusal text while later ones may still
  // grant. For a charge's expense and the code delivery:update, the plain entry matches first
  // without granting, then the charge entry grants.
  const SyncDeletePermission* first = nullptr;
  for (const auto& entry : kDeletes) {
    if (entry.table != table || !of_kind(entry.kind_column, entry.kind, row)) continue;
    if (first == nullptr) first = &entry;
    for (const auto& code : codes)
      if (grants_everything(code) ||
          std::find(entry.codes.begin(), entry.codes.end(), code) != entry.codes.end())
        return std::nullopt;
  }
  // No matching declaration means that no delete code is needed, so nothing is refused even for an
  // empty list of codes. The table's plain write right is the business of sync_write_refusal.
  if (first == nullptr) return std::nullopt;
  return "permission denied: requires " + std::string(first->codes.front());
}

std::optional<std::string> sync_move_refusal(std::string_view table, std::string_view from,
                                             std::string_view to, const nlohmann::json& row,
                                             const std::vector<std::string>& codes) {
  // A row pushed in the state already held makes no move, so edits that leave the state alone ask
  // for no move code.
  if (from == to || !sync_move_state_column(table)) return std::nullopt;
  if (std::any_of(codes.begin(), codes.end(),
                  [](const std::string& c) { return grants_everything(c); }))
    return std::nullopt;
  const auto holds = [&](R code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  const auto* life = shared::lifecycle::lifecycle_of(table);
  // A table without a life has no way to search, so the one move pushed is judged as it stands.
  // With a life, an unreachable target gives an empty way, the loop below does not run and nothing
  // is refused here.
  const auto way = life != nullptr ? way_between(*life, from, to)
                                   : std::vector{shared::lifecycle::Move{from, to}};
  // Every step must be granted by itself. If a purchase return's life runs draft, approved,
  // completed, a push from draft to completed by a user with only purchase_return:close is refused
  // at the first step, naming purchase_return:approve.
  for (const auto& move : way) {
    const SyncMovePermission* first = nullptr;
    bool granted = false;
    for (const auto& m : kMoves) {
      if (!declares(m, table, move.from, move.to, row)) continue;
      if (first == nullptr) first = &m;
      // The matching declarations add up: one held code from any of them grants the step.
      granted = granted || std::any_of(m.codes.begin(), m.codes.end(), holds);
    }
    // A step that no declaration matches passes, as it is made under the table's plain right.
    if (first != nullptr && !granted)
      return "permission denied: requires " + std::string(first->codes.front());
  }
  return std::nullopt;
}

std::optional<std::string> sync_new_row_refusal(std::string_view table, std::string_view state,
                                                const nlohmann::json& row,
                                                const std::vector<std::string>& codes) {
  const auto created = sync_created_states(table, row);
  // A state the create itself writes takes no move code.
  if (std::find(created.begin(), created.end(), state) != created.end()) return std::nullopt;
  const auto* life = shared::lifecycle::lifecycle_of(table);
  std::optional<std::string> first;
  for (const auto from : created) {
    // A start that does not lead to the pushed state has to be skipped: sync_move_refusal returns
    // nothing for an empty way, and the loop would take that for a grant.
    if (life != nullptr && !shared::lifecycle::reaches(*life, from, state)) continue;
    auto refused = sync_move_refusal(table, from, state, row, codes);
    // One granted start is enough. Take an expense pushed as cancelled with paid_at set, by a user
    // holding advance:cancel: the way from the life's first state may be refused for want of
    // expense:cancel, but the move from paid to cancelled accepts advance:cancel. With paid_at
    // null, the paid start is not tried.
    if (!refused) return std::nullopt;
    if (!first) first = std::move(refused);
  }
  // Holds the refusal of the earliest start that leads to the state, and stays empty when no start
  // leads there or the table's moves are not judged.
  return first;
}

}  // namespace ferrovane::domain::foundation
