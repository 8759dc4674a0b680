// The profit-and-loss statement on the server dialect: the one text serves
// PostgreSQL too (native dates and UUIDs bound, a NULL branch filter, product
// filters written into the text), and its failures are the reporting errors;
// and the seeded year gives the same totals and days on both back ends over
// ranges that cut its orders in two.
#include <gtest/gtest.h>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/reporting/pnl.hpp"
#include "seeded_business.hpp"
#include "support/pg.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"

namespace db = ferrovane::persistence::db;
namespace pnl = ferrovane::persistence::reporting::pnl;
using ferrovane::domain::errors::CustomerProgramsError;
using ferrovane::domain::shared::Decimal;
using ferrovane::domain::shared::Uuid;

TEST(PnlPostgres, EmptyRangesAndFiltersAndRefusedDays) {
  FV_REQUIRE_PG();
  ferrovane::testing::PgTestDatabase database(ferrovane::testing::PgSchema::Migrated);
  auto pool = db::open_postgres_pool(database.conninfo(), {});
  const Uuid tenant = Uuid::new_v4();
  const auto pg = db::BackendKind::Postgres;

  for (const pnl::PnlFilter& filter :
       {pnl::PnlFilter{}, pnl::PnlFilter{Uuid::new_v4(), {Uuid::new_v4(), Uuid::new_v4()}}}) {
    const pnl::PnlTotals totals =
        pnl::pnl_totals(*pool, pg, tenant, "2024-02-01", "2024-02-29", filter);
    for (const Decimal& figure :
         {totals.revenue, totals.net_profit, totals.booked_undispatched, totals.units}) {
      EXPECT_TRUE(figure.is_zero());
    }
    EXPECT_TRUE(pnl::pnl_by_day(*pool, pg, tenant, "2024-02-01", "2024-02-29", filter).empty());
  }

  const auto refusal = [&](std::string_view from, std::string_view to) -> std::string {
    try {
      pnl::pnl_totals(*pool, pg, tenant, from, to, {});
    } catch (const CustomerProgramsError& e) {
      return e.what();
    }
    return "no failure";
  };
  EXPECT_EQ(refusal("2024-02-01", "2024-02-30"), "validation error: invalid date_to: '2024-02-30'");
  EXPECT_EQ(refusal("2024-02", "2024-02-29"), "validation error: premature end of input");
  // A range may end on the last day: its exclusive end, a day of five
  // digits, is a date the server takes.
  EXPECT_EQ(refusal("2024-02-01", "9999-12-31"), "no failure");
  EXPECT_EQ(pnl::next_day("9999-12-31"), "+10000-01-01");
  EXPECT_EQ(pnl::next_day("2024-02-28"), "2024-02-29");
  EXPECT_EQ(pnl::next_day("2024-12-31"), "2025-01-01");
}

namespace {

// The fourteen figures in the four-place form the reports show.
std::vector<std::string> pnl_texts(const pnl::PnlTotals& t) {
  std::vector<std::string> out;
  for (const Decimal& d : {t.revenue, t.returns, t.net_revenue, t.cogs, t.returned_cost,
                           t.gross_profit, t.damage_loss, t.expenses, t.payroll, t.net_profit,
                           t.tax_collected, t.other_income, t.booked_undispatched, t.units})
    out.push_back(Decimal::to_text(Decimal::rescale(d, 4)));
  return out;
}

}  // namespace

// The seeded year over ranges that cut its orders (the company's and
// North's replies, with their figures, are pnl_seeded_year_ranges.cases):
// every one of the fourteen figures of the totals and of each day is the
// same on both back ends, the units and the days' figures no reply row
// shows included, under a product filter too, which no report offers; and
// no day holds a booked balance.
TEST(PnlPostgres, TheSeededYearOverRangesThatCutItsOrders) {
  FV_REQUIRE_PG();
  namespace seeded = ferrovane::testing::seeded;
  ferrovane::testing::TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "local.db";
  o.key_hex = std::string(64, 'c');
  auto sqlite = ferrovane::testing::open_migrated_sqlite(o, ferrovane::testing::Schema::Desktop);
  ferrovane::testing::PgTestDatabase database(ferrovane::testing::PgSchema::Migrated);
  auto pg = db::open_postgres_pool(database.conninfo(), {});
  for (const auto& sql : seeded::seeded_business_rows(true)) {
    sqlite->execute(sql);
    pg->execute(sql);
  }
  const Uuid tenant = Uuid::parse(seeded::kTenant).value();
  struct Range {
    const char* from;
    const char* to;
  };
  const std::vector<Range> ranges{
      {"2024-01-01", "2024-12-31"}, {"2024-05-22", "2024-05-22"}, {"2024-05-23", "2024-05-31"},
      {"2024-07-10", "2024-07-20"}, {"2024-12-01", "2024-12-06"}, {"2024-12-07", "2024-12-31"},
      {"2025-01-01", "2025-01-31"},
  };
  const std::vector<std::pair<const char*, pnl::PnlFilter>> filters{
      {"company", {}},
      {"North", {Uuid::parse(seeded::kNorthBranch).value(), {}}},
      {"Floor Tile", {std::nullopt, {Uuid::parse(seeded::kFloorTile).value()}}},
  };
  for (const auto& r : ranges)
    for (const auto& [what, filter] : filters) {
      const std::string where = std::string(what) + " " + r.from + ".." + r.to;
      const auto on_sqlite =
          pnl::pnl_totals(*sqlite, db::BackendKind::Sqlite, tenant, r.from, r.to, filter);
      const auto on_pg =
          pnl::pnl_totals(*pg, db::BackendKind::Postgres, tenant, r.from, r.to, filter);
      EXPECT_EQ(pnl_texts(on_sqlite), pnl_texts(on_pg)) << where;
      const auto days_sqlite =
          pnl::pnl_by_day(*sqlite, db::BackendKind::Sqlite, tenant, r.from, r.to, filter);
      const auto days_pg =
          pnl::pnl_by_day(*pg, db::BackendKind::Postgres, tenant, r.from, r.to, filter);
      ASSERT_EQ(days_sqlite.size(), days_pg.size()) << where;
      for (std::size_t i = 0; i < days_sqlite.size(); ++i) {
        EXPECT_EQ(days_sqlite[i].date, days_pg[i].date) << where;
        EXPECT_EQ(pnl_texts(days_sqlite[i].totals), pnl_texts(days_pg[i].totals))
            << where << " " << days_sqlite[i].date;
        EXPECT_TRUE(days_sqlite[i].totals.booked_undispatched.is_zero()) << where;
      }
    }
}
