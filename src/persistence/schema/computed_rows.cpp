#include "persistence/schema/computed_rows.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "persistence/db/binders.hpp"

namespace ferrovane::persistence::schema {

namespace {

using domain::shared::Uuid;

constexpr std::array<std::string_view, 6> kComputedRowTables = {"investment_ledger_entries",
                                                                "investment_profit_pool_periods",
                                                                "transactions",
                                                                "transaction_allocations",
                                                                "equity_transactions",
                                                                "customer_points_ledger"};

// The name space of every derived identity.
const Uuid& computed_row_namespace() {
  static const Uuid ns = Uuid::v5(Uuid::kNamespaceOid, "ferrovane:computed-row");
  return ns;
}

}  // namespace

bool holds_computed_rows(std::string_view table) noexcept {
  return std::find(kComputedRowTables.begin(), kComputedRowTables.end(), table) !=
         kComputedRowTables.end();
}

ComputedRowSlot computed_row_slot(db::Executor& tx, std::string_view table, const Uuid& tenant_id,
                                  std::string_view purpose) {
  // Table names come from the list above only.
  const auto known = std::find(kComputedRowTables.begin(), kComputedRowTables.end(), table);
  if (known == kComputedRowTables.end())
    throw std::logic_error("not a table of computed rows: " + std::string(table));
  // Each table's statement written once: a run derives an identity per row.
  static const auto kLiveSql = [] {
    std::array<std::string, kComputedRowTables.size()> texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
      texts[i] = "SELECT CASE WHEN deleted_at IS NULL THEN 1 ELSE 0 END AS live FROM " +
                 std::string(kComputedRowTables[i]) + " WHERE id = $1";
    return texts;
  }();
  const std::string& sql = kLiveSql[static_cast<std::size_t>(known - kComputedRowTables.begin())];
  char tenant_text[Uuid::kTextSize];
  std::string base;
  base.reserve(Uuid::kTextSize + table.size() + purpose.size() + 2);
  base.append(tenant_text, tenant_id.write_text(tenant_text));
  base += '/';
  base += table;
  base += '/';
  base += purpose;
  // Ends: every identity tried is held by a row of the table.
  for (std::size_t generation = 0;; ++generation) {
    const Uuid id = Uuid::v5(computed_row_namespace(),
                             generation == 0 ? base : base + "#" + std::to_string(generation));
    const auto held = tx.fetch_optional(sql, {db::uuid_value(tx.backend(), id)});
    if (!held) return {id, false};
    if (held->i64("live") == 1) return {id, true};
  }
}

std::optional<Uuid> computed_row_id(db::Executor& tx, std::string_view table, const Uuid& tenant_id,
                                    std::string_view purpose) {
  const auto slot = computed_row_slot(tx, table, tenant_id, purpose);
  if (slot.written) return std::nullopt;
  return slot.id;
}

bool is_computed_row(std::string_view table, const Uuid& id) noexcept {
  return holds_computed_rows(table) && id.version() == 5;
}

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

std::string principal_money_purpose(const Uuid& entry_id) {
  return "principal-entry/" + entry_id.to_string();
}

}  // namespace ferrovane::persistence::schema
