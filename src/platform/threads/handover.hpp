#pragma once
// Handing a result from one thread to another that waits for it.
//
// A thread that goes to sleep on a condition variable or in poll() is woken
// by the kernel's scheduler, which cost tens of microseconds on the shared
// virtual machine under load (45-50 us for the round trip of an empty task
// through the command runtime), more than a quick database read itself. A
// thread that expects its answer soon therefore looks for it for
// kLookBeforeSleep first, yielding its core between looks so that other work
// keeps it, and sleeps only when the answer has not come by then. The
// command runtime's workers look for their next task the same way, and the
// callers of commands look for the answer.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace ferrovane::platform::threads {

// How long a thread looks for what it waits for before it sleeps.
inline constexpr std::chrono::microseconds kLookBeforeSleep{200};

// Calls `ready()` until it is true (returns true) or kLookBeforeSleep has
// passed (returns false), yielding between calls.
template <class Ready>
bool look_briefly(Ready&& ready) {
  if (ready()) return true;
  const auto until = std::chrono::steady_clock::now() + kLookBeforeSleep;
  for (;;) {
    std::this_thread::yield();
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

// One value handed from the thread that makes it (give, once) to the thread
// that waits for it (take, once). The taker looks for it briefly, then
// sleeps; the giver wakes it only when it sleeps, so a value given while the
// taker looks costs no wake-up. Neither side touches the object after its
// call returns, so the taker may keep it on its own stack: take() returns
// only after give() has let go of it.
template <class T>
class Handover {
 public:
  Handover() = default;
  Handover(const Handover&) = delete;
  Handover& operator=(const Handover&) = delete;

  void give(T value) {
    std::lock_guard lock(mutex_);
    value_.emplace(std::move(value));
    given_.store(true, std::memory_order_release);
    // Under the lock: once it is released the taker may return and end this object.
    if (asleep_) woken_.notify_one();
  }

  T take() {
    look_briefly([this] { return given_.load(std::memory_order_acquire); });
    // Taken under the lock whether the look saw it or not: a giver still
    // inside give() has let go of the object once the lock is ours.
    std::unique_lock lock(mutex_);
    if (!value_) {
      asleep_ = true;
      woken_.wait(lock, [this] { return value_.has_value(); });
      asleep_ = false;
    }
    return std::move(*value_);
  }

  // True while the taker sleeps for the value (for tests that give only then).
  bool taker_asleep() const {
    std::lock_guard lock(mutex_);
    return asleep_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  std::optional<T> value_;
  std::atomic<bool> given_{false};
  bool asleep_ = false;
};

}  // namespace ferrovane::platform::threads
