// The profit-and-loss statement on the server dialect: the one text serves
// PostgreSQL too (native dates and UUIDs bound, a NULL branch filter, product
// filters written into the text), and its failures are the reporting errors;
// and the seeded year gives the same totals and days on both back ends over
// ranges that cut its orders in two.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tuple>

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

// Lines entered in boxes of 12 at 1,700 a box keep a piece price rounded to
// 141.6667 (24 pieces of it are 3,400.0008): the order's own discount and
// charges are spread over the lines by the boxes' 3,400, so the day's
// revenue is the lines' totals less the order's discount to the last place,
// on both back ends, a part dispatched and the rest booked too.
TEST(PnlPostgres, BoxLinesAreWorthTheirTotals) {
  FV_REQUIRE_PG();
  namespace seeded = ferrovane::testing::seeded;
  ferrovane::testing::TempDir dir;
  db::SqliteOptions o;
  o.path = dir / "local.db";
  o.key_hex = std::string(64, 'c');
  auto sqlite = ferrovane::testing::open_migrated_sqlite(o, ferrovane::testing::Schema::Desktop);
  ferrovane::testing::PgTestDatabase database(ferrovane::testing::PgSchema::Migrated);
  auto pg = db::open_postgres_pool(database.conninfo(), {});
  std::vector<std::string> rows = seeded::seeded_business_rows(true);
  long next = 1;
  const auto fresh = [&] { return seeded::seeded_id(0x50, next++); };
  const std::string& t = seeded::kTenant;
  // An order of `day` with its lines {product, stock quantity, piece price,
  // entered quantity or NULL, entered price or NULL, total}, each line
  // dispatched `sent` of its stock quantity that day.
  struct Line {
    const std::string& product;
    const char *quantity, *price, *entered_quantity, *entered_price, *total, *sent;
  };
  const auto order = [&](const char* day, const char* subtotal, const char* discount,
                         const char* total, const std::vector<Line>& lines,
                         const char* customer_charge) {
    const std::string so = fresh();
    const std::string delivery = fresh();
    rows.push_back(fmt::format(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES "
        "('{}', '{}', 'SO-B{}', '{}', '{}', 'confirmed', '{}', '{}', '{}', '0.0000', '{}', '{}')",
        so, t, next, seeded::kBilal, seeded::kMainBranch, day, subtotal, discount, total,
        seeded::kOwner));
    rows.push_back(fmt::format(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, status, dispatched_at) VALUES ('{}', '{}', 'DLV-B{}', '{}', '{}', "
        "'{}', 'dispatched', '{}T09:00:00Z')",
        delivery, t, next, so, seeded::kBilal, seeded::kMainBranch, day));
    for (const Line& l : lines) {
      const std::string line = fresh();
      const auto text = [](const char* v) { return v ? "'" + std::string(v) + "'" : "NULL"; };
      rows.push_back(fmt::format(
          "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
          "stock_quantity, shipped_quantity, shipped_stock_quantity, unit_price, line_total, "
          "entered_quantity, entered_price) VALUES ('{}', '{}', '{}', '{}', '{}', '{}', '{}', "
          "'{}', '{}', '{}', {}, {})",
          line, t, so, l.product, seeded::kUnitPc, l.quantity, l.sent, l.sent, l.price, l.total,
          text(l.entered_quantity), text(l.entered_price)));
      rows.push_back(fmt::format(
          "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
          "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('{}', '{}', '{}', "
          "'{}', '{}', '{}', '{}', '0.0000')",
          fresh(), t, delivery, l.product, seeded::kUnitPc, line, l.sent));
    }
    if (customer_charge)
      rows.push_back(fmt::format(
          "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount, "
          "billed_to) VALUES ('{}', '{}', '{}', 'delivery', '{}', 'customer')",
          fresh(), t, so, customer_charge));
  };
  const std::string& tile = seeded::kFloorTile;
  const std::string& paint = seeded::kEmulsion;
  // 2 boxes: 3,400.
  order("2025-03-10", "3400.0000", "0.0000", "3400.0000",
        {{tile, "24.0000", "141.6667", "2.0000", "1700.0000", "3400.0000", "24.0000"}}, nullptr);
  // 2 boxes and 10 pieces at 45.25, less 100, and 50 for delivery: the
  // lines' 3,852.50 less 100 are 3,752.50 of revenue.
  order("2025-03-10", "3852.5000", "100.0000", "3802.5000",
        {{tile, "24.0000", "141.6667", "2.0000", "1700.0000", "3400.0000", "24.0000"},
         {paint, "10.0000", "45.2500", nullptr, nullptr, "452.5000", "10.0000"}},
        "50.0000");
  // 3 boxes less 30, one box dispatched: 1,700 - 10 of revenue, 3,400 - 20
  // still booked.
  order("2025-03-11", "5100.0000", "30.0000", "5070.0000",
        {{tile, "36.0000", "141.6667", "3.0000", "1700.0000", "5100.0000", "12.0000"}}, nullptr);
  for (const auto& sql : rows) {
    sqlite->execute(sql);
    pg->execute(sql);
  }
  const Uuid tenant = Uuid::parse(seeded::kTenant).value();
  const auto text = [](const Decimal& d) { return Decimal::to_text(Decimal::rescale(d, 4)); };
  struct Case {
    const char* day;
    const char *revenue, *other_income, *booked;
  };
  // The booked balance holds the seeded year's 130.30 not dispatched.
  for (const Case& c : {Case{"2025-03-10", "7152.5000", "50.0000", "130.3000"},
                        Case{"2025-03-11", "1690.0000", "0.0000", "3510.3000"}}) {
    for (const auto& [name, pool, kind] :
         {std::tuple{"sqlite", sqlite.get(), db::BackendKind::Sqlite},
          std::tuple{"postgres", pg.get(), db::BackendKind::Postgres}}) {
      const auto totals = pnl::pnl_totals(*pool, kind, tenant, c.day, c.day, {});
      EXPECT_EQ(text(totals.revenue), c.revenue) << name << " " << c.day;
      EXPECT_EQ(text(totals.other_income), c.other_income) << name << " " << c.day;
      EXPECT_EQ(text(totals.booked_undispatched), c.booked) << name << " " << c.day;
      const auto days = pnl::pnl_by_day(*pool, kind, tenant, c.day, c.day, {});
      ASSERT_EQ(days.size(), 1u) << name << " " << c.day;
      EXPECT_EQ(text(days[0].totals.revenue), c.revenue) << name << " " << c.day;
    }
  }
}
