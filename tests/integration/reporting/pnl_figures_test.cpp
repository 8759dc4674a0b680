// The profit and loss against figures worked by hand, on the desktop's file
// (its kept tables filled by their triggers) and on PostgreSQL: two months
// written after the seeded year, March 2025 the textbook statement (revenue
// 1000, returns 100, cost 500, returned cost 50, expenses 100, payroll 150:
// gross profit 450, net profit 200) and April 2025 a month in which every
// line of the statement carries a figure of its own: an order with a
// discount, tax, shipping and charges both ways, dispatched in part; a restocked
// return; expenses, some of which must not count; a paid payroll run beside
// a draft one; a damage case with a supplier credit.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>

#include "application/reporting/executor.hpp"
#include "application/reporting/params.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/reporting/pnl.hpp"
#include "seeded_both_back_ends.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
namespace pnl = persistence::reporting::pnl;
namespace sb = seeded;
using domain::shared::Decimal;
using domain::shared::Uuid;

std::string id(long n) {
  return sb::seeded_id(0x61, n);
}

// The two months' rows.
std::vector<std::string> hand_months() {
  std::vector<std::string> out;
  const auto add = [&](std::string sql) { out.push_back(std::move(sql)); };
  const std::string main = sb::kMainBranch;
  const auto order = [&](const std::string& so, const char* number, const std::string& customer,
                         const char* status, const char* date, const char* subtotal,
                         const char* discount, const char* tax, const char* total) {
    add(fmt::format(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES "
        "('{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}', '{}')",
        so, sb::kTenant, number, customer, main, status, date, subtotal, discount, tax, total,
        sb::kOwner));
  };
  const auto line = [&](const std::string& item, const std::string& so, const std::string& product,
                        const char* quantity, const char* price, const char* total) {
    add(fmt::format(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "stock_quantity, unit_price, line_total) VALUES ('{}', '{}', '{}', '{}', '{}', '{}', "
        "'{}', '{}')",
        item, sb::kTenant, so, product, sb::kUnitPc, quantity, price, total));
  };
  const auto delivery = [&](const std::string& d, const std::string& so,
                            const std::string& customer, const char* status, const char* day) {
    add(fmt::format(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, status, dispatched_at) VALUES ('{}', '{}', 'DLV-H-{}', '{}', '{}', "
        "'{}', '{}', '{}T09:00:00Z')",
        d, sb::kTenant, d.substr(30), so, customer, main, status, day));
  };
  const auto shipped = [&](const std::string& d, const std::string& item,
                           const std::string& product, const char* quantity, const char* cost,
                           const char* day) {
    add(fmt::format(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('{}', '{}', '{}', "
        "'{}', '{}', '{}', '{}', '0.0000')",
        id(100 + out.size()), sb::kTenant, d, product, sb::kUnitPc, item, quantity));
    add(fmt::format(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, reference_id, performed_by, performed_at) VALUES "
        "('{}', '{}', '{}', '{}', 'sale', '-{}', '{}', 'delivery', '{}', '{}', '{}T09:00:00Z')",
        id(100 + out.size()), sb::kTenant, product, main, quantity, cost, d, sb::kOwner, day));
  };
  const auto returned = [&](const std::string& r, const std::string& so,
                            const std::string& customer, const char* day,
                            const std::string& product, const char* quantity, const char* total) {
    add(fmt::format(
        "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, customer_id, "
        "location_id, status, return_date, refund_total) VALUES ('{}', '{}', 'SR-H-{}', '{}', "
        "'{}', '{}', 'completed', '{}', '{}')",
        r, sb::kTenant, r.substr(30), so, customer, main, day, total));
    add(fmt::format(
        "INSERT INTO sales_return_items (id, tenant_id, sales_return_id, product_id, unit_id, "
        "stock_quantity, unit_price, line_total, condition, restock_action) VALUES ('{}', '{}', "
        "'{}', '{}', '{}', '{}', '{}', '{}', 'good', 'restock')",
        id(100 + out.size()), sb::kTenant, r, product, sb::kUnitPc, quantity, total, total));
  };
  for (const auto& [category, code] : {std::pair{id(1), "RENT"}, std::pair{id(2), "PAYROLL"}})
    add(fmt::format(
        "INSERT INTO expense_categories (id, tenant_id, code, name) VALUES ('{}', '{}', '{}', "
        "'{}')",
        category, sb::kTenant, code, code));
  const auto expense = [&](const char* day, const std::string& category, const char* total,
                           const char* status, const char* source) {
    add(fmt::format(
        "INSERT INTO expenses (id, tenant_id, expense_number, expense_date, location_id, "
        "category_id, subtotal_amount, total_amount, status, source_document_type, created_by) "
        "VALUES ('{}', '{}', 'EXP-H-{}', '{}', '{}', '{}', '{}', '{}', '{}', {}, '{}')",
        id(100 + out.size()), sb::kTenant, out.size(), day, main, category, total, total, status,
        source, sb::kOwner));
  };
  const auto payroll = [&](const std::string& run, const char* day, const char* status,
                           std::vector<std::pair<std::string, const char*>> pay) {
    add(fmt::format(
        "INSERT INTO payroll_runs (id, tenant_id, run_number, period_start, period_end, "
        "pay_date, location_id, status, created_by) VALUES ('{}', '{}', 'PR-H-{}', '{}', '{}', "
        "'{}', '{}', '{}', '{}')",
        run, sb::kTenant, run.substr(30), std::string(day).substr(0, 8) + "01", day, day, main,
        status, sb::kOwner));
    for (const auto& [employee, net] : pay)
      add(fmt::format(
          "INSERT INTO payroll_items (id, tenant_id, payroll_run_id, user_id, gross_amount, "
          "net_amount) VALUES ('{}', '{}', '{}', '{}', '{}', '{}')",
          id(100 + out.size()), sb::kTenant, run, employee, net, net));
  };

  // March: 10 Floor Tiles at 100 (cost 50 each), one back into stock, rent
  // of 100 and a payroll of 150.
  order(id(10), "SO-H-1", sb::kAmna, "completed", "2025-03-03", "1000.0000", "0.0000", "0.0000",
        "1000.0000");
  line(id(11), id(10), sb::kFloorTile, "10.0000", "100.0000", "1000.0000");
  delivery(id(12), id(10), sb::kAmna, "delivered", "2025-03-05");
  shipped(id(12), id(11), sb::kFloorTile, "10.0000", "50.0000", "2025-03-05");
  returned(id(13), id(10), sb::kAmna, "2025-03-10", sb::kFloorTile, "1.0000", "100.0000");
  expense("2025-03-12", id(1), "100.0000", "approved", "NULL");
  payroll(id(14), "2025-03-31", "paid", {{sb::kSana, "150.0000"}});

  // April: 8 Emulsion at 50 and 4 Wall Tiles at 25 (value 500) less 50,
  // with tax 45, a delivery charge of 20 to the customer, loading of 10 on
  // the company and a round-off; dispatched on the 4th with all the
  // Emulsion (cost 20) and 2 of the Wall Tiles (cost 9).
  order(id(20), "SO-H-2", sb::kBilal, "confirmed", "2025-04-02", "500.0000", "50.0000", "45.0000",
        "515.5000");
  line(id(21), id(20), sb::kEmulsion, "8.0000", "50.0000", "400.0000");
  line(id(22), id(20), sb::kWallTile, "4.0000", "25.0000", "100.0000");
  for (const auto& [n, kind, amount, billed] : {std::tuple{23, "delivery", "20.0000", "customer"},
                                                std::tuple{24, "loading", "10.0000", "company"},
                                                std::tuple{25, "round_off", "0.5000", "company"}})
    add(fmt::format(
        "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount, "
        "billed_to) VALUES ('{}', '{}', '{}', '{}', '{}', '{}')",
        id(n), sb::kTenant, id(20), kind, amount, billed));
  // Shipping of 30 billed on the order: owed by the customer, other income
  // as its charges are.
  add("UPDATE sales_orders SET shipping_amount = '30.0000' WHERE id = '" + id(20) + "'");
  delivery(id(26), id(20), sb::kBilal, "dispatched", "2025-04-04");
  shipped(id(26), id(21), sb::kEmulsion, "8.0000", "20.0000", "2025-04-04");
  shipped(id(26), id(22), sb::kWallTile, "2.0000", "9.0000", "2025-04-04");
  // One Emulsion back on the 10th (45.00), at its delivered cost of 20.
  returned(id(27), id(20), sb::kBilal, "2025-04-10", sb::kEmulsion, "1.0000", "45.0000");
  // Rent of 70 counts; the loading charge's mirrored expense, a payroll
  // category's expense and a cancelled one do not.
  expense("2025-04-12", id(1), "70.0000", "approved", "NULL");
  expense("2025-04-04", id(1), "10.0000", "approved", "'sales_order_charge'");
  expense("2025-04-30", id(2), "999.0000", "paid", "NULL");
  expense("2025-04-13", id(1), "55.0000", "cancelled", "NULL");
  payroll(id(28), "2025-04-30", "paid", {{sb::kSana, "120.0000"}, {sb::kUmar, "80.0000"}});
  payroll(id(29), "2025-04-30", "draft", {{sb::kZara, "500.0000"}});
  // 3 Floor Tiles damaged (ledger value 18), 5 credited by the supplier.
  add(fmt::format(
      "INSERT INTO damage_cases (id, tenant_id, dc_number, kind, location_id, supplier_id, "
      "status, damage_date) VALUES ('{}', '{}', 'DC-H-1', 'supplier', '{}', '{}', 'completed', "
      "'2025-04-15')",
      id(30), sb::kTenant, main, sb::kSitara));
  add(fmt::format(
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, unit_cost, reference_type, reference_id, performed_by, performed_at) VALUES "
      "('{}', '{}', '{}', '{}', 'damage', '-3.0000', '6.0000', 'damage_case', '{}', '{}', "
      "'2025-04-15T09:00:00Z')",
      id(31), sb::kTenant, sb::kFloorTile, main, id(30), sb::kOwner));
  add(fmt::format(
      "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
      "party_id, amount, method, reference_type, reference_id, status, created_by, location_id) "
      "VALUES ('{}', '{}', 'TX-H-1', 'out', '2025-04-16T10:00:00Z', 'supplier', '{}', "
      "'5.0000', 'cash', 'damage_case', '{}', 'posted', '{}', '{}')",
      id(32), sb::kTenant, sb::kSitara, id(30), sb::kOwner, main));
  return out;
}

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

// December 2024's orders still wait for 4 Floor Tiles at 12.50 (Main) and
// for all of North's (80.30).
constexpr const char* kDecemberBooked = "130.3000";

TEST(PnlFigures, EveryLineAsWorkedByHandOnBothBackEnds) {
  FV_REQUIRE_PG();
  SeededOnBothBackEnds stores(hand_months());
  const Uuid tenant = Uuid::parse(sb::kTenant).value();
  const std::map<std::string, std::string> march{{"revenue", "1000.0000"},
                                                 {"returns", "100.0000"},
                                                 {"net_revenue", "900.0000"},
                                                 {"cogs", "500.0000"},
                                                 {"returned_cost", "50.0000"},
                                                 {"gross_profit", "450.0000"},
                                                 {"damage_loss", "0.0000"},
                                                 {"expenses", "100.0000"},
                                                 {"payroll", "150.0000"},
                                                 {"net_profit", "200.0000"},
                                                 {"tax_collected", "0.0000"},
                                                 {"other_income", "0.0000"},
                                                 {"booked_undispatched", kDecemberBooked},
                                                 {"units", "10.0000"}};
  // Revenue 8 x 50 x 0.9 + 2 x 25 x 0.9; tax, charges and shipping by
  // delivered share (0.8 and 0.1 of the order's value): other income 0.9 x
  // (20 + 30); the Wall Tiles left: 2 x 25 x 0.9.
  const std::map<std::string, std::string> april{{"revenue", "405.0000"},
                                                 {"returns", "45.0000"},
                                                 {"net_revenue", "360.0000"},
                                                 {"cogs", "178.0000"},
                                                 {"returned_cost", "20.0000"},
                                                 {"gross_profit", "202.0000"},
                                                 {"damage_loss", "13.0000"},
                                                 {"expenses", "79.0000"},
                                                 {"payroll", "200.0000"},
                                                 {"net_profit", "-90.0000"},
                                                 {"tax_collected", "40.5000"},
                                                 {"other_income", "45.0000"},
                                                 {"booked_undispatched", "175.3000"},
                                                 {"units", "10.0000"}};
  // The day of the dispatch: the sale's lines and nothing booked.
  const std::map<std::string, std::string> april_4th{{"revenue", "405.0000"},
                                                     {"returns", "0.0000"},
                                                     {"net_revenue", "405.0000"},
                                                     {"cogs", "178.0000"},
                                                     {"returned_cost", "0.0000"},
                                                     {"gross_profit", "227.0000"},
                                                     {"damage_loss", "0.0000"},
                                                     {"expenses", "9.0000"},
                                                     {"payroll", "0.0000"},
                                                     {"net_profit", "218.0000"},
                                                     {"tax_collected", "40.5000"},
                                                     {"other_income", "45.0000"},
                                                     {"booked_undispatched", "0.0000"},
                                                     {"units", "10.0000"}};
  for (const auto& [name, store, backend] :
       {std::tuple{"SQLite", stores.sqlite.get(), db::BackendKind::Sqlite},
        std::tuple{"PostgreSQL", stores.pg.get(), db::BackendKind::Postgres}}) {
    EXPECT_EQ(named(pnl::pnl_totals(*store, backend, tenant, "2025-03-01", "2025-03-31", {})),
              march)
        << name;
    EXPECT_EQ(named(pnl::pnl_totals(*store, backend, tenant, "2025-04-01", "2025-04-30", {})),
              april)
        << name;
    const auto days = pnl::pnl_by_day(*store, backend, tenant, "2025-04-01", "2025-04-30", {});
    std::vector<std::string> dates;
    for (const auto& d : days) dates.push_back(d.date);
    // The dispatch, the return, the rent, the damage and the payroll.
    EXPECT_EQ(dates, (std::vector<std::string>{"2025-04-04", "2025-04-10", "2025-04-12",
                                               "2025-04-15", "2025-04-30"}))
        << name;
    ASSERT_FALSE(days.empty()) << name;
    EXPECT_EQ(named(days.front().totals), april_4th) << name;
    // Before April's order only December's wait; a product filter keeps
    // its lines alone and drops expenses and payroll.
    EXPECT_EQ(named(pnl::pnl_totals(*store, backend, tenant, "2025-04-01", "2025-04-01", {}))
                  .at("booked_undispatched"),
              kDecemberBooked)
        << name;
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

// An order whose lines charge differently: 10 Floor Tiles at 10 less 50 %
// (the line charges 50, no tax) and 10 Wall Tiles at 10 with 10 % tax (100,
// tax 10). Each line is recognised at what it charged, not at the order's
// discount and tax spread by value: with only the Wall Tiles gone, revenue
// 100, tax 10 and 50 still booked; once both are gone, 50 and 100 by product.
TEST(PnlFigures, EachLineAtWhatItCharged) {
  FV_REQUIRE_PG();
  const std::string so = id(40);
  std::vector<std::string> rows{
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES ('" +
      so + "', '" + sb::kTenant + "', 'SO-H-3', '" + sb::kAmna + "', '" + sb::kMainBranch +
      "', 'confirmed', '2025-05-02', '200.0000', '50.0000', '10.0000', '160.0000', '" + sb::kOwner +
      "')"};
  for (const auto& [item, product, discount, tax, total] :
       {std::tuple{id(41), sb::kFloorTile, "50.0000", "0.0000", "50.0000"},
        std::tuple{id(42), sb::kWallTile, "0.0000", "10.0000", "100.0000"}})
    rows.push_back(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "stock_quantity, unit_price, discount_rate, tax_rate, line_total) VALUES ('" +
        std::string(item) + "', '" + sb::kTenant + "', '" + so + "', '" + product + "', '" +
        sb::kUnitPc + "', '10.0000', '10.0000', '" + discount + "', '" + tax + "', '" + total +
        "')");
  for (const auto& [delivery, item, product, day] :
       {std::tuple{id(43), id(42), sb::kWallTile, "2025-05-04"},
        std::tuple{id(44), id(41), sb::kFloorTile, "2025-05-10"}}) {
    rows.push_back(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, "
        "customer_id, from_location_id, status, dispatched_at) VALUES ('" +
        delivery + "', '" + sb::kTenant + "', 'DLV-H-" + delivery.substr(30) + "', '" + so +
        "', '" + sb::kAmna + "', '" + sb::kMainBranch + "', 'dispatched', '" + day +
        "T09:00:00Z')");
    rows.push_back(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
        id(50 + static_cast<long>(rows.size())) + "', '" + sb::kTenant + "', '" + delivery +
        "', '" + product + "', '" + sb::kUnitPc + "', '" + item + "', '10.0000', '0.0000')");
  }
  SeededOnBothBackEnds stores(rows);
  const Uuid tenant = Uuid::parse(sb::kTenant).value();
  namespace rex = application::reporting::executor;
  const auto may = application::reporting::params::parse_params(
      {{"date_from", "2025-05-01"}, {"date_to", "2025-05-31"}},
      domain::shared::BusinessDate::parse("2025-06-15").value());
  for (const auto& [name, store, backend] :
       {std::tuple{"SQLite", stores.sqlite.get(), db::BackendKind::Sqlite},
        std::tuple{"PostgreSQL", stores.pg.get(), db::BackendKind::Postgres}}) {
    const auto first =
        named(pnl::pnl_totals(*store, backend, tenant, "2025-05-01", "2025-05-04", {}));
    EXPECT_EQ(first.at("revenue"), "100.0000") << name;
    EXPECT_EQ(first.at("tax_collected"), "10.0000") << name;
    // December's 130.30 and the Floor Tiles' 50.
    EXPECT_EQ(first.at("booked_undispatched"), "180.3000") << name;
    const auto month =
        named(pnl::pnl_totals(*store, backend, tenant, "2025-05-01", "2025-05-31", {}));
    EXPECT_EQ(month.at("revenue"), "150.0000") << name;
    EXPECT_EQ(month.at("tax_collected"), "10.0000") << name;
    EXPECT_EQ(month.at("booked_undispatched"), kDecemberBooked) << name;
    const auto by_product = rex::execute(*store, tenant, "sales_by_product", may);
    std::map<std::string, std::string> revenue;
    const nlohmann::json reply = rows_and_summary(by_product);
    for (const auto& r : reply["rows"]) revenue[r[0].get<std::string>()] = r[4].get<std::string>();
    EXPECT_EQ(revenue, (std::map<std::string, std::string>{{"Floor Tile", "50.0000"},
                                                           {"Wall Tile", "100.0000"}}))
        << name;
  }
}

// A sale's day is the tenant's own: 10 Wall Tiles at 10 ordered on March
// 1st 2025, one dispatched at 04:30 UTC on March 9th (the evening before in
// New York, still on standard time), two at 23:30 UTC on May 10th (04:30 on
// the 11th in Karachi) and three at 04:30 UTC on November 2nd (00:30 in New
// York, still on summer time). Each zone puts them on its own days, on both
// back ends alike, whatever the zone of this machine's clock; a zone that is
// no zone counts UTC days. The desktop's kept days follow each change of the
// tenant's zone.
TEST(PnlFigures, ADispatchCountsOnTheTenantsOwnDay) {
  FV_REQUIRE_PG();
  const std::string so = id(60);
  const std::string item = id(61);
  std::vector<std::string> rows{
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES ('" +
          so + "', '" + sb::kTenant + "', 'SO-H-6', '" + sb::kAmna + "', '" + sb::kMainBranch +
          "', 'confirmed', '2025-03-01', '100.0000', '0.0000', '0.0000', '100.0000', '" +
          sb::kOwner + "')",
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, stock_quantity, "
      "unit_price, line_total) VALUES ('" +
          item + "', '" + sb::kTenant + "', '" + so + "', '" + sb::kWallTile + "', '" +
          sb::kUnitPc + "', '10.0000', '10.0000', '100.0000')"};
  long n = 62;
  for (const auto& [quantity, moment] :
       {std::pair{"1.0000", "2025-03-09T04:30:00Z"}, std::pair{"2.0000", "2025-05-10T23:30:00Z"},
        std::pair{"3.0000", "2025-11-02T04:30:00Z"}}) {
    const std::string delivery = id(n++);
    rows.push_back(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, "
        "customer_id, from_location_id, status, dispatched_at) VALUES ('" +
        delivery + "', '" + sb::kTenant + "', 'DLV-H-" + delivery.substr(30) + "', '" + so +
        "', '" + sb::kAmna + "', '" + sb::kMainBranch + "', 'dispatched', '" + moment + "')");
    rows.push_back(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
        id(n++) + "', '" + sb::kTenant + "', '" + delivery + "', '" + sb::kWallTile + "', '" +
        sb::kUnitPc + "', '" + item + "', '" + quantity + "', '0.0000')");
  }
  SeededOnBothBackEnds stores(rows);
  // This machine's own zone counts for nothing.
  const char* own_zone = std::getenv("TZ");
  const std::optional<std::string> kept_zone =
      own_zone != nullptr ? std::optional<std::string>(own_zone) : std::nullopt;
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  const Uuid tenant = Uuid::parse(sb::kTenant).value();
  namespace rex = application::reporting::executor;
  const auto on = [](const char* day) {
    return application::reporting::params::parse_params(
        {{"date_from", day}, {"date_to", day}},
        domain::shared::BusinessDate::parse("2025-12-15").value());
  };
  struct Case {
    const char* zone;
    std::vector<std::string> days;  // the dispatches' days, revenue 10, 20 and 30
    const char* booked_after_may_10th;
    const char* wall_tiles_may_11th;  // sales_by_product's revenue, or none
  };
  // December's 130.30 is booked beside the order's undispatched tiles.
  std::string zone_before = "Asia/Karachi";
  for (const auto& c : std::vector<Case>{
           {"Asia/Karachi", {"2025-03-09", "2025-05-11", "2025-11-02"}, "220.3000", "20.0000"},
           {"UTC", {"2025-03-09", "2025-05-10", "2025-11-02"}, "200.3000", nullptr},
           {"America/New_York", {"2025-03-08", "2025-05-10", "2025-11-02"}, "200.3000", nullptr},
           {"Mars/Olympus", {"2025-03-09", "2025-05-10", "2025-11-02"}, "200.3000", nullptr},
           {"Asia/Karachi", {"2025-03-09", "2025-05-11", "2025-11-02"}, "220.3000", "20.0000"},
       }) {
    SCOPED_TRACE(c.zone);
    std::vector<nlohmann::json> replies;
    for (const auto& [name, store, backend] :
         {std::tuple{"SQLite", stores.sqlite.get(), db::BackendKind::Sqlite},
          std::tuple{"PostgreSQL", stores.pg.get(), db::BackendKind::Postgres}}) {
      store->execute("UPDATE tenants SET timezone = $1 WHERE id = $2",
                     {db::Value::text(c.zone), db::uuid_value(backend, tenant)});
      // The desktop reads the documents until its next start makes its kept
      // tables afresh, then those: the same figures either way.
      const bool desktop = backend == db::BackendKind::Sqlite;
      for (const bool started_again :
           desktop ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
        SCOPED_TRACE(started_again ? "kept tables made afresh" : "as written");
        if (started_again) migrations::local::create_desktop_indexes(*store);
        if (desktop) {
          EXPECT_EQ(pnl::pnl_kept_for(*store, tenant), started_again || c.zone == zone_before);
        }
        std::vector<std::string> days;
        std::vector<std::string> revenue;
        for (const auto& d :
             pnl::pnl_by_day(*store, backend, tenant, "2025-03-01", "2025-11-30", {})) {
          days.push_back(d.date);
          revenue.push_back(Decimal::to_text(Decimal::rescale(d.totals.revenue, 4)));
        }
        EXPECT_EQ(days, c.days) << name;
        EXPECT_EQ(revenue, (std::vector<std::string>{"10.0000", "20.0000", "30.0000"})) << name;
        EXPECT_EQ(named(pnl::pnl_totals(*store, backend, tenant, "2025-05-01", "2025-05-10", {}))
                      .at("booked_undispatched"),
                  c.booked_after_may_10th)
            << name;
        const nlohmann::json reply =
            rows_and_summary(rex::execute(*store, tenant, "sales_by_product", on("2025-05-11")));
        if (c.wall_tiles_may_11th == nullptr) {
          EXPECT_TRUE(reply["rows"].empty()) << name << reply.dump();
        } else {
          ASSERT_EQ(reply["rows"].size(), 1u) << name << reply.dump();
          EXPECT_EQ(reply["rows"][0][4], c.wall_tiles_may_11th) << name;
        }
      }
      replies.push_back(
          rows_and_summary(rex::execute(*store, tenant, "sales_by_product", on("2025-03-08"))));
    }
    EXPECT_EQ(replies[0], replies[1]);
    zone_before = c.zone;
  }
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

// Figures added up exactly on both back ends: one order of a Floor Tile at
// 123,456,789,012.3456 (sixteen digits, more than a binary floating point
// sum keeps) and 3 Wall Tiles charging 100 (40 each less their own 20),
// dispatched one at a time, a third of 100 each time. The day's revenue is
// 123,456,789,112.3456 to the last place, and the thirds add up to 100, not
// to three times 33.3333.
TEST(PnlFigures, LargeAmountsAndSharesAddUpExactlyOnBothBackEnds) {
  FV_REQUIRE_PG();
  const std::string so = id(80);
  std::vector<std::string> rows{
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES ('" +
      so + "', '" + sb::kTenant + "', 'SO-H-8', '" + sb::kAmna + "', '" + sb::kMainBranch +
      "', 'confirmed', '2025-06-01', '123456789132.3456', '20.0000', '0.0000', "
      "'123456789112.3456', '" +
      sb::kOwner + "')"};
  for (const auto& [item, product, quantity, price, total] :
       {std::tuple{id(81), sb::kFloorTile, "1.0000", "123456789012.3456", "123456789012.3456"},
        std::tuple{id(82), sb::kWallTile, "3.0000", "40.0000", "100.0000"}})
    rows.push_back(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "stock_quantity, unit_price, line_total) VALUES ('" +
        std::string(item) + "', '" + sb::kTenant + "', '" + so + "', '" + product + "', '" +
        sb::kUnitPc + "', '" + quantity + "', '" + price + "', '" + total + "')");
  long n = 83;
  for (const auto& [item, product, quantity] :
       {std::tuple{id(81), sb::kFloorTile, "1.0000"}, std::tuple{id(82), sb::kWallTile, "1.0000"},
        std::tuple{id(82), sb::kWallTile, "1.0000"}, std::tuple{id(82), sb::kWallTile, "1.0000"}}) {
    const std::string delivery = id(n++);
    rows.push_back(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, "
        "customer_id, from_location_id, status, dispatched_at) VALUES ('" +
        delivery + "', '" + sb::kTenant + "', 'DLV-H-" + delivery.substr(30) + "', '" + so +
        "', '" + sb::kAmna + "', '" + sb::kMainBranch + "', 'dispatched', '2025-06-02T09:00:00Z')");
    rows.push_back(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
        id(n++) + "', '" + sb::kTenant + "', '" + delivery + "', '" + product + "', '" +
        sb::kUnitPc + "', '" + item + "', '" + quantity + "', '0.0000')");
  }
  SeededOnBothBackEnds stores(rows);
  const Uuid tenant = Uuid::parse(sb::kTenant).value();
  for (const auto& [name, store, backend] :
       {std::tuple{"SQLite", stores.sqlite.get(), db::BackendKind::Sqlite},
        std::tuple{"PostgreSQL", stores.pg.get(), db::BackendKind::Postgres}}) {
    const auto day =
        named(pnl::pnl_totals(*store, backend, tenant, "2025-06-02", "2025-06-02", {}));
    EXPECT_EQ(day.at("revenue"), "123456789112.3456") << name;
    EXPECT_EQ(day.at("net_profit"), "123456789112.3456") << name;
    EXPECT_EQ(day.at("units"), "4.0000") << name;
    const auto days = pnl::pnl_by_day(*store, backend, tenant, "2025-06-01", "2025-06-30", {});
    ASSERT_EQ(days.size(), 1u) << name;
    EXPECT_EQ(named(days.front().totals).at("revenue"), "123456789112.3456") << name;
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
