/*
 * Builds the repositories and services that a finance command works with, and settles which branch
 * a requested location may name. A `Wiring` picks its database executor once, when it is made: the
 * write transaction passed in, or else the run's shared handle. Its service bundles are then put
 * together on request from the repositories it holds. The branch rule needs only the run, not a
 * `Wiring`.
 */
#include "desktop/commands/finance/finance_frame.hpp"
#include "desktop/commands/permission_check.hpp"

#include <string>

#include "application/rbac/check_permission.hpp"

namespace ferrovane::desktop::commands::finance {

namespace {

persistence::db::Executor& shared_db(const FrameRun& run) {
  if (!run.state.db) throw error::internal("database not available");
  return *run.state.db;
}

// The cast gives null both for an empty handle and for an executor that is not a `Pool`, so both
// end in the same internal error.
std::shared_ptr<persistence::db::Pool> shared_pool(const FrameRun& run) {
  auto pool = std::dynamic_pointer_cast<persistence::db::Pool>(run.state.db);
  if (!pool) throw error::internal("database not available");
  return pool;
}

}  // namespace

// Members are initialised in the order the class declares them, so `db_`, `clock_` and `ids_` must
// stay declared ahead of the repositories built from them. With `write` set, the executor and the
// transaction provider both sit on that transaction, and the shared handle is not looked at.
Wiring::Wiring(const FrameRun& run, persistence::db::Transaction* write)
    : db_(write != nullptr ? static_cast<persistence::db::Executor&>(*write) : shared_db(run)),
      ids_(domain::shared::SystemIdGenerator::instance()),
      transaction_repo_(clock_),
      expenses_(clock_),
      categories_(clock_),
      payroll_(clock_),
      advances_(db_, clock_),
      employees_(db_, clock_, ids_),
      attendance_(db_, clock_, ids_),
      evaluations_(db_, clock_, ids_),
      audit_(db_, clock_, ids_),
      transactions_(write != nullptr ? persistence::db::TransactionProvider(*write)
                                     : persistence::db::TransactionProvider(shared_pool(run))) {}

application::finance::FinanceServices Wiring::services(const FrameRun& run) {
  return application::finance::FinanceServices{
      transaction_repo_,          expenses_, categories_, payroll_, audit_, transactions_,
      permission_check(run, db_), clock_,    ids_};
}

application::hr::advances::AdvanceServices Wiring::advance_services(const FrameRun& run) {
  return application::hr::advances::AdvanceServices{
      advances_,     transaction_repo_,          expenses_, categories_, audit_,
      transactions_, permission_check(run, db_), clock_,    ids_};
}

PayrollServices Wiring::payroll_services(const FrameRun& run) {
  return PayrollServices{services(run), {db_, employees_, attendance_, advances_, evaluations_}};
}

std::optional<domain::shared::Uuid> scoped_location(const FrameRun& run,
                                                    std::optional<domain::shared::Uuid> requested,
                                                    std::string_view scope_failure_code) {
  // The profile the frame read for the context, else a read of it now.
  const auto scope = run.profile_scope ? *run.profile_scope : resolve_branch_scope(run.state);
  if (!scope) throw error::CommandError{std::string(scope_failure_code), scope.error()};
  const auto& branch = scope.value();
  // With no branch the request stands as it is, even when empty. For a user bound to A, an empty
  // request becomes A, and a named location is returned only if `check_branch_access` gives no
  // refusal.
  if (!branch) return requested;
  if (!requested) return branch;
  if (auto refused = check_branch_access(branch, *requested)) throw *refused;
  return requested;
}

}  // namespace ferrovane::desktop::commands::finance
