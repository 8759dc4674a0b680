// m0001 .. m0013 through the real shared-migration runner and the database
// layer's pools, on both engines: all thirteen apply and are recorded, a
// second run applies nothing, and the result is the schema the raw contexts
// of the other schema tests see.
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

mig::MigrationList business_list() {
  mig::MigrationList out;
  mig::append_business_schema(out);
  return out;
}

class BusinessSchemaRunner : public ::testing::TestWithParam<db::BackendKind> {
 protected:
  void SetUp() override {
    if (GetParam() == db::BackendKind::Postgres) {
      if (ferrovane::testing::pg_admin_conninfo().empty())
        GTEST_SKIP() << "PostgreSQL test cluster not available";
      pg_ = std::make_unique<ferrovane::testing::PgTestDatabase>();
      pool_ = db::open_postgres_pool(pg_->conninfo(), {});
    } else {
      db::SqliteOptions o;
      o.path = dir_ / "business.sqlite";
      o.key_hex = std::string(64, 'a');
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

TEST_P(BusinessSchemaRunner, AppliesAllThirteenOnceAndRecordsThem) {
  const mig::MigrationList list = business_list();
  std::vector<std::string> names;
  for (const auto& m : list) names.emplace_back(m->name());

  EXPECT_EQ(mig::apply_pending_migrations(*pool_, list).applied, names);
  EXPECT_EQ(mig::recorded_migrations(*pool_).size(), names.size());
  EXPECT_TRUE(mig::apply_pending_migrations(*pool_, business_list()).applied.empty());

  const bool pg = GetParam() == db::BackendKind::Postgres;
  const auto tables = pool_->fetch_one(
      pg ? "SELECT COUNT(*) AS n FROM information_schema.tables WHERE table_schema = 'public'"
         : "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
           "'sqlite_%'");
  EXPECT_EQ(tables.i64("n"), 77 + 1);  // the business tables and the runner's record table
}

INSTANTIATE_TEST_SUITE_P(Backends, BusinessSchemaRunner,
                         ::testing::Values(db::BackendKind::Sqlite, db::BackendKind::Postgres),
                         [](const auto& param_info) {
                           return param_info.param == db::BackendKind::Sqlite ? "Sqlite"
                                                                              : "Postgres";
                         });

}  // namespace
