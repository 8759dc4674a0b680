#include "persistence/trading/order_payment.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "domain/finance/transaction.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/repository.hpp"
#include "persistence/trading/sales_order_queries.hpp"

namespace ferrovane::persistence::trading {

namespace {

using domain::errors::TradingError;
using domain::shared::Decimal;
using domain::shared::Uuid;

struct OrderTable {
  std::string_view table;
  std::string_view applies_to_type;
  std::string_view party_column;
  std::string_view total;  // the column its posted allocations stay within
  std::string_view over_total;
};

// An order's table, party and total as its allocation rule declares them,
// the rule the server's push check reads too.
constexpr OrderTable order_table(domain::shared::AllocationKind kind) {
  const auto& rule = domain::finance::transaction::allocation_rule(kind);
  return {rule.table, domain::shared::kAllocationKindTexts[static_cast<std::size_t>(kind)],
          rule.party_column, rule.total, rule.over_total};
}

constexpr std::array<OrderTable, 2> kTables{{
    order_table(domain::shared::AllocationKind::SalesOrder),
    order_table(domain::shared::AllocationKind::PurchaseOrder),
}};

const OrderTable& table_of(PaidOrder kind) {
  return kTables[static_cast<std::size_t>(kind)];
}

// The amounts of the posted allocations of order `o`, joined in one text.
std::string allocated_amounts(db::BackendKind backend, PaidOrder kind) {
  return "(SELECT " + finance::joined_amounts(backend, "ta.amount") +
         " FROM transaction_allocations ta JOIN transactions t ON t.tenant_id = ta.tenant_id AND "
         "t.id = ta.transaction_id WHERE ta.tenant_id = o.tenant_id AND ta.applies_to_type = '" +
         std::string(table_of(kind).applies_to_type) +
         "' AND ta.applies_to_id = o.id AND ta.deleted_at IS NULL AND t.deleted_at IS NULL AND "
         "t.status = 'posted')";
}
std::string allocated_column(db::BackendKind backend, PaidOrder kind) {
  return allocated_amounts(backend, kind) + " AS allocated";
}

// The order's total and its allocated amounts, one statement per back end and kind.
const std::string& totals_sql(db::BackendKind backend, PaidOrder kind) {
  static std::mutex lock;
  static std::map<std::pair<db::BackendKind, PaidOrder>, std::string> built;
  std::lock_guard guard(lock);
  auto found = built.find({backend, kind});
  if (found == built.end()) {
    std::string sql = "SELECT o." + std::string(table_of(kind).total) + " AS total_amount, " +
                      allocated_column(backend, kind) + " FROM " +
                      std::string(table_of(kind).table) +
                      " o WHERE o.tenant_id = $1 AND o.id = $2 AND o.deleted_at IS NULL";
    found = built.emplace(std::make_pair(backend, kind), std::move(sql)).first;
  }
  return found->second;
}

struct OrderTotals {
  Decimal total;
  Decimal allocated;
};

// The tenant and liveness conditions of a read of listed orders (`row` the
// alias with its dot), before the list. On SQLite they are written so that
// no index can serve them: the planner then looks the ids up by the key
// instead of walking the tenant's live orders through a partial index.
std::string by_ids_only(db::BackendKind backend, std::string_view row) {
  const std::string r(row);
  const std::string plus = backend == db::BackendKind::Sqlite ? "+" : "";
  return plus + r + "tenant_id = $1 AND " + plus + r + "deleted_at IS NULL AND ";
}

// At most this many orders are read in one statement.
constexpr std::size_t kOrdersPerStatement = 500;

// `head` + "$2, $3, ..." + ")" for each run of ids, with the tenant first.
template <class Each>
void in_runs(db::Executor& tx, const std::string& head, const Uuid& tenant_id,
             const std::vector<Uuid>& ids, Each&& each) {
  const auto b = tx.backend();
  for (std::size_t from = 0; from < ids.size(); from += kOrdersPerStatement) {
    const std::size_t to = std::min(ids.size(), from + kOrdersPerStatement);
    db::Values values{db::uuid_value(b, tenant_id)};
    std::string list;
    for (std::size_t i = from; i < to; ++i) {
      if (i > from) list += ", ";
      values.push_back(db::uuid_value(b, ids[i]));
      list += "$" + std::to_string(values.size());
    }
    for (const auto& row : tx.fetch_all(head + list + ")", values)) each(row);
  }
}

std::optional<OrderTotals> order_totals(db::Executor& tx, PaidOrder kind, const Uuid& tenant_id,
                                        const Uuid& order_id) {
  const auto b = tx.backend();
  auto row = tx.fetch_optional(totals_sql(b, kind),
                               {db::uuid_value(b, tenant_id), db::uuid_value(b, order_id)});
  if (!row) return std::nullopt;
  return OrderTotals{db::decimal_column(*row, "total_amount"),
                     finance::sum_joined_amounts(row->optional_text("allocated"))};
}

TradingError over_total(PaidOrder kind) {
  return TradingError(TradingError::Variant::Validation, std::string(table_of(kind).over_total));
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

std::unordered_map<Uuid, OrderHead> find_order_heads(db::Executor& tx, PaidOrder kind,
                                                     const Uuid& tenant_id,
                                                     const std::vector<Uuid>& order_ids) {
  const auto& t = table_of(kind);
  const std::string head = "SELECT id, " + std::string(t.party_column) +
                           " AS party_id, location_id FROM " + std::string(t.table) + " WHERE " +
                           by_ids_only(tx.backend(), "") + "id IN (";
  std::unordered_map<Uuid, OrderHead> out;
  in_runs(tx, head, tenant_id, order_ids, [&](const db::Row& row) {
    out.emplace(
        db::uuid_column(row, "id"),
        OrderHead{db::uuid_column(row, "party_id"), db::optional_uuid_column(row, "location_id")});
  });
  return out;
}

namespace order_payment {

void check_allocations_within_totals(db::Executor& tx, PaidOrder kind, const Uuid& tenant_id,
                                     const std::vector<Uuid>& order_ids) {
  if (order_ids.empty()) return;
  // On the desktop a sales order's posted payments are its kept paid sum
  // (no row: none), so the check reads one row per order however many
  // payments the order already holds; a sum that could not be kept exactly
  // is added up from the allocations, as everywhere else.
  const bool kept = kind == PaidOrder::Sales && sales_order_paid_kept(tx);
  const std::string exact = "p.odd = 0 AND typeof(p.paid) = 'integer'";
  const std::string total(table_of(kind).total);
  const std::string head =
      kept ? "SELECT o.id, o." + total +
                 " AS total_amount, CASE WHEN p.order_id IS NULL THEN 0 WHEN " + exact +
                 " THEN p.paid END AS paid, CASE WHEN p.order_id IS NULL OR " + exact +
                 " THEN NULL ELSE " + allocated_amounts(tx.backend(), kind) +
                 " END AS allocated FROM " + std::string(table_of(kind).table) + " o LEFT JOIN " +
                 std::string(kSalesOrderPaidTable) +
                 " p ON p.order_id = o.id AND p.tenant_id = o.tenant_id WHERE " +
                 by_ids_only(tx.backend(), "o.") + "o.id IN ("
           : "SELECT o.id, o." + total + " AS total_amount, " +
                 allocated_column(tx.backend(), kind) + " FROM " +
                 std::string(table_of(kind).table) + " o WHERE " + by_ids_only(tx.backend(), "o.") +
                 "o.id IN (";
  const auto totals = repo_call<TradingError>([&] {
    std::unordered_map<Uuid, OrderTotals> out;
    in_runs(tx, head, tenant_id, order_ids, [&](const db::Row& row) {
      const auto paid = kept ? row.optional_i64("paid") : std::nullopt;
      out.emplace(db::uuid_column(row, "id"),
                  OrderTotals{db::decimal_column(row, "total_amount"),
                              paid ? kept_paid_amount(*paid)
                                   : finance::sum_joined_amounts(row.optional_text("allocated"))});
    });
    return out;
  });
  for (const auto& id : order_ids) {
    const auto found = totals.find(id);
    if (found == totals.end() || found->second.allocated > found->second.total)
      throw over_total(kind);
  }
}

void check_allocation_within_total(db::Executor& tx, PaidOrder kind, const Uuid& tenant_id,
                                   const Uuid& order_id) {
  const auto totals =
      repo_call<TradingError>([&] { return order_totals(tx, kind, tenant_id, order_id); });
  if (!totals || totals->allocated > totals->total) throw over_total(kind);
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
    // Oldest payment first (its day, then when it was made, then its id);
    // each with every live allocation of its transaction, to any document,
    // joined for the free amount. On SQLite the day and the instant are
    // ordered by their time, not their text: a payment pulled from the
    // server holds its day as the server writes it ("2026-03-02T00:00:00+00:00"),
    // one made here as the day alone ("2026-03-02"), and the shorter text
    // would put the newer payment first.
    const std::string oldest_first = b == db::BackendKind::Postgres
                                         ? std::string("t.tx_date, t.created_at, t.id")
                                         : db::sqlite_instant_order("t.tx_date", "ASC") + ", " +
                                               db::sqlite_instant_order("t.created_at", "ASC") +
                                               ", t.id";
    const std::string rows_sql =
        "SELECT ta.id, ta.amount, t.amount AS tx_amount, (SELECT " +
        finance::joined_amounts(b, "x.amount") +
        " FROM transaction_allocations x WHERE x.tenant_id = ta.tenant_id AND x.transaction_id = "
        "ta.transaction_id AND x.deleted_at IS NULL) AS tx_allocated FROM transaction_allocations "
        "ta JOIN transactions t ON t.tenant_id = ta.tenant_id AND t.id = ta.transaction_id WHERE "
        "ta.tenant_id = $1 AND ta.applies_to_type = $2 AND ta.applies_to_id = $3 AND ta.deleted_at "
        "IS NULL AND t.deleted_at IS NULL AND t.status = 'posted' ORDER BY " +
        oldest_first;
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
