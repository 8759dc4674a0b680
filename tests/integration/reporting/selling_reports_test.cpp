// The selling and buying reports over the seeded business (seeded_business.hpp):
// the figures of each report, the same on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include "persistence/db/pool.hpp"
#include "seeded_business.hpp"
#include "support/pg.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace ferrovane::testing {
namespace {

namespace sb = seeded;

TEST(SeededBusiness, LoadsTheSameRowsOnBothBackEnds) {
  FV_REQUIRE_PG();
  TempDir dir;
  persistence::db::SqliteOptions o;
  o.path = dir / "local.db";
  o.key_hex = std::string(64, 'c');
  auto sqlite = open_migrated_sqlite(o, Schema::Desktop);
  PgTestDatabase database(PgSchema::Migrated);
  auto pg = persistence::db::open_postgres_pool(database.conninfo(), {});
  for (const auto& sql : sb::seeded_business_rows(true)) {
    sqlite->execute(sql);
    pg->execute(sql);
  }
  for (const char* table : {"sales_orders", "sales_order_items", "deliveries", "delivery_items",
                            "inventory_ledger", "transactions", "purchase_orders",
                            "purchase_order_items", "sales_returns", "stock_snapshots"}) {
    const std::string sql = std::string("SELECT COUNT(*) AS n FROM ") + table;
    EXPECT_EQ(sqlite->fetch_one(sql).i64("n"), pg->fetch_one(sql).i64("n")) << table;
  }
  EXPECT_EQ(sqlite->fetch_one("SELECT COUNT(*) AS n FROM sales_orders").i64("n"), 26);
}

}  // namespace
}  // namespace ferrovane::testing
