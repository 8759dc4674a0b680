/*
 * Builds the repositories and services for one inventory command. Given a transaction, everything
 * works over it; otherwise the handle in the command state is used. A handle that is missing fails
 * the command with an internal error.
 */
#include "desktop/commands/inventory/inventory_wiring.hpp"
#include "desktop/commands/permission_check.hpp"

#include "application/rbac/check_permission.hpp"
#include "desktop/logging/events.hpp"

namespace ferrovane::desktop::commands::inventory {

namespace {

persistence::db::Executor& shared_db(const CommandState& state) {
  if (!state.db) throw error::internal("database not available");
  return *state.db;
}

// The cast yields null both for a missing handle and for one that is not a pool, so both end in
// the same error.
std::shared_ptr<persistence::db::Pool> shared_pool(const CommandState& state) {
  auto pool = std::dynamic_pointer_cast<persistence::db::Pool>(state.db);
  if (!pool) throw error::internal("database not available");
  return pool;
}

}  // namespace

// Members initialise in declaration order, so db_, clock_ and ids_ must stay declared before the
// repositories. With a write, state.db is not consulted.
InventoryWiring::InventoryWiring(const FrameRun& run, persistence::db::Transaction* write)
    : db_(write != nullptr ? *write : shared_db(run.state)),
      ids_(domain::shared::SystemIdGenerator::instance()),
      locations_(db_, clock_),
      adjustments_(db_, clock_, ids_),
      audit_(db_, clock_, ids_),
      transactions_(write != nullptr
                        ? persistence::db::TransactionProvider(*write)
                        : persistence::db::TransactionProvider(shared_pool(run.state))) {}

application::inventory::InventoryServices InventoryWiring::services(const FrameRun& run) {
  return application::inventory::InventoryServices{
      db_,
      locations_,
      adjustments_,
      audit_,
      transactions_,
      permission_check(run, db_),
      clock_,
      ids_,
      [](std::string_view target, std::string_view message, const std::string& error) {
        logging::write(logging::Level::warn, target, message, {{"error", error}});
      }};
}

}  // namespace ferrovane::desktop::commands::inventory
