// The profit and loss's own functions against figures worked by hand, on
// the desktop's file (its kept tables filled by their triggers) and on
// PostgreSQL, over the businesses of pnl_fixture.hpp. The reports' replies
// over the same businesses are report cases
// (tests/data/reporting/cases/pnl_*.cases); these tests hold what no reply
// shows: the units, a day's own figures beyond its row, the product filter,
// the kept tables as a tenant's zone changes, and the documents' statement
// without the kept tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "application/reporting/executor.hpp"
#include "application/reporting/params.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/reporting/pnl.hpp"
#include "pnl_fixture.hpp"
#include "seeded_both_back_ends.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace pnl = persistence::reporting::pnl;
namespace sb = seeded;
using domain::shared::Decimal;
using domain::shared::Uuid;

// The fourteen figures by name, four places each.
std::map<std::string, std::string> named(const pnl::PnlTotals& t) {
  const auto four = [](const Decimal& d) { return Decimal::to_text(Decimal::rescale(d, 4)); };
  return {{"revenue", four(t.revenue)},
          {"returns", four(t.returns)},
          {"net_revenue", four(t.net_revenue)},
          {"cogs", four(t.cogs)},
          {"returned_cost", four(t.returned_cost)},
          {"gross_profit", four(t.gross_profit)},
          {"damage_loss", four(t.damage_loss)},
          {"expenses", four(t.expenses)},
          {"payroll", four(t.payroll)},
          {"net_profit", four(t.net_profit)},
          {"tax_collected", four(t.tax_collected)},
          {"other_income", four(t.other_income)},
          {"booked_undispatched", four(t.booked_undispatched)},
          {"units", four(t.units)}};
}

// Over the two hand-worked months: the units sold, the figures of the
// dispatch's day that its row in the report leaves out, and a product
// filter, which keeps the product's lines alone and drops expenses and
// payroll.
TEST(PnlFigures, UnitsDaysAndAProductAsWorkedByHandOnBothBackEnds) {
  FV_REQUIRE_PG();
  SeededOnBothBackEnds stores(pnl_fixture::hand_months());
  const Uuid tenant = Uuid::parse(sb::kTenant).value();
  for (const auto& [name, store, backend] :
       {std::tuple{"SQLite", stores.sqlite.get(), db::BackendKind::Sqlite},
        std::tuple{"PostgreSQL", stores.pg.get(), db::BackendKind::Postgres}}) {
    EXPECT_EQ(
        named(pnl::pnl_totals(*store, backend, tenant, "2025-03-01", "2025-03-31", {})).at("units"),
        "10.0000")
        << name;
    EXPECT_EQ(
        named(pnl::pnl_totals(*store, backend, tenant, "2025-04-01", "2025-04-30", {})).at("units"),
        "10.0000")
        << name;
    // The day of the dispatch: the sale's lines and nothing booked.
    const auto days = pnl::pnl_by_day(*store, backend, tenant, "2025-04-01", "2025-04-30", {});
    ASSERT_FALSE(days.empty()) << name;
    EXPECT_EQ(days.front().date, "2025-04-04") << name;
    const auto day = named(days.front().totals);
    for (const auto& [figure, value] :
         {std::pair{"net_revenue", "405.0000"}, std::pair{"gross_profit", "227.0000"},
          std::pair{"net_profit", "218.0000"}, std::pair{"other_income", "45.0000"},
          std::pair{"booked_undispatched", "0.0000"}, std::pair{"units", "10.0000"}})
      EXPECT_EQ(day.at(figure), value) << name << " " << figure;
    const auto wall = named(pnl::pnl_totals(*store, backend, tenant, "2025-04-01", "2025-04-30",
                                            {std::nullopt, {Uuid::parse(sb::kWallTile).value()}}));
    EXPECT_EQ(wall.at("revenue"), "45.0000") << name;
    EXPECT_EQ(wall.at("cogs"), "18.0000") << name;
    EXPECT_EQ(wall.at("expenses"), "0.0000") << name;
    EXPECT_EQ(wall.at("payroll"), "0.0000") << name;
    EXPECT_EQ(wall.at("tax_collected"), "4.5000") << name;
    // December's North order: 4 Wall Tiles at 20; April's: 2 at 22.50.
    EXPECT_EQ(wall.at("booked_undispatched"), "125.0000") << name;
  }
}

// A sale's day is the tenant's own: the days each zone gives to the
// dispatches of pnl_fixture.hpp's dispatches_near_midnight are report cases
// (pnl_zone_*.cases). Here the zone changes under a running desktop: both
// back ends agree whatever the zone of this machine's clock; the desktop
// reads the documents until its next start makes its kept tables afresh,
// then those, with the same figures; and it finds a range of business days'
// deliveries by their moment.
TEST(PnlFigures, ADispatchCountsOnTheTenantsOwnDay) {
  FV_REQUIRE_PG();
  SeededOnBothBackEnds stores(pnl_fixture::dispatches_near_midnight());
  // This machine's own zone counts for nothing.
  const char* own_zone = std::getenv("TZ");
  const std::optional<std::string> kept_zone =
      own_zone != nullptr ? std::optional<std::string>(own_zone) : std::nullopt;
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  const Uuid tenant = Uuid::parse(sb::kTenant).value();
  namespace rex = application::reporting::executor;
  // The replies whose figures fall on the dispatches' days.
  const auto replies = [&](persistence::db::Executor& store) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [code, from, to] :
         {std::tuple{"profit_loss_summary", "2025-03-01", "2025-11-30"},
          std::tuple{"profit_loss_summary", "2025-05-01", "2025-05-10"},
          std::tuple{"sales_by_product", "2025-05-11", "2025-05-11"},
          std::tuple{"sales_by_product", "2025-03-08", "2025-03-08"}})
      out.push_back(rows_and_summary(
          rex::execute(store, tenant, code,
                       application::reporting::params::parse_params(
                           {{"date_from", from}, {"date_to", to}},
                           domain::shared::BusinessDate::parse("2025-12-15").value()))));
    return out;
  };
  std::string zone_before = "Asia/Karachi";
  std::vector<nlohmann::json> by_zone;
  for (const char* zone :
       {"Asia/Karachi", "UTC", "America/New_York", "Mars/Olympus", "Asia/Karachi"}) {
    SCOPED_TRACE(zone);
    for (const auto& [store, backend] : {std::pair{stores.sqlite.get(), db::BackendKind::Sqlite},
                                         std::pair{stores.pg.get(), db::BackendKind::Postgres}})
      store->execute("UPDATE tenants SET timezone = $1 WHERE id = $2",
                     {db::Value::text(zone), db::uuid_value(backend, tenant)});
    const nlohmann::json on_pg = replies(*stores.pg);
    EXPECT_EQ(pnl::pnl_kept_for(*stores.sqlite, tenant), zone == zone_before);
    EXPECT_EQ(replies(*stores.sqlite), on_pg) << "as written";
    migrations::local::create_desktop_indexes(*stores.sqlite);
    EXPECT_TRUE(pnl::pnl_kept_for(*stores.sqlite, tenant));
    EXPECT_EQ(replies(*stores.sqlite), on_pg) << "kept tables made afresh";
    by_zone.push_back(on_pg);
    zone_before = zone;
  }
  // Karachi and UTC put May 10th's dispatch on different days.
  EXPECT_NE(by_zone[0], by_zone[1]);
  EXPECT_EQ(by_zone[0], by_zone[4]);
  // The desktop finds a range of business days' deliveries by their moment.
  std::string plan;
  for (const auto& row : stores.sqlite->fetch_all(
           "EXPLAIN QUERY PLAN SELECT d.id FROM deliveries d WHERE d.tenant_id = $1 AND "
           "d.deleted_at IS NULL AND " +
               pnl::delivery_in_days(pnl::day_rule(*stores.sqlite, tenant), "$2", "$3"),
           {db::Value::text(sb::kTenant), db::Value::text("2025-05-01"),
            db::Value::text("2025-05-02")}))
    plan += row.text("detail") + "\n";
  EXPECT_NE(plan.find("idx_local_deliveries_recognition_moment"), std::string::npos) << plan;
  if (kept_zone)
    setenv("TZ", kept_zone->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Figures added up exactly on both back ends (their replies are
// pnl_large_amounts.cases): the units, the Wall Tiles' thirds of 100 under a
// product filter, and the same figures from the documents' statement on a
// desktop file without its kept tables.
TEST(PnlFigures, LargeAmountsAndSharesAddUpExactlyOnBothBackEnds) {
  FV_REQUIRE_PG();
  SeededOnBothBackEnds stores(pnl_fixture::large_amounts_and_thirds());
  const Uuid tenant = Uuid::parse(sb::kTenant).value();
  for (const auto& [name, store, backend] :
       {std::tuple{"SQLite", stores.sqlite.get(), db::BackendKind::Sqlite},
        std::tuple{"PostgreSQL", stores.pg.get(), db::BackendKind::Postgres}}) {
    EXPECT_EQ(
        named(pnl::pnl_totals(*store, backend, tenant, "2025-06-02", "2025-06-02", {})).at("units"),
        "4.0000")
        << name;
    const auto wall = named(pnl::pnl_totals(*store, backend, tenant, "2025-06-02", "2025-06-02",
                                            {std::nullopt, {Uuid::parse(sb::kWallTile).value()}}));
    EXPECT_EQ(wall.at("revenue"), "100.0000") << name;
  }
  // A desktop file without its kept tables reads the documents, as exactly.
  const auto kept = named(pnl::pnl_totals(*stores.sqlite, db::BackendKind::Sqlite, tenant,
                                          "2025-05-01", "2025-06-30", {}));
  stores.sqlite->execute("DROP TABLE " + std::string(pnl::kBookedSpansTable));
  ASSERT_FALSE(pnl::pnl_kept(*stores.sqlite));
  EXPECT_EQ(named(pnl::pnl_totals(*stores.sqlite, db::BackendKind::Sqlite, tenant, "2025-05-01",
                                  "2025-06-30", {})),
            kept);
  EXPECT_EQ(kept, named(pnl::pnl_totals(*stores.pg, db::BackendKind::Postgres, tenant, "2025-05-01",
                                        "2025-06-30", {})));
}

}  // namespace
}  // namespace ferrovane::testing
