// The investors table. Every operation runs on the handle it is given (the
// use case's transaction) and filters by the tenant; failures are
// GovernanceError: InvestorNotFound for a missing or deleted row, Conflict
// "version mismatch" for a versioned write that changed nothing, Validation
// for a broken investor rule, Repository with the database text for every
// database, numbering or decoding failure (a taken code arrives this way and
// is named by the error mapping).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/governance/investor.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::governance {

class InvestorRepository {
 public:
  explicit InvestorRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // The tenant's live investors, in the order the database gives them.
  std::vector<domain::governance::Investor> list(db::Executor& tx,
                                                 const domain::shared::Uuid& tenant_id) const;
  domain::governance::Investor find_by_id(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                          const domain::shared::Uuid& id) const;
  // Exactly this code (no trimming, no case folding) among the live investors.
  std::optional<domain::governance::Investor> find_by_code(db::Executor& tx,
                                                           const domain::shared::Uuid& tenant_id,
                                                           const std::string& code) const;
  // A live investment of the investor whose status is none of draft, closed, cancelled.
  bool has_open_investments(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                            const domain::shared::Uuid& investor_id) const;
  // Draws the code (whatever the investor carries), validates, inserts at
  // version 0 and returns the row read back.
  domain::governance::Investor create(db::Executor& tx,
                                      domain::governance::Investor investor) const;
  // Writes the editable fields where the stored version is investor.version;
  // returns the investor at version + 1 with updated_at now.
  domain::governance::Investor update(db::Executor& tx,
                                      domain::governance::Investor investor) const;
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

 private:
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::governance
