// One sync cycle and its guarded entry, the background loop and its
// scheduling rules.
//
//   run_sync_cycle_inner  session and token, "sync-started", push, pull,
//                         the outcome in the device state, WAL upkeep,
//                         "db-synced" and "sync-completed"
//   run_sync_cycle        the same under the process-wide cycle lock: a busy
//                         lock records a request and returns; a 401 from the
//                         cloud refreshes the token and runs once more; a
//                         request recorded meanwhile runs one more cycle
//   run_background_loop   cycles for the life of the process, waiting
//                         between them by the rules below
//
// Failures are domain::errors::ErrorKind.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/commands/context/context.hpp"
#include "desktop/sync/cycle/context.hpp"

namespace ferrovane::desktop::sync {

inline constexpr std::string_view kCycleLogTarget = "desktop_app_lib::sync::cycle";
inline constexpr std::uint64_t kWalCheckpointThresholdBytes = 52'428'800;
// A configured interval below this is raised to it.
inline constexpr std::uint64_t kMinSyncIntervalSecs = 5;

// The session a cycle works for (the cached sign-in, its access token
// refreshed when it has expired); none when there is nothing to sync for.
std::optional<SyncSession> resolve_sync_session(SyncContext& ctx);

void run_sync_cycle_inner(SyncContext& ctx);
void run_sync_cycle(SyncContext& ctx);

// The wait after `failures_before` failures in a row: 2, 5, 15, 60, then 300 s.
std::chrono::seconds backoff_step(std::uint8_t failures_before) noexcept;
// The wait after a successful cycle: the interval doubled per idle level, at
// most the larger of the idle maximum and the interval; at most the interval
// when the user was active since the last cycle.
std::chrono::nanoseconds adaptive_delay(std::uint64_t interval_secs, std::uint64_t idle_max_secs,
                                        std::uint32_t idle_level, bool user_active) noexcept;
// The idle level after a successful cycle.
std::uint32_t next_idle_level(const SyncActivityState& before, SteadyTime now,
                              std::uint64_t interval_secs) noexcept;
// The interval the loop uses: the configured one, at least kMinSyncIntervalSecs.
std::uint64_t effective_interval(std::uint64_t configured_secs) noexcept;

// What the loop needs of time, so that tests can drive it.
class LoopClock {
 public:
  virtual ~LoopClock() = default;
  virtual SteadyTime now() = 0;
  // A plain sleep, not ended by the wake-up signal.
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
  // Ends early (true) on the wake-up signal.
  virtual bool wait_until(WakeSignal& wake, SteadyTime deadline) = 0;
  // Whether the loop goes on (tests stop it).
  virtual bool running() { return true; }
};
std::shared_ptr<LoopClock> system_loop_clock();

// `cycle` is run_sync_cycle in the program; tests pass their own.
void run_background_loop(SyncContext& ctx, LoopClock& clock, const std::function<void()>& cycle);

// The background loop on a thread of its own, stopped (and joined) on
// stop() or destruction. Stopped, it starts no more: a start-up that ends
// only after the program began to stop (the signal came during it) starts
// no loop that would outlive the shell it reports to.
class BackgroundSync {
 public:
  BackgroundSync() = default;
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;
  ~BackgroundSync();
  void start(std::shared_ptr<SyncContext> ctx);
  void stop();

 private:
  class Clock;
  std::mutex mutex_;
  bool stopped_ = false;
  std::shared_ptr<Clock> clock_;
  std::thread thread_;
};

// The command layer's view of the cycle.
class SyncCycleService final : public commands::SyncCycle {
 public:
  explicit SyncCycleService(std::shared_ptr<SyncContext> ctx) : ctx_(std::move(ctx)) {}
  void run_sync_cycle() override;
  void request_sync_cycle() override;
  // Waits (bounded) for a running cycle and then runs one: the follow-up of
  // a change that must be pulled before the command answers.
  void run_follow_up_cycle(std::chrono::milliseconds bound);
  const std::shared_ptr<SyncContext>& context() const { return ctx_; }

 private:
  std::shared_ptr<SyncContext> ctx_;
};

}  // namespace ferrovane::desktop::sync
