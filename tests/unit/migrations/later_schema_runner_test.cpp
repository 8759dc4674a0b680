// The whole list of shared migrations through the real runner and the
// database layer's pools, on both engines: everything applies in one run and
// is recorded, a second run applies nothing, and the catalogues are complete.
// On PostgreSQL this also runs the thin-state guard against the runner's own
// record table.
#include <gtest/gtest.h>

#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "support/pg.hpp"
#include "support/temp_dir.hpp"

namespace db = ferrovane::persistence::db;
namespace mig = ferrovane::migrations;

namespace {

// Both engines are driven through pool_ alone, so a test body holds no engine-specific code. The
// temporary folder is created for PostgreSQL too, where it stays unused.
class FullSchemaRunner : public ::testing::TestWithParam<db::BackendKind> {
 protected:
  void SetUp() override {
    if (GetParam() == db::BackendKind::Postgres) {
      // GTEST_SKIP returns from SetUp and keeps the test body from running, but TearDown still
      // runs, with pool_ null.
      if (ferrovane::testing::pg_admin_conninfo().empty())
        GTEST_SKIP() << "PostgreSQL test cluster not available";
      pg_ = std::make_unique<ferrovane::testing::PgTestDatabase>();
      pool_ = db::open_postgres_pool(pg_->conninfo(), {});
    } else {
      db::SqliteOptions o;
      o.path = dir_ / "full.sqlite";
      o.key_hex = std::string(64, 'b');
      o.journal_mode = "WAL";
      pool_ = db::open_sqlite_pool(o, {});
    }
  }
  // The pool is closed while the database or folder behind it still exists, as the members are
  // destroyed after TearDown. The null check covers the skipped case.
  void TearDown() override {
    if (pool_) pool_->close();
  }

  // Members are destroyed in reverse order: the pool first, then the PostgreSQL database, then the
  // folder. Moving pool_ up would turn that round.
  ferrovane::testing::TempDir dir_;
  std::unique_ptr<ferrovane::testing::PgTestDatabase> pg_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_P(FullSchemaRunner, AppliesAllSeventyFiveOnce) {
  const mig::MigrationList list = mig::migrations();
  std::vector<std::string> names;
  for (const auto& m : list) names.emplace_back(m->name());
  // The total is written out again in the recorded counts of this file, so a new migration changes
  // those figures as well.
  ASSERT_EQ(names.size(), 75u);

  // Both sides are vectors, so this checks the order of the run and not just which migrations ran.
  EXPECT_EQ(mig::apply_pending_migrations(*pool_, list).applied, names);
  EXPECT_EQ(mig::recorded_migrations(*pool_).size(), 75u);
  // The second run gets a newly obtained list, so its empty result must come from what the
  // database has recorded.
  EXPECT_TRUE(mig::apply_pending_migrations(*pool_, mig::migrations()).applied.empty());

  EXPECT_EQ(pool_->fetch_one("SELECT COUNT(*) AS n FROM permissions").i64("n"), 260);
}

INSTANTIATE_TEST_SUITE_P(Backends, FullSchemaRunner,
                         ::testing::Values(db::BackendKind::Sqlite, db::BackendKind::Postgres),
                         [](const auto& param_info) {
                           // The returned text becomes the end of the test's name, and GoogleTest
                           // accepts only unique names of letters, digits and underscores there.
                           return param_info.param == db::BackendKind::Sqlite ? "Sqlite"
                                                                              : "Postgres";
                         });

// Lines written before lines kept their entry in their own unit take none:
// both columns NULL, so the line is worked from its stored stock-unit figures
// as before (2 boxes at 141.6667 a piece stay 3400.0008).
TEST(FullSchemaRunnerSqlite, LinesOfAnEarlierSchemaKeepTheirFiguresAndTakeNoEntry) {
  ferrovane::testing::TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "entries.sqlite";
  o.key_hex = std::string(64, 'b');
  o.journal_mode = "WAL";
  auto pool = db::open_sqlite_pool(o, {});
  mig::MigrationList older = mig::migrations();
  // Positions 1 to 71 stay, which leaves the 75 - 71 = 4 migrations named below pending.
  older.resize(71);
  mig::apply_pending_migrations(*pool, older);
  const std::string t = "0190a000-0000-7000-8000-00000000000b";
  pool->run_script(
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO purchase_order_items (id, tenant_id, po_id, product_id, unit_id, "
      "stock_quantity, unit_price, line_total) VALUES ('poi1', '" +
      t +
      "', 'po1', 'p1', 'box', '24.0000', '141.6667', '3400.0008');"
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, stock_quantity, "
      "unit_price, line_total) VALUES ('soi1', '" +
      t + "', 'so1', 'p1', 'box', '12.0000', '191.6667', '2300.0004');");
  const auto out = mig::apply_pending_migrations(*pool, mig::migrations());
  ASSERT_EQ(out.applied, (std::vector<std::string>{
                             "m0072_line_entered_prices", "m0073_ledger_line_reference",
                             "m0074_plan_terms_changed", "m0075_price_level_one_default"}));
  // Joining with || gives NULL as soon as one part is NULL, hence COALESCE: an empty entry column
  // shows as "-". The purchase line keeps 24 * 141.6667 = 3400.0008, digits and trailing zeros
  // included.
  for (const auto* table : {"purchase_order_items", "sales_order_items"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(pool->fetch_one(std::string("SELECT stock_quantity || '|' || unit_price || '|' || "
                                          "line_total || '|' || COALESCE(entered_quantity, '-') "
                                          "|| '|' || COALESCE(entered_price, '-') AS v FROM ") +
                              table)
                  .text("v"),
              std::string(table) == "purchase_order_items" ? "24.0000|141.6667|3400.0008|-|-"
                                                           : "12.0000|191.6667|2300.0004|-|-");
  }
  pool->close();
}

// A workspace made by an older build, with rows under the tables the later
// migrations rebuild (order lines, charges, the ledger) and rows referring to
// them: the runner brings it up to the whole list, each rebuild keeping the
// rows, their versions and the references to them, foreign keys on again.
TEST(FullSchemaRunnerSqlite, AFileOfAnEarlierSchemaKeepsItsRowsThroughTheRebuilds) {
  ferrovane::testing::TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "older.sqlite";
  o.key_hex = std::string(64, 'b');
  o.journal_mode = "WAL";
  auto pool = db::open_sqlite_pool(o, {});
  mig::MigrationList older = mig::migrations();
  // Stopping at position 18 makes m0019 the first pending migration, as the check on
  // applied.front() confirms.
  older.resize(18);
  mig::apply_pending_migrations(*pool, older);
  const std::string t = "0190a000-0000-7000-8000-00000000000a";
  // Foreign keys are left on here, so parents come before the rows that name them. The versions 7,
  // 3 and 4 differ, so a reset or a mix-up between tables would show.
  pool->run_script(
      "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, settings, "
      "status, status_changed_at) VALUES ('" +
      t + "', '" + t +
      "', 'Shop a', 'a', 'PKR', 'Asia/Karachi', 'en', '{}', 'active', CURRENT_TIMESTAMP);"
      "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ('u1', '" +
      t +
      "', 'a@example.com', 'x', 'A', 'active');"
      "INSERT INTO products (id, tenant_id, sku, name) VALUES ('p1', '" +
      t +
      "', 'SKU-1', 'Tea');"
      "INSERT INTO locations (id, tenant_id, name, code) VALUES ('l1', '" +
      t +
      "', 'Main', 'MAIN');"
      "INSERT INTO customers (id, tenant_id, code, name) VALUES ('c1', '" +
      t +
      "', 'C1', 'Ali');"
      "INSERT INTO sales_orders (id, tenant_id, customer_id, location_id, order_date, created_by, "
      "total_amount) VALUES ('so1', '" +
      t +
      "', 'c1', 'l1', '2026-01-01', 'u1', '100.0000');"
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, "
      "unit_price, line_total, version) VALUES ('soi1', '" +
      t +
      "', 'so1', 'p1', '1.0000', '100.0000', '100.0000', 7);"
      "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount, "
      "version) VALUES ('ch1', '" +
      t +
      "', 'so1', 'shipping', '5.0000', 3);"
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, performed_by, version) VALUES ('led1', '" +
      t + "', 'p1', 'l1', 'receipt', '10.0000', 'u1', 4)");

  const auto out = mig::apply_pending_migrations(*pool, mig::migrations());
  // 75 - 18 = 57 migrations must run. This is an ASSERT because front() on an empty list is
  // undefined.
  ASSERT_EQ(out.applied.size(), 75u - 18u);
  EXPECT_EQ(out.applied.front(), "m0019_charge_kind_round_off");
  EXPECT_EQ(mig::recorded_migrations(*pool).size(), 75u);
  // The join finds the row only while the rebuilt charge still names an existing order, so one
  // query checks the version, the amount and the reference.
  EXPECT_EQ(
      pool->fetch_one(
              "SELECT sales_order_charges.version || '|' || amount AS v FROM sales_order_charges "
              "JOIN sales_orders ON sales_orders.id = sales_order_id")
          .text("v"),
      "3|5.0000");
  EXPECT_EQ(pool->fetch_one("SELECT sales_order_items.version || '|' || line_total AS v FROM "
                            "sales_order_items JOIN sales_orders ON sales_orders.id = so_id")
                .text("v"),
            "7|100.0000");
  EXPECT_EQ(
      pool->fetch_one("SELECT version || '|' || quantity AS v FROM inventory_ledger").text("v"),
      "4|10.0000");
  // The setting belongs to the connection and says nothing about rows written while it was off.
  // The check on the next line looks for such rows.
  EXPECT_EQ(pool->fetch_one("PRAGMA foreign_keys").i64("foreign_keys"), 1);
  EXPECT_TRUE(pool->fetch_all("PRAGMA foreign_key_check").empty());
  pool->close();
}

}  // namespace
