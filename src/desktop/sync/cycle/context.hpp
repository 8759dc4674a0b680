// The one shared object of synchronisation: what every cycle needs (the
// configuration, the device id, the database, the HTTP transport, the cloud
// sign-in client for tokens, the event emitter) and the process-wide state
// through which the background loop, the commands and the post-login and
// post-administration cycles coordinate: the cycle lock, the request and
// running flags, the user-activity record and the wake-up signal.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/auth/client/cloud_client.hpp"
#include "desktop/auth/client/http.hpp"
#include "desktop/config/desktop_config.hpp"
#include "desktop/sync/state/device_state.hpp"
#include "desktop/sync/sync_lock.hpp"
#include "persistence/db/pool.hpp"

namespace ferrovane::desktop::sync {

using SteadyTime = std::chrono::steady_clock::time_point;

struct SyncActivityState {
  std::optional<SteadyTime> last_cycle_at;
  std::optional<SteadyTime> last_activity_at;
  std::uint32_t idle_level = 0;
};

// A notify-one signal that keeps at most one notification given while
// nobody waits.
class WakeSignal {
 public:
  void notify();
  // Waits until notified (true) or until `deadline` (false); a stored
  // notification ends the wait at once.
  bool wait_until(SteadyTime deadline);
  // Drops a stored notification; true when there was one.
  bool consume();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stored_ = false;
};

// Who the cycle works for: the cached sign-in of this device and its token.
struct SyncSession {
  std::string device_id;
  domain::shared::Uuid tenant_id;
  std::string user_id;
  std::string access_token;
};

struct SyncContext {
  config::DesktopConfig config;
  std::string device_id;
  std::filesystem::path database_path;
  std::shared_ptr<persistence::db::Pool> pool;
  std::shared_ptr<auth::client::HttpClient> http;
  std::shared_ptr<auth::client::CloudClient> cloud;
  state::Emit emit;

  // One cycle at a time; the restore of a backup takes it for good before
  // it swaps the database file (the command state's lock, shared here).
  std::shared_ptr<SyncLock> cycle_lock = std::make_shared<SyncLock>();
  std::atomic<bool> cycle_requested{false};
  std::atomic<bool> syncing{false};
  std::mutex activity_mutex;
  SyncActivityState activity;
  WakeSignal wake;

  // Called at the cycle's named points where a stopped process must leave
  // nothing half done: "push-sent" (the server has the batch, its answer is
  // not read yet), "accept-applied" (one accepted row settled locally, the
  // rest of the batch not) and "page-committed" (a pulled page written, the
  // cursor not moved yet). Empty in the program; tests stop the process here.
  std::function<void(std::string_view point)> checkpoint;

  // The most rows the push puts in one request, as a target: a step (the
  // rows of one local write) is never split, so a batch ends before a step
  // that would take it past this, and a step larger than it goes alone.
  // None: push::kPushBatchSize. Tests make it small.
  std::optional<std::size_t> push_batch_rows;

  // Called after every pull: a pulled change of a tenant's zone leaves its
  // kept report tables noted stale, and this makes them again in the
  // background (state/kept_tables.hpp). Empty in tests without them.
  std::function<void()> remake_stale_kept_tables;

  // Called after every pull: a default location named on this device while
  // the cloud could not take it is shared, and the locations' marks made to
  // agree with the default the settings this device holds name (the
  // program wires commands::foundation::follow_pulled_default_location).
  // Empty in tests without it.
  std::function<void()> follow_default_location;

  // The message of the last failed push or pull; cleared by a successful cycle.
  void set_last_error_text(std::optional<std::string> text);
  std::optional<std::string> last_error_text();
  // A reconciliation failure of the last pull, shown in the status.
  void set_reconcile_error(std::optional<std::string> text);
  std::optional<std::string> reconcile_error();

 private:
  std::mutex text_mutex_;
  std::optional<std::string> last_error_text_;
  std::optional<std::string> reconcile_error_;
};

// Runs the context's checkpoint for `point`, when one is set.
inline void reach_checkpoint(const SyncContext& ctx, std::string_view point) {
  if (ctx.checkpoint) ctx.checkpoint(point);
}

// Emits an event and ignores a refusal.
void emit_quietly(const SyncContext& ctx, std::string_view event, const nlohmann::json& payload);

}  // namespace ferrovane::desktop::sync
