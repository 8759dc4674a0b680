// The share_classes table, on the handle each operation is given. Failures
// are GovernanceError as for the investors (ShareClassNotFound for a missing
// or deleted row); a code another live share class holds reaches the caller
// as Repository with the unique index's text.
#pragma once

#include <vector>

#include "domain/governance/equity.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::governance {

domain::governance::ShareClass share_class_from_row(const db::Row& row);

class ShareClassRepository {
 public:
  explicit ShareClassRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // Every live share class of the tenant, by code (the database's text order).
  std::vector<domain::governance::ShareClass> list(db::Executor& tx,
                                                   const domain::shared::Uuid& tenant_id) const;
  domain::governance::ShareClass find_by_id(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& id) const;
  // Draws the code, validates, inserts at version 0; returns the share class
  // as stored (its drawn code, its par value at four places).
  domain::governance::ShareClass create(db::Executor& tx,
                                        domain::governance::ShareClass share_class) const;
  // Where the stored version is share_class.version; returns it at version + 1.
  domain::governance::ShareClass update(db::Executor& tx,
                                        domain::governance::ShareClass share_class) const;
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

 private:
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::governance
