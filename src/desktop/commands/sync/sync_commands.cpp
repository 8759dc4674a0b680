/*
 * Answers the screen's sync commands: the status summary, the report of user activity and the
 * request to run a cycle now. Each command gets the shared SyncContext from the state's sync
 * service, and plain turns exceptions into failure answers. The status and the urgent check also
 * need the cached sign-in, which supplies the tenant that their outbox counts are limited to.
 * Without that sign-in the status falls back to defaults, and an urgent request ends without a
 * cycle.
 */
#include "desktop/commands/sync/sync_commands.hpp"

#include <nlohmann/json.hpp>

#include "desktop/auth/cache/profile_writes.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/apply/apply.hpp"
#include "desktop/sync/cycle/cycle.hpp"
#include "desktop/sync/push/push.hpp"
#include "desktop/sync/state/device_state.hpp"
#include "domain/errors/error_kind.hpp"

namespace ferrovane::desktop::commands::sync {

namespace ds = desktop::sync;
namespace db = persistence::db;
using domain::errors::ErrorKind;
using domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr std::string_view kTarget = "desktop_app_lib::commands::sync";

struct SyncCommandsScope {
  std::string device_id;
  Uuid tenant_id;
  std::optional<Uuid> user_id;
};

std::shared_ptr<ds::SyncContext> sync_context(const CommandState& state) {
  // The cast gives null both for a missing service and for one of another type, so both end in the
  // same error.
  const auto* service = dynamic_cast<const ds::SyncCycleService*>(state.sync.get());
  if (service == nullptr) throw ErrorKind::internal("sync is not available in this build");
  return service->context();
}

// The cached sign-in of this device, unless it is another tenant's than the
// configured one.
std::optional<SyncCommandsScope> active_sync_scope(const CommandState& state,
                                                   const ds::SyncContext& ctx) {
  const auto profile = desktop::auth::cache::read_profile_or_throw(*state.db, state.device_id);
  if (!profile) return std::nullopt;
  // The tenants are compared as text, before parsing. With no tenant configured, whichever one is
  // cached is accepted.
  if (ctx.config.tenant_id && *ctx.config.tenant_id != profile->tenant_id) return std::nullopt;
  const auto tenant = Uuid::parse(profile->tenant_id);
  if (!tenant) throw ErrorKind::internal("cached tenant_id UUID invalid: " + tenant.error());
  // Unlike the tenant, a user id that doesn't parse is no error: the scope just has no user, and
  // the status then leaves waitingCount at 0.
  const auto user = Uuid::parse(profile->user_id);
  return SyncCommandsScope{profile->device_id, tenant.value(),
                           user ? std::optional<Uuid>(user.value()) : std::nullopt};
}

// The SQL must take the tenant as its one parameter, $1, and return the number in its first
// column.
std::int64_t count(const CommandState& state, const std::string& sql, const Uuid& tenant) {
  try {
    return state.db->fetch_one(sql, {db::Value::text(tenant.to_string())}).cell(0).integer;
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("sync command failed: ") + e.what());
  }
}

template <class F>
Answer plain(F&& body) {
  try {
    return Answer::success(body());
  } catch (const std::exception& e) {
    return Answer::failure_text(e.what());
  }
}

}  // namespace

Answer get_sync_status(Engine&, const Call&, StatePtr state) {
  return plain([&] {
    const auto ctx = sync_context(*state);
    // Read once, so that state and isSyncing agree within one answer even if a cycle starts or
    // ends meanwhile.
    const bool syncing = ctx->syncing.load();
    // The drift of this workspace's database only.
    const auto* pool = dynamic_cast<const db::Pool*>(state->db.get());
    const auto drift =
        pool ? ds::apply::integrity_drift_snapshot(*pool) : std::map<std::string, std::uint64_t>{};
    // The count sums the numbers of all tables, while the list holds only their names: {a: 2, b:
    // 3} gives 5 and [a, b].
    std::int64_t drift_count = 0;
    json drift_tables = json::array();
    for (const auto& [table, n] : drift) {
      drift_count += static_cast<std::int64_t>(n);
      drift_tables.push_back(table);
    }
    // These values go out as they are when there is no scope; with one, the fields that depend on
    // the tenant are overwritten below.
    json out = {{"state", syncing ? "syncing" : "synced"},
                {"lastSyncedAt", nullptr},
                {"outboxCount", 0},
                {"failedCount", 0},
                {"waitingCount", 0},
                {"conflictCount", 0},
                {"recoveryActive", false},
                {"isSyncing", syncing},
                {"integrityDriftCount", drift_count},
                {"integrityDriftTables", drift_tables},
                {"lastSyncError", nullptr},
                {"updateRequired", ds::apply::update_required().load()}};
    const auto scope = active_sync_scope(*state, *ctx);
    if (scope) {
      const std::int64_t outbox =
          count(*state, "SELECT COUNT(*) FROM sync_outbox WHERE tenant_id = $1", scope->tenant_id);
      const std::int64_t conflicts =
          count(*state,
                "SELECT COUNT(*) FROM sync_outbox WHERE tenant_id = $1 AND status = 'failed' AND "
                "last_error_code = 'SYNC_CONFLICT'",
                scope->tenant_id);
      // Every refused entry, conflicts among them: the queue page's FAILED card.
      const std::int64_t failed = count(
          *state, "SELECT COUNT(*) FROM sync_outbox WHERE tenant_id = $1 AND status = 'failed'",
          scope->tenant_id);
      // The entries that wait for another user of the PC to sign in (the
      // push sends the signed-in user's own only): counted in the outbox
      // still, and apart, so the page does not show them as his going out.
      std::int64_t waiting = 0;
      if (scope->user_id)
        waiting = static_cast<std::int64_t>(
            ds::push::waiting_for_others(*state->db, scope->tenant_id, *scope->user_id).size());
      const auto status =
          ds::state::read_sync_status(*state->db, scope->tenant_id, scope->device_id);
      std::optional<std::string> last_error;
      // The stored code decides whether the context's error text is shown, so a text still held
      // there after the code is gone stays hidden.
      if (status.last_sync_error_code) last_error = ctx->last_error_text();
      // A reconciliation that failed after a pull shows here too; it never
      // failed the pull itself.
      if (!last_error) last_error = ctx->reconcile_error();
      std::string word = "synced";
      // The first match wins, and the order matters because the counts overlap: conflicts are part
      // of failed, and failed is part of outbox. With no drift, 1 conflict, 3 failed and 8 in the
      // outbox the word is conflict; testing outbox first would always give pending. The last
      // branch covers an empty outbox whose stored status still has an error code.
      if (syncing) {
        word = "syncing";
      } else if (drift_count > 0) {
        word = "drift";
      } else if (conflicts > 0) {
        word = "conflict";
      } else if (failed > 0) {
        word = "failed";
      } else if (outbox > 0) {
        word = "pending";
      } else if (status.last_sync_error_code) {
        word = "failed";
      }
      out["state"] = word;
      out["lastSyncedAt"] =
          status.last_successful_sync_at ? json(*status.last_successful_sync_at) : json(nullptr);
      out["outboxCount"] = outbox;
      out["failedCount"] = failed;
      out["waitingCount"] = waiting;
      out["conflictCount"] = conflicts;
      out["recoveryActive"] = status.recovery_active;
      out["lastSyncError"] = last_error ? json(*last_error) : json(nullptr);
    }
    // Keys in the record's order.
    std::string text = "{";
    bool first = true;
    // Written out by hand because nlohmann's json sorts object keys by name, so out.dump() would
    // lose this order. A new field must be added both to out and to this list: left out here it is
    // never sent, and listed here alone it goes out as null.
    for (const char* key : {"state", "lastSyncedAt", "outboxCount", "failedCount", "waitingCount",
                            "conflictCount", "recoveryActive", "isSyncing", "integrityDriftCount",
                            "integrityDriftTables", "lastSyncError", "updateRequired"}) {
      if (!first) text += ',';
      first = false;
      text += json(key).dump() + ":" + out[key].dump();
    }
    return text + "}";
  });
}

Answer report_user_activity(Engine&, const Call&, StatePtr state) {
  return plain([&] {
    const auto ctx = sync_context(*state);
    {
      // The lock covers only the time stamp and is released before notify, so a woken thread
      // doesn't find the mutex still held by this one.
      std::lock_guard lock(ctx->activity_mutex);
      ctx->activity.last_activity_at = std::chrono::steady_clock::now();
    }
    ctx->wake.notify();
    // The answer's text must be JSON, hence the word null and not an empty string.
    return std::string("null");
  });
}

Answer trigger_sync(Engine&, const Call&, StatePtr state, std::optional<bool> if_urgent) {
  auto answer = plain([&] {
    const auto ctx = sync_context(*state);
    // An absent flag counts as false, and the cycle then runs without looking at the outbox.
    if (if_urgent.value_or(false)) {
      const auto scope = active_sync_scope(*state, *ctx);
      if (!scope) return std::string("null");
      // Urgent: a new record, or anything other than an audit entry.
      const std::int64_t urgent = count(*state,
                                        "SELECT COUNT(*) FROM sync_outbox WHERE tenant_id = $1 AND "
                                        "status = 'pending' AND table_name <> 'audit_logs'",
                                        scope->tenant_id);
      // With only audit_logs entries pending, say 5 of them, the count is 0 and the command
      // succeeds without running a cycle.
      if (urgent == 0) return std::string("null");
    }
    ds::run_sync_cycle(*ctx);
    return std::string("null");
  });
  // plain has already caught the exception, so a failure shows only in the answer; it is logged
  // here and still returned to the caller.
  if (!answer.ok) {
    logging::write(logging::Level::error, kTarget, "trigger_sync failed",
                   {{"error", answer.json_text}});
  }
  return answer;
}

}  // namespace ferrovane::desktop::commands::sync
