#include "persistence/inventory/stock_snapshot_repository.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/inventory/stock_overview.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;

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
    if (on_hand.is_positive()) ++count;
  }
  return count;
}

void refresh_reserved(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id,
                      const Uuid& location_id, const domain::shared::Clock& clock) {
  // Stored like every quantity: four fraction digits.
  const Decimal open =
      Decimal::rescale(open_reservation(tx, tenant_id, product_id, location_id), 4);
  stock_snapshot_guarded([&] {
    const auto b = tx.backend();
    std::string read =
        "SELECT quantity_reserved FROM stock_snapshots WHERE tenant_id = $1 AND product_id = $2 "
        "AND location_id = $3 AND deleted_at IS NULL";
    if (b == db::BackendKind::Postgres) read += " FOR UPDATE";
    const db::Value keys[] = {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id),
                              db::uuid_value(b, location_id)};
    const auto row = tx.fetch_optional(read, db::Params(keys));
    if (!row || db::decimal_column(*row, "quantity_reserved") == open) return;
    tx.execute(
        "UPDATE stock_snapshots SET quantity_reserved = $4, version = version + 1, updated_at = "
        "$5 WHERE tenant_id = $1 AND product_id = $2 AND location_id = $3 AND deleted_at IS NULL",
        {keys[0], keys[1], keys[2], db::Value::decimal(open),
         db::timestamp_value(b, clock.now().to_sys_time())});
  });
}

std::optional<Decimal> stock_factor_for_unit(db::Executor& conn, const Uuid& tenant_id,
                                             const Uuid& product_id, const Uuid& unit_id) {
  return stock_snapshot_guarded([&]() -> std::optional<Decimal> {
    const auto b = conn.backend();
    const auto row = conn.fetch_optional(
        "SELECT to_stock_factor FROM product_uom_edge WHERE tenant_id = $1 AND product_id = $2 AND "
        "unit_id = $3 AND deleted_at IS NULL",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id), db::uuid_value(b, unit_id)});
    if (!row) return std::nullopt;
    return db::decimal_column(*row, "to_stock_factor");
  });
}

}  // namespace ferrovane::persistence::inventory
