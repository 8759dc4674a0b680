// The page caches of all of a process's connections together stop growing at
// the engine's heap limit, each one reusing its own pages past it, and reads
// go on as before.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <vector>

#include "persistence/db/error.hpp"
#include "persistence/db/sqlcipher_engine.h"
#include "persistence/db/sqlite_connection.hpp"
#include "support.hpp"

namespace {

namespace db = ferrovane::persistence::db;
using ferrovane::testing::sqlite_options;
using ferrovane::testing::TempDir;

TEST(EngineHeap, FourConnectionsWalkingABigTableKeepTheirCachesWithinTheLimit) {
  TempDir dir;
  const auto options = sqlite_options(dir);
  auto writer = db::SqliteConnection::open(options);
  EXPECT_EQ(sqlite3_soft_heap_limit64(-1), db::kEngineHeapSoftLimit);
  // 6,000 rows of 3,000 bytes, a page each: about 24 MiB of pages, more
  // than one connection's 16 MiB cache.
  writer->run_script(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
      "INSERT INTO t(id, b) SELECT i, randomblob(3000) FROM n");

  // Four readers would cache 64 MiB between them without the limit.
  std::vector<std::unique_ptr<db::SqliteConnection>> readers;
  for (int i = 0; i < 4; ++i) readers.push_back(db::SqliteConnection::open(options));
  sqlite3_int64 now = 0;
  sqlite3_int64 peak = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &now, &peak, 1);
  for (auto& r : readers)
    EXPECT_EQ(r->fetch_one("SELECT count(*), sum(length(b)) FROM t").cell(1).integer, 6000 * 3000);
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &now, &peak, 0);
  EXPECT_LT(peak, db::kEngineHeapSoftLimit + (std::int64_t{6} << 20))
      << "the engine's heap reached " << (peak >> 20) << " MiB";
}

// What a connection's cache holds now, and how many changed pages it wrote
// out ahead of a commit since the last call.
int db_status(db::SqliteConnection& c, int what, bool reset) {
  int now = 0;
  int high = 0;
  sqlite3_db_status(c.handle(), what, &now, &high, reset ? 1 : 0);
  return now;
}
std::int64_t cache_bytes(db::SqliteConnection& c) {
  return db_status(c, SQLITE_DBSTATUS_CACHE_USED, false);
}
int spills(db::SqliteConnection& c) {
  return db_status(c, SQLITE_DBSTATUS_CACHE_SPILL, true);
}

constexpr std::int64_t kUsualCache = std::int64_t{16} << 20;
// The usual cache with the engine's own room for each page's header.
constexpr std::int64_t kUsualCacheHeld = kUsualCache + (kUsualCache / 8);

// 6,000 pages' worth of changed rows (a row of 3,000 bytes takes a page):
// about 24 MiB, half again the usual cache.
constexpr const char* kBigWrite =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
    "INSERT OR REPLACE INTO t(id, b) SELECT i, randomblob(3000) FROM n";

// A write that changes more pages than the usual cache holds keeps them and
// the pages it reads, its cache growing past its size instead of writing
// them out early and reading them back. A committed transaction leaves it
// grown for the next write until the time the pool gives has passed (or the
// cache is released); it is its usual size again as a write that rolled back
// after a failure midway, or was a statement of its own, ends. Reads never
// grow it, nor take the room a write left.
TEST(EngineHeap, AWriteLargerThanTheCacheGrowsItUntilItEnds) {
  TempDir dir;
  auto conn = db::SqliteConnection::open(sqlite_options(dir));
  auto other = db::SqliteConnection::open(sqlite_options(dir));
  ASSERT_TRUE(fv_sqlcipher_growing_caches());
  const auto cache_size = [&] { return conn->fetch_one("PRAGMA cache_size").cell(0).integer; };
  ASSERT_EQ(cache_size(), -(kUsualCache >> 10));
  conn->run_script("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
  spills(*conn);

  conn->begin(db::TransactionMode::Immediate);
  conn->run_script(kBigWrite);
  EXPECT_EQ(spills(*conn), 0);
  EXPECT_GT(cache_bytes(*conn), std::int64_t{22} << 20);
  EXPECT_EQ(cache_size(), -(kUsualCache >> 10)) << "the size asked for is left as it was";
  conn->commit();
  EXPECT_GT(cache_bytes(*conn), std::int64_t{22} << 20) << "kept for the next write";
  conn->give_back_kept_write_cache(std::chrono::hours(1));
  EXPECT_GT(cache_bytes(*conn), std::int64_t{22} << 20);
  // Another connection's commit empties this cache at its next read: the
  // walk over all 24 MiB then keeps to the usual size.
  other->run_script("UPDATE t SET b = randomblob(3000) WHERE id = 1");
  EXPECT_EQ(conn->fetch_one("SELECT sum(length(b)) FROM t").cell(0).integer, 6000 * 3000);
  EXPECT_LE(cache_bytes(*conn), kUsualCacheHeld);
  conn->give_back_kept_write_cache(std::chrono::milliseconds(0));
  EXPECT_LE(cache_bytes(*conn), kUsualCacheHeld);
  conn->begin(db::TransactionMode::Immediate);
  conn->run_script(kBigWrite);
  conn->commit();
  EXPECT_GT(cache_bytes(*conn), std::int64_t{22} << 20);
  conn->release_cache_memory();
  EXPECT_LT(cache_bytes(*conn), std::int64_t{1} << 20);

  // Failed midway: the rows it wrote are gone and so are the pages it grew by.
  conn->begin(db::TransactionMode::Immediate);
  conn->run_script("UPDATE t SET b = randomblob(3000)");
  EXPECT_GT(cache_bytes(*conn), std::int64_t{22} << 20);
  EXPECT_THROW(conn->run_script("INSERT INTO t(id, b) VALUES (1, x'00')"), db::Error);
  conn->rollback();
  EXPECT_LE(cache_bytes(*conn), kUsualCacheHeld);
  EXPECT_EQ(conn->fetch_one("SELECT count(*) FROM t").cell(0).integer, 6000);

  // A write outside a transaction ends with its statement.
  conn->run_script(kBigWrite);
  EXPECT_LE(cache_bytes(*conn), kUsualCacheHeld);

  // Reading all 24 MiB, in a transaction and out of one, keeps the usual size.
  conn->begin(db::TransactionMode::Deferred);
  EXPECT_EQ(conn->fetch_one("SELECT sum(length(b)) FROM t").cell(0).integer, 6000 * 3000);
  EXPECT_LE(cache_bytes(*conn), kUsualCacheHeld);
  conn->commit();
  EXPECT_EQ(conn->fetch_one("SELECT sum(length(b)) FROM t").cell(0).integer, 6000 * 3000);
  EXPECT_LE(cache_bytes(*conn), kUsualCacheHeld);
  EXPECT_EQ(cache_size(), -(kUsualCache >> 10));
}

// The engine's heap: what it holds now, and the most since the last reset.
std::int64_t heap_peak(bool reset) {
  sqlite3_int64 now = 0;
  sqlite3_int64 peak = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &now, &peak, reset ? 1 : 0);
  return peak;
}

// The pages the connection read from the file since the last call.
int misses(db::SqliteConnection& c) {
  return db_status(c, SQLITE_DBSTATUS_CACHE_MISS, true);
}

// The soft heap limit set for a test and put back after it.
struct HeapLimit {
  explicit HeapLimit(std::int64_t bytes) : before(sqlite3_soft_heap_limit64(bytes)) {}
  ~HeapLimit() { sqlite3_soft_heap_limit64(before); }
  HeapLimit(const HeapLimit&) = delete;
  HeapLimit& operator=(const HeapLimit&) = delete;
  std::int64_t before;
};

// Past the heap's soft limit a write that outgrew its cache keeps taking
// memory, for the pages it reads as for those it changes, up to a third
// above the limit: walking its rows again reads none from the file (the engine's own
// cache would reuse the pages it read first for the ones it reads next, and
// read them all again). The pages go as the write ends.
TEST(EngineHeap, PastTheHeapLimitAWriteThatOutgrewItsCacheKeepsWhatItReadUpToTheCeiling) {
  TempDir dir;
  {
    auto maker = db::SqliteConnection::open(sqlite_options(dir));
    maker->run_script("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
    maker->run_script(kBigWrite);
  }
  // A connection whose cache holds nothing yet; the one that wrote the rows
  // closed, its pages freed.
  auto conn = db::SqliteConnection::open(sqlite_options(dir));
  // About 28 MiB for the write's 6,000 pages: past the limit, under the
  // ceiling a third above it (32 MiB).
  const HeapLimit limit(std::int64_t{24} << 20);
  conn->begin(db::TransactionMode::Immediate);
  conn->run_script("UPDATE t SET b = randomblob(3000) WHERE id <= 2000");
  const auto walk = [&] { return conn->fetch_one("SELECT sum(length(b)) FROM t").cell(0).integer; };
  heap_peak(true);
  EXPECT_EQ(walk(), 6000 * 3000);
  misses(*conn);
  EXPECT_EQ(walk(), 6000 * 3000);
  EXPECT_EQ(misses(*conn), 0) << "pages read again from the file";
  EXPECT_EQ(spills(*conn), 0);
  const auto peak = heap_peak(false);
  EXPECT_GT(peak, std::int64_t{24} << 20) << "the write went past the soft limit";
  EXPECT_LT(peak, std::int64_t{32} << 20);
  EXPECT_GT(cache_bytes(*conn), std::int64_t{24} << 20);
  conn->commit();
  conn->give_back_kept_write_cache(std::chrono::milliseconds(0));
  EXPECT_LE(cache_bytes(*conn), kUsualCacheHeld);
}

// Past a third above the engine's heap limit a write's cache does not grow: its
// changed pages are written out ahead of the commit, as without the growing
// caches, and the heap stays at the ceiling.
TEST(EngineHeap, AWriteCacheDoesNotGrowPastTheHeapCeiling) {
  TempDir dir;
  auto conn = db::SqliteConnection::open(sqlite_options(dir));
  conn->run_script("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
  spills(*conn);
  const HeapLimit limit(std::int64_t{8} << 20);
  heap_peak(true);
  conn->begin(db::TransactionMode::Immediate);
  conn->run_script(kBigWrite);
  EXPECT_GT(spills(*conn), 0);
  EXPECT_LE(cache_bytes(*conn), kUsualCacheHeld);
  EXPECT_LT(heap_peak(false), std::int64_t{13} << 20) << "the ceiling is under 11 MiB";
  conn->commit();
  EXPECT_EQ(conn->fetch_one("SELECT count(*), sum(length(b)) FROM t").cell(1).integer, 6000 * 3000);
}

// At the ceiling, a write that has read more pages than it changes reuses
// the pages it only read for the ones it changes, before it writes any
// changed page out ahead of its commit: the cache takes no more memory either
// way, and a page written out early is read back and written again.
TEST(EngineHeap, AtTheHeapCeilingAWriteReusesThePagesItReadBeforeWritingAnyOut) {
  TempDir dir;
  auto conn = db::SqliteConnection::open(sqlite_options(dir));
  conn->run_script("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
  conn->run_script(kBigWrite);
  sqlite3_int64 used = 0;
  sqlite3_int64 highest = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &highest, 0);
  // Well under what the process holds: its usual cache alone is past the
  // ceiling a third above the limit.
  const HeapLimit limit(used / 4);
  spills(*conn);
  conn->begin(db::TransactionMode::Immediate);
  // The cache full of pages read, then 3,000 of its 4,000 changed.
  EXPECT_EQ(conn->fetch_one("SELECT sum(length(b)) FROM t").cell(0).integer, 6000 * 3000);
  conn->run_script("UPDATE t SET b = randomblob(3000) WHERE id <= 3000");
  EXPECT_EQ(spills(*conn), 0);
  EXPECT_LE(cache_bytes(*conn), kUsualCacheHeld);
  conn->commit();
  EXPECT_EQ(conn->fetch_one("SELECT count(*) FROM t WHERE length(b) = 3000").cell(0).integer, 6000);
}

}  // namespace
