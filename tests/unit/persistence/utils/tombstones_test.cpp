/*
 * Checks on a migrated SQLite database how write_tombstone numbers its rows. Each call runs in a
 * transaction that the caller opens and then commits or lets lapse. The new row's version is one
 * above the highest its tenant has, counted across all table names. A final query reads the rows
 * back in a fixed order, so that each expectation can name its row.
 */
#include "persistence/utils/tombstones.hpp"

#include <gtest/gtest.h>

#include "persistence/db/row_readers.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::persistence::utils {
namespace {

using domain::shared::SystemIdGenerator;
using domain::shared::Timestamp;
using domain::shared::Uuid;

TEST(Tombstones, VersionIsOneAboveTheTenantsHighest) {
  testing::MigratedSqlite db;
  SystemIdGenerator ids;
  const Uuid t1 = ids.new_v7(), t2 = ids.new_v7(), record = ids.new_v7();
  const Timestamp at = Timestamp::from_utc(2025, 5, 1, 8, 0, 0);
  {
    auto tx = db.pool->begin();
    write_tombstone(tx, ids.new_v7(), t1, "employees", record, at);
    write_tombstone(tx, ids.new_v7(), t1, "drivers", ids.new_v7(), at);
    write_tombstone(tx, ids.new_v7(), t2, "employees", ids.new_v7(), at);
    tx.commit();
  }
  {
    auto tx = db.pool->begin();
    write_tombstone(tx, ids.new_v7(), t1, "employees", ids.new_v7(), at);
  }  // rolled back: its version is free again
  {
    // t1 holds versions 1 and 2 here, so this row gets 3; a counter kept outside the transaction
    // would give 4.
    auto tx = db.pool->begin();
    write_tombstone(tx, ids.new_v7(), t1, "investors", ids.new_v7(), at);
    tx.commit();
  }
  // The comparison gives 1 for t1's rows, and DESC puts them first: rows[0] to rows[2] belong to
  // t1, rows[3] to t2.
  auto rows = db.pool->fetch_all(
      "SELECT tenant_id, table_name, record_id, version, deleted_at, created_at "
      "FROM sync_tombstones ORDER BY tenant_id = $1 DESC, version",
      {db::Value::text(t1.to_string())});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].i64("version"), 1);
  EXPECT_EQ(db::uuid_column(rows[0], "record_id"), record);
  EXPECT_EQ(rows[0].text("table_name"), "employees");
  EXPECT_EQ(rows[0].text("deleted_at"), "2025-05-01T08:00:00+00:00");
  EXPECT_EQ(rows[0].text("created_at"), "2025-05-01T08:00:00+00:00");
  EXPECT_EQ(rows[1].i64("version"), 2);
  EXPECT_EQ(rows[2].i64("version"), 3);
  EXPECT_EQ(rows[2].text("table_name"), "investors");
  EXPECT_EQ(rows[3].i64("version"), 1);  // the other tenant's own sequence
}

}  // namespace
}  // namespace ferrovane::persistence::utils
