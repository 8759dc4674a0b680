// The product display tables: display positions of a location, the display
// status of a product at a position (with its slot) and the events of
// putting products on display and taking them off.
//
// Reads and writes are limited to the tenant given. Writes take the caller's
// transaction. A unique violation on a position write is
// DisplayPositionExists and on a status write DisplaySlotOccupied; a
// versioned write that changed nothing is ConcurrentChange; any other database
// failure is Internal with the database's text.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/inventory/display_records.hpp"

namespace ferrovane::persistence::inventory {

using records::inventory::DisplayPositionRecord;
using records::inventory::ProductDisplayEventRecord;
using records::inventory::ProductDisplayRecord;

class DisplayRepository {
 public:
  DisplayRepository(db::Executor& shared_db, const domain::shared::Clock& clock)
      : db_(shared_db), clock_(clock) {}

  std::optional<DisplayPositionRecord> find_position(const domain::shared::Uuid& tenant_id,
                                                     const domain::shared::Uuid& id) const;
  // By code, of one location when given.
  std::vector<DisplayPositionRecord> list_positions(
      const domain::shared::Uuid& tenant_id,
      const std::optional<domain::shared::Uuid>& location_id) const;
  DisplayPositionRecord create_position(db::Executor& tx,
                                        const DisplayPositionRecord& position) const;
  DisplayPositionRecord update_position(db::Executor& tx, const DisplayPositionRecord& position,
                                        std::int64_t expected_version) const;
  void delete_position(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                       const domain::shared::Uuid& id) const;
  // Whether a product stands on display at the position.
  bool position_in_use(const domain::shared::Uuid& tenant_id,
                       const DisplayPositionRecord& position) const;

  // Newest update first; of one location and one displayed flag when given.
  std::vector<ProductDisplayRecord> list_status(const domain::shared::Uuid& tenant_id,
                                                const std::optional<domain::shared::Uuid>& location,
                                                const std::optional<bool>& displayed) const;
  std::optional<ProductDisplayRecord> find_status(const domain::shared::Uuid& tenant_id,
                                                  const domain::shared::Uuid& product_id,
                                                  const domain::shared::Uuid& location_id,
                                                  const domain::shared::Uuid& position_id) const;
  // Whether another displayed row of the position holds the slot.
  bool slot_taken(const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& position_id,
                  const std::string& slot, const std::optional<domain::shared::Uuid>& own) const;
  // Inserts the row (no current version) or updates it at `current_version`.
  ProductDisplayRecord save_status(db::Executor& tx, const ProductDisplayRecord& status,
                                   std::optional<std::int64_t> current_version) const;

  // Newest first; of one product and one location when given.
  std::vector<ProductDisplayEventRecord> list_events(
      const domain::shared::Uuid& tenant_id, const std::optional<domain::shared::Uuid>& product_id,
      const std::optional<domain::shared::Uuid>& location_id) const;
  ProductDisplayEventRecord record_event(db::Executor& tx,
                                         const ProductDisplayEventRecord& event) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::inventory
