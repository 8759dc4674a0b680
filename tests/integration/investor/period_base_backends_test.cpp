// The figures an accrual period is computed from, on both back ends: the
// seeded trading year gives the same digits per month on SQLite and
// PostgreSQL for the whole business, one branch and one product; read for
// the business and its branches by one statement, the same digits again.
#include <gtest/gtest.h>

#include "../reporting/seeded_business.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/governance/sales_base_repository.hpp"
#include "support/pg.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace ferrovane::testing {
namespace {

namespace dg = domain::governance;
using domain::shared::Decimal;
using domain::shared::Uuid;

// Loads the same seeded rows into a keyed SQLite file and a PostgreSQL database, then compares the
// sales figures of each accrual period as text. This first test asks period_bases for one scope at
// a time. The second asks branch_period_bases for several branches at once and holds its answers
// against period_bases as well. Results are matched by position, so they must come back in the
// order of the periods and asks given. Checks for non-zero revenue keep the tests from passing on
// two empty results.
TEST(PeriodBaseBackends, MonthsHaveTheSameFiguresOnBothStores) {
  FV_REQUIRE_PG();
  TempDir dir;
  persistence::db::SqliteOptions o;
  o.path = dir / "local.db";
  o.key_hex = std::string(64, 'c');
  auto sqlite = open_migrated_sqlite(o, Schema::Desktop);
  PgTestDatabase database(PgSchema::Migrated);
  auto pg = persistence::db::open_postgres_pool(database.conninfo(), {});
  // Both stores run identical statements, so a difference in the figures must come from how they
  // are read or computed, not from the data.
  for (const auto& sql : seeded::seeded_business_rows(true)) {
    sqlite->execute(sql);
    pg->execute(sql);
  }
  const auto periods = dg::accrual::periods(dg::PlanPeriod::Monthly, "2024-01-01", "2024-12-31",
                                            std::nullopt, "2025-01-01");
  // An assertion that stops the test, since the loop below indexes the results by these twelve
  // months.
  ASSERT_EQ(periods.size(), 12u);
  const Uuid tenant = Uuid::parse(seeded::kTenant).value();
  const Uuid main = Uuid::parse(seeded::kMainBranch).value();
  const Uuid tile = Uuid::parse(seeded::kFloorTile).value();
  // The location is set for the branch scope and the product list for the product scope; the
  // company scope leaves both empty.
  struct Scope {
    const char* what;
    dg::PlanScope scope;
    std::optional<Uuid> location;
    std::vector<Uuid> products;
  };
  // Turns all seven figures into text, so one comparison covers them and a failure prints the
  // digits that differ.
  const auto texts = [](const dg::PeriodSalesBase& b) {
    return std::vector<std::string>{Decimal::to_text(b.revenue),  Decimal::to_text(b.returns),
                                    Decimal::to_text(b.cogs),     Decimal::to_text(b.returned_cost),
                                    Decimal::to_text(b.expenses), Decimal::to_text(b.payroll),
                                    Decimal::to_text(b.units)};
  };
  for (const auto& s : {Scope{"company", dg::PlanScope::Company, std::nullopt, {}},
                        Scope{"Main", dg::PlanScope::Location, main, {}},
                        Scope{"Floor Tile", dg::PlanScope::Product, std::nullopt, {tile}}}) {
    const auto on_sqlite = persistence::governance::period_bases(*sqlite, tenant, s.scope,
                                                                 s.location, s.products, periods);
    const auto on_pg = persistence::governance::period_bases(*pg, tenant, s.scope, s.location,
                                                             s.products, periods);
    // Equal figures would prove nothing if both were zero, so at least one month of each scope
    // must have revenue. Looking at SQLite is enough, as the line above compares PostgreSQL with
    // it.
    bool any = false;
    for (std::size_t i = 0; i < periods.size(); ++i) {
      EXPECT_EQ(texts(on_sqlite[i]), texts(on_pg[i])) << s.what << " " << periods[i].start;
      any = any || !on_sqlite[i].revenue.is_zero();
    }
    EXPECT_TRUE(any) << s.what;
  }
}

TEST(PeriodBaseBackends, TheBusinessAndItsBranchesFromOneStatement) {
  FV_REQUIRE_PG();
  TempDir dir;
  persistence::db::SqliteOptions o;
  o.path = dir / "local.db";
  o.key_hex = std::string(64, 'c');
  auto sqlite = open_migrated_sqlite(o, Schema::Desktop);
  PgTestDatabase database(PgSchema::Migrated);
  auto pg = persistence::db::open_postgres_pool(database.conninfo(), {});
  // The rows are seeded again because this test opens databases of its own.
  for (const auto& sql : seeded::seeded_business_rows(true)) {
    sqlite->execute(sql);
    pg->execute(sql);
  }
  const Uuid tenant = Uuid::parse(seeded::kTenant).value();
  const Uuid main = Uuid::parse(seeded::kMainBranch).value();
  const Uuid north = Uuid::parse(seeded::kNorthBranch).value();
  // Months for the business and North, quarters for Main (a range of its own,
  // ending in September); a branch without documents has zero figures.
  const auto months = dg::accrual::periods(dg::PlanPeriod::Monthly, "2024-01-01", "2024-12-31",
                                           std::nullopt, "2025-01-01");
  // January to September gives three quarters against the twelve months of the other asks, so the
  // answers differ in length and a mix-up of ranges would show.
  const auto quarters = dg::accrual::periods(dg::PlanPeriod::Quarterly, "2024-01-01", "2024-09-30",
                                             std::nullopt, "2025-01-01");
  // An ask without a location stands for the whole business; the random id is a branch that no
  // document names.
  const std::vector<persistence::governance::BranchAsk> asks{
      {std::nullopt, months}, {main, quarters}, {north, months}, {Uuid::new_v4(), months}};
  const auto texts = [](const dg::PeriodSalesBase& b) {
    return std::vector<std::string>{Decimal::to_text(b.revenue),  Decimal::to_text(b.returns),
                                    Decimal::to_text(b.cogs),     Decimal::to_text(b.returned_cost),
                                    Decimal::to_text(b.expenses), Decimal::to_text(b.payroll),
                                    Decimal::to_text(b.units)};
  };
  const auto on_sqlite = persistence::governance::branch_period_bases(*sqlite, tenant, asks);
  const auto on_pg = persistence::governance::branch_period_bases(*pg, tenant, asks);
  // Sizes are asserted before the loop, which reads both answers by the position of the ask.
  ASSERT_EQ(on_sqlite.size(), asks.size());
  ASSERT_EQ(on_pg.size(), asks.size());
  for (std::size_t a = 0; a < asks.size(); ++a) {
    // The same ask made singly: no location means the company scope, a location means the branch
    // scope. It is read from SQLite alone, because PostgreSQL is tied to it through the comparison
    // of the two batches.
    const auto alone = persistence::governance::period_bases(
        *sqlite, tenant, asks[a].location_id ? dg::PlanScope::Location : dg::PlanScope::Company,
        asks[a].location_id, {}, asks[a].periods);
    ASSERT_EQ(on_sqlite[a].size(), asks[a].periods.size());
    for (std::size_t i = 0; i < asks[a].periods.size(); ++i) {
      EXPECT_EQ(texts(on_sqlite[a][i]), texts(on_pg[a][i])) << a << " " << asks[a].periods[i].start;
      EXPECT_EQ(texts(on_sqlite[a][i]), texts(alone[i])) << a << " " << asks[a].periods[i].start;
    }
  }
  // Index 1 is Main, so this is its first quarter, which must have sales. Index 3 is the unknown
  // branch, which still gets an entry for January, with zero revenue.
  EXPECT_FALSE(on_sqlite[1][0].revenue.is_zero());
  EXPECT_TRUE(on_sqlite[3][0].revenue.is_zero());
}

}  // namespace
}  // namespace ferrovane::testing
