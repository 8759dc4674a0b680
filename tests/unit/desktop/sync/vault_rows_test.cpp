/*
 * Runs literal SELECTs on a temporary SQLite database and decodes the fetched rows, showing that
 * one undecodable row fails the whole result.
 */
#include "desktop/sync/pull/vault_rows.hpp"

#include <gtest/gtest.h>

#include "persistence/db/sqlite_connection.hpp"
#include "unit/persistence/db/support.hpp"

namespace ferrovane::desktop::sync::pull {
namespace {

TEST(VaultRows, ReadsEveryRowOrFailsWhole) {
  testing::TempDir dir;
  auto conn = persistence::db::SqliteConnection::open(testing::sqlite_options(dir));
  // UNION ALL takes its column names from the first SELECT, so the aliases there also name the
  // columns of the rows appended later.
  const std::string good =
      "SELECT 'v1' AS id, 't' AS tenant_id, 'customers' AS table_name, 'r1' AS record_id, 'update' "
      "AS action, "
      "3 AS base_version, NULL AS data_json, '2025-01-01' AS created_at "
      "UNION ALL SELECT 'v2', 't', 'customers', 'r2', 'create', 0, '{\"a\":1}', '2025-01-02'";
  auto ok = decode_vault_rows(conn->fetch_all(good));
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_FALSE((*ok)[0].data_json);
  EXPECT_EQ((*ok)[0].base_version, 3);
  EXPECT_EQ((*ok)[1].data_json, "{\"a\":1}");

  // SQLite lets a column hold text in one row and integers in others, so 'x' gets through the
  // query and fails only in decoding.
  auto bad = decode_vault_rows(
      conn->fetch_all(good + " UNION ALL SELECT 'v3', 't', 'c', 'r', 'delete', 'x', NULL, ''"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("recovery row decode failed: ", 0), 0u) << bad.error();
  EXPECT_NE(bad.error().find("base_version"), std::string::npos) << bad.error();
}

}  // namespace
}  // namespace ferrovane::desktop::sync::pull
