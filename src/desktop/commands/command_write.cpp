#include "desktop/commands/command_write.hpp"

#include <string>

#include "desktop/commands/context/branch_wall.hpp"
#include "desktop/error/command_error.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/change_capture/change_set.hpp"
#include "domain/errors/error_kind.hpp"
#include "persistence/db/error.hpp"
#include "persistence/local/sync_outbox/queue.hpp"

namespace ferrovane::desktop::commands {
namespace {

namespace db = persistence::db;

bool busy(const db::Error& e) {
  return e.kind() == db::ErrorKind::Busy || e.kind() == db::ErrorKind::PoolTimedOut;
}

db::Transaction begin_on(const CommandState& state) {
  if (!state.db) throw error::internal("database not available");
  try {
    return db::begin_write(*state.db);
  } catch (const db::Error& e) {
    // Another writer kept the database for longer than the bounded wait
    // (logged by the write gate): nothing was written, the user may retry.
    if (busy(e)) throw error::CommandError{std::string(kBusyCode), std::string(kBusyText)};
    throw error::internal(std::string("Failed to begin transaction: ") + e.what());
  }
}

}  // namespace

bool detail::opens_in_transaction(const FrameSpec& spec, const CommandState& state) {
  return !spec.online_guard && state.db != nullptr;
}

CommandWrite::CommandWrite(const FrameRun& run) : CommandWrite(run.state, run.command) {
  open(run);
}

CommandWrite::CommandWrite(const CommandState& state, std::string_view command)
    : command_(command), tx_(begin_on(state)) {}

void CommandWrite::open(const FrameRun& run) {
  bool recovering = false;
  try {
    recovering = persistence::local::sync_outbox::recovery_active(tx_, run.context.tenant_id);
  } catch (const domain::errors::ErrorKind& e) {
    throw error::internal(e.text());
  }
  if (recovering)
    throw error::CommandError{std::string(kRecoveryActiveCode), std::string(kRecoveryActiveText)};
  // A record the branch wall let the call through for, moved to another
  // branch since the wall read it, is refused now that no writer can move it.
  if (auto moved = wall_still_holds(tx_)) throw *std::move(moved);
  try {
    desktop::sync::change_capture::start(tx_);
  } catch (const db::Error& e) {
    throw error::internal(std::string("Failed to start the change capture: ") + e.what());
  }
  changes_.emplace(tx_,
                   desktop::sync::change_capture::CaptureIdentity{
                       run.context.tenant_id, run.context.user_id, run.state.device_id},
                   true);
}

void CommandWrite::commit() {
  // A command that will roll back has no changes to record.
  if (!tx_.rollback_only()) changes_->record_change_set();
  try {
    tx_.commit();
  } catch (const db::Error& e) {
    if (busy(e)) throw error::CommandError{std::string(kBusyCode), std::string(kBusyText)};
    if (e.kind() == db::ErrorKind::RolledBack) {
      // The part's own failure was caught on the way (else it would have
      // ended the command before its commit): a fault of the caller.
      logging::write(logging::Level::error, error::kLogTarget,
                     "command rolled back at its commit: a part of it failed and was caught",
                     {{"command", command_}, {"error", e.what()}});
      throw error::internal(std::string(kRolledBackText));
    }
    throw error::internal(std::string("Failed to commit transaction: ") + e.what());
  }
}

}  // namespace ferrovane::desktop::commands
