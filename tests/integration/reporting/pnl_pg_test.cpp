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

// Each part of the statement reads only the documents of its range: these
// ranges cut an order's deliveries in two (North's May order, delivered on
// the 22nd and the 23rd), hold a return of an order delivered before them
// (July's, delivered on the 7th, returned on the 15th), end before a
// dispatch (December's Main order, dispatched on the 7th with 6 of its 10
// Floor Tiles) or after a partial one, so the booked balance counts whole,
// partly dispatched and undelivered lines.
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
    bool sales, returns, booked;  // which figures the company's totals must hold
  };
  const std::vector<Range> ranges{
      {"2024-01-01", "2024-12-31", true, true, true},
      {"2024-05-22", "2024-05-22", true, false, true},
      {"2024-05-23", "2024-05-31", true, false, false},
      {"2024-07-10", "2024-07-20", false, true, true},
      {"2024-12-01", "2024-12-06", false, false, true},
      {"2024-12-07", "2024-12-31", true, false, true},
      {"2025-01-01", "2025-01-31", false, false, true},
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
      if (std::string_view(what) != "company") continue;
      EXPECT_EQ(!on_sqlite.revenue.is_zero(), r.sales) << where;
      EXPECT_EQ(!on_sqlite.returns.is_zero(), r.returns) << where;
      EXPECT_EQ(!on_sqlite.booked_undispatched.is_zero(), r.booked) << where;
    }
  // Figures of the cut ranges worked by hand: North's May order delivers 2
  // of its 4 Wall Tiles (at 20) and its 3 Grout (at 0.10) on the 22nd, the
  // other 2 on the 23rd; the return brings 2 Floor Tiles back (25.00).
  const auto north_22 = pnl::pnl_totals(*sqlite, db::BackendKind::Sqlite, tenant, "2024-05-22",
                                        "2024-05-22", filters[1].second);
  EXPECT_EQ(pnl_texts(north_22)[0], "40.3000");
  const auto north_23 = pnl::pnl_totals(*sqlite, db::BackendKind::Sqlite, tenant, "2024-05-23",
                                        "2024-05-31", filters[1].second);
  EXPECT_EQ(pnl_texts(north_23)[0], "40.0000");
  const auto july =
      pnl::pnl_totals(*sqlite, db::BackendKind::Sqlite, tenant, "2024-07-10", "2024-07-20", {});
  EXPECT_EQ(pnl_texts(july)[1], "25.0000");
}
