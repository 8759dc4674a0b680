// The source of "now". Injected wherever a rule or a service stamps a time, so
// that tests can fix it.
#pragma once

#include <chrono>
#include <mutex>

#include "domain/shared/timestamp.hpp"

namespace ferrovane::domain::shared {

class Clock {
 public:
  virtual ~Clock() = default;
  [[nodiscard]] virtual Timestamp now() const = 0;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] Timestamp now() const override {
    return Timestamp::from_sys_time(std::chrono::system_clock::now());
  }
};

// A clock that stands still until told otherwise (tests, replays).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Timestamp start = Timestamp{}) : now_(start) {}
  [[nodiscard]] Timestamp now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(Timestamp t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    now_ = now_.plus(d);
  }

 private:
  mutable std::mutex mutex_;
  Timestamp now_;
};

}  // namespace ferrovane::domain::shared
