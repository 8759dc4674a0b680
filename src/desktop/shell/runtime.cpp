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
// How long a worker that has just finished looks for the next task before it
// sleeps. A page asks for its data in bursts of commands; a worker that is
// still awake takes the next one at once, where waking a sleeping thread
// costs tens of microseconds on a busy or virtual machine, more than a quick
// read itself. It yields while it looks, so other work keeps the core.
constexpr std::chrono::microseconds kLookForWork = platform::threads::kLookBeforeSleep;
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

void Runtime::work() {
  persistence::db::listen_to_gate_waits(this);
  Idle self;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A woken worker looks again: another may have taken the task first.
    if (queue_.empty() && !stopping_) {
      ++spinning_;
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + kLookForWork;
      while (queued_.load(std::memory_order_acquire) == 0 &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
      lock.lock();
      --spinning_;
    }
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
