/*
 * Runs sync cycles and decides when the next one is due. A cycle resolves the cached session,
 * queues audit rows missing from the outbox, pushes, pulls, then records the outcome and emits
 * events; a rejected token gets one refresh and one repeat. Callers meet at cycle_lock: one that
 * cannot take it stores cycle_requested and notifies wake, and the lock's holder or the background
 * loop acts on that. The loop plans its wait from the last cycle time, the idle level and user
 * activity, and backs off after failures. Where both are needed, cycle_lock is taken before
 * activity_mutex.
 */
#include "desktop/sync/cycle/cycle.hpp"

#include <cstdlib>
#include <thread>

#include "desktop/auth/cache/profile_writes.hpp"
#include "desktop/auth/keychain/tokens.hpp"
#include "desktop/commands/auth/session_event.hpp"
#include "desktop/logging/events.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "desktop/sync/pull/pull.hpp"
#include "desktop/sync/push/push.hpp"
#include "domain/errors/error_kind.hpp"
#include "domain/shared/timestamp.hpp"
#include "persistence/local/sync_outbox/queue.hpp"

namespace ferrovane::desktop::sync {

namespace db = persistence::db;
namespace lg = desktop::logging;
namespace so = persistence::local::sync_outbox;
using domain::errors::ErrorKind;
using domain::shared::Uuid;
using nlohmann::json;

namespace {

// Caps one scan. Rows beyond it still have no outbox row, so the scan of a later cycle finds them.
constexpr std::size_t kAuditBackfillLimit = 1000;

// Looks the code up by the enumerator's numeric value, so kCodes must keep the order of
// ErrorKind::Kind and grow with it; a value past the seventh entry would read beyond the array.
std::string_view error_code_of(const ErrorKind& e) {
  static constexpr std::string_view kCodes[] = {
      "INTERNAL", "NOT_FOUND", "VALIDATION", "UNAUTHORIZED", "FORBIDDEN", "CONFLICT", "TRANSIENT"};
  return kCodes[static_cast<std::size_t>(e.kind())];
}

std::optional<std::string> token_override(const config::DesktopConfig& config) {
  const char* raw = std::getenv("FERROVANE_SYNC_ACCESS_TOKEN_OVERRIDE");
  if (raw == nullptr) return std::nullopt;
  std::string text(raw);
  const auto first = text.find_first_not_of(" \t\r\n");
  // A variable that holds nothing but whitespace counts as unset. Past this line a non-blank
  // character exists, so find_last_not_of cannot return npos.
  if (first == std::string::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  // A token from the environment is for a cloud on this machine only.
  const auto url = auth::client::validate_server_url(config.api_base_url);
  if (!url.url || !auth::client::is_loopback_host(url.url->host)) {
    lg::write(lg::Level::warn, kCycleLogTarget,
              "sync: access token override ignored for a cloud that is not on this machine");
    return std::nullopt;
  }
  return text;
}

}  // namespace

// Returns nothing when there is nobody to sync for: no cached profile, a profile of another tenant
// than the configured one, a refused refresh, a session that changed during the refresh, or no
// stored token. The caller treats that as a successful cycle without push or pull. A refresh that
// fails for another reason throws Transient while the same user is still signed in, so the loop
// backs off.
std::optional<SyncSession> resolve_sync_session(SyncContext& ctx) {
  const auto profile = auth::cache::read_profile_or_throw(*ctx.pool, ctx.device_id);
  if (!profile) return std::nullopt;
  if (ctx.config.tenant_id && *ctx.config.tenant_id != profile->tenant_id) return std::nullopt;
  const auto tenant = Uuid::parse(profile->tenant_id);
  if (!tenant) throw ErrorKind::internal("cached tenant_id UUID invalid: " + tenant.error());
  SyncSession session{ctx.device_id, tenant.value(), profile->user_id, {}};
  // The override skips the expiry check and the credential store, but the tenant and user ids
  // still come from the cached profile.
  if (auto token = token_override(ctx.config)) {
    session.access_token = std::move(*token);
    return session;
  }
  const auto expiry = domain::shared::Timestamp::parse_rfc3339(profile->access_token_expires_at);
  // An expiry that cannot be parsed counts as expired, and so does one equal to the present
  // moment.
  if (!expiry || !(ctx.cloud->clock().now() < expiry.value())) {
    lg::write(lg::Level::debug, kCycleLogTarget,
              "sync: access token expired \u2014 refreshing before cycle",
              {{"device_id", ctx.device_id}});
    try {
      (void)ctx.cloud->refresh_token(ctx.device_id);
    } catch (const ErrorKind& e) {
      lg::write(lg::Level::warn, kCycleLogTarget,
                "sync: token refresh failed \u2014 skipping cycle",
                {{"code", std::string(error_code_of(e))}, {"error", e.text()}});
      const bool refused =
          e.kind() == ErrorKind::Kind::Unauthorized || e.kind() == ErrorKind::Kind::Forbidden;
      // The session ended while the cloud answered (a sign-out, or someone
      // else signed in): nothing is left to sync for, and nothing failed.
      const auto now_held = auth::cache::read_profile_or_throw(*ctx.pool, ctx.device_id);
      if (!now_held || now_held->tenant_id != profile->tenant_id ||
          now_held->user_id != profile->user_id)
        return std::nullopt;
      if (!refused) {
        // The cloud could not be asked: a failed cycle to retry with
        // back-off, not a successful one.
        emit_quietly(ctx, "sync-error",
                     {{"isInitialSync", false}, {"code", "Transient"}, {"error", e.text()}});
        throw ErrorKind::transient(e.text());
      }
      // Unauthorized is announced as a session event; Forbidden ends the cycle without one.
      if (e.kind() == ErrorKind::Kind::Unauthorized)
        commands::auth::emit_session_event(ctx.emit, e);
      return std::nullopt;
    }
  }
  auto token = ctx.cloud->credentials().read_credential(auth::keychain::token_key(
      profile->tenant_id, profile->user_id, ctx.device_id, auth::keychain::kLastAccessToken));
  if (!token) return std::nullopt;
  session.access_token = std::move(*token);
  return session;
}

namespace {

// A count of seconds as the longest wait the clock can hold when it holds
// no more: the settings take any 64-bit count.
std::chrono::nanoseconds seconds_or_longest(std::uint64_t secs) noexcept {
  // INT64_MAX nanoseconds hold 9223372036 whole seconds: that count still converts exactly, while
  // 9223372037 would overflow and becomes nanoseconds::max() instead.
  constexpr std::uint64_t kMaxSecs = static_cast<std::uint64_t>(INT64_MAX) / 1'000'000'000ULL;
  if (secs > kMaxSecs) return std::chrono::nanoseconds::max();
  return std::chrono::seconds(static_cast<std::int64_t>(secs));
}

// `base` plus `wait`, or the clock's last moment where that lies beyond it.
SteadyTime later_by(SteadyTime base, std::chrono::nanoseconds wait) noexcept {
  const auto from = std::chrono::duration_cast<std::chrono::nanoseconds>(base.time_since_epoch());
  // Subtracting from the maximum tests for overflow without causing one. The base must be positive
  // for this: with a negative one the subtraction itself would overflow, and there the sum cannot
  // pass the maximum anyway.
  if (from.count() > 0 && wait > std::chrono::nanoseconds::max() - from) return SteadyTime::max();
  return base + std::chrono::duration_cast<SteadyTime::duration>(wait);
}

// Queues audit rows at version 0 that have no outbox row, oldest first, as Create changes carrying
// the whole row as JSON. The NOT EXISTS test keeps a repeated run from queueing a row again while
// its outbox row remains. A std::exception is logged and ends only the backfill, so the push still
// runs and rows not reached are scanned again next time.
void backfill_audit_outbox(SyncContext& ctx, const SyncSession& session) {
  try {
    const auto device = Uuid::parse(session.device_id);
    if (!device) throw ErrorKind::internal("audit backfill device id: " + device.error());
    std::vector<db::Row> rows;
    try {
      rows = ctx.pool->fetch_all(
          "SELECT id, user_id FROM audit_logs a WHERE a.tenant_id = $1 AND a.version = 0 AND NOT "
          "EXISTS (SELECT 1 FROM sync_outbox o WHERE o.tenant_id = a.tenant_id AND o.table_name = "
          "'audit_logs' AND o.record_id = a.id) ORDER BY a.created_at, a.id LIMIT " +
              std::to_string(kAuditBackfillLimit),
          {db::Value::text(session.tenant_id.to_string())});
    } catch (const std::exception& e) {
      throw ErrorKind::internal(std::string("audit backfill scan: ") + e.what());
    }
    for (const auto& row : rows) {
      const std::string id = row.text("id");
      const auto snapshot = change_capture::row_snapshot_json(*ctx.pool, "audit_logs", id);
      if (!snapshot) throw ErrorKind::internal("audit backfill row unavailable");
      so::OutboxChange change;
      change.table_name = "audit_logs";
      change.tenant_id = session.tenant_id;
      change.device_id = device.value();
      if (const auto user = row.optional_text("user_id")) {
        const auto parsed = Uuid::parse(*user);
        if (!parsed) throw ErrorKind::internal("audit backfill user id: " + parsed.error());
        change.user_id = parsed.value();
      }
      const auto record = Uuid::parse(id);
      if (!record) throw ErrorKind::internal("audit backfill row id: " + record.error());
      change.record_id = record.value();
      change.action = so::OutboxAction::Create;
      change.data_json = snapshot->dump();
      so::enqueue(change, *ctx.pool, false);
    }
  } catch (const std::exception& e) {
    lg::write(lg::Level::warn, kCycleLogTarget, "audit backfill failed", {{"error", e.what()}});
  }
}

// Publishes a failure in three places: the context's error text, the sync-error event and the
// stored error code. A code that cannot be stored is only logged, so the original failure stays
// the one the caller throws.
void record_failure(SyncContext& ctx, const SyncSession& session, bool initial,
                    const ErrorKind& failure) {
  ctx.set_last_error_text(failure.text());
  emit_quietly(ctx, "sync-error",
               {{"isInitialSync", initial},
                {"code", std::string(failure.kind_name())},
                {"error", failure.text()}});
  try {
    state::write_sync_error_code(*ctx.pool, session.tenant_id, session.device_id,
                                 std::string(failure.kind_name()));
  } catch (const ErrorKind& e) {
    lg::write(lg::Level::warn, kCycleLogTarget, "failed to persist sync error state",
              {{"error", e.text()}});
  }
}

void maintain_wal(SyncContext& ctx) {
  std::error_code ec;
  if (ctx.database_path.empty() || !std::filesystem::exists(ctx.database_path, ec)) return;
  const auto size = std::filesystem::file_size(ctx.database_path.string() + "-wal", ec);
  // A missing -wal file makes file_size set ec, so it ends the upkeep quietly, as does a log below
  // the threshold. From the threshold on, TRUNCATE asks SQLite to move the log into the database
  // and cut the file to zero bytes.
  if (ec || size < kWalCheckpointThresholdBytes) return;
  try {
    ctx.pool->execute("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("WAL checkpoint maintenance failed: ") + e.what());
  }
}

// A db-synced emitter that throws fails the cycle, whereas a refusal of sync-completed is ignored.
// A cycle whose push failed comes through here too, with success false.
void complete(SyncContext& ctx, bool success) {
  try {
    if (ctx.emit) ctx.emit("db-synced", json(nullptr));
  } catch (const std::exception& e) {
    throw ErrorKind::internal(std::string("failed to emit db-synced event: ") + e.what());
  }
  emit_quietly(ctx, "sync-completed", {{"success", success}});
}

void run_inner_unflagged(SyncContext& ctx) {
  const auto session = resolve_sync_session(ctx);
  // Having no session is no failure: the WAL upkeep and both completion events still happen, and
  // the loop goes on to its normal wait instead of backing off.
  if (!session) {
    maintain_wal(ctx);
    complete(ctx, true);
    return;
  }
  bool initial = true;
  try {
    initial = state::read_sync_cursor(*ctx.pool, session->tenant_id, session->device_id) == 0;
  } catch (const ErrorKind&) {  // NOLINT(bugprone-empty-catch): an unreadable cursor counts as 0
  }
  emit_quietly(ctx, "sync-started", {{"isInitialSync", initial}, {"phase", "push"}});
  backfill_audit_outbox(ctx, *session);

  // A failed push does not stop the pull; its failure is reported after it.
  std::optional<ErrorKind> push_failure;
  // Stores the failure instead of throwing it, so that the pull gets its turn. The second call
  // below is made only while push_failure is empty, so it cannot overwrite an earlier error.
  const auto push_once = [&] {
    try {
      push::push_outbox(ctx, *session);
    } catch (const ErrorKind& e) {
      push_failure = e;
    } catch (const std::exception& e) {
      push_failure = ErrorKind::internal(e.what());
    }
  };
  push_once();
  try {
    pull::pull_changes(ctx, *session);
  } catch (const ErrorKind& e) {
    // A failed pull ends the cycle here, before parked rows are released and without a completion
    // event. If the push failed as well, the pull's error is the one reported.
    record_failure(ctx, *session, initial, e);
    throw;
  } catch (const std::exception& e) {
    const auto failure = ErrorKind::internal(e.what());
    record_failure(ctx, *session, initial, failure);
    throw failure;
  }
  // The server answered: rows parked while the workspace was suspended may
  // go again, and go in this cycle: the push before the pull left them
  // parked, and the sync that finds the workspace going on again sends what
  // waited for it rather than saying it synced with them still queued.
  std::uint64_t released = 0;
  try {
    released = push::release_parked_rows(*ctx.pool, session->tenant_id);
  } catch (const std::exception& e) {
    lg::write(lg::Level::warn, kCycleLogTarget, "failed to release parked outbox rows",
              {{"error", e.what()}});
  }
  if (released > 0 && !push_failure) push_once();
  if (ctx.remake_stale_kept_tables) {
    try {
      ctx.remake_stale_kept_tables();
    } catch (const std::exception& e) {
      lg::write(lg::Level::warn, kCycleLogTarget, "failed to make the stale kept tables again",
                {{"error", e.what()}});
    }
  }
  if (ctx.follow_default_location) {
    try {
      ctx.follow_default_location();
    } catch (const std::exception& e) {
      lg::write(lg::Level::warn, kCycleLogTarget,
                "failed to make the default location's marks follow the settings",
                {{"error", e.what()}});
    }
  }
  if (push_failure) {
    record_failure(ctx, *session, initial, *push_failure);
  } else {
    // Reached only after a good pull and no failed push, so the old error is cleared and the
    // success time moves forward.
    ctx.set_last_error_text(std::nullopt);
    state::write_sync_error_code(*ctx.pool, session->tenant_id, session->device_id, std::nullopt);
    state::write_last_successful_sync(*ctx.pool, session->tenant_id, session->device_id,
                                      state::sync_now_text());
  }
  maintain_wal(ctx);
  complete(ctx, !push_failure);
  // Thrown last, so that the WAL upkeep and the completion events also happen when only the push
  // failed.
  if (push_failure) throw *push_failure;
}

bool is_sync_unauthorized(const ErrorKind& e) {
  // With start position 0, rfind can match only at the beginning, which makes this a prefix test;
  // the words further inside a text do not earn a refresh.
  return e.kind() == ErrorKind::Kind::Unauthorized && e.text().rfind("sync unauthorized", 0) == 0;
}

// One run of the body with its one refresh and retry.
void run_with_retry(SyncContext& ctx) {
  try {
    run_sync_cycle_inner(ctx);
    return;
  } catch (const ErrorKind& first) {
    if (!is_sync_unauthorized(first)) throw;
    auth::cache::update_token_expiry(*ctx.pool, ctx.device_id, 0, ctx.cloud->clock());
    try {
      (void)ctx.cloud->refresh_token(ctx.device_id);
    } catch (const ErrorKind& refresh) {
      // Anything but a refusal says nothing about the session, so the caller gets the first error
      // back and no session event is emitted.
      if (refresh.kind() != ErrorKind::Kind::Unauthorized &&
          refresh.kind() != ErrorKind::Kind::Forbidden)
        throw first;
      commands::auth::emit_session_event(ctx.emit, refresh);
      throw refresh;
    }
  }
  try {
    run_sync_cycle_inner(ctx);
  } catch (const ErrorKind& e) {
    // A suspended tenant is not a rejected sign-in: no session event goes out, and the background
    // loop recognises the same text and waits a full interval.
    const bool suspended = e.kind() == ErrorKind::Kind::Forbidden &&
                           e.text().find("tenant suspended") != std::string::npos;
    if (!suspended &&
        (e.kind() == ErrorKind::Kind::Unauthorized || e.kind() == ErrorKind::Kind::Forbidden)) {
      lg::write(lg::Level::warn, kCycleLogTarget, "sync session rejected after refresh",
                {{"error", e.text()}});
      commands::auth::emit_session_event(ctx.emit, e);
    }
    throw;
  }
}

// The guarded run once the lock is held: the body, the bookkeeping of a
// success, and one more run for every request recorded meanwhile.
void run_locked(SyncContext& ctx) {
  // The caller must hold cycle_lock. Requests made before this point are answered by the run about
  // to start, so the flag is cleared first; one made during the run sets it again and causes
  // another pass.
  ctx.cycle_requested.exchange(false);
  while (true) {
    // A throw leaves before the bookkeeping below, so last_cycle_at and idle_level go on
    // describing the last successful run.
    run_with_retry(ctx);
    {
      std::lock_guard lock(ctx.activity_mutex);
      const auto now = std::chrono::steady_clock::now();
      // Computed before last_cycle_at is overwritten, because an empty last_cycle_at is how the
      // first successful cycle is recognised.
      ctx.activity.idle_level =
          next_idle_level(ctx.activity, now, effective_interval(ctx.config.sync_interval_secs));
      ctx.activity.last_cycle_at = now;
    }
    ctx.wake.notify();
    // A request made after this check stays in the flag, where the background loop finds it when
    // it next plans its wait.
    if (!ctx.cycle_requested.exchange(false)) return;
  }
}

class SystemLoopClock final : public LoopClock {
 public:
  SteadyTime now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    // Going through later_by keeps a wait of nanoseconds::max() from overflowing the time point.
    std::this_thread::sleep_until(later_by(now(), d));
  }
  bool wait_until(WakeSignal& wake, SteadyTime deadline) override {
    return wake.wait_until(deadline);
  }
};

}  // namespace

// Keeps ctx.syncing true exactly while the body runs. The flag is lowered on the exception path
// too; otherwise a failed cycle would look as if it were still running.
void run_sync_cycle_inner(SyncContext& ctx) {
  ctx.syncing.store(true);
  try {
    run_inner_unflagged(ctx);
  } catch (...) {
    ctx.syncing.store(false);
    throw;
  }
  ctx.syncing.store(false);
}

void run_sync_cycle(SyncContext& ctx) {
  std::unique_lock lock(*ctx.cycle_lock, std::try_to_lock);
  if (!lock.owns_lock()) {
    // The flag is stored before the notification, so a loop woken by it already sees the request.
    // The caller returns normally although no cycle has run yet.
    ctx.cycle_requested.store(true);
    ctx.wake.notify();
    return;
  }
  run_locked(ctx);
}

std::chrono::seconds backoff_step(std::uint8_t failures_before) noexcept {
  static constexpr std::chrono::seconds kSteps[] = {
      std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(15),
      std::chrono::seconds(60), std::chrono::seconds(300)};
  // Failures 0, 1, 2 and 3 before this one give 2, 5, 15 and 60 seconds; from 4 on the wait stays
  // at 300.
  return kSteps[std::min<std::size_t>(failures_before, 4)];
}

std::chrono::nanoseconds adaptive_delay(std::uint64_t interval_secs, std::uint64_t idle_max_secs,
                                        std::uint32_t idle_level, bool user_active) noexcept {
  // Whole seconds cannot overflow here: the doubling is taken only while it
  // stays below the cap.
  const std::uint64_t cap = std::max(idle_max_secs, interval_secs);
  std::uint64_t delay = cap;
  // Shifting a 64-bit value by 64 or more is undefined, so such levels keep the cap. With an
  // interval of 60 and a cap of 900, level 3 gives factor 8, within 900 / 60 = 15, and a delay of
  // 480; level 4 gives 16 and keeps 900. An interval of 0 is tested first to avoid dividing by it.
  if (idle_level < 64) {
    const std::uint64_t factor = std::uint64_t{1} << idle_level;
    if (interval_secs == 0 || factor <= cap / interval_secs)
      delay = std::min(cap, interval_secs * factor);
  }
  // Activity can only shorten the wait: the 900 of the example above drops to 60.
  if (user_active && delay > interval_secs) delay = interval_secs;
  return seconds_or_longest(delay);
}

// Works out how far the idle back-off has gone after a successful cycle. The first cycle, or
// activity less than one interval ago, gives 0; otherwise the level rises by one and stops at
// UINT32_MAX rather than wrapping to 0.
std::uint32_t next_idle_level(const SyncActivityState& before, SteadyTime now,
                              std::uint64_t interval_secs) noexcept {
  const auto bump = [&] {
    return before.idle_level == UINT32_MAX ? UINT32_MAX : before.idle_level + 1;
  };
  if (!before.last_cycle_at) return 0;
  if (!before.last_activity_at) return bump();
  // Activity stamped later than now counts as zero seconds old, since a negative count would turn
  // into a huge unsigned one below. Fractions are cut off: with an interval of 60, 59.9 seconds
  // count as 59 and give 0, while 60 raises the level.
  const auto elapsed =
      *before.last_activity_at > now
          ? std::chrono::seconds(0)
          : std::chrono::duration_cast<std::chrono::seconds>(now - *before.last_activity_at);
  return static_cast<std::uint64_t>(elapsed.count()) < interval_secs ? 0 : bump();
}

std::uint64_t effective_interval(std::uint64_t configured_secs) noexcept {
  return std::max(configured_secs, kMinSyncIntervalSecs);
}

std::shared_ptr<LoopClock> system_loop_clock() {
  return std::make_shared<SystemLoopClock>();
}

// Alternates between a cycle and a wait until the clock stops running. After a failure the thread
// sleeps a back-off step and tries again directly, without the adaptive wait; one success resets
// the steps.
void run_background_loop(SyncContext& ctx, LoopClock& clock, const std::function<void()>& cycle) {
  const std::uint64_t interval = effective_interval(ctx.config.sync_interval_secs);
  std::uint8_t failures = 0;
  while (clock.running()) {
    try {
      cycle();
      failures = 0;
    } catch (const ErrorKind& e) {
      const bool locked = (e.kind() == ErrorKind::Kind::Unauthorized &&
                           e.text().find("password changed") != std::string::npos) ||
                          (e.kind() == ErrorKind::Kind::Forbidden &&
                           e.text().find("tenant suspended") != std::string::npos);
      // Quick retries cannot cure a changed password or a suspended tenant, so these wait a whole
      // interval, log no warning and start the back-off steps afresh.
      if (locked) {
        failures = 0;
        clock.sleep_for(seconds_or_longest(interval));
      } else {
        lg::write(lg::Level::warn, kCycleLogTarget, "desktop sync cycle failed",
                  {{"error", e.text()}});
        clock.sleep_for(backoff_step(failures));
        // Stops at 255 because the 8-bit counter would otherwise wrap to 0 and bring back the
        // two-second step.
        if (failures < 255) ++failures;
      }
      continue;
    } catch (const std::exception& e) {
      lg::write(lg::Level::warn, kCycleLogTarget, "desktop sync cycle failed",
                {{"error", e.what()}});
      clock.sleep_for(backoff_step(failures));
      if (failures < 255) ++failures;
      continue;
    }
    // Adaptive wait: replanned whenever the wake-up signal arrives.
    while (clock.running()) {
      SteadyTime deadline;
      {
        // After a running cycle; in slices, so that a stop is noticed while
        // the lock is held for good (a restore).
        std::unique_lock cycle_guard(*ctx.cycle_lock, std::defer_lock);
        bool stopped = false;
        while (!stopped && !cycle_guard.try_lock_for(std::chrono::milliseconds(500)))
          stopped = !clock.running();
        // Not owning the lock here means the clock was stopped; the outer loop then ends without
        // another cycle.
        if (!cycle_guard.owns_lock()) break;
        std::lock_guard activity_guard(ctx.activity_mutex);
        const SteadyTime now = clock.now();
        // The wait counts from the end of the last successful cycle, not from this planning. If
        // that was at T with a delay of 240 seconds, later activity with an interval of 60 moves
        // the deadline to T + 60, which may already have passed and then starts a cycle at once.
        const SteadyTime base = ctx.activity.last_cycle_at.value_or(now);
        const bool user_active =
            ctx.activity.last_activity_at && *ctx.activity.last_activity_at > base;
        const auto delay = adaptive_delay(interval, ctx.config.sync_idle_max_secs,
                                          ctx.activity.idle_level, user_active);
        deadline = later_by(base, delay);
      }
      // Both locks are released by now, so other callers can run cycles during the wait. The flag
      // is checked first because its notification may already have been used up by an earlier
      // wait.
      if (ctx.cycle_requested.load()) break;
      // A wake-up returns true and leads to new planning; false means the deadline passed or the
      // clock stopped.
      if (!clock.wait_until(ctx.wake, deadline)) break;
    }
  }
}

class BackgroundSync::Clock final : public LoopClock {
 public:
  SteadyTime now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    std::unique_lock lock(mutex_);
    // The predicate lets stop() cut even a 300-second back-off short, and returns at once if the
    // stop came first.
    cv_.wait_until(lock, later_by(now(), d), [this] { return stop_; });
  }
  bool wait_until(WakeSignal& wake, SteadyTime deadline) override {
    // In slices, so that a stop is noticed within half a second.
    while (running()) {
      // stop() signals this class's own cv_, not the WakeSignal, so a single long wait on wake
      // would not notice it.
      const auto slice = std::min(deadline, now() + std::chrono::milliseconds(500));
      if (wake.wait_until(slice)) return true;
      if (now() >= deadline) return false;
    }
    return false;
  }
  bool running() override {
    std::lock_guard lock(mutex_);
    return !stop_;
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
};

// Stopping joins the thread; destroying a std::thread that is still joinable would terminate the
// process.
BackgroundSync::~BackgroundSync() {
  stop();
}

void BackgroundSync::start(std::shared_ptr<SyncContext> ctx) {
  std::lock_guard lock(mutex_);
  // A second start is ignored while a thread is held, and stop() is final: stopped_ is never
  // reset.
  if (stopped_ || thread_.joinable()) return;
  clock_ = std::make_shared<Clock>();
  // The thread holds its own shared pointers to the context and the clock, so both outlive every
  // use the loop makes of them.
  thread_ = std::thread([ctx = std::move(ctx), clock = clock_] {
    run_background_loop(*ctx, *clock, [&ctx] { sync::run_sync_cycle(*ctx); });
  });
}

void BackgroundSync::stop() {
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (clock_) clock_->stop();
    // Taking the thread out under the lock means only one caller joins it. The join happens after
    // the unlock and waits for a cycle in progress to finish.
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
}

void SyncCycleService::run_sync_cycle() {
  // The 30 seconds bound only the wait for the lock, not the cycle that follows.
  run_follow_up_cycle(std::chrono::seconds(30));
}

void SyncCycleService::request_sync_cycle() {
  // Runs nothing on the calling thread: the request is left for the loop or for the cycle in
  // progress.
  ctx_->cycle_requested.store(true);
  ctx_->wake.notify();
}

void SyncCycleService::run_follow_up_cycle(std::chrono::milliseconds bound) {
  std::unique_lock lock(*ctx_->cycle_lock, std::defer_lock);
  if (!lock.try_lock_for(bound)) {
    // Still busy: the running cycle or the loop picks the request up.
    ctx_->cycle_requested.store(true);
    ctx_->wake.notify();
    return;
  }
  // Runs on the caller's thread, so a failure of the cycle reaches the caller as an exception.
  run_locked(*ctx_);
}

}  // namespace ferrovane::desktop::sync
