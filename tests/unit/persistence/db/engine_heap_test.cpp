// The page caches of all of a process's connections together stop growing at
// the engine's heap limit, each one reusing its own pages past it, and reads
// go on as before.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <vector>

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

}  // namespace
