/*
 * Reads snapshot quantities and unit factors, and brings the stored reserved figure of snapshots
 * in line with the open sales orders. A refresh runs in a fixed order: drop repeated products,
 * compute their open reservations, read the stored figures in chunks, then update only the rows
 * whose figure differs. Only SQL texts are kept between calls; the caller passes the connection or
 * transaction, and no function here begins or commits one.
 */
#include "persistence/inventory/stock_snapshot_repository.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/inventory/stock_overview.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;

// Runs the body and passes its result through with its exact type, void included, so one wrapper
// serves reads and writes. Only db::Error is turned into InventoryError; any other exception
// leaves unchanged.
template <class Body>
decltype(auto) stock_snapshot_guarded(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

constexpr std::string_view kAtLocationSql =
    "SELECT s.product_id, s.quantity_on_hand FROM stock_snapshots s INNER JOIN products p ON "
    "p.tenant_id = s.tenant_id AND p.id = s.product_id INNER JOIN locations loc ON loc.tenant_id = "
    "s.tenant_id AND loc.id = s.location_id WHERE s.tenant_id = $1 AND s.location_id = $2 AND "
    "s.deleted_at IS NULL";

// Products per read of their stored reservations: the list is padded with
// its last id, so one statement text serves every read.
constexpr std::size_t kReservationsPerRead = 100;

const std::string& reserved_read_sql(db::BackendKind backend) {
  static const auto make = [](db::BackendKind b) {
    std::string sql =
        "SELECT product_id, quantity_reserved FROM stock_snapshots WHERE tenant_id = $1 AND "
        "location_id = $2 AND deleted_at IS NULL AND product_id IN (";
    for (std::size_t i = 0; i < kReservationsPerRead; ++i)
      sql += (i == 0 ? "$" : ", $") + std::to_string(i + 3);
    sql += ")";
    // On Postgres the rows stay locked until the transaction ends, so no other writer can change a
    // figure between this read and the update. SQLite has no FOR UPDATE clause.
    if (b == db::BackendKind::Postgres) sql += " FOR UPDATE";
    return sql;
  };
  static const std::string sqlite = make(db::BackendKind::Sqlite);
  static const std::string postgres = make(db::BackendKind::Postgres);
  return backend == db::BackendKind::Postgres ? postgres : sqlite;
}

}  // namespace

std::vector<std::pair<Uuid, Decimal>> on_hand_at_location(db::Executor& conn, const Uuid& tenant_id,
                                                          const Uuid& location_id) {
  return stock_snapshot_guarded([&] {
    const auto b = conn.backend();
    std::vector<std::pair<Uuid, Decimal>> out;
    for (const auto& row : conn.fetch_all(
             kAtLocationSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, location_id)})) {
      out.emplace_back(db::uuid_column(row, "product_id"),
                       db::decimal_column(row, "quantity_on_hand"));
    }
    return out;
  });
}

std::int64_t stocked_product_count(db::Executor& conn, const Uuid& tenant_id,
                                   const Uuid& location_id) {
  std::int64_t count = 0;
  for (const auto& [product, on_hand] : on_hand_at_location(conn, tenant_id, location_id)) {
    // Strictly above zero: on-hand figures of 5, 0 and -2 give a count of 1.
    if (on_hand.is_positive()) ++count;
  }
  return count;
}

void refresh_reserved(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id,
                      const Uuid& location_id, const domain::shared::Clock& clock) {
  refresh_reserved(tx, tenant_id, std::vector<Uuid>{product_id}, location_id, clock);
}

void refresh_reserved(db::Executor& tx, const Uuid& tenant_id, const std::vector<Uuid>& product_ids,
                      const Uuid& location_id, const domain::shared::Clock& clock) {
  std::vector<Uuid> products;
  {
    // Keeps first occurrences in order: A, B, A becomes A, B. A repeat left in would be compared
    // with the figure read before its first update and could raise the version twice.
    std::unordered_set<Uuid> seen;
    for (const auto& p : product_ids)
      if (seen.insert(p).second) products.push_back(p);
  }
  if (products.empty()) return;
  // open[i] belongs to products[i], so the list must not change from here on. The call stands
  // outside the guard because it raises InventoryError itself.
  const std::vector<Decimal> open = open_reservations(tx, tenant_id, products, location_id);
  stock_snapshot_guarded([&] {
    const auto b = tx.backend();
    const db::Value tenant = db::uuid_value(b, tenant_id);
    const db::Value location = db::uuid_value(b, location_id);
    // The live snapshots' stored figures, a chunk of products a read.
    std::unordered_map<Uuid, Decimal> stored;
    for (std::size_t start = 0; start < products.size(); start += kReservationsPerRead) {
      db::Values values{tenant, location};
      // 250 products take three reads, starting at 0, 100 and 200; the last binds products 200 to
      // 249 and repeats 249 for the other 50 places, which adds no rows to an IN list.
      for (std::size_t i = 0; i < kReservationsPerRead; ++i)
        values.push_back(db::uuid_value(b, products[std::min(start + i, products.size() - 1)]));
      for (const auto& row : tx.fetch_all(reserved_read_sql(b), values))
        stored.insert_or_assign(db::uuid_column(row, "product_id"),
                                db::decimal_column(row, "quantity_reserved"));
    }
    const db::Value stamp = db::timestamp_value(b, clock.now().to_sys_time());
    for (std::size_t i = 0; i < products.size(); ++i) {
      // Stored like every quantity: four fraction digits.
      const Decimal figure = Decimal::rescale(open[i], 4);
      // No entry means no live snapshot. An equal figure is left alone, so a repeated refresh
      // moves neither version nor updated_at.
      const auto found = stored.find(products[i]);
      if (found == stored.end() || found->second == figure) continue;
      tx.execute(
          "UPDATE stock_snapshots SET quantity_reserved = $4, version = version + 1, updated_at = "
          "$5 WHERE tenant_id = $1 AND product_id = $2 AND location_id = $3 AND deleted_at IS "
          "NULL",
          {tenant, db::uuid_value(b, products[i]), location, db::Value::decimal(figure), stamp});
    }
  });
}

std::optional<Decimal> stock_factor_for_unit(db::Executor& conn, const Uuid& tenant_id,
                                             const Uuid& product_id, const Uuid& unit_id) {
  // The return type is spelled out because nullopt and a Decimal would deduce two different types.
  return stock_snapshot_guarded([&]() -> std::optional<Decimal> {
    const auto b = conn.backend();
    const auto row = conn.fetch_optional(
        "SELECT to_stock_factor FROM product_uom_edge WHERE tenant_id = $1 AND product_id = $2 AND "
        "unit_id = $3 AND deleted_at IS NULL",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id), db::uuid_value(b, unit_id)});
    // No factor is assumed, not even 1 for the product's stock unit, so the caller has to handle a
    // missing edge.
    if (!row) return std::nullopt;
    return db::decimal_column(*row, "to_stock_factor");
  });
}

}  // namespace ferrovane::persistence::inventory
