// The investment_profit_pools table with its members and products, on the
// handle each operation is given. Failures are GovernanceError (Repository
// with the database text).
#pragma once

#include <optional>
#include <string>
#include <string_view>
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
  // The live pool with its children; InvestmentPoolNotFound otherwise.
  domain::governance::ProfitPool find_by_id(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& id) const;
  // The pool rules again, the references checked ("products reference <id>
  // is unavailable"); the row, its products and members. Returns the pool as
  // stored.
  domain::governance::ProfitPool create(db::Executor& tx,
                                        const domain::governance::ProfitPool& pool) const;
  // The row rewritten at the expected version unless closed (Conflict "pool
  // version mismatch, closed or not found"); products and members
  // reconciled (a member keeps its row by its investment).
  domain::governance::ProfitPool update(db::Executor& tx,
                                        const domain::governance::ProfitPool& pool) const;
  // Drafts only, at the expected version (Conflict "pool version mismatch,
  // not draft or not found"); its products and members removed, each
  // removed row and the pool with a tombstone.
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

  // Conflict "pool period already accrued" for a second live period of the
  // pool with the same start.
  void insert_period(db::Executor& tx, const domain::governance::PoolPeriod& period) const;
  domain::governance::PoolPeriod find_period(db::Executor& tx,
                                             const domain::shared::Uuid& tenant_id,
                                             const domain::shared::Uuid& id) const;
  // The live period deleted at the expected version (Conflict "pool period
  // version mismatch or not found"), so that its figures are accrued again
  // under the next identity of its pool and start.
  void soft_delete_period(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                          const domain::shared::Uuid& id, std::int64_t expected_version) const;
  // Newest first.
  std::vector<domain::governance::PoolPeriod> list_periods(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& pool_id) const;
  // The latest end among the pool's live periods.
  std::optional<std::string> last_period_end(db::Executor& tx,
                                             const domain::shared::Uuid& tenant_id,
                                             const domain::shared::Uuid& pool_id) const;
  // The name of a live pool that has the investment among its live
  // members (the first by name), if any.
  std::optional<std::string> pool_naming(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                         const domain::shared::Uuid& investment_id) const;

 private:
  void check_references(db::Executor& tx, const domain::governance::ProfitPool& pool) const;
  void replace_products(db::Executor& tx, const domain::governance::ProfitPool& pool) const;
  void replace_members(db::Executor& tx, const domain::governance::ProfitPool& pool) const;
  void remove_child(db::Executor& tx, std::string_view table, const domain::shared::Uuid& tenant_id,
                    const domain::shared::Uuid& id) const;
  void load_children(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                     std::vector<domain::governance::ProfitPool>& pools) const;

  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::governance
