#include "persistence/db/write_gate.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "persistence/db/error.hpp"
#include "persistence/db/per_file.hpp"
#include "persistence/logging.hpp"

namespace ferrovane::persistence::db {
namespace {

// A wait longer than this is worth a line in the log.
constexpr std::chrono::milliseconds kSlowWait{500};

}  // namespace

std::shared_ptr<WriteGate> WriteGate::for_file(const std::filesystem::path& path) {
  static PerFile<WriteGate> gates;
  return gates.get(path, [] { return std::make_shared<WriteGate>(); });
}

namespace {
thread_local GateWaitListener* t_gate_wait_listener = nullptr;
}  // namespace

GateWaitListener* listen_to_gate_waits(GateWaitListener* listener) noexcept {
  return std::exchange(t_gate_wait_listener, listener);
}

bool WriteGate::acquire(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  const auto me = std::this_thread::get_id();
  if (held_ && owner_ == me) {
    ++depth_;
    return true;
  }
  // Free and nobody waiting: straight in. Otherwise in turn behind those
  // already waiting, so that a writer that has just released the gate and
  // comes back at once does not take it again ahead of them.
  if (!held_ && waiting_.empty()) {
    take_locked(me);
    return true;
  }
  const std::uint64_t ticket = next_ticket_++;
  waiting_.push_back(ticket);
  const auto started = std::chrono::steady_clock::now();
  GateWaitListener* listener = t_gate_wait_listener;
  if (listener != nullptr) {
    lock.unlock();
    listener->wait_begins();
    lock.lock();
  }
  const bool free =
      released_.wait_for(lock, wait, [&] { return !held_ && waiting_.front() == ticket; });
  waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
  if (free) {
    take_locked(me);
  } else {
    // The next in line may be free to go now that this one is out of it.
    released_.notify_all();
  }
  if (listener != nullptr) {
    lock.unlock();
    listener->wait_ends();
    lock.lock();
  }
  if (!free) {
    logging::write(logging::Level::warn, kWriteGateLog,
                   "write lock: gave up after waiting {} ms for another writer", wait.count());
    return false;
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  if (waited >= kSlowWait)
    logging::write(logging::Level::warn, kWriteGateLog,
                   "write lock: waited {} ms for another writer", waited.count());
  return true;
}

bool WriteGate::reenter() noexcept {
  std::lock_guard lock(mutex_);
  if (!held_ || owner_ != std::this_thread::get_id()) return false;
  ++depth_;
  return true;
}

void WriteGate::take_locked(std::thread::id me) noexcept {
  held_ = true;
  owner_ = me;
  depth_ = 1;
}

void WriteGate::release() noexcept {
  std::lock_guard lock(mutex_);
  if (!held_ || --depth_ > 0) return;
  held_ = false;
  owner_ = {};
  // Every waiter looks: only the first in line goes.
  released_.notify_all();
}

WriteLease::WriteLease(std::shared_ptr<WriteGate> gate, std::chrono::milliseconds wait) {
  if (!gate) return;
  if (!gate->acquire(wait)) throw Error(ErrorKind::Busy, std::string(kWriteBusyText));
  gate_ = std::move(gate);
}

WriteLease WriteLease::reentered(std::shared_ptr<WriteGate> gate) noexcept {
  WriteLease lease;
  if (gate && gate->reenter()) lease.gate_ = std::move(gate);
  return lease;
}

WriteLease::WriteLease(WriteLease&& other) noexcept : gate_(std::move(other.gate_)) {}

WriteLease& WriteLease::operator=(WriteLease&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::move(other.gate_);
  }
  return *this;
}

WriteLease::~WriteLease() {
  release();
}

void WriteLease::release() noexcept {
  if (gate_) {
    gate_->release();
    gate_.reset();
  }
}

}  // namespace ferrovane::persistence::db
