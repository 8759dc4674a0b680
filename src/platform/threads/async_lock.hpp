#pragma once
// A lock that is waited for without a thread.
//
// acquire() queues the task, first come first served, and starts it through
// the spawn function it came with once the lock is its own; nothing blocks
// while the lock is held elsewhere. The task receives the lock as a `Held`
// token and may hand it on to a later step of its work (one that runs after
// a wait on something outside the process, from a callback): the lock is
// released with the last copy of the token, on whichever thread drops it,
// and the next queued task is started then. A task that its spawn function
// drops unrun releases the lock the same way.
//
// lock() and unlock() take it the blocking way (BasicLockable), for code that
// may block its thread: tests, a shutdown.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace ferrovane::platform::threads {

class AsyncLock {
 public:
  using Held = std::shared_ptr<void>;
  using Spawn = std::function<void(std::function<void()>)>;
  using Task = std::function<void(Held)>;

  AsyncLock() : core_(std::make_shared<Core>()) {}
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // Starts task(held) through `spawn` once the lock is free and every task
  // queued before it has let it go.
  void acquire(Spawn spawn, Task task) {
    {
      std::lock_guard lock(core_->mutex);
      if (core_->held) {
        core_->queue.push_back(Waiter{std::move(spawn), std::move(task)});
        return;
      }
      core_->held = true;
    }
    start(core_, Waiter{std::move(spawn), std::move(task)});
  }

  void lock() {
    struct Taken {
      std::mutex mutex;
      std::condition_variable done;
      Held held;
    };
    auto taken = std::make_shared<Taken>();
    acquire([](std::function<void()> task) { task(); },
            [taken](Held held) {
              std::lock_guard lock(taken->mutex);
              taken->held = std::move(held);
              taken->done.notify_all();
            });
    std::unique_lock lock(taken->mutex);
    taken->done.wait(lock, [&] { return taken->held != nullptr; });
    std::lock_guard own(core_->mutex);
    core_->blocking_holder = std::move(taken->held);
  }

  void unlock() {
    Held held;
    {
      std::lock_guard lock(core_->mutex);
      held = std::move(core_->blocking_holder);
    }
    // Released here, outside the lock's own mutex.
  }

 private:
  struct Waiter {
    Spawn spawn;
    Task task;
  };
  struct Core {
    std::mutex mutex;
    bool held = false;
    std::deque<Waiter> queue;
    Held blocking_holder;
  };

  // Hands the lock (already marked held) to `next`.
  static void start(const std::shared_ptr<Core>& core, Waiter next) {
    Held held(static_cast<void*>(core.get()), [core](void*) { release(core); });
    next.spawn([task = std::move(next.task), held = std::move(held)]() mutable {
      auto run = std::move(task);
      run(std::move(held));
    });
  }

  static void release(const std::shared_ptr<Core>& core) {
    Waiter next;
    {
      std::lock_guard lock(core->mutex);
      if (core->queue.empty()) {
        core->held = false;
        return;
      }
      next = std::move(core->queue.front());
      core->queue.pop_front();
    }
    start(core, std::move(next));
  }

  std::shared_ptr<Core> core_;
};

}  // namespace ferrovane::platform::threads
