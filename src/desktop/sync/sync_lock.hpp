// The process-wide sync lock. It guards no data: it only lets one sync cycle
// run at a time and lets the restore stop sync for good before it swaps the
// database file. A sync cycle takes it with try_lock() and skips its run when
// it is taken; the restore takes it with lock() (waiting for a running cycle)
// and never gives it back, because the process restarts.
#pragma once

#include <condition_variable>
#include <mutex>

namespace ferrovane::desktop::sync {

class SyncLock {
 public:
  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  void lock() {
    std::unique_lock guard(mutex_);
    released_.wait(guard, [this] { return !held_; });
    held_ = true;
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      held_ = false;
    }
    released_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

}  // namespace ferrovane::desktop::sync
