#include "desktop/shell/runtime.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "platform/logging/logger.hpp"
#include "platform/threads/handover.hpp"

namespace ferrovane::desktop::shell {
namespace {
constexpr std::string_view kRuntimeLog = "desktop_app_lib::runtime";
}  // namespace

BlockingPool::BlockingPool(std::size_t threads) : bound_(std::max<std::size_t>(threads, 1)) {}

BlockingPool::~BlockingPool() {
  join();
}

void BlockingPool::spawn(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    platform::logging::warn(kRuntimeLog,
                            "a blocking task was given after the runtime ended; it is not run");
    return;  // `task` and what it holds go here
  }
  queue_.push_back(std::move(task));
  if (idle_ > 0) {
    wake_.notify_one();
    return;
  }
  if (threads_.size() < bound_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (...) {
      // No thread to be had: the task waits for a running one.
    }
  }
}

void BlockingPool::work() {
  // Below the command workers on the CPU: a busy encoder or renderer here must not take the
  // cores a quick command needs (a failure leaves the thread at the normal priority).
  [[maybe_unused]] const int niced =
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBlockingNice);
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) break;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      platform::logging::error(kRuntimeLog, std::string("a blocking task failed: ") + e.what());
    } catch (...) {
      platform::logging::error(kRuntimeLog, "a blocking task failed");
    }
    task = nullptr;
    lock.lock();
  }
}

void BlockingPool::join() {
  std::deque<std::function<void()>> dropped;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
    wake_.notify_all();
  }
  dropped.clear();  // outside the lock: what they hold may give answers
  // No thread is started once stopping is set, so the list stays as it is.
  for (auto& thread : threads_) {
    if (!thread.joinable()) continue;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // joined from one of its own tasks
    } else {
      thread.join();
    }
  }
}

Runtime::Runtime(std::size_t threads, std::size_t max_threads)
    : limit_(std::max<std::size_t>(threads, 1)), max_threads_(std::max(max_threads, limit_)) {
  std::lock_guard lock(mutex_);
  idle_.reserve(max_threads_);  // a worker going idle never allocates
  for (std::size_t i = 0; i < limit_; ++i) start_worker_locked();
}

Runtime::~Runtime() {
  join();
}

std::size_t Runtime::default_threads() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  std::size_t n = std::thread::hardware_concurrency();
  if (sched_getaffinity(0, sizeof cores, &cores) == 0)
    n = static_cast<std::size_t>(CPU_COUNT(&cores));
  return std::clamp<std::size_t>(n, 2, 4);
}

void Runtime::start_worker_locked() {
  workers_.emplace_back([this] { work(); });
}

void Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!ended_) {
      if (went_idle_) {
        // A page asks for its data in bursts of commands: the gaps tell the
        // last worker out how long to wait awake for the next one.
        gaps_.add(std::chrono::steady_clock::now() - idle_since_);
        went_idle_ = false;
      }
      queue_.push_back(std::move(task));
      queued_.store(queue_.size(), std::memory_order_release);
      // A worker still looking for work takes it without being woken.
      if (running_ < limit_ && queue_.size() > spinning_) wake_one_locked();
      return;
    }
  }
  platform::logging::warn(kRuntimeLog, "a task was given after the runtime ended; it is not run");
}

bool Runtime::wake_one_locked() noexcept {
  if (idle_.empty()) return false;
  Idle* worker = idle_.back();
  idle_.pop_back();
  worker->called = true;
  worker->wake.notify_one();
  return true;
}

void Runtime::wake_all_locked() noexcept {
  while (wake_one_locked()) {
  }
}

platform::threads::WaitPlan Runtime::idle_plan_locked() const {
  if (auto plan = gaps_.plan()) return *plan;
  // Every recent gap outlasted the plain look: it would fail again.
  if (gaps_.count() == platform::threads::RecentTimes::kKept &&
      gaps_.lowest() > platform::threads::kLookBeforeSleep)
    return {std::chrono::nanoseconds{0}, kShortLook};
  return {};
}

void Runtime::work() {
  persistence::db::listen_to_gate_waits(this);
  Idle self;
  bool last_out = false;  // this worker left the runtime idle
  std::unique_lock lock(mutex_);
  for (;;) {
    // A woken worker looks again: another may have taken the task first.
    if (queue_.empty() && !stopping_) {
      const auto since = last_out ? idle_since_ : std::chrono::steady_clock::now();
      const platform::threads::WaitPlan plan =
          last_out ? idle_plan_locked() : platform::threads::WaitPlan{};
      bool called = false;
      if (plan.doze.count() > 0) {
        // Dozes among the idle workers: a task given meanwhile wakes it.
        self.called = false;
        idle_.push_back(&self);
        self.wake.wait_until(lock, since + plan.doze, [&] { return self.called; });
        called = self.called;
        if (!called) idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
      }
      if (!called && queue_.empty() && !stopping_) {
        ++spinning_;
        lock.unlock();
        // It yields while it looks, so other work keeps the core.
        platform::threads::look_until(since + plan.look_end, [this] {
          return queued_.load(std::memory_order_acquire) > 0 ||
                 stop_looking_.load(std::memory_order_acquire);
        });
        lock.lock();
        --spinning_;
      }
    }
    last_out = false;
    while (!((!queue_.empty() && running_ < limit_) || (stopping_ && queue_.empty()))) {
      self.called = false;
      idle_.push_back(&self);
      self.wake.wait(lock, [&] { return self.called; });
    }
    if (queue_.empty()) break;  // stopping, and nothing is left
    auto task = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_release);
    ++running_;
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      platform::logging::error(kRuntimeLog, std::string("a task failed: ") + e.what());
    } catch (...) {
      platform::logging::error(kRuntimeLog, "a task failed");
    }
    task = nullptr;  // what it holds goes before the next task starts
    lock.lock();
    --running_;
    // This worker takes the next queued task itself; one more is woken only
    // when a second task could run beside it.
    if (queue_.size() > 1 && running_ + 1 < limit_) wake_one_locked();
    if (running_ == 0 && queue_.empty()) {
      went_idle_ = true;
      idle_since_ = std::chrono::steady_clock::now();
      last_out = true;
    }
  }
  // The last workers leave: wake the others so they see it as well.
  wake_all_locked();
}

void Runtime::wait_begins() noexcept {
  std::lock_guard lock(mutex_);
  --running_;
  if (queue_.empty() || running_ >= limit_) return;
  if (wake_one_locked()) return;
  if (workers_.size() < max_threads_ && !ended_) {
    try {
      start_worker_locked();
    } catch (...) {
      // No thread to be had: the queued task waits for a running one to end.
    }
  }
}

void Runtime::wait_ends() noexcept {
  std::lock_guard lock(mutex_);
  ++running_;
}

void Runtime::join() {
  blocking_.join();
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    stopping_ = true;
    stop_looking_.store(true, std::memory_order_release);
    wake_all_locked();
  }
  for (;;) {
    std::thread worker;
    {
      std::lock_guard lock(mutex_);
      // Workers started while the others are joined are joined as well.
      auto it = std::find_if(workers_.begin(), workers_.end(),
                             [](const std::thread& t) { return t.joinable(); });
      if (it == workers_.end()) {
        ended_ = true;
        workers_.clear();
        return;
      }
      worker = std::move(*it);
    }
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();  // joined from one of its own tasks
      continue;
    }
    worker.join();
  }
}

}  // namespace ferrovane::desktop::shell
