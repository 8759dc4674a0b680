// The accrual run's question for each plan, the end of its latest accrued
// period, is answered from the index on the accruals' reference on both back
// ends, not by walking the tenant's accruals of every plan (the index on the
// entry type and date), whether asked of one plan or of several at once; and
// asked of several, each plan's answer is the one asked alone.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../reporting/seeded_business.hpp"
#include "domain/shared/clock.hpp"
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
  // Two plans at once (the tenant, then the plans).
  const std::string many = ferrovane::persistence::governance::plan_accrual_states_sql(2);
  {
    ferrovane::testing::TempDir dir;
    db::SqliteOptions o;
    o.path = dir / "local.db";
    o.key_hex = std::string(64, 'c');
    auto sqlite = ferrovane::testing::open_migrated_sqlite(o, ferrovane::testing::Schema::Desktop);
    for (const auto& text : {sql, many}) {
      const auto plan = plan_text(sqlite->fetch_all("EXPLAIN QUERY PLAN " + text,
                                                    {db::Value::text(Uuid::new_v4().to_string()),
                                                     db::Value::text(Uuid::new_v4().to_string()),
                                                     db::Value::text(Uuid::new_v4().to_string())}),
                                  "detail");
      EXPECT_NE(plan.find(kIndex), std::string::npos) << plan;
    }
  }
  FV_REQUIRE_PG();
  ferrovane::testing::PgTestDatabase database(ferrovane::testing::PgSchema::Migrated);
  auto pg = db::open_postgres_pool(database.conninfo(), {});
  const auto pgb = db::BackendKind::Postgres;
  // The planner's pick among the indexes (a table this small would be read
  // whole otherwise).
  auto tx = pg->begin();
  tx.execute("SET LOCAL enable_seqscan = off");
  for (const auto& text : {sql, many}) {
    const auto plan =
        plan_text(tx.fetch_all("EXPLAIN " + text, {db::uuid_value(pgb, Uuid::new_v4()),
                                                   db::uuid_value(pgb, Uuid::new_v4()),
                                                   db::uuid_value(pgb, Uuid::new_v4())}),
                  "QUERY PLAN");
    EXPECT_NE(plan.find(kIndex), std::string::npos) << plan;
  }
  tx.commit();
}

// Plans of one investment and of another, with live and deleted accruals,
// asked together: each live plan's version, status and last accrued period
// as read alone; a deleted plan and an unknown id give nothing.
TEST(AccrualLookup, EachPlansStateReadTogetherIsTheOneReadAlone) {
  FV_REQUIRE_PG();
  namespace seeded = ferrovane::testing::seeded;
  namespace pgv = ferrovane::persistence::governance;
  ferrovane::testing::TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "local.db";
  o.key_hex = std::string(64, 'c');
  auto sqlite = ferrovane::testing::open_migrated_sqlite(o, ferrovane::testing::Schema::Desktop);
  ferrovane::testing::PgTestDatabase database(ferrovane::testing::PgSchema::Migrated);
  auto pg = db::open_postgres_pool(database.conninfo(), {});
  const std::string t = seeded::kTenant;
  const auto id = [](int n) {
    return "0190f5a2-6c1e-7a3b-9c4d-5e6f7081a" + std::to_string(100 + n);
  };
  std::vector<std::string> rows = seeded::seeded_business_rows(true);
  rows.push_back(
      "INSERT INTO investors (id, tenant_id, code, name, type, status, version, "
      "created_at, updated_at) VALUES ('" +
      id(1) + "', '" + t +
      "', 'INV-1', 'Capital', 'company', 'active', 0, '2024-01-01T00:00:00Z', "
      "'2024-01-01T00:00:00Z')");
  for (int v : {2, 3})
    rows.push_back(
        "INSERT INTO investments (id, tenant_id, investor_id, investment_number, "
        "investment_kind, principal_amount, start_date, status, created_by, version, "
        "created_at, updated_at) VALUES ('" +
        id(v) + "', '" + t + "', '" + id(1) + "', 'INVT-" + std::to_string(v) +
        "', 'loan', '1000', '2024-01-01', 'active', '" + seeded::kOwner +
        "', 1, '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')");
  // Plans 10 .. 13: of investment 2 (three versions), paused, deleted; of investment 3.
  const auto plan_row = [&](int n, int investment, const char* status, int version,
                            const char* deleted) {
    rows.push_back(
        "INSERT INTO investment_earning_plans (id, tenant_id, investment_id, method, "
        "period, scope, rate_percent, display_name, target_amount, start_date, status, "
        "version, deleted_at, created_at, updated_at) VALUES ('" +
        id(n) + "', '" + t + "', '" + id(investment) +
        "', 'percent_principal', 'monthly', 'company', '1', "
        "'Plan', '0', '2024-01-01', '" +
        status + "', " + std::to_string(version) + ", " + deleted +
        ", '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')");
  };
  plan_row(10, 2, "active", 3, "NULL");
  plan_row(11, 2, "paused", 0, "NULL");
  plan_row(12, 2, "active", 0, "'2024-06-01T00:00:00Z'");
  plan_row(13, 3, "active", 1, "NULL");
  // Accruals: plan 10's latest live one ends in February (March's is
  // deleted, and a later one names it under the other investment); plan 11's
  // only one is deleted; plan 13 has a later one that is not an accrual.
  int entry = 20;
  const auto accrual = [&](int plan, int investment, const char* type, const char* end,
                           bool deleted) {
    rows.push_back(
        "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, "
        "entry_type, entry_date, period_start, period_end, amount, reference_type, "
        "reference_id, created_by, version, deleted_at, created_at, updated_at) VALUES ('" +
        id(entry++) + "', '" + t + "', '" + id(investment) + "', '" + type + "', '" + end +
        "', '2024-01-01', '" + end + "', '10', 'investment_plan', '" + id(plan) + "', '" +
        seeded::kOwner + "', 0, " + (deleted ? "'2024-06-01T00:00:00Z'" : "NULL") +
        ", '2024-01-01T00:00:00Z', '2024-01-01T00:00:00Z')");
  };
  accrual(10, 2, "accrual", "2024-01-31", false);
  accrual(10, 2, "accrual", "2024-02-29", false);
  accrual(10, 2, "accrual", "2024-03-31", true);
  accrual(10, 3, "accrual", "2024-05-31", false);
  accrual(11, 2, "accrual", "2024-01-31", true);
  accrual(13, 3, "accrual", "2024-01-31", false);
  accrual(13, 3, "adjustment", "2024-04-30", false);
  const ferrovane::domain::shared::SystemClock clock;
  const pgv::InvestmentLedgerRepository ledger(clock);
  const Uuid tenant = Uuid::parse(t).value();
  std::vector<Uuid> asked;
  for (int n : {10, 11, 12, 13, 14}) asked.push_back(Uuid::parse(id(n)).value());
  for (const auto& pool : {sqlite, pg}) {
    for (const auto& sql : rows) pool->execute(sql);
    auto tx = pool->begin();
    std::map<std::string, std::string> got;
    for (const auto& s : ledger.plan_accrual_states(tx, tenant, asked))
      got[s.id.to_string()] =
          std::to_string(s.version) + " " + s.status + " " + s.last_accrual_end.value_or("-");
    // Each alone: the plan's row (the server numbers versions itself) and
    // its last accrued period.
    std::map<std::string, std::string> alone;
    for (const auto& [n, investment] : {std::pair{10, 2}, {11, 2}, {13, 3}}) {
      const auto row =
          tx.fetch_one("SELECT version, status FROM investment_earning_plans WHERE id = $1",
                       {db::uuid_value(pool->backend(), Uuid::parse(id(n)).value())});
      alone[id(n)] = std::to_string(row.i64("version")) + " " + row.text("status") + " " +
                     ledger
                         .last_accrual_end(tx, tenant, Uuid::parse(id(investment)).value(),
                                           Uuid::parse(id(n)).value())
                         .value_or("-");
    }
    EXPECT_EQ(got, alone);
    EXPECT_EQ(got[id(10)].substr(got[id(10)].find(' ')), " active 2024-02-29");
    EXPECT_EQ(got[id(11)].substr(got[id(11)].find(' ')), " paused -");
    EXPECT_EQ(got[id(13)].substr(got[id(13)].find(' ')), " active 2024-01-31");
    tx.commit();
  }
}

}  // namespace
