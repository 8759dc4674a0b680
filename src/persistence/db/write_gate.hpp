#pragma once
// The one place where writers of a local database wait for each other.
//
// SQLite lets one writer in at a time. Left to the engine, every waiting
// connection polls the file lock on its own, holding a pooled connection
// meanwhile, so a burst of commands (or a sync page being applied) starves
// the pool and commands fail after seconds with a pool timeout or "database
// is locked". Instead, every write transaction of the process on one database
// file first takes that file's gate: waiters queue here without a
// connection, in the order they came (a writer that releases the gate and
// asks again goes behind them), are woken as soon as the writer before them
// ends, and wait at
// most a bounded time (logged when it is long), after which the transaction
// fails with ErrorKind::Busy, which commands answer as "try again".
//
// The gate is re-entrant per thread (the pool takes it before it hands out a
// connection, and the connection's BEGIN IMMEDIATE takes it again) and may
// be released from another thread than the one that took it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace ferrovane::persistence::db {

inline constexpr std::string_view kWriteGateLog = "desktop_app_lib::state::db";

// Told when this thread starts and stops waiting for another writer, so that
// whoever runs it can use the wait (the command runtime lets a queued task run
// meanwhile). Called outside the gate's lock; must not throw.
class GateWaitListener {
 public:
  virtual void wait_begins() noexcept = 0;
  virtual void wait_ends() noexcept = 0;

 protected:
  ~GateWaitListener() = default;
};

// Sets the listener of this thread's waits (nullptr for none); returns the one before.
GateWaitListener* listen_to_gate_waits(GateWaitListener* listener) noexcept;

class WriteGate {
 public:
  // The gate of one database file (the same object for every connection to
  // it while any of them lives).
  static std::shared_ptr<WriteGate> for_file(const std::filesystem::path& path);

  // Takes the gate, waiting at most `wait`; false when it could not.
  bool acquire(std::chrono::milliseconds wait);
  // Takes the gate again when this thread holds it, without waiting; false
  // when it does not.
  bool reenter() noexcept;
  void release() noexcept;

 private:
  void take_locked(std::thread::id me) noexcept;

  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::thread::id owner_;
  int depth_ = 0;
  // The waiters' tickets in the order they came; the first goes next.
  std::deque<std::uint64_t> waiting_;
  std::uint64_t next_ticket_ = 0;
};

// Holds a gate for its lifetime. Throws db::Error (ErrorKind::Busy) when the
// gate stays taken for `wait`.
class WriteLease {
 public:
  WriteLease() = default;
  WriteLease(std::shared_ptr<WriteGate> gate, std::chrono::milliseconds wait);
  WriteLease(WriteLease&& other) noexcept;
  WriteLease& operator=(WriteLease&& other) noexcept;
  ~WriteLease();
  // The gate taken again when this thread holds it, else no lease: never waits.
  static WriteLease reentered(std::shared_ptr<WriteGate> gate) noexcept;
  void release() noexcept;
  bool held() const noexcept { return gate_ != nullptr; }

 private:
  std::shared_ptr<WriteGate> gate_;
};

// The text of the Busy error of a write that could not begin in time.
inline constexpr std::string_view kWriteBusyText =
    "database is busy: another change is being saved";

}  // namespace ferrovane::persistence::db
