#include "persistence/trading/order_payment.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::trading {

namespace {

using domain::errors::TradingError;
using domain::shared::Decimal;
using domain::shared::Uuid;

struct OrderTable {
  std::string_view table;
  std::string_view applies_to_type;
  std::string_view party_column;
};

constexpr std::array<OrderTable, 2> kTables{{
    {"sales_orders", "sales_order", "customer_id"},
    {"purchase_orders", "purchase_order", "supplier_id"},
}};

const OrderTable& table_of(PaidOrder kind) {
  return kTables[static_cast<std::size_t>(kind)];
}

// The order's total and the amounts of its posted allocations joined in one
// text, one statement per back end and kind.
const std::string& totals_sql(db::BackendKind backend, PaidOrder kind) {
  static std::mutex lock;
  static std::map<std::pair<db::BackendKind, PaidOrder>, std::string> built;
  std::lock_guard guard(lock);
  auto found = built.find({backend, kind});
  if (found == built.end()) {
    const auto& t = table_of(kind);
    std::string sql =
        "SELECT o.total_amount, (SELECT " + finance::joined_amounts(backend, "ta.amount") +
        " FROM transaction_allocations ta JOIN transactions t ON t.tenant_id = ta.tenant_id AND "
        "t.id = ta.transaction_id WHERE ta.tenant_id = o.tenant_id AND ta.applies_to_type = '" +
        std::string(t.applies_to_type) +
        "' AND ta.applies_to_id = o.id AND ta.deleted_at IS NULL AND t.deleted_at IS NULL AND "
        "t.status = 'posted') AS allocated FROM " +
        std::string(t.table) + " o WHERE o.tenant_id = $1 AND o.id = $2 AND o.deleted_at IS NULL";
    found = built.emplace(std::make_pair(backend, kind), std::move(sql)).first;
  }
  return found->second;
}

struct OrderTotals {
  Decimal total;
  Decimal allocated;
};

std::optional<OrderTotals> order_totals(db::Executor& tx, PaidOrder kind, const Uuid& tenant_id,
                                        const Uuid& order_id) {
  const auto b = tx.backend();
  auto row = tx.fetch_optional(totals_sql(b, kind),
                               {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)});
  if (!row) return std::nullopt;
  return OrderTotals{db::decimal_column(*row, "total_amount"),
                     finance::sum_joined_amounts(row->optional_text("allocated"))};
}

TradingError over_total() {
  return TradingError(TradingError::Variant::Validation,
                      std::string("payment allocation would exceed order total or order was not "
                                  "found"));
}

}  // namespace

std::optional<OrderHead> find_order_head(db::Executor& tx, PaidOrder kind, const Uuid& tenant_id,
                                         const Uuid& order_id) {
  static const std::array<std::string, 2> sql = [] {
    std::array<std::string, 2> out;
    for (std::size_t i = 0; i < kTables.size(); ++i) {
      out[i] = "SELECT " + std::string(kTables[i].party_column) +
               " AS party_id, location_id FROM " + std::string(kTables[i].table) +
               " WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
    }
    return out;
  }();
  const auto b = tx.backend();
  auto row = tx.fetch_optional(sql[static_cast<std::size_t>(kind)],
                               {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)});
  if (!row) return std::nullopt;
  return OrderHead{db::uuid_column(*row, "party_id"),
                   db::optional_uuid_column(*row, "location_id")};
}

namespace order_payment {

void check_allocation_within_total(db::Executor& tx, PaidOrder kind, const Uuid& tenant_id,
                                   const Uuid& order_id) {
  const auto totals =
      repo_call<TradingError>([&] { return order_totals(tx, kind, tenant_id, order_id); });
  if (!totals || totals->allocated > totals->total) throw over_total();
}

Decimal refit_order_allocations(db::Executor& tx, const Uuid& tenant_id, const Uuid& order_id,
                                PaidOrder kind, const domain::shared::Clock& clock) {
  return repo_call<TradingError>([&] {
    const auto totals = order_totals(tx, kind, tenant_id, order_id);
    if (!totals) return Decimal();
    Decimal room = totals->total - totals->allocated;
    if (!room.is_positive()) return Decimal();
    const auto b = tx.backend();
    const auto now = db::timestamp_value(b, clock.now().to_sys_time());
    Decimal added;
    // Oldest payment first; each with every live allocation of its
    // transaction, to any document, joined for the free amount.
    const std::string rows_sql =
        "SELECT ta.id, ta.amount, t.amount AS tx_amount, (SELECT " +
        finance::joined_amounts(b, "x.amount") +
        " FROM transaction_allocations x WHERE x.tenant_id = ta.tenant_id AND x.transaction_id = "
        "ta.transaction_id AND x.deleted_at IS NULL) AS tx_allocated FROM transaction_allocations "
        "ta JOIN transactions t ON t.tenant_id = ta.tenant_id AND t.id = ta.transaction_id WHERE "
        "ta.tenant_id = $1 AND ta.applies_to_type = $2 AND ta.applies_to_id = $3 AND ta.deleted_at "
        "IS NULL AND t.deleted_at IS NULL AND t.status = 'posted' ORDER BY t.tx_date, t.created_at";
    const auto rows =
        tx.fetch_all(rows_sql, {db::uuid_value(b, tenant_id),
                                db::Value::text(std::string(table_of(kind).applies_to_type)),
                                db::uuid_value(b, order_id)});
    static const std::string raise =
        "UPDATE transaction_allocations SET amount = $3, version = version + 1, updated_at = $4 "
        "WHERE tenant_id = $1 AND id = $2";
    for (const auto& row : rows) {
      if (!room.is_positive()) break;
      const Decimal free = db::decimal_column(row, "tx_amount") -
                           finance::sum_joined_amounts(row.optional_text("tx_allocated"));
      const Decimal x = Decimal::round_half_even(std::min(free, room), 4);
      if (!x.is_positive()) continue;
      const Decimal amount = domain::finance::stored_money(db::decimal_column(row, "amount") + x);
      tx.execute(raise,
                 {db::uuid_value(b, tenant_id), db::uuid_value(b, db::uuid_column(row, "id")),
                  db::Value::decimal(amount), now});
      room -= x;
      added += x;
    }
    return added;
  });
}

}  // namespace order_payment

}  // namespace ferrovane::persistence::trading
