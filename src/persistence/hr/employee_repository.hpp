// The employees table, and the two questions the employee delete asks of the
// salary advances and the attendance.
//
// Reads run on the shared handle; writes take the caller's transaction.
// Failures are HrError: EmployeeNotFound for a missing or soft-deleted row;
// Repository with the database text for every database, numbering or
// decoding failure (a duplicate code or a missing user or location arrives
// this way and is named by the error mapping); Conflict "employee was
// modified concurrently; reload and retry" for a versioned update that
// changed nothing.
#pragma once

#include <unordered_map>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/hr/employee_records.hpp"

namespace ferrovane::persistence::hr {

using domain::shared::Uuid;
using records::hr::EmployeeRecord;

EmployeeRecord employee_from_row(const db::Row& row);

class EmployeeRepository {
 public:
  EmployeeRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                     domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  EmployeeRecord find_by_id(const Uuid& tenant_id, const Uuid& id) const;
  // The live employees among `ids`, by id; an id without one is left out.
  // One statement per 500 ids.
  std::unordered_map<Uuid, EmployeeRecord> find_by_ids(const Uuid& tenant_id,
                                                       const std::vector<Uuid>& ids) const;
  // Every live employee of the tenant by code, then full name.
  std::vector<EmployeeRecord> list(const Uuid& tenant_id) const;
  // Draws the code from the tenant's "employee" numbering, inserts the row
  // (version 0) and returns the code.
  std::string create(db::Executor& tx, const EmployeeRecord& employee) const;
  // Writes the record over the live row holding its version, which then
  // becomes version + 1, with updated_at now; returns that stamp.
  domain::shared::Timestamp update(db::Executor& tx, const EmployeeRecord& employee) const;
  // deleted_at and updated_at now, version + 1, and the tombstone of the row.
  void soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) const;

  // Live advances in "outstanding" or "partially_recovered" with an
  // outstanding amount above zero.
  bool has_open_advances(const Uuid& tenant_id, const Uuid& employee_id) const;
  // Any attendance row, deleted ones included.
  bool has_attendance(const Uuid& tenant_id, const Uuid& employee_id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::hr
