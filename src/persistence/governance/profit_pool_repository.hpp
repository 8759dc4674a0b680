// The investment_profit_pools table with its members and products, on the
// handle each operation is given. Failures are GovernanceError (Repository
// with the database text).
#pragma once

#include <vector>

#include "domain/governance/pool.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::governance {

class ProfitPoolRepository {
 public:
  ProfitPoolRepository(const domain::shared::Clock& clock, domain::shared::IdGenerator& ids)
      : clock_(clock), ids_(ids) {}

  // PostgreSQL: the tenant's row locked for the rest of the transaction, so
  // that two saves of one tenant check the profit shares one after the other
  // (Validation "tenant is unavailable" without it). SQLite: nothing (the
  // write transaction holds the file's write lock from its start).
  void lock_tenant(db::Executor& tx, const domain::shared::Uuid& tenant_id) const;
  // Every live pool of the tenant, oldest first, with its members (by id)
  // and its products.
  std::vector<domain::governance::ProfitPool> list(db::Executor& tx,
                                                   const domain::shared::Uuid& tenant_id) const;

 private:
  void load_children(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                     std::vector<domain::governance::ProfitPool>& pools) const;

  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::governance
