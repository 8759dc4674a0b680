// Every built report gives what it declares: the reply's columns are its
// declared columns, every row has a cell per column, its tiles are its
// declared tiles with their labels, and a column read as an amount or a sum
// is declared as money or a quantity (the kind the front end formats by).
// And every report adds amounts beyond what a double holds to the last place,
// alike on both back ends.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "application/reporting/executor.hpp"
#include "persistence/reporting/statements.hpp"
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

}  // namespace
}  // namespace ferrovane::testing
