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
// join() stops taking tasks from outside once the queue is empty and waits
// for every worker; what was queued before it still runs. A task given after
// the workers have ended is not run (logged).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "persistence/db/write_gate.hpp"

namespace ferrovane::desktop::shell {

class Runtime final : private persistence::db::GateWaitListener {
 public:
  Runtime() : Runtime(default_threads()) {}
  explicit Runtime(std::size_t threads, std::size_t max_threads = 16);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // One per core this process may run on, within [2, 4].
  static std::size_t default_threads();

  void spawn(std::function<void()> task);
  // Runs what is queued and waits for the workers to end.
  void join();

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

  const std::size_t limit_;
  const std::size_t max_threads_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::size_t running_ = 0;  // tasks running and not waiting for the write gate
  std::vector<Idle*> idle_;  // workers waiting for a task, the latest last
  bool stopping_ = false;
  bool ended_ = false;
};

}  // namespace ferrovane::desktop::shell
