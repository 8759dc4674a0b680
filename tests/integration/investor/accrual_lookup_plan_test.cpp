// The accrual run's question for each plan, the end of its latest accrued
// period, is answered from the index on the accruals' reference on both back
// ends, not by walking the tenant's accruals of every plan (the index on the
// entry type and date).
#include <gtest/gtest.h>

#include <string>

#include "persistence/db/binders.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/governance/investment_ledger_repository.hpp"
#include "support/pg.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace {

namespace db = ferrovane::persistence::db;
using ferrovane::domain::shared::Uuid;

constexpr const char* kIndex = "idx_investment_ledger_accrual_reference";

std::string plan_text(const std::vector<db::Row>& rows, const std::string& column) {
  std::string out;
  for (const auto& row : rows) out += row.text(column) + "\n";
  return out;
}

TEST(AccrualLookup, ThePlansLatestPeriodComesFromTheReferenceIndexOnBothBackEnds) {
  const std::string sql(ferrovane::persistence::governance::last_accrual_end_sql());
  {
    ferrovane::testing::TempDir dir;
    db::SqliteOptions o;
    o.path = dir / "local.db";
    o.key_hex = std::string(64, 'c');
    auto sqlite = ferrovane::testing::open_migrated_sqlite(o, ferrovane::testing::Schema::Desktop);
    const auto plan = plan_text(sqlite->fetch_all("EXPLAIN QUERY PLAN " + sql,
                                                  {db::Value::text(Uuid::new_v4().to_string()),
                                                   db::Value::text(Uuid::new_v4().to_string()),
                                                   db::Value::text(Uuid::new_v4().to_string())}),
                                "detail");
    EXPECT_NE(plan.find(kIndex), std::string::npos) << plan;
  }
  FV_REQUIRE_PG();
  ferrovane::testing::PgTestDatabase database(ferrovane::testing::PgSchema::Migrated);
  auto pg = db::open_postgres_pool(database.conninfo(), {});
  const auto pgb = db::BackendKind::Postgres;
  // The planner's pick among the indexes (a table this small would be read
  // whole otherwise).
  auto tx = pg->begin();
  tx.execute("SET LOCAL enable_seqscan = off");
  const auto plan = plan_text(tx.fetch_all("EXPLAIN " + sql, {db::uuid_value(pgb, Uuid::new_v4()),
                                                              db::uuid_value(pgb, Uuid::new_v4()),
                                                              db::uuid_value(pgb, Uuid::new_v4())}),
                              "QUERY PLAN");
  tx.commit();
  EXPECT_NE(plan.find(kIndex), std::string::npos) << plan;
}

}  // namespace
