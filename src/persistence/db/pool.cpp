#include "persistence/db/pool.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <vector>

#include "persistence/db/error.hpp"
#include "persistence/db/pg_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/logging.hpp"
#include "platform/logging/log_targets.hpp"

namespace ferrovane::persistence::db {

using Clock = std::chrono::steady_clock;
namespace targets = platform::logging::targets;

using logging::Level;

struct Pool::Waiter {
  std::condition_variable cv;
  std::unique_ptr<Entry> handed;  // a returned connection given straight to this waiter
  bool may_open = false;          // a free slot: the waiter opens a new connection itself
  bool closed = false;            // the pool was closed while waiting
  bool ready() const { return handed != nullptr || may_open || closed; }
};

// ---- PooledConnection ------------------------------------------------------

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::move(other.pool_);
    entry_ = std::move(other.entry_);
    discard_ = other.discard_;
  }
  return *this;
}

PooledConnection::~PooledConnection() {
  release();
}

WriteLease PooledConnection::gate_past_end() const noexcept {
  if (!entry_ || !pool_ || !entry_->wrote) return {};
  return WriteLease::reentered(pool_->options_.write_gate);
}

void PooledConnection::release() noexcept {
  if (entry_ && pool_) pool_->give_back(std::move(entry_), discard_);
  entry_.reset();
  pool_.reset();
}

// ---- Pool ------------------------------------------------------------------

Pool::Pool(BackendKind backend, Factory factory, PoolOptions options)
    : backend_(backend), factory_(std::move(factory)), options_(options) {}

std::shared_ptr<Pool> Pool::create(BackendKind backend, Factory factory, PoolOptions options) {
  if (options.max_connections == 0) options.max_connections = 1;
  options.min_connections = std::min(options.min_connections, options.max_connections);
  std::shared_ptr<Pool> pool(new Pool(backend, std::move(factory), options));
  const std::size_t initial =
      std::max<std::size_t>(options.min_connections, options.connect_lazily ? 0 : 1);
  for (std::size_t i = 0; i < initial; ++i) {
    auto entry = pool->open_entry();
    std::lock_guard lk(pool->mutex_);
    ++pool->total_;
    pool->idle_.push_back(std::move(entry));
  }
  pool->reaper_ = std::thread([p = pool.get()] { p->reap_loop(); });
  return pool;
}

Pool::~Pool() {
  try {
    close();
  } catch (const std::exception& e) {
    logging::write(Level::error, targets::kSqlPool, "closing the pool failed: {}", e.what());
  } catch (...) {
    logging::write(Level::error, targets::kSqlPool, "closing the pool failed");
  }
}

std::unique_ptr<Pool::Entry> Pool::open_entry() {
  auto conn = factory_();
  const auto now = Clock::now();
  return std::make_unique<Entry>(Entry{std::move(conn), now, now});
}

bool Pool::expired(const Entry& e, Clock::time_point now) const {
  if (options_.max_lifetime && now - e.created >= *options_.max_lifetime) return true;
  if (options_.idle_timeout && now - e.idle_since >= *options_.idle_timeout) return true;
  return false;
}

void Pool::hand_permit_locked() {
  if (closed_ || waiters_.empty() || total_ >= options_.max_connections) return;
  auto w = waiters_.front();
  waiters_.pop_front();
  ++total_;
  w->may_open = true;
  w->cv.notify_one();
}

PooledConnection Pool::acquire() {
  return acquire(false);
}

std::deque<std::unique_ptr<Pool::Entry>>::iterator Pool::pick_idle_locked(bool for_write) {
  const auto writer = [this](const Entry& e) {
    return e.last_write != 0 && e.last_write == writes_;
  };
  const auto good = [this](const Entry& e) { return e.current_as_of == writes_; };
  // The most recently returned that fits.
  const auto find = [this](auto&& fits) {
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it)
      if (fits(**it)) return std::prev(it.base());
    return idle_.end();
  };
  auto pick = idle_.end();
  if (for_write) {
    pick = find(writer);
    if (pick == idle_.end()) pick = find(good);
  } else {
    pick = find([&](const Entry& e) { return good(e) && !writer(e); });
    // The writer only while nothing else runs: a write that comes while a
    // read holds it would find every other cache dropped, and writes take
    // turns, so one read again from the file holds up all the writes
    // behind it.
    if (pick == idle_.end() && coming_writes_ == 0 && idle_.size() == total_) pick = find(writer);
    if (pick == idle_.end()) pick = find([&](const Entry& e) { return !writer(e); });
    // Only the writer is idle and it is left be: other work opens a
    // connection of its own while the pool has room.
    if (pick == idle_.end() && total_ < options_.max_connections) return idle_.end();
  }
  return pick != idle_.end() ? pick : std::prev(idle_.end());
}

PooledConnection Pool::acquire(bool for_write) {
  const auto started = Clock::now();
  const auto deadline = started + options_.acquire_timeout;
  std::unique_ptr<Entry> entry;
  bool open_new = false;
  std::vector<std::unique_ptr<Entry>> stale;
  {
    std::unique_lock lk(mutex_);
    if (closed_)
      throw Error(ErrorKind::PoolClosed, "attempted to acquire a connection on a closed pool");
    if (waiters_.empty()) {
      const auto now = Clock::now();
      while (!idle_.empty() && !entry) {
        auto pick = pick_idle_locked(for_write);
        if (pick == idle_.end()) break;
        auto candidate = std::move(*pick);
        idle_.erase(pick);
        if (expired(*candidate, now)) {
          --total_;
          stale.push_back(std::move(candidate));
        } else {
          entry = std::move(candidate);
        }
      }
      if (!entry && total_ < options_.max_connections) {
        ++total_;
        open_new = true;
      }
    }
    if (!entry && !open_new) {
      auto w = std::make_shared<Waiter>();
      waiters_.push_back(w);
      while (!w->ready()) {
        if (w->cv.wait_until(lk, deadline) == std::cv_status::timeout && !w->ready()) {
          waiters_.erase(std::find(waiters_.begin(), waiters_.end(), w));
          throw Error(ErrorKind::PoolTimedOut,
                      "pool timed out while waiting for an open connection");
        }
      }
      if (w->closed)
        throw Error(ErrorKind::PoolClosed, "attempted to acquire a connection on a closed pool");
      if (w->handed) {
        entry = std::move(w->handed);
      } else {
        open_new = true;
      }
    }
  }
  stale.clear();  // closed outside the lock

  auto fail_slot = [this] {
    std::lock_guard lk(mutex_);
    --total_;
    hand_permit_locked();
    drained_.notify_all();
  };
  const auto checked_at = Clock::now();
  const bool check = !open_new && options_.test_before_acquire &&
                     (entry->failed || checked_at - entry->idle_since >= options_.check_after_idle);
  if (!open_new && (check || expired(*entry, checked_at))) {
    bool healthy = !expired(*entry, checked_at);
    if (healthy) {
      try {
        entry->conn->ping();
        entry->failed = false;
      } catch (const std::exception& e) {
        logging::write(Level::warn, targets::kSqlPool,
                       "an idle connection failed its check and is replaced: {}", e.what());
        healthy = false;
      }
    }
    if (!healthy) {
      entry.reset();
      open_new = true;  // the slot stays ours
    }
  }
  if (open_new) {
    try {
      entry = open_entry();
    } catch (...) {
      fail_slot();
      throw;
    }
  }
  {
    std::lock_guard lk(mutex_);
    entry->handed_at = writes_;
    entry->cache_released = false;
  }
  const auto waited = Clock::now() - started;
  if (waited >= options_.slow_acquire_warning)
    logging::write(Level::warn, targets::kSqlPool, "acquiring a connection took {} ms",
                   std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
  return PooledConnection(shared_from_this(), std::move(entry));
}

void Pool::give_back(std::unique_ptr<Entry> entry, bool discard) noexcept {
  const auto now = Clock::now();
  bool bad = discard;
  try {
    bad = bad || entry->conn->in_transaction() || !entry->conn->foreign_keys_enabled() ||
          (options_.max_lifetime && now - entry->created >= *options_.max_lifetime);
  } catch (const std::exception& e) {
    logging::write(Level::warn, targets::kSqlPool,
                   "a returned connection cannot report its state and is closed: {}", e.what());
    bad = true;
  } catch (...) {
    logging::write(Level::warn, targets::kSqlPool,
                   "a returned connection cannot report its state and is closed");
    bad = true;
  }
  std::unique_ptr<Entry> to_close;
  {
    std::lock_guard lk(mutex_);
    // Writes take turns, so none ended while this one ran: its connection
    // is the one whose cache the commit left good. Other work leaves its
    // cache good as of its hand-out, unless a write ended meanwhile.
    if (entry->wrote) {
      entry->last_write = entry->current_as_of = ++writes_;
    } else {
      entry->current_as_of = std::max(entry->current_as_of, entry->handed_at);
    }
    entry->wrote = false;
    if (bad || closed_) {
      to_close = std::move(entry);
      --total_;
      hand_permit_locked();
    } else if (!waiters_.empty()) {
      auto w = waiters_.front();
      waiters_.pop_front();
      w->handed = std::move(entry);
      w->cv.notify_one();
    } else {
      entry->idle_since = now;
      idle_.push_back(std::move(entry));
    }
    drained_.notify_all();
  }
  to_close.reset();
}

void Pool::close() {
  std::deque<std::unique_ptr<Entry>> idle;
  {
    std::unique_lock lk(mutex_);
    if (!closed_) {
      closed_ = true;
      for (auto& w : waiters_) {
        w->closed = true;
        w->cv.notify_one();
      }
      waiters_.clear();
      idle.swap(idle_);
      total_ -= idle.size();
      reaper_wake_.notify_all();
    }
  }
  idle.clear();
  if (reaper_.joinable() && reaper_.get_id() != std::this_thread::get_id()) reaper_.join();
  std::unique_lock lk(mutex_);
  drained_.wait(lk, [this] { return total_ == 0; });
}

bool Pool::is_closed() const {
  std::lock_guard lk(mutex_);
  return closed_;
}

std::size_t Pool::size() const {
  std::lock_guard lk(mutex_);
  return total_;
}

std::size_t Pool::idle_count() const {
  std::lock_guard lk(mutex_);
  return idle_.size();
}

bool Pool::lends_read_at_once() {
  std::lock_guard lk(mutex_);
  if (closed_ || !waiters_.empty() || idle_.empty()) return false;
  const auto pick = pick_idle_locked(false);
  return pick != idle_.end() && !expired(**pick, Clock::now());
}

std::size_t Pool::waiting_count() const {
  std::lock_guard lk(mutex_);
  return waiters_.size();
}

void Pool::reap_loop() {
  using std::chrono::milliseconds;
  milliseconds interval{30'000};
  if (options_.idle_timeout) interval = std::min(interval, *options_.idle_timeout / 2);
  if (options_.max_lifetime) interval = std::min(interval, *options_.max_lifetime / 2);
  if (options_.release_cache_after_idle)
    interval = std::min(interval, *options_.release_cache_after_idle / 2);
  interval = std::max(interval, milliseconds{10});
  std::unique_lock lk(mutex_);
  while (!closed_) {
    reaper_wake_.wait_for(lk, interval, [this] { return closed_; });
    if (closed_) break;
    // Close expired idle connections, oldest first, keeping the minimum.
    std::vector<std::unique_ptr<Entry>> stale;
    const auto now = Clock::now();
    for (auto it = idle_.begin(); it != idle_.end() && total_ > options_.min_connections;) {
      if (expired(**it, now)) {
        stale.push_back(std::move(*it));
        it = idle_.erase(it);
        --total_;
      } else {
        ++it;
      }
    }
    // The page caches of connections idle long enough, given back while the
    // lock keeps them from being handed out (SQLite frees only what no
    // statement holds, and nothing runs on an idle connection).
    if (options_.release_cache_after_idle) {
      for (auto& e : idle_) {
        auto* sqlite = dynamic_cast<SqliteConnection*>(e->conn.get());
        // A cache a write left grown goes back as long after that write,
        // however often reads used the connection since.
        if (sqlite != nullptr)
          sqlite->give_back_kept_write_cache(*options_.release_cache_after_idle);
        if (e->cache_released || now - e->idle_since < *options_.release_cache_after_idle) continue;
        if (sqlite != nullptr) sqlite->release_cache_memory();
        e->cache_released = true;
      }
    }
    // Top up to the minimum.
    std::size_t missing = waiters_.empty() && total_ < options_.min_connections
                              ? options_.min_connections - total_
                              : 0;
    total_ += missing;
    lk.unlock();
    stale.clear();
    for (; missing > 0; --missing) {
      std::unique_ptr<Entry> e;
      try {
        e = open_entry();
      } catch (const std::exception& ex) {
        logging::write(Level::warn, targets::kSqlPool, "cannot open a connection: {}", ex.what());
      }
      if (e) {
        give_back(std::move(e), false);
      } else {
        std::lock_guard g(mutex_);
        --total_;
        hand_permit_locked();
        drained_.notify_all();
      }
    }
    lk.lock();
  }
}

Transaction Pool::begin(TransactionMode mode) {
  if (mode != TransactionMode::Immediate) return Transaction(acquire(false), mode);
  // Counted from here until its transaction has begun: reads leave the
  // writer be meanwhile.
  struct Coming {
    Pool& pool;
    explicit Coming(Pool& p) : pool(p) {
      std::lock_guard lk(pool.mutex_);
      ++pool.coming_writes_;
    }
    ~Coming() {
      std::lock_guard lk(pool.mutex_);
      --pool.coming_writes_;
    }
    Coming(const Coming&) = delete;
    Coming& operator=(const Coming&) = delete;
  } coming(*this);
  // The lease is taken again (re-entrantly) by the connection's BEGIN
  // IMMEDIATE, which keeps it until the transaction ends.
  WriteLease waiting;
  if (options_.write_gate) waiting = WriteLease(options_.write_gate, options_.write_wait);
  return Transaction(acquire(true), mode);
}

std::uint64_t Pool::do_execute(std::string_view sql, Params params) {
  return acquire().execute(sql, params);
}

std::vector<Row> Pool::do_fetch_all(std::string_view sql, Params params) {
  return acquire().fetch_all(sql, params);
}

std::optional<Row> Pool::do_fetch_optional(std::string_view sql, Params params) {
  return acquire().fetch_optional(sql, params);
}

void Pool::do_run_script(std::string_view sql) {
  acquire().run_script(sql);
}

std::shared_ptr<Pool> open_sqlite_pool(SqliteOptions sqlite, PoolOptions options) {
  const std::string path = sqlite.path.string();
  if (!options.write_gate && !path.empty() && path != ":memory:" &&
      path.rfind("file::memory:", 0) != 0) {
    options.write_gate = WriteGate::for_file(sqlite.path);
    options.write_wait = sqlite.busy_timeout;
  }
  return Pool::create(
      BackendKind::Sqlite,
      [sqlite = std::move(sqlite)]() -> std::unique_ptr<Connection> {
        return SqliteConnection::open(sqlite);
      },
      options);
}

std::shared_ptr<Pool> open_postgres_pool(std::string conninfo, PoolOptions options) {
  return Pool::create(
      BackendKind::Postgres,
      [conninfo = std::move(conninfo)]() -> std::unique_ptr<Connection> {
        return PgConnection::open(conninfo);
      },
      options);
}

}  // namespace ferrovane::persistence::db
