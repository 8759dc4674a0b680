#pragma once
// The asynchronous runtime: a pool of worker threads for command tasks and
// background tasks. Commands never run on the main thread.
//
// At most `threads` tasks run at once, so that the tasks the cores are given
// are not slowed by more of their kind: by default one per core the process
// may run on, at least 2 and at most 4 (the database pool holds 5
// connections). A task that waits for the database's
// write gate (another write is being saved) does not count while it waits:
// the pool lets a queued task run in its place, on an idle worker or on a new
// one up to `max_threads`, so that reads are not held up behind a row of
// writes taking turns. The waiting task counts again once it holds the gate.
//
// A task goes to the worker that became idle last. That worker's core still
// holds what the previous task touched (the connection's pages and
// statements, the allocator's free lists, the code); the workers idle longest
// would each take their turn otherwise, and a small write then costs about
// a sixth more, most of it in SQLite's own statements and its commit.
//
// A worker that has just finished a task looks for the next one before it
// sleeps (platform/threads/handover.hpp). The worker that leaves the runtime
// with nothing running waits by the gaps between the runtime going idle and
// its next task: while tasks come at a steady pace it dozes until shortly
// before the next is due and looks across the time it is due; while the gaps
// are all longer than the plain look (the looks would fail: a person's
// clicks) it looks only for kShortLook; otherwise, and for every other
// worker, the plain look.
//
// join() stops taking tasks from outside once the queue is empty and waits
// for every worker; what was queued before it still runs. A task given after
// the workers have ended is not run (logged).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "persistence/db/write_gate.hpp"
#include "platform/threads/handover.hpp"

namespace ferrovane::desktop::shell {

// The blocking pool: threads for work that holds its thread while it waits
// on something outside the process (spooler calls, QR and PNG encoding,
// export rendering, the render window's wait, the updater's download and
// verification). Its threads are its own: a blocking task never runs on,
// nor waits for, a command worker, and the write gate's growth rule (which
// lends a waiting command's slot) does not apply here.
//
// Bound: kBlockingThreads (8). Each of these tasks mostly waits (for the one
// spooler, the one web process rendering, the network), so more threads
// would add stacks and contention, not speed; eight let a few prints, an
// export and a download go on side by side. Past the bound tasks queue, first
// in first out, and wait only for each other. Threads start when a task
// finds none idle, and stay until join(). They run at nice kBlockingNice (5):
// CPU-bound blocking work (QR and PNG encoding, export rendering) yields the
// cores to the command workers, so a quick command is not slowed by it on a
// busy machine.
//
// join() lets the running tasks end and drops the queued ones unrun (what
// they hold is released, so a deferred reply they carry answers the call).
// A task given after join() is dropped the same way.
class BlockingPool {
 public:
  static constexpr std::size_t kBlockingThreads = 8;
  static constexpr int kBlockingNice = 5;

  explicit BlockingPool(std::size_t threads = kBlockingThreads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void spawn(std::function<void()> task);
  void join();
  std::size_t bound() const { return bound_; }

 private:
  void work();

  const std::size_t bound_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

class Runtime final : private persistence::db::GateWaitListener {
 public:
  // The look of the last worker out while every recent gap outlasted the plain look.
  static constexpr std::chrono::microseconds kShortLook{50};

  Runtime() : Runtime(default_threads()) {}
  explicit Runtime(std::size_t threads, std::size_t max_threads = 16);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // One per core this process may run on, within [2, 4].
  static std::size_t default_threads();

  void spawn(std::function<void()> task);
  // Ends the blocking pool (its running tasks end, its queued ones are
  // dropped), then runs what is queued and waits for the workers to end.
  void join();

  BlockingPool& blocking() { return blocking_; }

 private:
  void work();
  void start_worker_locked();
  void wait_begins() noexcept override;
  void wait_ends() noexcept override;

  // A worker waiting for a task, woken by whoever takes it off the stack.
  struct Idle {
    std::condition_variable wake;
    bool called = false;
  };
  // Wakes the worker that became idle last; false when none is idle.
  bool wake_one_locked() noexcept;
  void wake_all_locked() noexcept;
  // How the worker that leaves the runtime idle waits for the next task.
  platform::threads::WaitPlan idle_plan_locked() const;

  BlockingPool blocking_;
  const std::size_t limit_;
  const std::size_t max_threads_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t running_ = 0;                // tasks running and not waiting for the write gate
  std::vector<Idle*> idle_;                // workers waiting for a task, the latest last
  std::size_t spinning_ = 0;               // workers looking for a task before they sleep
  std::atomic<std::size_t> queued_{0};     // queue_.size(), readable without the lock
  std::atomic<bool> stop_looking_{false};  // stopping_, readable without the lock
  // When the runtime last went idle (nothing running or queued), if it is
  // idle since, and the recent gaps from going idle to the next task.
  std::chrono::steady_clock::time_point idle_since_{};
  bool went_idle_ = false;
  platform::threads::RecentTimes gaps_;
  bool stopping_ = false;
  bool ended_ = false;
};

}  // namespace ferrovane::desktop::shell
