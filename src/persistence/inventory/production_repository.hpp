// The production_orders and production_order_items tables: an order is read
// with its live lines (in sort order, then id) and the names of its location,
// output product and unit and creator; written as a whole (the order row,
// then its lines matched by id: kept, changed, revived, added, soft-deleted)
// under the version the caller read; and soft-deleted as a draft with its
// lines and a tombstone. A list is two statements whatever its length: the
// orders, then every line of those orders.
//
// Writes take the caller's transaction. Every database or decoding failure is
// InventoryError Internal with the database's text; a versioned write that
// changed nothing is ConcurrentChange.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/inventory/production_records.hpp"

namespace ferrovane::persistence::inventory {

class ProductionRepository {
 public:
  ProductionRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                       domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  std::optional<records::inventory::ProductionOrderRecord> find(
      db::Executor& conn, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& id) const;
  std::optional<records::inventory::ProductionOrderRecord> find(
      const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& id) const {
    return find(db_, tenant_id, id);
  }

  // Newest update first (then id descending), of one location when given.
  std::vector<records::inventory::ProductionOrderRecord> list(
      const domain::shared::Uuid& tenant_id,
      const std::optional<domain::shared::Uuid>& location_id) const;

  // The order inside `tx` (its row locked on PostgreSQL); ProductionOrderNotFound
  // when there is no live order.
  records::inventory::ProductionOrderRecord lock_and_load(db::Executor& tx,
                                                          const domain::shared::Uuid& tenant_id,
                                                          const domain::shared::Uuid& id) const;

  // The new order numbered from the tenant's production sequence, with its
  // lines; read back.
  records::inventory::ProductionOrderRecord insert(
      db::Executor& tx, const records::inventory::ProductionOrderRecord& order,
      const std::vector<records::inventory::ProductionLineRecord>& lines) const;

  // The order written at expected_version + 1 with its line set; read back.
  records::inventory::ProductionOrderRecord update(
      db::Executor& tx, const records::inventory::ProductionOrderRecord& order,
      const std::vector<records::inventory::ProductionLineRecord>& lines,
      std::int64_t expected_version) const;

  // A live draft at `expected_version`, its lines and a tombstone.
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::inventory
