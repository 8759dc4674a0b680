#pragma once
// Handing a result from one thread to another that waits for it.
//
// A thread that goes to sleep on a condition variable or in poll() is woken
// by the kernel's scheduler, which cost tens of microseconds on the shared
// virtual machine under load (45-50 us for the round trip of an empty task
// through the command runtime, 30-110 us for each of the two wake-ups of a
// command called after a pause), more than a quick database read itself. A
// thread that expects its answer soon therefore looks for it for
// kLookBeforeSleep first, yielding its core between looks so that other work
// keeps it, and sleeps only when the answer has not come by then.
//
// Where the wait recurs (the answer of a command, which the same command
// gave in about as long the last few times; the next task of a runtime
// worker while tasks come at a steady pace) the wait follows a plan made
// from the recent times (RecentTimes::plan): the thread sleeps, woken early
// if the thing comes, until kWakeAhead before the soonest recent time, then
// looks until just after the latest one, and only then sleeps for good. The
// wake-up from the doze's timer falls while the other thread still works,
// and the look costs the cores about what the plain look costs; a thing
// whose recent times spread wider than kLongestLook gets the plain look.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace ferrovane::platform::threads {

using WaitClock = std::chrono::steady_clock;

// How long a thread looks for what it waits for before it sleeps, when it
// has no plan.
inline constexpr std::chrono::microseconds kLookBeforeSleep{200};
// How long before the soonest expected time a dozing thread wakes: what a
// sleeping thread takes to run again on a busy machine, with room to spare.
inline constexpr std::chrono::microseconds kWakeAhead{250};
// A doze shorter than this is not worth its timer: the thread looks instead.
inline constexpr std::chrono::microseconds kLeastDoze{100};
// How long after the latest recent time the look goes on.
inline constexpr std::chrono::microseconds kLookSlack{50};
// The longest look of a plan, from the doze's end (or the start) to the
// look's end: recent times spread wider than this make no plan.
inline constexpr std::chrono::microseconds kLongestLook{1000};

// When to look for something expected, from the moment the wait began:
// sleep (woken at once if it comes) until `doze`, look until `look_end`,
// then sleep until it comes. The plain wait looks for kLookBeforeSleep.
struct WaitPlan {
  std::chrono::nanoseconds doze{0};
  std::chrono::nanoseconds look_end{kLookBeforeSleep};
};

// The last few times of something that recurs. Not synchronised: its owner
// keeps it under a lock.
class RecentTimes {
 public:
  static constexpr std::size_t kKept = 4;

  void add(std::chrono::nanoseconds took) {
    times_[next_] = took;
    next_ = (next_ + 1) % kKept;
    if (count_ < kKept) ++count_;
  }
  std::size_t count() const { return count_; }
  std::chrono::nanoseconds lowest() const {
    auto low = times_[0];
    for (std::size_t i = 1; i < count_; ++i) low = std::min(low, times_[i]);
    return low;
  }
  std::chrono::nanoseconds highest() const {
    auto high = times_[0];
    for (std::size_t i = 1; i < count_; ++i) high = std::max(high, times_[i]);
    return high;
  }

  // The plan for the next wait: none before two times are known or when
  // they spread too wide to look across.
  std::optional<WaitPlan> plan() const {
    if (count_ < 2) return std::nullopt;
    const auto low = lowest();
    const auto high = highest();
    std::chrono::nanoseconds doze = low - kWakeAhead;
    if (doze < kLeastDoze) doze = std::chrono::nanoseconds{0};
    const std::chrono::nanoseconds look_end =
        std::max<std::chrono::nanoseconds>(high + kLookSlack, doze + kLookBeforeSleep);
    if (look_end - doze > kLongestLook) return std::nullopt;
    return WaitPlan{doze, look_end};
  }

 private:
  std::array<std::chrono::nanoseconds, kKept> times_{};
  std::size_t next_ = 0;
  std::size_t count_ = 0;
};

// How long the answers of each command have lately taken, by the command's
// name, for the callers' waits. Shared by every caller of the process (the
// bridge's threads, the benchmarks' engine host). Names past kMostNames (a
// page may send any name) are not kept.
class AnswerTimes {
 public:
  static constexpr std::size_t kMostNames = 2048;

  // The wait for an answer of `command`: its plan, else the plain look.
  WaitPlan plan(std::string_view command) const {
    std::lock_guard lock(mutex_);
    auto it = times_.find(command);
    if (it == times_.end()) return {};
    return it->second.plan().value_or(WaitPlan{});
  }
  // `command` answered `took` after it was given.
  void add(std::string_view command, std::chrono::nanoseconds took) {
    std::lock_guard lock(mutex_);
    auto it = times_.find(command);
    if (it == times_.end()) {
      if (times_.size() >= kMostNames) return;
      it = times_.emplace(std::string(command), RecentTimes{}).first;
    }
    it->second.add(took);
  }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
      return std::hash<std::string_view>{}(name);
    }
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, RecentTimes, NameHash, std::equal_to<>> times_;
};

// The process's answer times.
inline AnswerTimes& answer_times() {
  static AnswerTimes times;
  return times;
}

// A yield that kept the thread off its core longer than this gave the core
// to other work: the machine has more runnable threads than cores, and a
// thread that looks on then sees what it waits for only when its turn comes
// back, a time slice later, where a sleeping thread is run as soon as it is
// woken. The look ends there and the thread sleeps.
inline constexpr std::chrono::microseconds kYieldedAway{50};

// Calls `ready()` until it is true (returns true), `until` has passed or a
// yield gave the core away for longer than kYieldedAway (returns false),
// yielding between calls; `ready()` is called at least once.
template <class Ready>
bool look_until(WaitClock::time_point until, Ready&& ready) {
  if (ready()) return true;
  auto last = WaitClock::now();
  for (;;) {
    std::this_thread::yield();
    if (ready()) return true;
    const auto now = WaitClock::now();
    if (now >= until || now - last > kYieldedAway) return false;
    last = now;
  }
}

// Calls `ready()` until it is true (returns true) or kLookBeforeSleep has
// passed (returns false), yielding between calls.
template <class Ready>
bool look_briefly(Ready&& ready) {
  if (ready()) return true;
  return look_until(WaitClock::now() + kLookBeforeSleep, std::forward<Ready>(ready));
}

// One value handed from the thread that makes it (give, once) to the thread
// that waits for it (take, once). The taker follows its plan, then sleeps;
// the giver wakes it only when it sleeps (or dozes), so a value given while
// the taker looks costs no wake-up. Neither side touches the object after its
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

  // Waits by `plan`, counted from `since` (when the value was asked for).
  T take(WaitPlan plan = {}, WaitClock::time_point since = WaitClock::now()) {
    const auto given = [this] { return given_.load(std::memory_order_acquire); };
    if (plan.doze.count() > 0 && !given()) {
      std::unique_lock lock(mutex_);
      if (!value_) {
        asleep_ = true;
        woken_.wait_until(lock, since + plan.doze, [this] { return value_.has_value(); });
        asleep_ = false;
      }
      if (value_) return std::move(*value_);
    }
    look_until(since + plan.look_end, given);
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

  // True while the taker sleeps (or dozes) for the value (for tests that
  // give only then).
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
