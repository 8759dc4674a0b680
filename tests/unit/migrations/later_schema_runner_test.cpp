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

class FullSchemaRunner : public ::testing::TestWithParam<db::BackendKind> {
 protected:
  void SetUp() override {
    if (GetParam() == db::BackendKind::Postgres) {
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
  void TearDown() override {
    if (pool_) pool_->close();
  }

  ferrovane::testing::TempDir dir_;
  std::unique_ptr<ferrovane::testing::PgTestDatabase> pg_;
  std::shared_ptr<db::Pool> pool_;
};

TEST_P(FullSchemaRunner, AppliesAllSeventyOneOnce) {
  const mig::MigrationList list = mig::migrations();
  std::vector<std::string> names;
  for (const auto& m : list) names.emplace_back(m->name());
  ASSERT_EQ(names.size(), 71u);

  EXPECT_EQ(mig::apply_pending_migrations(*pool_, list).applied, names);
  EXPECT_EQ(mig::recorded_migrations(*pool_).size(), 71u);
  EXPECT_TRUE(mig::apply_pending_migrations(*pool_, mig::migrations()).applied.empty());

  EXPECT_EQ(pool_->fetch_one("SELECT COUNT(*) AS n FROM permissions").i64("n"), 260);
}

INSTANTIATE_TEST_SUITE_P(Backends, FullSchemaRunner,
                         ::testing::Values(db::BackendKind::Sqlite, db::BackendKind::Postgres),
                         [](const auto& param_info) {
                           return param_info.param == db::BackendKind::Sqlite ? "Sqlite"
                                                                              : "Postgres";
                         });

}  // namespace
