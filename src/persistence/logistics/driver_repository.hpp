// The drivers table: a driver created with a code drawn from the tenant's
// "driver" numbering, updated under its version, soft-deleted with its
// tombstone, read one by one or as the tenant's list by name.
//
// Reads run on the handle the repository was built over; writes take the
// caller's transaction. Failures are LogisticsError: DriverNotFound for a
// driver that is not live in the tenant, Conflict "version mismatch" for an
// update that changed nothing, Repository with the database text otherwise
// (a duplicate code included: the command's mapping reads its constraint).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/logistics/delivery_records.hpp"

namespace ferrovane::persistence::logistics {

class DriverRepository {
 public:
  DriverRepository(db::Executor& db, const domain::shared::Clock& clock,
                   domain::shared::IdGenerator& ids)
      : db_(db), clock_(clock), ids_(ids) {}

  // Inserts the record at version 0 under the next "driver" number (the
  // record's own code is not used); returns the code.
  std::string create(db::Executor& tx, const records::logistics::DriverRecord& driver) const;
  // Writes the record over the live row at `driver.version`; the row becomes
  // version + 1 with the record's updated_at.
  void update(db::Executor& tx, const records::logistics::DriverRecord& driver) const;
  // The live row marked deleted (version + 1) and its tombstone; the caller
  // has found the row first.
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id) const;

  std::optional<records::logistics::DriverRecord> find(const domain::shared::Uuid& tenant_id,
                                                       const domain::shared::Uuid& id) const;
  std::vector<records::logistics::DriverRecord> list(const domain::shared::Uuid& tenant_id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::logistics
