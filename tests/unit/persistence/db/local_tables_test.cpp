#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "persistence/db/local_tables.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "support.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::persistence::db {
namespace {

using testing::MigratedSqlite;

// One connection per pool, so every transaction below runs on the connection
// whose remembered tables are under test.
db::PoolOptions one_connection() {
  db::PoolOptions options;
  options.max_connections = 1;
  return options;
}

bool ready(db::Pool& pool, std::string_view table) {
  auto tx = pool.begin();
  const bool found = local_table_ready(tx, table);
  tx.commit();
  return found;
}

// A connection remembers a local table it found, never one it missed, and
// never for another database file.
TEST(LocalTables, FoundTablesAreRememberedPerConnectionAndMissesAreLookedForAgain) {
  MigratedSqlite first(one_connection());
  MigratedSqlite second(one_connection());

  EXPECT_FALSE(ready(*first.pool, "local_probe"));
  first.pool->execute("CREATE TABLE local_probe (id TEXT PRIMARY KEY)");
  EXPECT_TRUE(ready(*first.pool, "local_probe")) << "a miss must not be remembered";
  EXPECT_TRUE(ready(*first.pool, "local_probe"));

  EXPECT_FALSE(ready(*second.pool, "local_probe")) << "found in the other file only";
  EXPECT_FALSE(ready(*first.pool, "local_other")) << "remembered by name";
}

// The work a write leaves in a settled table is done inside its commit, or
// the commit fails: a commit whose look into such a table is interrupted (a
// chunk of the kept tables' build reaching its limit just then) fails and
// leaves nothing of the write, where it committed the noted rows undone,
// with no later write bound to come and do them. After a write outside a
// transaction the same look interrupted leaves the rows to the next write.
TEST(LocalTables, ASettledTableThatCannotBeReadFailsTheCommitAndLeavesNothing) {
  ferrovane::testing::TempDir dir;
  auto conn = SqliteConnection::open(ferrovane::testing::sqlite_options(dir));
  const std::string pending(kSettledAtCommitTables.back());
  conn->run_script("CREATE TABLE " + pending +
                   " (day TEXT PRIMARY KEY);\n"
                   "CREATE TABLE test_done (day TEXT);\n"
                   "CREATE TRIGGER test_settle AFTER DELETE ON " +
                   pending + " BEGIN INSERT INTO test_done VALUES (old.day); END;");
  // Interrupts the probe of that table, and only it.
  const std::string probe = "SELECT 1 FROM " + pending + " LIMIT 1";
  struct Target {
    sqlite3* db;
    const std::string* sql;
  } target{conn->handle(), &probe};
  const auto interrupt_probe = [](void* p) -> int {
    const auto& t = *static_cast<Target*>(p);
    for (sqlite3_stmt* s = sqlite3_next_stmt(t.db, nullptr); s; s = sqlite3_next_stmt(t.db, s))
      if (sqlite3_stmt_busy(s) && *t.sql == sqlite3_sql(s)) return 1;
    return 0;
  };
  const auto count = [&](const std::string& table) {
    std::int64_t n = 0;
    conn->for_each_row("SELECT COUNT(*) AS n FROM " + table, {},
                       [&](const Row& row) { n = row.i64("n"); });
    return n;
  };

  conn->begin(TransactionMode::Immediate);
  conn->execute("INSERT INTO " + pending + " VALUES ('2024-12-20')", {});
  sqlite3_progress_handler(conn->handle(), 1, interrupt_probe, &target);
  EXPECT_THROW(conn->commit(), Error);
  sqlite3_progress_handler(conn->handle(), 0, nullptr, nullptr);
  if (conn->in_transaction()) conn->rollback();
  EXPECT_EQ(count(pending), 0) << "the noted day was committed undone";
  EXPECT_EQ(count("test_done"), 0);

  // Outside a transaction the write stands, its day noted for the next.
  sqlite3_progress_handler(conn->handle(), 1, interrupt_probe, &target);
  conn->execute("INSERT INTO " + pending + " VALUES ('2024-12-21')", {});
  sqlite3_progress_handler(conn->handle(), 0, nullptr, nullptr);
  EXPECT_EQ(count(pending), 1);
  conn->begin(TransactionMode::Immediate);
  conn->execute("INSERT INTO " + pending + " VALUES ('2024-12-22')", {});
  conn->commit();
  EXPECT_EQ(count(pending), 0);
  EXPECT_EQ(count("test_done"), 2);
}

}  // namespace
}  // namespace ferrovane::persistence::db
