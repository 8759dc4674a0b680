#pragma once
// Starts racing calls at the same moment. A test of two calls "at once" that posts both to the
// command workers proves nothing by itself: the first may end before the second begins. Give
// the engine `spawn` from here (the tasks run on two threads of this object) and arm it before
// the calls: the next `count` tasks each wait at their start until all of them have started, so
// none can end before the last begins, and `met()` says whether they did.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace ferrovane::testing {

class StartTogether {
 public:
  explicit StartTogether(std::size_t threads = 2) : pool_(threads) {}
  ~StartTogether() { pool_.join(); }
  StartTogether(const StartTogether&) = delete;
  StartTogether& operator=(const StartTogether&) = delete;

  // The next `count` tasks wait for each other (each at most `limit`, then goes on alone).
  void arm(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::lock_guard lock(mutex_);
    group_ = count;
    arrived_ = 0;
    met_ = false;
    limit_ = limit;
  }
  // Whether every task of the armed group was started before any of them went on.
  bool met() {
    std::lock_guard lock(mutex_);
    return met_;
  }

  // The engine's `spawn`.
  std::function<void(std::function<void()>)> spawn() {
    return [this](std::function<void()> task) {
      boost::asio::post(pool_, [this, task = std::move(task)] {
        wait_for_the_group();
        task();
      });
    };
  }
  // Waits for the tasks still running (before the engine that spawned them goes).
  void join() { pool_.join(); }

 private:
  void wait_for_the_group() {
    std::unique_lock lock(mutex_);
    if (arrived_ >= group_) return;  // not armed, or the group is complete or given up
    if (++arrived_ == group_) {
      met_ = true;
      all_in_.notify_all();
      return;
    }
    // Given up: the group is closed as it is, and the tasks still to come go on alone.
    if (!all_in_.wait_for(lock, limit_, [&] { return met_; })) group_ = arrived_;
  }

  std::mutex mutex_;
  std::condition_variable all_in_;
  std::size_t group_ = 0;
  std::size_t arrived_ = 0;
  bool met_ = false;
  std::chrono::milliseconds limit_{0};
  boost::asio::thread_pool pool_;
};

}  // namespace ferrovane::testing
