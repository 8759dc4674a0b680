// The equity_transactions table, on the handle each operation is given.
// Failures are GovernanceError: EquityTransactionNotFound for a missing or
// deleted row, Validation for a broken rule, an unreadable date or a row
// that is no longer a draft, InvalidStatusTransition for a refused status
// move, Conflict "version mismatch" for a versioned write that changed
// nothing, Repository with the database text for every other failure (a
// share class, holder or user that is not the tenant's arrives this way).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <functional>

#include "domain/governance/equity.hpp"
#include "domain/governance/holdings.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/executor.hpp"
#include "records/engine/text_writer.hpp"

namespace ferrovane::persistence::governance {

domain::governance::EquityTransaction equity_transaction_from_row(const db::Row& row);

class EquityTransactionRepository {
 public:
  explicit EquityTransactionRepository(const domain::shared::Clock& clock) : clock_(clock) {}

  // Every live transaction of the tenant, newest date first, then the greater id.
  std::vector<domain::governance::EquityTransaction> list(
      db::Executor& tx, const domain::shared::Uuid& tenant_id) const;
  // The same rows stepped one at a time, never held: each posted one handed
  // to `posted`, and, with `out`, the text of the array of every row's
  // record written into it (each straight from its cells, a row in another
  // stored form through its record: the same text either way).
  void stream_listed(
      db::Executor& tx, const domain::shared::Uuid& tenant_id, records::TextWriter* out,
      const std::function<void(const domain::governance::EquityPosting&)>& posted) const;
  domain::governance::EquityTransaction find_by_id(db::Executor& tx,
                                                   const domain::shared::Uuid& tenant_id,
                                                   const domain::shared::Uuid& id) const;
  // The live posted transactions that move shares of `holder_id` (given or
  // taken), of one class when `class_id` is given.
  std::vector<domain::governance::EquityTransaction> posted_of_holder(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& holder_id,
      const std::optional<domain::shared::Uuid>& class_id) const;
  // Whether a live posted transaction names the holder, on either side.
  bool holder_named_by_posted(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                              const domain::shared::Uuid& holder_id) const;
  // Whether a live posted transaction moves shares of the class.
  bool class_has_posted(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                        const domain::shared::Uuid& class_id) const;
  // Validates, inserts with the status and number the transaction carries
  // (version 0) and returns the row read back.
  domain::governance::EquityTransaction create(
      db::Executor& tx, domain::governance::EquityTransaction transaction) const;
  // A draft only, where the stored version is transaction.version.
  domain::governance::EquityTransaction update(
      db::Executor& tx, domain::governance::EquityTransaction transaction) const;
  // The status move (a first posting draws the number), version + 1.
  domain::governance::EquityTransaction set_status(
      db::Executor& tx, const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& id,
      domain::governance::EquityTransactionStatus status, std::int64_t expected_version) const;
  // A draft only.
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

 private:
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::governance
