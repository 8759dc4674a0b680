/*
 * Turns a purpose text into a repeatable row id and looks in the table to see whether that id is
 * free, live or held by a deleted row. The builders at the end produce the purpose; identity_base
 * puts the tenant and table in front, and a version 5 UUID hashes the result. computed_row_slot
 * walks the candidates one at a time, computed_row_slots does the first candidates in batches and
 * falls back to it, and live_computed_rows reads back what was written. Nothing here inserts a
 * row, so an unwritten slot stays free until the caller writes it through the same executor.
 */
#include "persistence/schema/computed_rows.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <string>

#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::schema {

namespace {

using domain::shared::Uuid;

// The position in this list is the index table_at returns and the prepared statements are stored
// under. The names are joined into SQL text as they stand, so only literal table names belong
// here.
constexpr std::array<std::string_view, 11> kComputedRowTables = {"investment_ledger_entries",
                                                                 "investment_profit_pool_periods",
                                                                 "transactions",
                                                                 "transaction_allocations",
                                                                 "equity_transactions",
                                                                 "customer_points_ledger",
                                                                 "commission_entries",
                                                                 "inventory_ledger",
                                                                 "expenses",
                                                                 "advance_recoveries",
                                                                 "expense_categories"};

// The name space of every derived identity.
const Uuid& computed_row_namespace() {
  // Changing this string, or the layout identity_base writes, gives all computed rows new ids:
  // rows already stored would no longer be found and would be computed a second time.
  static const Uuid ns = Uuid::v5(Uuid::kNamespaceOid, "ferrovane:computed-row");
  return ns;
}

}  // namespace

bool holds_computed_rows(std::string_view table) noexcept {
  return std::find(kComputedRowTables.begin(), kComputedRowTables.end(), table) !=
         kComputedRowTables.end();
}

namespace {

// Gives the index of a listed table and throws std::logic_error for any other name, which keeps an
// arbitrary string from reaching the statements built by concatenation.
std::size_t table_at(std::string_view table) {
  // Table names come from the list above only.
  const auto known = std::find(kComputedRowTables.begin(), kComputedRowTables.end(), table);
  if (known == kComputedRowTables.end())
    throw std::logic_error("not a table of computed rows: " + std::string(table));
  return static_cast<std::size_t>(known - kComputedRowTables.begin());
}

// "<tenant>/<table>/<purpose>": what the purpose's identities are derived from.
std::string identity_base(std::string_view table, const Uuid& tenant_id, std::string_view purpose) {
  // The id is written into a stack buffer and appended by the length write_text returns, so no
  // terminator is needed. The 2 in the reserve below counts the two slashes.
  char tenant_text[Uuid::kTextSize];
  std::string base;
  base.reserve(Uuid::kTextSize + table.size() + purpose.size() + 2);
  base.append(tenant_text, tenant_id.write_text(tenant_text));
  base += '/';
  base += table;
  base += '/';
  base += purpose;
  return base;
}

}  // namespace

ComputedRowSlot computed_row_slot(db::Executor& tx, std::string_view table, const Uuid& tenant_id,
                                  std::string_view purpose) {
  const std::size_t at = table_at(table);
  // Each table's statement written once: a run derives an identity per row.
  static const auto kLiveSql = [] {
    // Filled in the order of kComputedRowTables, so the index from table_at picks the statement of
    // the same table.
    std::array<std::string, kComputedRowTables.size()> texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
      texts[i] = "SELECT CASE WHEN deleted_at IS NULL THEN 1 ELSE 0 END AS live FROM " +
                 std::string(kComputedRowTables[i]) + " WHERE id = $1";
    return texts;
  }();
  const std::string& sql = kLiveSql[at];
  const std::string base = identity_base(table, tenant_id, purpose);
  // Ends: every identity tried is held by a row of the table.
  for (std::size_t generation = 0;; ++generation) {
    // The first identity hashes the bare base and later ones add a suffix. If deleted rows hold
    // the base and "#1" and no row holds "#2", the loop returns the id of "#2" with written false.
    const Uuid id = Uuid::v5(computed_row_namespace(),
                             generation == 0 ? base : base + "#" + std::to_string(generation));
    const auto held = tx.fetch_optional(sql, {db::uuid_value(tx.backend(), id)});
    if (!held) return {id, false};
    // A live row ends the walk as already written. Only a deleted row falls through to the next
    // generation, since its id is still taken in the table.
    if (held->i64("live") == 1) return {id, true};
  }
}

// Result i belongs to purposes[i]. Slots are not reserved against each other: a purpose listed
// twice gets the same id twice, so callers should pass distinct purposes if they insert one row
// per slot.
std::vector<ComputedRowSlot> computed_row_slots(db::Executor& tx, std::string_view table,
                                                const Uuid& tenant_id,
                                                const std::vector<std::string>& purposes) {
  const std::size_t at = table_at(table);
  std::vector<ComputedRowSlot> out;
  out.reserve(purposes.size());
  for (const auto& purpose : purposes)
    out.push_back({Uuid::v5(computed_row_namespace(), identity_base(table, tenant_id, purpose))});
  // Which first identities a row holds, and whether it is live: lists padded
  // to a power of two (the last id repeated), so that few statement texts exist.
  std::vector<int> held(out.size(), -1);  // -1 none, 0 deleted, 1 live
  for (std::size_t first = 0; first < out.size(); first += utils::kMaxIdsPerStatement) {
    const std::size_t count = std::min(utils::kMaxIdsPerStatement, out.size() - first);
    // With 5 ids left, padded goes 1, 2, 4, 8, and the last three placeholders repeat the fifth
    // id. Repeats inside IN do not add rows to the result.
    std::size_t padded = 1;
    while (padded < count) padded *= 2;
    db::Values ids;
    ids.reserve(padded);
    for (std::size_t i = 0; i < padded; ++i)
      ids.push_back(db::uuid_value(tx.backend(), out[first + std::min(i, count - 1)].id));
    const std::string sql =
        "SELECT id, CASE WHEN deleted_at IS NULL THEN 1 ELSE 0 END AS live "
        "FROM " +
        std::string(kComputedRowTables[at]) + " WHERE id IN (" +
        utils::placeholder_list(1, padded) + ")";
    for (const auto& row : tx.fetch_all(sql, ids)) {
      const Uuid id = db::uuid_column(row, "id");
      // Rows come back in no promised order, so each is matched by id within this batch. The scan
      // does not stop at the first match, so equal purposes are all marked.
      for (std::size_t i = first; i < first + count; ++i)
        if (out[i].id == id) held[i] = static_cast<int>(row.i64("live"));
    }
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A purpose still at -1 keeps its first identity with written false, as set when the slot was
    // pushed.
    if (held[i] == 1) out[i].written = true;
    // A deleted row holds it: the next identities, one by one.
    if (held[i] == 0) out[i] = computed_row_slot(tx, table, tenant_id, purposes[i]);
  }
  return out;
}

// An empty result means there is nothing left to write, not that the lookup failed; failures come
// out as exceptions.
std::optional<Uuid> computed_row_id(db::Executor& tx, std::string_view table, const Uuid& tenant_id,
                                    std::string_view purpose) {
  const auto slot = computed_row_slot(tx, table, tenant_id, purpose);
  if (slot.written) return std::nullopt;
  return slot.id;
}

std::vector<Uuid> live_computed_rows(db::Executor& tx, std::string_view table,
                                     const Uuid& tenant_id, std::string_view purpose) {
  const std::string base = identity_base(table, tenant_id, purpose);
  // An identity may be missing below one that is held: the device that wrote
  // the later one held the earlier one deleted (a row the server refused,
  // discarded there), and no other device ever had it. So the identities are
  // read a window at a time, and the walk ends at a window none of which is
  // held.
  constexpr std::size_t kWindow = 32;
  static const std::string placeholders = utils::placeholder_list(1, kWindow);
  const std::string statement =
      "SELECT id, CASE WHEN deleted_at IS NULL THEN 1 ELSE 0 END AS live "
      "FROM " +
      std::string(kComputedRowTables[table_at(table)]) + " WHERE id IN (" + placeholders + ")";
  std::vector<Uuid> out;
  // The first pass covers generations 0 to 31, the next 32 to 63. Unlike computed_row_slot, which
  // stops at the first free identity, a gap inside a window does not hide a live row after it.
  for (std::size_t first = 0;; first += kWindow) {
    std::vector<Uuid> ids;
    db::Values values;
    for (std::size_t generation = first; generation < first + kWindow; ++generation) {
      ids.push_back(Uuid::v5(computed_row_namespace(),
                             generation == 0 ? base : base + "#" + std::to_string(generation)));
      values.push_back(db::uuid_value(tx.backend(), ids.back()));
    }
    // The map separates lookup from order: rows arrive in any order, and the loop over ids below
    // restores the order of the generations.
    std::map<Uuid, bool> held;
    for (const auto& row : tx.fetch_all(statement, values))
      held[db::uuid_column(row, "id")] = row.i64("live") == 1;
    // Deleted rows count as held here, so a window with only deleted rows adds nothing to the
    // result but still leads on to the next window.
    if (held.empty()) return out;
    for (const auto& id : ids)
      if (const auto it = held.find(id); it != held.end() && it->second) out.push_back(id);
  }
}

// The table alone does not decide, because a listed table can also hold rows with random ids; the
// version 5 mark tells the derived ones apart.
bool is_computed_row(std::string_view table, const Uuid& id) noexcept {
  return holds_computed_rows(table) && id.version() == 5;
}

// The date text is hashed as given, so all callers must spell a period start the same way or the
// same period gets two ids.
std::string plan_accrual_purpose(const Uuid& plan_id, std::string_view period_start) {
  return "plan/" + plan_id.to_string() + "/" + std::string(period_start);
}

std::string pool_period_purpose(const Uuid& pool_id, std::string_view period_start) {
  return "pool/" + pool_id.to_string() + "/" + std::string(period_start);
}

std::string pool_allocation_purpose(const Uuid& period_id, const Uuid& investment_id) {
  return "pool-period/" + period_id.to_string() + "/" + investment_id.to_string();
}

std::string principal_purpose(const Uuid& investment_id) {
  return "principal/" + investment_id.to_string();
}

std::string points_expiry_purpose(const Uuid& earn_entry_id) {
  return "points-expiry/" + earn_entry_id.to_string();
}

// The number is part of the purpose, so returns 0 and 1 of one expiry are separate rows. This
// differs from the "#1" suffix, which replaces a deleted row of the same purpose.
std::string points_expiry_return_purpose(const Uuid& expiry_id, std::size_t number) {
  return "points-expiry-return/" + expiry_id.to_string() + "/" + std::to_string(number);
}

// One purpose can serve the several tables that follow from an entry, because identity_base adds
// the table name and so their ids differ.
std::string principal_money_purpose(const Uuid& entry_id) {
  return "principal-entry/" + entry_id.to_string();
}

std::string commission_delivery_purpose(const Uuid& assignment_id, const Uuid& delivery_id) {
  return "commission/" + assignment_id.to_string() + "/delivery/" + delivery_id.to_string();
}

std::string commission_order_purpose(const Uuid& assignment_id) {
  return "commission/" + assignment_id.to_string() + "/order";
}

std::string commission_return_purpose(const Uuid& return_id, const Uuid& assignment_id) {
  return "commission-return/" + return_id.to_string() + "/" + assignment_id.to_string();
}

std::string commission_bad_debt_purpose(const Uuid& assignment_id) {
  return "commission-bad-debt/" + assignment_id.to_string();
}

// The event's numeric value indexes this list, so both must keep the same order: TransferReceipt
// is 4 and gives "transfer-receipt". Reordering either changes the ids of movements already
// stored. A value past the end makes at() throw std::out_of_range.
std::string stock_movement_purpose(StockEvent event, const Uuid& line_id) {
  static constexpr std::array<std::string_view, 11> kEvents = {
      "sales-return-restock",    "purchase-return-close", "damage-case-completion",
      "transfer-dispatch",       "transfer-receipt",      "transfer-cancellation",
      "stock-take-completion",   "production-input",      "production-output",
      "production-cancellation", "delivery-dispatch"};
  return std::string(kEvents.at(static_cast<std::size_t>(event))) + "/" + line_id.to_string();
}

// Receiving a line from 0 to 5 and then from 5 to 8 gives two purposes, while computing the first
// step again gives the same one. Quantities are compared as text, so "5" and "5.00" would count as
// different steps.
std::string purchase_receipt_purpose(const Uuid& order_item_id, std::string_view received_before,
                                     std::string_view received_after) {
  return "purchase-receipt/" + order_item_id.to_string() + "/" + std::string(received_before) +
         "/" + std::string(received_after);
}

// ---- the money a document's status change books ---------------------------

std::string sales_return_credit_purpose(const Uuid& return_id) {
  return "sales-return-credit/" + return_id.to_string();
}

std::string damage_case_money_purpose(const Uuid& case_id) {
  return "damage-case-money/" + case_id.to_string();
}

std::string damage_case_allocation_purpose(const Uuid& case_id) {
  return "damage-case-allocation/" + case_id.to_string();
}

std::string expense_payment_purpose(const Uuid& expense_id) {
  return "expense-payment/" + expense_id.to_string();
}

// The type sits between the two ids, so one transaction can have a separate allocation for each
// target it settles.
std::string expense_payment_allocation_purpose(const Uuid& transaction_id,
                                               std::string_view applies_to_type,
                                               const Uuid& applies_to_id) {
  return "expense-payment-allocation/" + transaction_id.to_string() + "/" +
         std::string(applies_to_type) + "/" + applies_to_id.to_string();
}

std::string payroll_expense_purpose(const Uuid& run_id) {
  return "payroll-expense/" + run_id.to_string();
}

std::string payroll_recovery_purpose(const Uuid& item_id, const Uuid& advance_id) {
  return "payroll-recovery/" + item_id.to_string() + "/" + advance_id.to_string();
}

// The code goes in unchanged, so a different letter case would give a different category id.
std::string expense_category_purpose(std::string_view code) {
  return "expense-category/" + std::string(code);
}

}  // namespace ferrovane::persistence::schema
