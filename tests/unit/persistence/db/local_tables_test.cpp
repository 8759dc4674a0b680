#include <gtest/gtest.h>

#include "persistence/db/local_tables.hpp"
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

}  // namespace
}  // namespace ferrovane::persistence::db
