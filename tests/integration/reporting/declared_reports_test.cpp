// Every built report gives what it declares: the reply's columns are its
// declared columns, every row has a cell per column, its tiles are its
// declared tiles with their labels, and a column read as an amount or a sum
// is declared as money or a quantity (the kind the front end formats by).
// And every report adds amounts beyond what a double holds to the last place,
// alike on both back ends.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "application/reporting/executor.hpp"
#include "domain/errors/area_errors.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "persistence/reporting/pnl.hpp"
#include "persistence/reporting/statements.hpp"
#include "persistence/reporting/trading_reports.hpp"
#include "seeded_both_back_ends.hpp"
#include "seeded_business.hpp"
#include "support/pg.hpp"

namespace ferrovane::testing {
namespace {

namespace rr = application::reporting;
namespace d = application::reporting::declared;
using json = nlohmann::json;

TEST(DeclaredReports, EveryReportGivesTheColumnsAndTilesItDeclares) {
  FV_REQUIRE_PG();
  SeededOnBothBackEnds business;
  const auto tenant = domain::shared::Uuid::parse(seeded::kTenant).value();
  const auto today = domain::shared::BusinessDate::parse("2025-01-15").value();
  // The year, with the party and product the reports that need one are given.
  const json parameters = {{"date_from", "2024-01-01"},
                           {"date_to", "2024-12-31"},
                           {"product_id", seeded::kFloorTile},
                           {"supplier_id", seeded::kSitara}};
  std::set<std::string_view> codes;
  for (const d::Report* report : rr::executor::declarations()) {
    SCOPED_TRACE(std::string(report->code));
    EXPECT_TRUE(codes.insert(report->code).second) << "declared twice";
    EXPECT_TRUE(rr::executor::is_catalogue_code(report->code));
    std::set<std::string_view> names;
    for (const auto& c : report->columns) {
      EXPECT_TRUE(names.insert(c.name).second) << c.name << " declared twice";
      const bool figure = c.read == rr::cells::Read::Amount || c.read == rr::cells::Read::Scaled ||
                          c.read == rr::cells::Read::ScaledOrNull;
      if (figure) {
        EXPECT_TRUE(c.kind == d::Kind::Money || c.kind == d::Kind::Quantity) << c.name;
      }
    }
    EXPECT_EQ(report->run == &d::run_list, report->statement != nullptr)
        << "a list runs its statement; a report of its own runs its function";

    const auto content = rr::executor::execute(*business.sqlite, tenant, report->code,
                                               rr::params::parse_params(parameters, today));
    EXPECT_EQ(content.columns, d::column_names(*report));
    for (const auto& row : content.rows) ASSERT_EQ(row.size(), report->columns.size());
    if (report->tiles.empty()) {
      EXPECT_FALSE(content.summary.has_value());
      continue;
    }
    ASSERT_TRUE(content.summary.has_value());
    ASSERT_EQ(content.summary->size(), report->tiles.size());
    for (std::size_t i = 0; i < report->tiles.size(); ++i) {
      EXPECT_EQ((*content.summary)[i]["id"], report->tiles[i].id);
      EXPECT_EQ((*content.summary)[i]["label"], report->tiles[i].label);
    }
  }
  EXPECT_EQ(codes.size(), 44u);
}

// An order, its delivery and a purchase of amounts beyond the fifteen or so
// digits a double holds, and a payment of the order: every report that
// reaches them (all of them add their amounts as scaled sums,
// statements.hpp) gives SQLite's reply equal to PostgreSQL's to the last
// byte, and the scaled sum itself is exact on both. Through a double,
// 987654321012.0001 scales to 9876543210120002. (The payment stays within a
// double's digits: the desktop's finance tables hold their amounts as
// numbers, which keep no more.)
TEST(DeclaredReports, EveryReportAddsAmountsBeyondADoublesDigitsExactly) {
  FV_REQUIRE_PG();
  namespace sb = seeded;
  const auto id = [](long n) { return sb::seeded_id(0x62, n); };
  const std::string so = id(1), line = id(2), delivery = id(3), tx = id(5), po = id(7);
  const std::vector<std::string> rows{
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES ('" +
          so + "', '" + sb::kTenant + "', 'SO-BIG-1', '" + sb::kAmna + "', '" + sb::kMainBranch +
          "', 'confirmed', '2024-06-15', '987654321012.0001', '0.0000', '0.0000', "
          "'987654321012.0001', '" +
          sb::kOwner + "')",
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, stock_quantity, "
      "shipped_stock_quantity, unit_price, line_total) VALUES ('" +
          line + "', '" + sb::kTenant + "', '" + so + "', '" + sb::kFloorTile + "', '" +
          sb::kUnitPc + "', '1.0000', '1.0000', '987654321012.0001', '987654321012.0001')",
      "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
      "from_location_id, status, dispatched_at) VALUES ('" +
          delivery + "', '" + sb::kTenant + "', 'DLV-BIG-1', '" + so + "', '" + sb::kAmna + "', '" +
          sb::kMainBranch + "', 'dispatched', '2024-06-16T09:00:00Z')",
      "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
      "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
          id(4) + "', '" + sb::kTenant + "', '" + delivery + "', '" + sb::kFloorTile + "', '" +
          sb::kUnitPc + "', '" + line + "', '1.0000', '0.0000')",
      "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
      "party_id, amount, method, reference_type, reference_id, status, created_by, location_id) "
      "VALUES ('" +
          tx + "', '" + sb::kTenant + "', 'TX-BIG-1', 'in', '2024-06-20T10:00:00Z', 'customer', '" +
          sb::kAmna + "', '12345678901.2345', 'cash', 'sales_order', '" + so + "', 'posted', '" +
          sb::kOwner + "', '" + sb::kMainBranch + "')",
      "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
      "applies_to_id, amount) VALUES ('" +
          id(6) + "', '" + sb::kTenant + "', '" + tx + "', 'sales_order', '" + so +
          "', '12345678901.2345')",
      "INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, location_id, status, "
      "order_date, expected_date, subtotal, total_amount, created_by) VALUES ('" +
          po + "', '" + sb::kTenant + "', 'PO-BIG-1', '" + sb::kSitara + "', '" + sb::kMainBranch +
          "', 'confirmed', '2024-06-15', '2024-06-30', '876543210987.0001', '876543210987.0001', "
          "'" +
          sb::kOwner + "')",
      "INSERT INTO purchase_order_items (id, tenant_id, po_id, product_id, unit_id, "
      "stock_quantity, received_quantity, damaged_quantity, unit_price, line_total) VALUES ('" +
          id(8) + "', '" + sb::kTenant + "', '" + po + "', '" + sb::kFloorTile + "', '" +
          sb::kUnitPc +
          "', '1.0000', '0.0000', '0.0000', '876543210987.0001', "
          "'876543210987.0001')"};
  SeededOnBothBackEnds business(rows);
  const auto tenant = domain::shared::Uuid::parse(sb::kTenant).value();
  const auto today = domain::shared::BusinessDate::parse("2025-01-15").value();

  // The one conversion every report's sums go through.
  for (const auto& [pool, backend] :
       {std::pair{business.sqlite.get(), persistence::db::BackendKind::Sqlite},
        std::pair{business.pg.get(), persistence::db::BackendKind::Postgres}}) {
    const auto scaled = [&](const std::string& expression, const std::string& from) {
      return pool
          ->fetch_all("SELECT CAST(" + persistence::reporting::scaled_sum(backend, expression) +
                      " AS TEXT) AS v " + from)
          .at(0)
          .text("v");
    };
    SCOPED_TRACE(backend == persistence::db::BackendKind::Sqlite ? "SQLite" : "PostgreSQL");
    EXPECT_EQ(scaled("so.total_amount", "FROM sales_orders so WHERE so.id = '" + so + "'"),
              "9876543210120001");
    EXPECT_EQ(scaled("-po.total_amount", "FROM purchase_orders po WHERE po.id = '" + po + "'"),
              "-8765432109870001");
    // Rounded half away from zero, and summed.
    EXPECT_EQ(scaled("x.v",
                     "FROM (SELECT '0.00005' AS v UNION ALL SELECT '-0.00015' UNION ALL "
                     "SELECT '123456789012345.6789') x"),
              "1234567890123456788");
  }

  const json parameters = {{"date_from", "2024-01-01"},
                           {"date_to", "2024-12-31"},
                           {"product_id", seeded::kFloorTile},
                           {"supplier_id", seeded::kSitara}};
  for (const d::Report* report : rr::executor::declarations()) {
    SCOPED_TRACE(std::string(report->code));
    const auto run = [&](persistence::db::Pool& pool) {
      return rows_and_summary(rr::executor::execute(pool, tenant, report->code,
                                                    rr::params::parse_params(parameters, today)));
    };
    EXPECT_EQ(run(*business.sqlite), run(*business.pg));
  }
}

// An order of two lines of amounts beyond a double's digits, a quarter of
// the one and all of the other dispatched (each line's share of the order's
// value an eighth and a half, so that PostgreSQL's quotients end too), the
// delivery's stock at costs of as many digits, a company charge and an
// order discount spread over the lines, a restocked return of one unit at
// the order's delivered cost, and a purchase. The return's own amounts stay
// within a double's digits (the desktop holds them as numbers).
struct BigDocuments {
  std::string unit_price_a;  // 4 ordered, 1 dispatched
  std::string line_a;
  std::string unit_price_b;  // 2 ordered, 2 dispatched
  std::string line_b;
  std::string subtotal;
  std::string total;  // the subtotal less 1000 of discount
  std::string cost_a;
  std::string cost_b;
  std::string charge;
  std::string purchase;
};

std::vector<std::string> big_document_rows(const BigDocuments& a) {
  namespace sb = seeded;
  const auto id = [](long n) { return sb::seeded_id(0x63, n); };
  const std::string so = id(1), delivery = id(4), ret = id(9), po = id(11);
  const std::string line_a = id(2), line_b = id(3);
  const auto q = [](const std::string& text) { return "'" + text + "'"; };
  std::vector<std::string> rows{
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, discount_amount, tax_amount, total_amount, created_by) VALUES ('" +
          so + "', '" + sb::kTenant + "', 'SO-BIG-2', '" + sb::kAmna + "', '" + sb::kMainBranch +
          "', 'confirmed', '2024-06-15', " + q(a.subtotal) + ", '1000.0000', '0.0000', " +
          q(a.total) + ", '" + sb::kOwner + "')",
      "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, amount, "
      "billed_to) VALUES ('" +
          id(10) + "', '" + sb::kTenant + "', '" + so + "', 'loading', " + q(a.charge) +
          ", 'company')",
      "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
      "from_location_id, status, dispatched_at) VALUES ('" +
          delivery + "', '" + sb::kTenant + "', 'DLV-BIG-2', '" + so + "', '" + sb::kAmna + "', '" +
          sb::kMainBranch + "', 'dispatched', '2024-06-16T09:00:00Z')",
      "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, customer_id, "
      "location_id, status, return_date, refund_total) VALUES ('" +
          ret + "', '" + sb::kTenant + "', 'SR-BIG-2', '" + so + "', '" + sb::kAmna + "', '" +
          sb::kMainBranch + "', 'completed', '2024-07-10', '1234.5000')",
      "INSERT INTO sales_return_items (id, tenant_id, sales_return_id, product_id, unit_id, "
      "stock_quantity, unit_price, line_total, condition, restock_action) VALUES ('" +
          id(12) + "', '" + sb::kTenant + "', '" + ret + "', '" + sb::kFloorTile + "', '" +
          sb::kUnitPc + "', '1.0000', '1234.5000', '1234.5000', 'good', 'restock')",
      "INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, location_id, status, "
      "order_date, expected_date, subtotal, total_amount, created_by) VALUES ('" +
          po + "', '" + sb::kTenant + "', 'PO-BIG-2', '" + sb::kSitara + "', '" + sb::kMainBranch +
          "', 'confirmed', '2024-06-15', '2024-06-30', " + q(a.purchase) + ", " + q(a.purchase) +
          ", '" + sb::kOwner + "')",
      "INSERT INTO purchase_order_items (id, tenant_id, po_id, product_id, unit_id, "
      "stock_quantity, received_quantity, damaged_quantity, unit_price, line_total) VALUES ('" +
          id(13) + "', '" + sb::kTenant + "', '" + po + "', '" + sb::kFloorTile + "', '" +
          sb::kUnitPc + "', '1.0000', '0.0000', '0.0000', " + q(a.purchase) + ", " + q(a.purchase) +
          ")"};
  for (const auto& [line, product, ordered, shipped, price, total, cost, n] :
       {std::tuple{line_a, sb::kFloorTile, "4.0000", "1.0000", a.unit_price_a, a.line_a, a.cost_a,
                   5L},
        std::tuple{line_b, sb::kWallTile, "2.0000", "2.0000", a.unit_price_b, a.line_b, a.cost_b,
                   7L}}) {
    rows.push_back(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "stock_quantity, shipped_quantity, shipped_stock_quantity, unit_price, line_total) "
        "VALUES ('" +
        line + "', '" + sb::kTenant + "', '" + so + "', '" + product + "', '" + sb::kUnitPc +
        "', '" + ordered + "', '" + shipped + "', '" + shipped + "', " + q(price) + ", " +
        q(total) + ")");
    rows.push_back(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity) VALUES ('" +
        id(n) + "', '" + sb::kTenant + "', '" + delivery + "', '" + product + "', '" + sb::kUnitPc +
        "', '" + line + "', '" + shipped + "', '0.0000')");
    rows.push_back(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, reference_id, performed_by, performed_at) VALUES "
        "('" +
        id(n + 1) + "', '" + sb::kTenant + "', '" + product + "', '" + sb::kMainBranch +
        "', 'sale', '-" + shipped + "', " + q(cost) + ", 'delivery', '" + delivery + "', '" +
        sb::kOwner + "', '2024-06-16T09:00:00Z')");
  }
  return rows;
}

// Every declared report of the year, with the product and supplier the
// reports that need one are given, and again without the product (so that
// sales_by_product reads every product's lines).
std::map<std::string, json> every_report(persistence::db::Pool& pool) {
  const auto tenant = domain::shared::Uuid::parse(seeded::kTenant).value();
  const auto today = domain::shared::BusinessDate::parse("2025-01-15").value();
  const json year = {{"date_from", "2024-01-01"}, {"date_to", "2024-12-31"}};
  json named = year;
  named["product_id"] = seeded::kFloorTile;
  named["supplier_id"] = seeded::kSitara;
  std::map<std::string, json> out;
  const auto run = [&](const d::Report& report, const json& parameters) {
    return rows_and_summary(rr::executor::execute(pool, tenant, report.code,
                                                  rr::params::parse_params(parameters, today)));
  };
  for (const d::Report* report : rr::executor::declarations()) {
    const std::string code(report->code);
    out[code] = run(*report, named);
    // Only the reports that take a product without needing one.
    try {
      out[code + " (every product)"] = run(*report, year);
    } catch (const domain::errors::CustomerProgramsError&) {
    }
  }
  return out;
}

// The same figures from both back ends, on the desktop from its kept lines
// and from the documents while the kept lines are made again (a change of
// the tenant's zone, which moves none of these days, until the next start).
void expect_exact_on_every_path(const BigDocuments& amounts) {
  SeededOnBothBackEnds business(big_document_rows(amounts));
  const auto tenant = domain::shared::Uuid::parse(seeded::kTenant).value();
  ASSERT_TRUE(persistence::reporting::trading::recognized_sales_kept_for(*business.sqlite, tenant));
  const auto kept = every_report(*business.sqlite);
  const auto server = every_report(*business.pg);
  const std::string zone =
      "UPDATE tenants SET timezone = 'Asia/Dubai' WHERE id = '" + seeded::kTenant + "'";
  business.sqlite->execute(zone);
  business.pg->execute(zone);
  ASSERT_FALSE(
      persistence::reporting::trading::recognized_sales_kept_for(*business.sqlite, tenant));
  ASSERT_FALSE(persistence::reporting::pnl::pnl_kept_for(*business.sqlite, tenant));
  const auto documents = every_report(*business.sqlite);
  EXPECT_EQ(every_report(*business.pg), server);
  migrations::local::create_desktop_indexes(*business.sqlite);
  ASSERT_TRUE(persistence::reporting::trading::recognized_sales_kept_for(*business.sqlite, tenant));
  const auto made_again = every_report(*business.sqlite);
  for (const auto& [code, reply] : server) {
    SCOPED_TRACE(code);
    EXPECT_EQ(kept.at(code), reply);
    EXPECT_EQ(documents.at(code), reply);
    EXPECT_EQ(made_again.at(code), reply);
  }
}

TEST(DeclaredReports, ReadingTheDocumentsInsteadOfTheKeptLinesAddsAmountsBeyondADoublesDigits) {
  FV_REQUIRE_PG();
  expect_exact_on_every_path({"24691358025308.6419", "98765432101234.5676", "49382716050617.2838",
                              "98765432101234.5676", "197530864202469.1352", "197530864201469.1352",
                              "11111111111111.1111", "22222222222222.2223", "3333333333333.3333",
                              "876543210987.0001"});
}

// Amounts of up to 10^15, as the columns hold them: one line's scaled
// amount and the order's are beyond SQLite's integers (9.2e18), and so are
// the sums of several. The second line is fifteen sixteenths of the order.
// (The charge is small: a share is worked out as the line's value times the
// charge before its one division, which for two amounts of 10^15 would be
// beyond the 28 or so digits the desktop's exact arithmetic holds.)
TEST(DeclaredReports, EveryReportAddsAmountsJustUnderTenToTheFifteenthExactly) {
  FV_REQUIRE_PG();
  expect_exact_on_every_path({"15624999999999.9990", "62499999999999.9960", "468749999999999.9700",
                              "937499999999999.9400", "999999999999999.9360",
                              "999999999999998.9360", "111111111111111.1111",
                              "444444444444444.4444", "3333.3333", "999999999999999.9999"});
}

}  // namespace
}  // namespace ferrovane::testing
