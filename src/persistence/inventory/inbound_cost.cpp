/*
 * Works out a product's inbound cost from two running sums, quantity and value, and keeps those
 * sums in step with the ledger. A cost read goes through inbound_sums, which takes the kept row or
 * adds the history up and stores the result. A ledger insert is bracketed instead: the before_
 * call reads the kept row while it still exists, the caller inserts, and the after_ call writes
 * the row back with the new entries added. That order matters because the insert itself drops the
 * row. Both routes must agree on which entries count.
 */
#include "persistence/inventory/inbound_cost.hpp"

#include <string>
#include <unordered_set>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;
using domain::inventory::LedgerReferenceType;
using domain::inventory::MovementType;
using domain::shared::Decimal;
using domain::shared::Uuid;

// Turns a database failure inside the body into the area's own error. decltype(auto) passes the
// body's result through unchanged, so bodies returning nothing work too.
template <class Body>
decltype(auto) inbound_cost_guarded(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

[[noreturn]] void out_of_range() {
  throw InventoryError(InventoryError::Variant::Internal, "inbound cost exceeds decimal range");
}

// Dereferencing the result is valid because out_of_range never returns; an overflow ends the
// calculation instead of yielding a wrong sum.
Decimal sum(const Decimal& a, const Decimal& b) {
  auto s = Decimal::checked_add(a, b);
  if (!s) out_of_range();
  return *s;
}

Decimal product(const Decimal& a, const Decimal& b) {
  auto p = Decimal::checked_mul(a, b);
  if (!p) out_of_range();
  return *p;
}

// This condition must select the same entries as counts_as_inbound. If one changes without the
// other, sums carried forward by the after_ functions would differ from sums added up afresh.
constexpr std::string_view kHistorySql =
    "SELECT CAST(il.quantity AS TEXT) AS qty, CAST(il.unit_cost AS TEXT) AS cost FROM "
    "inventory_ledger il WHERE il.tenant_id = $1 AND il.product_id = $2 AND (il.movement_type IN "
    "('receipt','production_in') OR (il.movement_type = 'correction' AND il.reference_type = "
    "'purchase_order')) AND il.unit_cost IS NOT NULL AND il.deleted_at IS NULL";

constexpr std::string_view kKeptSql =
    "SELECT quantity, value FROM local_inbound_costs WHERE tenant_id = $1 AND product_id = $2";

// A conflict replaces the stored sums rather than adding to them, so callers pass the full new
// totals, not a difference.
constexpr std::string_view kKeepSql =
    "INSERT INTO local_inbound_costs (tenant_id, product_id, quantity, value) VALUES ($1, $2, $3, "
    "$4) ON CONFLICT (tenant_id, product_id) DO UPDATE SET quantity = EXCLUDED.quantity, value = "
    "EXCLUDED.value";

// Whether this database keeps the sums (the desktop's SQLite file with its
// local table); looked for once per connection.
bool keeps_sums(db::Executor& tx) {
  return db::local_table_ready(tx, "local_inbound_costs");
}

// The order is fixed: tenant as $1 and product as $2 in each statement that uses these keys. keep
// appends quantity and value as $3 and $4.
db::Values keys(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id) {
  const auto b = tx.backend();
  return {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id)};
}

// No row means the sums are unknown, which differs from a row of zeros: a product without inbound
// entries gets zeros kept and is not added up again.
std::optional<InboundSums> kept(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id) {
  const auto row = tx.fetch_optional(kKeptSql, keys(tx, tenant_id, product_id));
  if (!row) return std::nullopt;
  return InboundSums{db::decimal_column(*row, "quantity"), db::decimal_column(*row, "value")};
}

void keep(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id, const InboundSums& s) {
  auto values = keys(tx, tenant_id, product_id);
  values.push_back(db::Value::text(s.quantity.to_string()));
  values.push_back(db::Value::text(s.value.to_string()));
  tx.execute(kKeepSql, values);
}

// Receipts of 10 at 2.00 and 5 at 3.50 give quantity 15 and value 37.50. No matching rows leave
// both sums at zero.
InboundSums add_up(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id) {
  InboundSums s;
  for (const auto& row : tx.fetch_all(kHistorySql, keys(tx, tenant_id, product_id))) {
    const Decimal qty = db::decimal_column(row, "qty");
    const Decimal cost = db::decimal_column(row, "cost");
    s.value = sum(s.value, product(qty, cost));
    s.quantity = sum(s.quantity, qty);
  }
  return s;
}

// The kinds the triggers watch: what they drop must be carried forward.
bool inbound_kind(MovementType type) {
  // Wider than counts_as_inbound on purpose: a correction without a purchase order adds nothing to
  // the sums, yet its insert still drops the kept row, which must then be written back unchanged.
  return type == MovementType::Receipt || type == MovementType::ProductionIn ||
         type == MovementType::Correction;
}

}  // namespace

bool counts_as_inbound(MovementType type, const std::optional<LedgerReferenceType>& reference,
                       bool has_unit_cost) {
  if (!has_unit_cost) return false;
  if (type == MovementType::Receipt || type == MovementType::ProductionIn) return true;
  // An absent reference compares unequal to PurchaseOrder, so a correction without one does not
  // count.
  return type == MovementType::Correction && reference == LedgerReferenceType::PurchaseOrder;
}

InboundSums inbound_sums(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id) {
  return inbound_cost_guarded([&] {
    const bool keeps = keeps_sums(tx);
    if (keeps) {
      if (auto found = kept(tx, tenant_id, product_id)) return *found;
    }
    InboundSums s = add_up(tx, tenant_id, product_id);
    // Reading a cost can therefore write a row, so the executor passed in must allow writes where
    // the table exists.
    if (keeps) keep(tx, tenant_id, product_id, s);
    return s;
  });
}

std::optional<Decimal> inbound_cost(db::Executor& tx, const Uuid& tenant_id,
                                    const Uuid& product_id) {
  const InboundSums s = inbound_sums(tx, tenant_id, product_id);
  // A quantity above zero also rules out division by zero. A value of exactly zero still gives an
  // average of 0, not the cost price. For example, value 4 over quantity 3 gives 1.3333.
  if (s.quantity.is_positive() && !s.value.is_negative()) {
    auto average = Decimal::checked_div(s.value, s.quantity);
    if (!average) out_of_range();
    return Decimal::round_half_away_from_zero(*average, 4);
  }
  return inbound_cost_guarded([&]() -> std::optional<Decimal> {
    const auto row = tx.fetch_optional(
        "SELECT CAST(cost_price AS TEXT) AS cost_price FROM products WHERE tenant_id = $1 AND id "
        "= $2 AND deleted_at IS NULL",
        keys(tx, tenant_id, product_id));
    if (!row) return std::nullopt;
    return db::decimal_column(*row, "cost_price");
  });
}

std::int64_t update_unit_cost_by_reference(db::Executor& tx, const Uuid& tenant_id,
                                           const Uuid& purchase_order_id, const Uuid& product_id,
                                           const Decimal& unit_cost,
                                           const domain::shared::Timestamp& now) {
  // Entries that had no unit cost are stamped as well and count as inbound from then on. The kept
  // sums are not adjusted here; the triggers drop them and the next inbound_sums call rebuilds
  // them.
  return inbound_cost_guarded([&] {
    const auto b = tx.backend();
    return static_cast<std::int64_t>(tx.execute(
        "UPDATE inventory_ledger SET unit_cost = $1, version = version + 1, updated_at = $2 WHERE "
        "tenant_id = $3 AND reference_type = $4 AND reference_id = $5 AND product_id = $6 AND "
        "movement_type IN ($7, $8) AND deleted_at IS NULL",
        {db::Value::decimal(unit_cost), db::timestamp_value(b, now.to_sys_time()),
         db::uuid_value(b, tenant_id), db::Value::text("purchase_order"),
         db::uuid_value(b, purchase_order_id), db::uuid_value(b, product_id),
         db::Value::text("receipt"), db::Value::text("correction")}));
  });
}

// Call this before the ledger insert. Without a result there is nothing to carry forward, and the
// sums are added up at the next read.
std::optional<InboundSums> before_insert(db::Executor& tx, const InboundEntry& entry) {
  if (!inbound_kind(entry.type)) return std::nullopt;
  return inbound_cost_guarded([&]() -> std::optional<InboundSums> {
    if (!keeps_sums(tx)) return std::nullopt;
    return kept(tx, entry.tenant_id, entry.product_id);
  });
}

// Expects the sums that before_insert returned for the same entry. The row is written even if the
// entry does not count, since the insert dropped it.
void after_insert(db::Executor& tx, const InboundEntry& entry, const InboundSums& before) {
  InboundSums s = before;
  if (counts_as_inbound(entry.type, entry.reference, entry.unit_cost.has_value())) {
    s.value = sum(s.value, product(entry.quantity, *entry.unit_cost));
    s.quantity = sum(s.quantity, entry.quantity);
  }
  inbound_cost_guarded([&] { keep(tx, entry.tenant_id, entry.product_id, s); });
}

KeptInbound before_inserts(db::Executor& tx, const std::vector<InboundEntry>& entries) {
  KeptInbound out;
  bool any = false;
  for (const auto& e : entries) any = any || inbound_kind(e.type);
  // A batch without inbound kinds leaves before the database is asked anything.
  if (!any) return out;
  inbound_cost_guarded([&] {
    if (!keeps_sums(tx)) return;
    std::unordered_set<Uuid> read;
    for (const auto& e : entries) {
      // The kind is tested first so that another kind of entry does not mark its product as read;
      // otherwise a sale listed before a receipt would keep that product's sums from being read.
      if (!inbound_kind(e.type) || !read.insert(e.product_id).second) continue;
      if (auto found = kept(tx, e.tenant_id, e.product_id)) out.emplace(e.product_id, *found);
    }
  });
  return out;
}

// Takes its own copy of the map because it is emptied while writing. Kept sums of quantity 10 and
// value 20, with receipts of 5 at 3 and 5 at 4, become 20 and 55 in a single write.
void after_inserts(db::Executor& tx, const std::vector<InboundEntry>& entries, KeptInbound kept) {
  if (kept.empty()) return;
  for (const auto& e : entries) {
    auto it = kept.find(e.product_id);
    // A product missing from the map had no kept row, so adding only the new entries would store
    // partial sums as if they were complete.
    if (it == kept.end() || !counts_as_inbound(e.type, e.reference, e.unit_cost.has_value())) {
      continue;
    }
    it->second.value = sum(it->second.value, product(e.quantity, *e.unit_cost));
    it->second.quantity = sum(it->second.quantity, e.quantity);
  }
  // Once per product, in the entries' order.
  inbound_cost_guarded([&] {
    for (const auto& e : entries) {
      auto it = kept.find(e.product_id);
      if (it == kept.end()) continue;
      keep(tx, e.tenant_id, e.product_id, it->second);
      // Erasing the product makes its later entries find nothing, which limits it to one write.
      kept.erase(it);
    }
  });
}

}  // namespace ferrovane::persistence::inventory
