// The connection pool: limits, arrival-order hand-out, discarding connections
// that come back dirty, idle expiry, close, and write transactions that never
// fail busy under contention.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <optional>
#include <thread>

#include "persistence/db/error.hpp"
#include "persistence/db/pg_connection.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "support.hpp"

namespace db = ferrovane::persistence::db;
using namespace std::chrono_literals;
using ferrovane::testing::TempDir;

namespace {

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

std::shared_ptr<db::Pool> sqlite_pool(const TempDir& dir, db::PoolOptions o) {
  return db::open_sqlite_pool(ferrovane::testing::sqlite_options(dir), o);
}

TEST(DbPool, NeverExceedsItsLimitAndTimesOut) {
  TempDir dir;
  db::PoolOptions o;
  o.max_connections = 3;
  o.acquire_timeout = 150ms;
  auto pool = sqlite_pool(dir, o);
  EXPECT_EQ(pool->size(), 1u);  // connected at once
  std::vector<db::PooledConnection> held;
  for (int i = 0; i < 3; ++i) held.push_back(pool->acquire());
  EXPECT_EQ(pool->size(), 3u);
  const auto start = std::chrono::steady_clock::now();
  try {
    pool->acquire();
    ADD_FAILURE();
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::PoolTimedOut);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  held.pop_back();
  EXPECT_NO_THROW(pool->acquire());
  EXPECT_EQ(pool->size(), 3u);
}

TEST(DbPool, WaitersAreServedInArrivalOrder) {
  TempDir dir;
  db::PoolOptions o;
  o.max_connections = 1;  // one at a time, so the recorded order is the hand-out order
  auto pool = sqlite_pool(dir, o);
  auto first = pool->acquire();
  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread> threads;
  constexpr int kWaiters = 8;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] {
      auto c = pool->acquire();
      {
        std::lock_guard g(m);
        order.push_back(i);
      }
      c.fetch_one("SELECT 1 AS one");
    });
    ASSERT_TRUE(
        eventually([&] { return pool->waiting_count() == static_cast<std::size_t>(i + 1); }));
  }
  { auto drop = std::move(first); }
  for (auto& t : threads) t.join();
  std::vector<int> expected(kWaiters);
  for (int i = 0; i < kWaiters; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(pool->size(), 1u);
}

TEST(DbPool, DirtyConnectionsAreDiscarded) {
  TempDir dir;
  auto pool = sqlite_pool(dir, {});
  EXPECT_EQ(pool->idle_count(), 1u);
  {
    auto c = pool->acquire();
    c.run_script("BEGIN");  // handed back inside a transaction
  }
  EXPECT_EQ(pool->size(), 0u);
  {
    auto c = pool->acquire();
    c.run_script("PRAGMA foreign_keys = OFF");
  }
  EXPECT_EQ(pool->size(), 0u);
  {
    auto c = pool->acquire();
    EXPECT_EQ(c.fetch_one("PRAGMA foreign_keys").i64("foreign_keys"), 1);
  }
  EXPECT_EQ(pool->idle_count(), 1u);
}

TEST(DbPool, IdleConnectionsExpireDownToTheMinimum) {
  TempDir dir;
  db::PoolOptions o;
  o.idle_timeout = 40ms;
  o.min_connections = 1;
  auto pool = sqlite_pool(dir, o);
  {
    auto a = pool->acquire();
    auto b = pool->acquire();
    auto c = pool->acquire();
  }
  EXPECT_EQ(pool->size(), 3u);
  EXPECT_TRUE(eventually([&] { return pool->size() == 1u; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(pool->size(), 1u);
}

TEST(DbPool, CloseWaitsForConnectionsInUse) {
  TempDir dir;
  auto pool = sqlite_pool(dir, {});
  std::atomic<bool> released{false};
  auto held = pool->acquire();
  std::thread user([&, c = std::move(held)]() mutable {
    std::this_thread::sleep_for(150ms);
    released = true;
    auto drop = std::move(c);
  });
  pool->close();
  EXPECT_TRUE(released.load());
  EXPECT_EQ(pool->size(), 0u);
  user.join();
  try {
    pool->acquire();
    ADD_FAILURE();
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::PoolClosed);
  }
}

TEST(DbPool, CloseFailsWaiters) {
  TempDir dir;
  db::PoolOptions o;
  o.max_connections = 1;
  auto pool = sqlite_pool(dir, o);
  auto held = std::make_unique<db::PooledConnection>(pool->acquire());
  std::atomic<int> closed_errors{0};
  std::thread waiter([&] {
    try {
      pool->acquire();
    } catch (const db::Error& e) {
      if (e.kind() == db::ErrorKind::PoolClosed) ++closed_errors;
    }
  });
  ASSERT_TRUE(eventually([&] { return pool->waiting_count() == 1u; }));
  std::thread closer([&] { pool->close(); });
  waiter.join();
  EXPECT_EQ(closed_errors.load(), 1);
  held.reset();
  closer.join();
}

// How many pages a pooled connection has read from the file (not found in
// its cache) since it was opened.
int cache_misses(db::Connection& handed) {
  auto& pooled = dynamic_cast<db::PooledConnection&>(handed);
  int misses = 0;
  int high = 0;
  sqlite3_db_status(dynamic_cast<db::SqliteConnection&>(pooled.raw()).handle(),
                    SQLITE_DBSTATUS_CACHE_MISS, &misses, &high, 0);
  return misses;
}

db::Connection* raw_of(db::Transaction& tx) {
  return &dynamic_cast<db::PooledConnection&>(tx.connection()).raw();
}

// Writes take turns on one connection, and a read that follows a write
// takes that connection, the only one whose cache the commit left good: the
// write finds the pages the last write read still in its cache, and so does
// the read after it; with a single connection, reads and writes share it.
TEST(DbPool, WritesKeepToOneConnectionWhoseCacheStaysGood) {
  TempDir dir;
  auto pool = sqlite_pool(dir, {});
  pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  for (int i = 0; i < 20; ++i)
    pool->execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
        "INSERT INTO t (v) SELECT printf('%0500d', i) FROM n");
  const std::string whole = "SELECT count(*), sum(length(v)) FROM t";  // about 250 pages
  // A write that reads the whole table and changes one row.
  const auto write = [&] {
    auto tx = pool->begin();
    const int before = cache_misses(tx.connection());
    tx.fetch_one(whole);
    tx.execute("UPDATE t SET v = v WHERE id = 1");
    const int read = cache_misses(tx.connection()) - before;
    db::Connection* conn = raw_of(tx);
    tx.commit();
    return std::pair{conn, read};
  };
  const auto [writer, first] = write();
  (void)first;
  for (int round = 0; round < 3; ++round) {
    {
      // The whole table read again right after the write, as a page that
      // saves and then lists does: nothing comes from the file.
      auto after = pool->acquire();
      const int before = cache_misses(after);
      after.fetch_one(whole);
      EXPECT_EQ(&after.raw(), writer);
      EXPECT_EQ(cache_misses(after) - before, 0) << "pages read again after write " << round + 1;
    }
    {
      // Reads of a row or two on two connections at once.
      auto a = pool->acquire();
      auto b = pool->acquire();
      a.fetch_one("SELECT v FROM t WHERE id = 5");
      b.fetch_one("SELECT v FROM t WHERE id = 900");
      EXPECT_EQ(&a.raw(), writer);
      EXPECT_NE(&b.raw(), writer);
    }
    const auto [conn, read] = write();
    EXPECT_EQ(conn, writer);
    EXPECT_EQ(read, 0) << "pages read again by write " << round + 2;
  }

  TempDir one_dir;
  db::PoolOptions one;
  one.max_connections = 1;
  one.acquire_timeout = 2s;
  auto single = sqlite_pool(one_dir, one);
  single->execute("CREATE TABLE t (id INTEGER PRIMARY KEY)");
  for (int i = 0; i < 3; ++i) {
    {
      auto tx = single->begin();
      tx.execute("INSERT INTO t DEFAULT VALUES");
      tx.commit();
    }
    EXPECT_EQ(single->fetch_one("SELECT count(*) AS n FROM t").i64("n"), i + 1);
  }
}

// Which connection each hand-out gets, by whether its cache is still good
// (no write ended since its last hand-out, or it made the last write) and
// whether other work runs beside it.
TEST(DbPool, HandOutsPreferAConnectionWhoseCacheIsStillGood) {
  TempDir dir;
  db::PoolOptions o;
  o.max_connections = 3;
  o.acquire_timeout = 2s;
  auto pool = sqlite_pool(dir, o);
  pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY)");
  const auto write = [&] {
    auto tx = pool->begin();
    tx.execute("INSERT INTO t DEFAULT VALUES");
    db::Connection* conn = raw_of(tx);
    tx.commit();
    return conn;
  };
  const auto read = [](db::PooledConnection& c) { c.fetch_one("SELECT count(*) FROM t"); };

  db::Connection* const writer = write();
  db::Connection* other = nullptr;
  {
    // After a write the writer is the only good one: a read takes it, and a
    // read beside it another connection.
    auto a = pool->acquire();
    auto b = pool->acquire();
    read(a);
    read(b);
    EXPECT_EQ(&a.raw(), writer);
    other = &b.raw();
    EXPECT_NE(other, writer);
  }
  {
    // No write since: both are good, and a read leaves the writer be for
    // the next write.
    auto c = pool->acquire();
    EXPECT_EQ(&c.raw(), other);
  }
  EXPECT_EQ(write(), writer);
  db::Connection* moved = nullptr;
  {
    // The write dropped the other cache: the read takes the writer again.
    auto c = pool->acquire();
    read(c);
    EXPECT_EQ(&c.raw(), writer);
    // A write while the writer is lent out takes another connection at
    // once, which becomes the writer.
    const auto started = std::chrono::steady_clock::now();
    moved = write();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_NE(moved, writer);
  }
  {
    // Its write dropped the old writer's cache (and the third's, had it
    // one): the read and the next write take the new writer.
    auto c = pool->acquire();
    EXPECT_EQ(&c.raw(), moved);
  }
  EXPECT_EQ(write(), moved);
  {
    // With the writer lent out, a read takes a connection whose cache is
    // good rather than one without, whichever came back last: `fresh` has
    // read since the last write, the third was opened for `b` and has not.
    auto held = pool->acquire();
    EXPECT_EQ(&held.raw(), moved);
    db::Connection* fresh = nullptr;
    {
      auto a = pool->acquire();
      read(a);
      fresh = &a.raw();
      auto b = pool->acquire();
      EXPECT_NE(&b.raw(), fresh);
      EXPECT_NE(&b.raw(), moved);
    }  // b comes back after a
    auto c = pool->acquire();
    EXPECT_EQ(&c.raw(), fresh);
  }
  {
    // A write transaction begun on a borrowed connection (as the sync's
    // pull does) makes it the writer as well.
    db::Connection* borrowed = nullptr;
    {
      auto a = pool->acquire();
      auto b = pool->acquire();
      auto& c = &a.raw() == moved ? b : a;
      borrowed = &c.raw();
      db::Transaction tx(static_cast<db::Connection&>(c), db::TransactionMode::Immediate);
      tx.execute("INSERT INTO t DEFAULT VALUES");
      tx.commit();
    }
    {
      auto r = pool->acquire();
      EXPECT_EQ(&r.raw(), borrowed);
    }
    EXPECT_EQ(write(), borrowed);
  }
  {
    // While other work holds a connection, a read leaves the writer be
    // even when its cache is the only good one: a write coming meanwhile
    // would find it lent out, and every other cache dropped.
    db::Connection* const last = write();
    std::optional<db::PooledConnection> first(pool->acquire());
    auto second = pool->acquire();
    EXPECT_EQ(&first->raw(), last);
    first.reset();
    auto third = pool->acquire();
    EXPECT_NE(&third.raw(), last);
  }
}

// A write's connection is back in the pool before the writer waiting at the
// file's gate goes in, however long its Transaction lives on: that writer
// then takes the connection whose cache the write left good, not another
// one (whose cache the commit dropped). A rollback hands it back the same.
TEST(DbPool, AWriteWaitingAtTheGateTakesTheConnectionTheWriteBeforeLeft) {
  TempDir dir;
  db::PoolOptions o;
  o.max_connections = 3;
  o.acquire_timeout = 2s;
  auto pool = sqlite_pool(dir, o);
  pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY)");
  for (const bool commits : {true, false}) {
    SCOPED_TRACE(commits ? "commit" : "rollback");
    auto first = pool->begin();
    first.execute("INSERT INTO t DEFAULT VALUES");
    db::Connection* const writer = raw_of(first);
    std::atomic<db::Connection*> next{nullptr};
    std::thread waiting([&] {
      auto tx = pool->begin();  // waits at the gate
      next = raw_of(tx);
      tx.execute("INSERT INTO t DEFAULT VALUES");
      tx.commit();
    });
    std::this_thread::sleep_for(50ms);  // most likely queued by now; either way the same
    if (commits) {
      first.commit();
    } else {
      first.rollback();
    }
    // `first` still exists; its connection no longer belongs to it.
    waiting.join();
    EXPECT_EQ(next.load(), writer);
    EXPECT_FALSE(first.active());
    EXPECT_THROW(first.execute("SELECT 1"), db::Error);
  }
  EXPECT_EQ(pool->fetch_one("SELECT count(*) AS n FROM t").i64("n"), 3);
}

// A connection left idle past release_cache_after_idle gives its page cache
// back, and reads what it needs from the file again; one lent out keeps it
// however long it is held, and so does every connection without the option.
TEST(DbPool, AnIdleConnectionGivesItsPageCacheBack) {
  const auto cache_bytes = [](db::PooledConnection& c) {
    int used = 0;
    int high = 0;
    sqlite3_db_status(dynamic_cast<db::SqliteConnection&>(c.raw()).handle(),
                      SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
    return used;
  };
  const std::string whole = "SELECT count(*) AS n, sum(length(v)) AS bytes FROM t";
  for (const bool releasing : {true, false}) {
    SCOPED_TRACE(releasing ? "released after idle" : "kept");
    TempDir dir;
    db::PoolOptions o;
    o.max_connections = 2;
    o.test_before_acquire = false;
    if (releasing) o.release_cache_after_idle = 40ms;
    auto pool = sqlite_pool(dir, o);
    pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    pool->execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO t (v) SELECT printf('%0500d', i) FROM n");  // about 125 pages
    int full = 0;
    {
      auto held = pool->acquire();
      EXPECT_EQ(held.fetch_one(whole).i64("n"), 1000);
      full = cache_bytes(held);
      ASSERT_GT(full, 100 * 1024);
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(cache_bytes(held), full) << "the cache of a connection in use";
    }
    if (releasing) {
      // Looked at less often than the idle time, which each look restarts.
      bool released = false;
      for (int look = 0; look < 50 && !released; ++look) {
        std::this_thread::sleep_for(100ms);
        auto idle = pool->acquire();
        released = cache_bytes(idle) < full / 4;
      }
      EXPECT_TRUE(released);
    } else {
      std::this_thread::sleep_for(200ms);
    }
    auto again = pool->acquire();
    if (!releasing) {
      EXPECT_EQ(cache_bytes(again), full);
    }
    EXPECT_EQ(again.fetch_one(whole).i64("bytes"), 500'000);
    EXPECT_GT(cache_bytes(again), full / 2);
  }
}

// Work that must not wait for a connection where it runs asks first whether
// a read would be lent one at once: never while it would wait or open one.
TEST(DbPool, LendsAReadAtOnceOnlyAnIdleConnectionItWouldHandOut) {
  // With one connection lent out and the other the writer: a full pool lends
  // the writer to a read, one with room would open a connection instead.
  for (const std::size_t most : {std::size_t{2}, std::size_t{3}}) {
    SCOPED_TRACE(most);
    TempDir dir;
    db::PoolOptions o;
    o.max_connections = most;
    o.acquire_timeout = 2s;
    auto pool = sqlite_pool(dir, o);
    pool->execute("CREATE TABLE t (id INTEGER PRIMARY KEY)");
    EXPECT_TRUE(pool->lends_read_at_once());
    {
      auto a = pool->acquire();
      auto b = pool->acquire();
      EXPECT_FALSE(pool->lends_read_at_once());  // none idle: it would wait or open one
    }
    EXPECT_TRUE(pool->lends_read_at_once());
    {
      auto held = pool->acquire();
      {
        auto tx = pool->begin();
        tx.execute("INSERT INTO t DEFAULT VALUES");
        tx.commit();
      }
      EXPECT_EQ(pool->idle_count(), 1u);
      EXPECT_EQ(pool->lends_read_at_once(), most == 2);
    }
    pool->close();
    EXPECT_FALSE(pool->lends_read_at_once());
  }

  // An idle connection past its idle time is closed at hand-out, not lent.
  TempDir dir;
  db::PoolOptions brief;
  brief.idle_timeout = 20ms;
  auto pool = sqlite_pool(dir, brief);
  std::this_thread::sleep_for(40ms);
  EXPECT_FALSE(pool->lends_read_at_once());
}

TEST(DbPool, ConcurrentReadThenWriteNeverFailsBusy) {
  TempDir dir;
  auto pool = sqlite_pool(dir, {});
  pool->run_script("CREATE TABLE counter (n INTEGER NOT NULL); INSERT INTO counter VALUES (0)");
  constexpr int kThreads = 5, kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        try {
          auto tx = pool->begin();
          const auto n = tx.fetch_one("SELECT n FROM counter").i64("n");
          tx.execute("UPDATE counter SET n = $1", {db::Value::i64(n + 1)});
          tx.commit();
        } catch (const db::Error&) {
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(pool->fetch_one("SELECT n FROM counter").i64("n"), kThreads * kRounds);
}

TEST(DbPool, BrokenConnectionIsReplacedBeforeHandOut) {
  FV_REQUIRE_PG();
  ferrovane::testing::PgTestDatabase pg;
  db::PoolOptions o;
  o.max_connections = 2;
  auto pool = db::open_postgres_pool(pg.conninfo(), o);
  const auto victim = pool->fetch_one("SELECT pg_backend_pid() AS pid").i64("pid");
  {
    auto other = db::PgConnection::open(pg.conninfo());
    other->execute("SELECT pg_terminate_backend($1::int)", {db::Value::i64(victim)});
  }
  auto c = pool->acquire();
  EXPECT_NE(c.fetch_one("SELECT pg_backend_pid() AS pid").i64("pid"), victim);
}

// With check_after_idle, a connection in steady use is handed out without a
// ping; one that sat idle that long, or on which something failed, is pinged.
TEST(DbPool, IdleOrFailedConnectionsAreCheckedAtHandOut) {
  TempDir dir;
  static std::atomic<int> pings{0};
  const auto count_ping = [](unsigned, void*, void* stmt, void*) -> int {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql != nullptr && std::string_view(sql) == "SELECT 1") ++pings;
    return 0;
  };
  const auto options = ferrovane::testing::sqlite_options(dir);
  const auto pool_with = [&](std::chrono::milliseconds check_after_idle) {
    db::PoolOptions o;
    o.max_connections = 1;
    o.check_after_idle = check_after_idle;
    return db::Pool::create(
        db::BackendKind::Sqlite,
        [&]() -> std::unique_ptr<db::Connection> {
          auto conn = db::SqliteConnection::open(options);
          sqlite3_trace_v2(conn->handle(), SQLITE_TRACE_STMT, count_ping, nullptr);
          return conn;
        },
        o);
  };
  const auto pings_over_three_reads = [&](db::Pool& pool) {
    pings = 0;
    for (int i = 0; i < 3; ++i) pool.fetch_one("SELECT 2 AS n");
    return pings.load();
  };

  EXPECT_EQ(pings_over_three_reads(*pool_with(0ms)), 3);
  auto steady = pool_with(1h);
  EXPECT_EQ(pings_over_three_reads(*steady), 0);
  EXPECT_THROW(steady->execute("SELECT * FROM no_such_table"), db::Error);
  pings = 0;
  steady->fetch_one("SELECT 2 AS n");
  steady->fetch_one("SELECT 2 AS n");
  EXPECT_EQ(pings.load(), 1) << "checked once after the failure";
  auto idle = pool_with(30ms);
  std::this_thread::sleep_for(60ms);
  pings = 0;
  idle->fetch_one("SELECT 2 AS n");
  EXPECT_EQ(pings.load(), 1);
}

// A broken connection is still replaced when the check waits for idle time:
// the statement that meets the break fails, and the next hand-out checks.
TEST(DbPool, ABrokenConnectionIsReplacedAfterTheFailureItCaused) {
  FV_REQUIRE_PG();
  ferrovane::testing::PgTestDatabase pg;
  db::PoolOptions o;
  o.max_connections = 1;
  o.check_after_idle = 1h;
  auto pool = db::open_postgres_pool(pg.conninfo(), o);
  const auto victim = pool->fetch_one("SELECT pg_backend_pid() AS pid").i64("pid");
  {
    auto other = db::PgConnection::open(pg.conninfo());
    // Waits until the backend is gone.
    other->execute("SELECT pg_terminate_backend($1::int, 5000)", {db::Value::i64(victim)});
  }
  EXPECT_THROW(pool->fetch_one("SELECT pg_backend_pid() AS pid"), db::Error);
  EXPECT_NE(pool->fetch_one("SELECT pg_backend_pid() AS pid").i64("pid"), victim);
}

}  // namespace
