#pragma once
// A bounded pool of connections to one database.
//
// - At most `max_connections` connections exist at once; `min_connections`
//   are kept open even while idle.
// - acquire() hands out an idle connection or opens a new one; when the pool
//   is full the caller waits, and waiting callers are served strictly in
//   arrival order (a returned connection goes straight to the oldest waiter).
//   A caller that waits longer than `acquire_timeout` fails with PoolTimedOut.
// - With `test_before_acquire` an idle connection is pinged before hand-out
//   and replaced by a new one when the ping fails: every hand-out, or (with
//   `check_after_idle`) one after the connection sat idle that long, or
//   after any statement, begin, commit or rollback on it failed.
// - Connections idle longer than `idle_timeout`, or older than
//   `max_lifetime`, are closed (by a background reaper and on hand-out).
// - A connection handed back while still inside a transaction, or (SQLite)
//   with foreign-key enforcement switched off, is closed instead of reused,
//   so no caller ever inherits another caller's half-done work or settings.
// - close() refuses new acquires, fails every waiter with PoolClosed, closes
//   idle connections and waits until every connection in use has come back.
//   (A thread that still holds a connection must not call close().)
//
// The pool is itself an Executor: each statement run on it borrows a
// connection for the statement's duration.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "persistence/db/connection.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/write_gate.hpp"

namespace ferrovane::persistence::db {

struct PoolOptions {
  std::size_t max_connections = 5;
  std::size_t min_connections = 0;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::optional<std::chrono::milliseconds> idle_timeout = std::chrono::milliseconds{600'000};
  std::optional<std::chrono::milliseconds> max_lifetime = std::chrono::milliseconds{1'800'000};
  bool test_before_acquire = true;
  // With test_before_acquire: an idle connection is pinged at hand-out only
  // when it has been idle at least this long or something failed on it since
  // its last check (zero: at every hand-out). A connection in steady use is
  // then handed out without a statement of its own, and a broken one is
  // still found: by the failure it caused, or by its idle time.
  std::chrono::milliseconds check_after_idle{0};
  // SQLite: a connection idle this long gives the memory of its page cache
  // back (by the background reaper, while the connection waits in the pool):
  // up to 16 MiB a connection, all of it taken from the engine's heap, which
  // the process shares under one limit (kEngineHeapSoftLimit). A cache that
  // sat idle serves little: another connection's commit meanwhile drops it at
  // its next read anyway, and the writer's pages are read again through the
  // process's page memo (page_memo.hpp). None: caches are kept.
  std::optional<std::chrono::milliseconds> release_cache_after_idle;
  // An acquire slower than this is logged at WARN.
  std::chrono::milliseconds slow_acquire_warning{2'000};
  // false: one connection is opened (and checked) when the pool is created,
  // so a wrong key or an unreachable server is reported at once.
  bool connect_lazily = false;
  // SQLite: the database file's write gate (set by open_sqlite_pool). An
  // Immediate begin() takes it before it borrows a connection, so writers
  // wait without holding one of the pool's connections.
  std::shared_ptr<WriteGate> write_gate;
  std::chrono::milliseconds write_wait{30'000};
};

class Pool;
class Transaction;

// A connection borrowed from a pool; handed back when destroyed.
class PooledConnection final : public Connection {
 public:
  PooledConnection(PooledConnection&& other) noexcept = default;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  ~PooledConnection() override;

  Connection& raw() { return *entry_->conn; }
  // The file's write gate taken again, when this hand-out began a write and
  // this thread holds the gate (else no lease): held across the end of the
  // write until the connection is back in the pool, so the writer waiting
  // next finds the connection whose cache that write left good idle (see
  // Pool::begin), instead of one that lost its cache. Never waits.
  WriteLease gate_past_end() const noexcept;
  // Close the connection instead of handing it back (e.g. after a failure
  // that may have left it in an unknown state).
  void discard() noexcept { discard_ = true; }

  BackendKind backend() const override { return entry_->conn->backend(); }
  void begin(TransactionMode mode) override {
    if (mode == TransactionMode::Immediate) entry_->wrote = true;
    noting_failure([&] { entry_->conn->begin(mode); });
  }
  void commit() override {
    noting_failure([&] { entry_->conn->commit(); });
  }
  void rollback() override {
    noting_failure([&] { entry_->conn->rollback(); });
  }
  bool in_transaction() const override { return entry_->conn->in_transaction(); }
  bool foreign_keys_enabled() const override { return entry_->conn->foreign_keys_enabled(); }
  void ping() override {
    noting_failure([&] { entry_->conn->ping(); });
  }
  std::uint64_t change_count() const override { return entry_->conn->change_count(); }

 protected:
  std::uint64_t do_execute(std::string_view sql, Params params) override {
    return noting_failure([&] { return entry_->conn->execute(sql, params); });
  }
  std::vector<Row> do_fetch_all(std::string_view sql, Params params) override {
    return noting_failure([&] { return entry_->conn->fetch_all(sql, params); });
  }
  std::optional<Row> do_fetch_optional(std::string_view sql, Params params) override {
    return noting_failure([&] { return entry_->conn->fetch_optional(sql, params); });
  }
  void do_run_script(std::string_view sql) override {
    noting_failure([&] { entry_->conn->run_script(sql); });
  }

 private:
  friend class Pool;
  struct Entry {
    std::unique_ptr<Connection> conn;
    std::chrono::steady_clock::time_point created;
    std::chrono::steady_clock::time_point idle_since;
    // Something failed on the connection since its last check: it is
    // checked at its next hand-out (see PoolOptions::check_after_idle).
    bool failed = false;
    // Its page cache was given back while idle (release_cache_after_idle)
    // and nothing has used it since.
    bool cache_released = false;
    // Counts of the pool's writes given back (see Pool::begin): at this
    // connection's last write (equal to the pool's count: it is the
    // writer), when its cache was last known good (equal: no other write
    // ended since, so its next read keeps its cache), and at its hand-out.
    std::uint64_t last_write = 0;
    std::uint64_t current_as_of = 0;
    std::uint64_t handed_at = 0;
    // A write transaction began in this hand-out.
    bool wrote = false;
  };
  template <class Run>
  auto noting_failure(Run&& run) -> decltype(run()) {
    try {
      return run();
    } catch (...) {
      entry_->failed = true;
      throw;
    }
  }
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Entry> entry)
      : pool_(std::move(pool)), entry_(std::move(entry)) {}
  void release() noexcept;

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Entry> entry_;
  bool discard_ = false;
};

class Pool final : public Executor, public std::enable_shared_from_this<Pool> {
 public:
  using Factory = std::function<std::unique_ptr<Connection>()>;

  // Throws the factory's error when connecting at once fails.
  static std::shared_ptr<Pool> create(BackendKind backend, Factory factory, PoolOptions options);
  ~Pool() override;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  PooledConnection acquire();
  // A transaction on a connection of its own (Immediate: SQLite takes the
  // write lock at BEGIN; use Deferred for read-only work).
  //
  // SQLite drops a connection's whole page cache when it begins a read and
  // finds that another connection committed since its last one. Writes take
  // turns, so they keep to one connection of the pool, the writer, whose
  // cache no other commit then drops. Every hand-out prefers a connection
  // whose cache is still good (no write ended since its last hand-out, or
  // it made the last one): a write takes the writer when it is idle, then
  // another good one; other work takes a good connection other than the
  // writer, then the writer, which right after a write is the only good
  // one, but only while nothing else holds a connection and no write is on
  // its way (a write coming meanwhile would find it lent out and every other
  // cache dropped, and the writes behind it wait for it), then any other. A
  // write that finds the writer lent out takes another idle connection at
  // once, which is the writer once that write ends. What counts as a write
  // is a hand-out that began an Immediate transaction (here or on the
  // borrowed connection); a write outside one (a lone statement) is not
  // seen, and then costs the next read its cache as before, no more.
  Transaction begin(TransactionMode mode = TransactionMode::Immediate);
  void close();

  bool is_closed() const;
  std::size_t size() const;           // connections open (idle and in use)
  std::size_t idle_count() const;     // connections waiting in the pool
  std::size_t waiting_count() const;  // callers waiting for a connection
  // True when a read's acquire() made now would take an idle connection at
  // once: none queued before it, one that a read takes (see begin) and not
  // past its idle time or lifetime. A hint only, for work that must not
  // wait for a connection or open one where it runs: another caller may
  // take that connection first.
  bool lends_read_at_once();
  const PoolOptions& options() const noexcept { return options_; }

  BackendKind backend() const override { return backend_; }

 protected:
  std::uint64_t do_execute(std::string_view sql, Params params) override;
  std::vector<Row> do_fetch_all(std::string_view sql, Params params) override;
  std::optional<Row> do_fetch_optional(std::string_view sql, Params params) override;
  void do_run_script(std::string_view sql) override;

 private:
  using Entry = PooledConnection::Entry;
  struct Waiter;
  friend class PooledConnection;

  Pool(BackendKind backend, Factory factory, PoolOptions options);
  PooledConnection acquire(bool for_write);
  // The idle connection a hand-out takes (see begin), or end() when a read
  // should open a connection of its own; idle_ is not empty.
  std::deque<std::unique_ptr<Entry>>::iterator pick_idle_locked(bool for_write);
  std::unique_ptr<Entry> open_entry();
  bool expired(const Entry& e, std::chrono::steady_clock::time_point now) const;
  void give_back(std::unique_ptr<Entry> entry, bool discard) noexcept;
  void hand_permit_locked();
  void reap_loop();

  const BackendKind backend_;
  const Factory factory_;
  const PoolOptions options_;

  mutable std::mutex mutex_;
  std::deque<std::unique_ptr<Entry>> idle_;
  std::deque<std::shared_ptr<Waiter>> waiters_;
  std::size_t total_ = 0;
  std::uint64_t writes_ = 0;       // hand-outs given back that began a write transaction
  std::size_t coming_writes_ = 0;  // in begin(), not yet on their connection
  bool closed_ = false;
  std::condition_variable drained_;
  std::condition_variable reaper_wake_;
  std::thread reaper_;
};

// SQLite pool: every connection is opened with `sqlite` (key first, then the pragmas).
std::shared_ptr<Pool> open_sqlite_pool(SqliteOptions sqlite, PoolOptions options);
// PostgreSQL pool on a libpq connection string.
std::shared_ptr<Pool> open_postgres_pool(std::string conninfo, PoolOptions options);

}  // namespace ferrovane::persistence::db
