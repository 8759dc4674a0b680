// The profit-and-loss statement on the server dialect: the one text serves
// PostgreSQL too (native dates and UUIDs bound, a NULL branch filter, product
// filters written into the text), and its failures are the reporting errors.
#include <gtest/gtest.h>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/reporting/pnl.hpp"
#include "support/pg.hpp"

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
  EXPECT_EQ(refusal("2024-02-01", "9999-12-31"),
            "internal error: date overflow computing next day");
  EXPECT_EQ(pnl::next_day("2024-02-28"), "2024-02-29");
  EXPECT_EQ(pnl::next_day("2024-12-31"), "2025-01-01");
}
