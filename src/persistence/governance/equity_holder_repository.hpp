// The equity_holders table, on the handle each operation is given. Failures
// are GovernanceError as for the share classes (EquityHolderNotFound for a
// missing or deleted row); a user or investor that is not the tenant's
// reaches the caller as Repository with the foreign key's text.
#pragma once

#include <vector>

#include "domain/governance/equity.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::governance {

domain::governance::EquityHolder equity_holder_from_row(const db::Row& row);

class EquityHolderRepository {
 public:
  explicit EquityHolderRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // Every live holder of the tenant, by code.
  std::vector<domain::governance::EquityHolder> list(db::Executor& tx,
                                                     const domain::shared::Uuid& tenant_id) const;
  domain::governance::EquityHolder find_by_id(db::Executor& tx,
                                              const domain::shared::Uuid& tenant_id,
                                              const domain::shared::Uuid& id) const;
  // Draws the code, validates, inserts at version 0; returns the holder as stored.
  domain::governance::EquityHolder create(db::Executor& tx,
                                          domain::governance::EquityHolder holder) const;
  // The live row must hold holder.version (else Conflict "version mismatch");
  // returns the holder at version + 1.
  domain::governance::EquityHolder update(db::Executor& tx,
                                          domain::governance::EquityHolder holder) const;
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

 private:
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::governance
