// The selling and buying reports over the seeded business (seeded_business.hpp)
// beyond their figures, which are report cases (trading_*.cases): variants of
// the business on both back ends, the kept tables, a branch-bound user, the
// cost permission, the row cap and the refusals, through the engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "application/reporting/executor.hpp"
#include "migrations/shared/report_steps.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/reporting/trading_reports.hpp"
#include "reporting_fixture.hpp"
#include "seeded_both_back_ends.hpp"
#include "seeded_business.hpp"
#include "support/log_capture.hpp"
#include "support/pg.hpp"
#include "support/test_data.hpp"

namespace ferrovane::testing {
namespace {

namespace sb = seeded;
using json = nlohmann::json;
namespace rex = application::reporting::executor;
namespace rpa = application::reporting::params;

// The cells and figures of a report's content, as one JSON value.
json selling_content(const application::reporting::shaping::ReportContent& c) {
  json rows = json::array();
  for (const auto& r : c.rows) rows.push_back(r);
  return {{"columns", c.columns},
          {"rows", rows},
          {"summary", c.summary ? json(*c.summary) : json(nullptr)}};
}

// The run parameters over 2024 with the report's own extras.
json year_2024(json extra = json::object()) {
  json p = {{"date_from", "2024-01-01"}, {"date_to", "2024-12-31"}};
  if (extra.is_object()) p.update(extra);
  return p;
}

TEST(SeededBusiness, LoadsTheSameRowsOnBothBackEnds) {
  FV_REQUIRE_PG();
  SeededOnBothBackEnds business;
  auto& sqlite = business.sqlite;
  auto& pg = business.pg;
  for (const char* table : {"sales_orders", "sales_order_items", "deliveries", "delivery_items",
                            "inventory_ledger", "transactions", "purchase_orders",
                            "purchase_order_items", "sales_returns", "stock_snapshots"}) {
    const std::string sql = std::string("SELECT COUNT(*) AS n FROM ") + table;
    EXPECT_EQ(sqlite->fetch_one(sql).i64("n"), pg->fetch_one(sql).i64("n")) << table;
  }
  EXPECT_EQ(sqlite->fetch_one("SELECT COUNT(*) AS n FROM sales_orders").i64("n"), 26);
  // Every report's figures over the year, alike on both back ends: the
  // report cases (tests/data/reporting/cases/trading_year.cases).
}

// Salesperson performance without a salesperson's employee, and with a
// record no line goes to: trading_team_*.cases.

// The desktop reads product performance and what a supplier's products sold
// from its kept booked lines. After every kind of write of lines and orders
// (an edit, a move, a deletion, a line replaced or arriving before its order
// as a pull brings them) the kept rows must be those made afresh from the
// lines and orders, and the reports read from them must equal PostgreSQL's,
// which adds up the lines themselves: over the year and a month (read
// product by product) and over a few days (read from their orders' lines).
TEST(SeededBusiness, KeptBookedLinesFollowEveryWriteOnBothBackEnds) {
  FV_REQUIRE_PG();
  namespace tr = persistence::reporting::trading;
  SeededOnBothBackEnds business;
  auto& sqlite = business.sqlite;
  auto& pg = business.pg;
  ASSERT_TRUE(tr::booked_lines_kept(*sqlite));
  const auto tenant = domain::shared::Uuid::parse(sb::kTenant).value();
  const auto today = domain::shared::BusinessDate::parse("2025-01-15").value();
  const std::string fresh =
      "SELECT i.id AS item_id, i.so_id, i.product_id, o.order_date, o.location_id, CAST(" +
      tr::scaled_term(persistence::db::BackendKind::Sqlite, "i.stock_quantity") +
      " AS TEXT) AS quantity, CAST(" +
      tr::scaled_term(persistence::db::BackendKind::Sqlite, "i.line_total") +
      " AS TEXT) AS revenue FROM sales_order_items i JOIN sales_orders o ON o.tenant_id = "
      "i.tenant_id AND o.id = i.so_id WHERE i.deleted_at IS NULL AND o.deleted_at IS NULL AND "
      "o.status NOT IN ('draft', 'cancelled') ORDER BY i.id";
  const std::string kept =
      "SELECT item_id, so_id, product_id, order_date, location_id, CAST(quantity AS TEXT) AS "
      "quantity, CAST(revenue AS TEXT) AS revenue FROM " +
      std::string(tr::kBookedLinesTable) + " ORDER BY item_id";
  const auto rows_of = [&](const std::string& sql) {
    json out = json::array();
    for (const auto& row : sqlite->fetch_all(sql)) {
      json cells = json::array();
      for (std::size_t c = 0; c < row.size(); ++c)
        cells.push_back(row.is_null(row.column_name(c)) ? json()
                                                        : json(row.text(row.column_name(c))));
      out.push_back(cells);
    }
    return out;
  };
  const auto agree = [&](const std::string& step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(rows_of(kept), rows_of(fresh));
    for (const auto& range :
         {year_2024(), json{{"date_from", "2024-08-01"}, {"date_to", "2024-08-31"}},
          json{{"date_from", "2024-08-05"}, {"date_to", "2024-08-12"}}}) {
      for (const auto& [code, extra] :
           {std::pair{"product_performance", json::object()},
            std::pair{"supplier_net_profit", json{{"supplier_id", sb::kSitara}}},
            std::pair{"supplier_net_profit", json{{"supplier_id", sb::kTariq}}}}) {
        json parameters = range;
        parameters.update(extra);
        const auto params = rpa::parse_params(parameters, today);
        EXPECT_EQ(selling_content(rex::execute(*sqlite, tenant, code, params)),
                  selling_content(rex::execute(*pg, tenant, code, params)))
            << code << " " << parameters.dump();
      }
    }
  };
  agree("as seeded");
  const auto line_of = [](int month, char branch, const std::string& product) {
    return "(SELECT id FROM sales_order_items WHERE so_id = '" +
           sb::seeded_sales_order(month, branch) + "' AND product_id = '" + product + "')";
  };
  const auto both = [](std::string sql) { return std::pair{sql, sql}; };
  const std::string pulled = sb::seeded_id(0x3f, 1);
  const std::string pulled_line = sb::seeded_id(0x3f, 2);
  const std::string order_row =
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, total_amount, created_by) VALUES ('" +
      pulled + "', '" + sb::kTenant + "', 'SO-2024-08-P', '" + sb::kChenab + "', '" +
      sb::kNorthBranch + "', 'confirmed', '2024-08-12', '30.0000', '" + sb::kOwner + "')";
  const std::string order_again =
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, total_amount, created_by) VALUES ('" +
      sb::seeded_id(0x3f, 3) + "', '" + sb::kTenant + "', 'SO-2024-08-Q', '" + sb::kChenab +
      "', '" + sb::kNorthBranch + "', 'confirmed', '2024-08-12', '30.0000', '" + sb::kOwner + "')";
  const std::string line_row =
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, "
      "unit_price, line_total) VALUES ('" +
      pulled_line + "', '" + sb::kTenant + "', '" + pulled + "', '" + sb::kFloorTile +
      "', '3.0000', '10.0000', '30.0000')";
  const std::string replaced_values = "VALUES ('" + pulled_line + "', '" + sb::kTenant + "', '" +
                                      pulled + "', '" + sb::kWallTile +
                                      "', '2.5000', '12.0000', '30.0001')";
  const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> writes{
      {"line quantity and total changed",
       both("UPDATE sales_order_items SET stock_quantity = '12.0000', line_total = '150.0000' "
            "WHERE id = " +
            line_of(8, 'A', sb::kFloorTile))},
      {"line given another product",
       both("UPDATE sales_order_items SET product_id = '" + sb::kGrout +
            "' WHERE id = " + line_of(8, 'A', sb::kEmulsion))},
      {"line soft-deleted",
       both("UPDATE sales_order_items SET deleted_at = '2024-09-01T00:00:00Z' WHERE id = " +
            line_of(8, 'B', sb::kGrout))},
      {"line deleted",
       both("DELETE FROM sales_order_items WHERE id = " + line_of(12, 'B', sb::kGrout))},
      {"order cancelled", both("UPDATE sales_orders SET status = 'cancelled' WHERE id = '" +
                               sb::seeded_sales_order(9, 'A') + "'")},
      {"order moved to August and the other branch",
       both("UPDATE sales_orders SET order_date = '2024-08-30', location_id = '" +
            sb::kNorthBranch + "' WHERE id = '" + sb::seeded_sales_order(10, 'A') + "'")},
      {"order moved out of the year",
       both("UPDATE sales_orders SET order_date = '2025-01-02' WHERE id = '" +
            sb::seeded_sales_order(8, 'B') + "'")},
      {"order soft-deleted",
       both("UPDATE sales_orders SET deleted_at = '2024-09-01T00:00:00Z' WHERE id = '" +
            sb::seeded_sales_order(11, 'A') + "'")},
      {"order restored", both("UPDATE sales_orders SET deleted_at = NULL WHERE id = '" +
                              sb::seeded_sales_order(11, 'A') + "'")},
      {"drafts booked",
       both("UPDATE sales_orders SET status = 'confirmed' WHERE status = 'draft'")},
      // A pull may bring an order's lines before the order (the keys checked
      // at the commit).
      {"a line before its order",
       {"PRAGMA defer_foreign_keys = ON; " + line_row + "; " + order_row,
        order_row + "; " + line_row}},
      {"a line replaced by a pull",
       {"INSERT OR REPLACE INTO sales_order_items (id, tenant_id, so_id, product_id, "
        "stock_quantity, unit_price, line_total) " +
            replaced_values,
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, "
        "unit_price, line_total) " +
            replaced_values +
            " ON CONFLICT (id) DO UPDATE SET product_id = excluded.product_id, stock_quantity = "
            "excluded.stock_quantity, line_total = excluded.line_total"}},
      // The server's keys do not follow an order's id: there the order is
      // made again under its new id.
      {"an order given another id",
       {"UPDATE sales_orders SET id = '" + sb::seeded_id(0x3f, 3) + "' WHERE id = '" + pulled + "'",
        order_again + "; UPDATE sales_order_items SET so_id = '" + sb::seeded_id(0x3f, 3) +
            "' WHERE so_id = '" + pulled + "'; DELETE FROM sales_orders WHERE id = '" + pulled +
            "'"}},
      {"an order deleted with its lines",
       both("DELETE FROM sales_order_items WHERE so_id = '" + sb::seeded_id(0x3f, 3) +
            "'; DELETE FROM sales_orders WHERE id = '" + sb::seeded_id(0x3f, 3) + "'")},
  };
  for (const auto& [step, sql] : writes) {
    {
      auto tx = sqlite->begin();
      tx.run_script(sql.first);
      tx.commit();
    }
    pg->run_script(sql.second);
    agree(step);
  }
}

// The reports through the engine over the seeded business.
// The open lines of the pending deliveries come named only as far as the
// list needs them: asked to name k lines, the first k are the full list's
// first k, every open line is still given (the figures count them all) and
// the unnamed ones carry their order and quantities, on both back ends. The
// year's open lines are one on 5 December and two on 20 December: one named
// line leaves December 20 unnamed, two name the whole of it.
TEST(SeededBusiness, OpenSalesLinesNameTheListedLinesOnBothBackEnds) {
  FV_REQUIRE_PG();
  namespace tr = persistence::reporting::trading;
  SeededOnBothBackEnds business;
  auto& sqlite = business.sqlite;
  auto& pg = business.pg;
  const auto rows_of = [](const std::vector<persistence::db::Row>& rows) {
    json out = json::array();
    for (const auto& row : rows) {
      json cells = json::object();
      for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string name = row.column_name(c);
        cells[name] = row.is_null(name) ? json() : json(row.text(name));
      }
      out.push_back(cells);
    }
    return out;
  };
  const tr::Period year{domain::shared::Uuid::parse(sb::kTenant).value(),
                        domain::shared::BusinessDate::parse("2024-01-01").value(),
                        domain::shared::BusinessDate::parse("2024-12-31").value(), std::nullopt};
  const json all = rows_of(tr::open_sales_lines(*sqlite, year, {}, 10'000));
  EXPECT_EQ(all, rows_of(tr::open_sales_lines(*pg, year, {}, 10'000)));
  ASSERT_EQ(all.size(), 3u) << all.dump();
  const auto sorted_ids = [](const json& rows) {
    std::vector<std::string> ids;
    for (const auto& r : rows)
      ids.push_back(r["order_id"].get<std::string>() + "/" + r["ordered_scaled"].dump() + "/" +
                    r["dispatched_scaled"].dump() + "/" + r["delivered_scaled"].dump());
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  for (const std::int64_t named : {1, 2, 3}) {
    SCOPED_TRACE(named);
    const json on_sqlite = rows_of(tr::open_sales_lines(*sqlite, year, {}, named));
    EXPECT_EQ(on_sqlite, rows_of(tr::open_sales_lines(*pg, year, {}, named)));
    ASSERT_EQ(on_sqlite.size(), all.size());
    for (std::int64_t i = 0; i < named; ++i) EXPECT_EQ(on_sqlite[i], all[i]) << i;
    EXPECT_EQ(sorted_ids(on_sqlite), sorted_ids(all));
    for (const auto& row : on_sqlite) {
      if (!row["order_number"].is_null()) continue;
      for (const char* text : {"customer_name", "phone", "location_name", "product_name", "unit"})
        EXPECT_TRUE(row[text].is_null()) << row.dump();
    }
  }
  // The desktop finds the lines not dispatched in full from its index of
  // them, whose condition is written in the same scaled terms.
  const auto b = persistence::db::BackendKind::Sqlite;
  std::string plan;
  for (const auto& row : sqlite->fetch_all(
           "EXPLAIN QUERY PLAN SELECT soi.id FROM sales_order_items soi WHERE soi.deleted_at IS "
           "NULL AND COALESCE(" +
           tr::scaled_term(b, "soi.stock_quantity") + ", 0) > COALESCE(" +
           tr::scaled_term(b, "soi.shipped_stock_quantity") + ", 0)"))
    plan += row.text("detail") + "\n";
  EXPECT_NE(plan.find("idx_local_sales_order_items_not_dispatched"), std::string::npos) << plan;
}

class SellingReports : public ReportingCommands {
 protected:
  void SetUp() override {
    ReportingCommands::SetUp();
    sign_in();
    grant({"report:read", "report:export", "product:cost_read"});
    // The catalogue as a synchronised workspace holds it: the first seeding
    // and the definitions the server added later.
    namespace ms = migrations::shared;
    pool_->run_script(ms::seed_report_definitions_sqlite(ms::kSeedReports));
    for (const std::span<const ms::ReportSeed> later :
         {std::span<const ms::ReportSeed>(ms::kCustomerNetProfitReport),
          std::span<const ms::ReportSeed>(ms::kSupplierNetProfitReport),
          std::span<const ms::ReportSeed>(ms::kConcessionsReport),
          std::span<const ms::ReportSeed>(ms::kSimpleShopReports),
          std::span<const ms::ReportSeed>(ms::kProductInsightReport)})
      pool_->run_script(ms::seed_report_definitions_sqlite(later));
    exec("UPDATE report_definitions SET parameters_schema = $1 WHERE code = 'sales_by_product'",
         {std::string(ms::kSalesByProductSchemaWithProduct)});
    for (const auto& sql : sb::seeded_business_rows(false)) exec(sql);
  }
  json run(const std::string& code, json parameters) {
    const std::string report = pool_
                                   ->fetch_one("SELECT id FROM report_definitions WHERE code = $1",
                                               {persistence::db::Value::text(code)})
                                   .text("id");
    return ok("reporting_run_report",
              {{"input", {{"reportId", report}, {"parameters", std::move(parameters)}}}});
  }
  static std::vector<std::string> column_keys(const json& result) {
    std::vector<std::string> keys;
    for (const auto& c : result["columns"]) keys.push_back(c["key"].get<std::string>());
    return keys;
  }
  static std::vector<std::string> figure_ids(const json& result) {
    std::vector<std::string> ids;
    for (const auto& f : result["summary"]) ids.push_back(f["id"].get<std::string>());
    return ids;
  }
};

TEST_F(SellingReports, ABranchBoundUserSeesItsBranchOnly) {
  exec("UPDATE user_profile_cache SET all_locations = 0, default_location_id = $1",
       {sb::kNorthBranch});
  // Asking for the other branch changes nothing: the branch replaces it.
  for (const json& extra : {json::object(), json{{"location_id", sb::kMainBranch}}}) {
    const json reg = run("sales_register", year_2024(extra));
    ASSERT_EQ(reg["rows"].size(), 12u) << reg.dump();
    for (const auto& row : reg["rows"])
      EXPECT_EQ(row["customer_name"], "Chenab Builders") << row.dump();
    EXPECT_EQ(reg["summary"][0]["value"], "963.6000");
    const json bought = run("purchase_register", year_2024(extra));
    ASSERT_EQ(bought["rows"].size(), 12u);
    EXPECT_EQ(bought["rows"][0]["supplier_name"], "Tariq Imports");
  }
  const json insight = run("product_insight", year_2024({{"product_id", sb::kFloorTile}}));
  EXPECT_EQ(insight["rows"].size(), 0u);  // Floor Tile is sold at Main only
  const json figures = insight["summary"];
  EXPECT_EQ(figures[13]["id"], "on_hand");
  EXPECT_EQ(figures[13]["value"], "60.0000");
  EXPECT_EQ(figures[15]["value"], "20.0000");  // incoming at North
}

TEST_F(SellingReports, ProductInsightWithoutTheCostPermission) {
  const json full = run("product_insight", year_2024({{"product_id", sb::kFloorTile}}));
  EXPECT_EQ(column_keys(full).size(), 11u);
  grant({"report:read", "report:export"});
  const json shown = run("product_insight", year_2024({{"product_id", sb::kFloorTile}}));
  EXPECT_EQ(column_keys(shown),
            (std::vector<std::string>{"date", "order_number", "customer_name", "branch_name",
                                      "quantity", "unit", "rate", "line_total"}));
  EXPECT_EQ(figure_ids(shown),
            (std::vector<std::string>{"quantity_sold", "order_count", "customer_count", "revenue",
                                      "charges_share", "round_off_share", "avg_daily_sales_90d",
                                      "forecast_30d", "on_hand", "reserved", "incoming",
                                      "days_of_stock"}));
  EXPECT_EQ(shown["rows"][0].size(), 8u);
  EXPECT_EQ(shown["rows"][0]["line_total"], "125.0000");
  EXPECT_EQ(shown["rows"][0].count("cost"), 0u);
}

TEST_F(SellingReports, SalespersonRemaindersAreTheSameOnEveryRun) {
  // January's Main order (215.50) is shared by three salespeople; the two
  // lines' four-place thirds leave -0.0002, which goes to the last by id.
  const json january = year_2024({{"date_from", "2024-01-05"}, {"date_to", "2024-01-05"}});
  const json first = run("sales_performance", january);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run("sales_performance", january)["rows"], first["rows"]);
  ASSERT_EQ(first["rows"].size(), 3u);
  std::map<std::string, std::string> by_name;
  for (const auto& row : first["rows"])
    by_name[row["salesperson_name"].get<std::string>()] = row["total_sales"].get<std::string>();
  EXPECT_EQ(by_name,
            (std::map<std::string, std::string>{
                {"Sana Saleem", "71.8334"}, {"Umar Farooq", "71.8334"}, {"Zara Khan", "71.8332"}}));
  // Rows of equal sales keep the salesperson id order.
  EXPECT_EQ(first["rows"][0]["salesperson_name"], "Sana Saleem");
  EXPECT_EQ(first["rows"][1]["salesperson_name"], "Umar Farooq");
}

TEST_F(SellingReports, ACapHitIsLoggedAndShownWithFiguresOfEveryRow) {
  // 10,001 orders of 0.10 in 2023: floating-point sums would miss 1000.1.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) INSERT "
      "INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, subtotal, total_amount, created_by) SELECT "
      "printf('0190f5a2-6c1e-7a3b-9c4d-99%010x', i), $1, printf('SO-2023-%05d', i), $2, $3, "
      "'confirmed', date('2023-01-01', '+' || (i % 365) || ' days'), '0.1000', '0.1000', $4 FROM "
      "n",
      {sb::kTenant, sb::kAmna, sb::kMainBranch, sb::kOwner});
  LogCapture logs;
  const json year = year_2024({{"date_from", "2023-01-01"}, {"date_to", "2023-12-31"}});
  const json reg = run("sales_register", year);
  EXPECT_EQ(reg["rows"].size(), 10'000u);
  EXPECT_EQ(reg["capped"], true);
  EXPECT_EQ(reg["summary"][0]["value"], "1000.1000");
  const auto warned = logs.with_message("report rows capped");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].field("report_code"), "sales_register");
  EXPECT_EQ(warned[0].field("rows"), "10000");
  // Under the cap nothing is said.
  const json trend = run("sales_trend", year);
  EXPECT_FALSE(trend.contains("capped"));
  EXPECT_EQ(trend["summary"][0]["value"], "1000.1000");
  EXPECT_EQ(logs.with_message("report rows capped").size(), 1u);
}

TEST_F(SellingReports, AProductsInsightNeedsItsProduct) {
  EXPECT_EQ(failed("reporting_run_report",
                   {{"input",
                     {{"reportId", pool_
                                       ->fetch_one("SELECT id FROM report_definitions WHERE "
                                                   "code = 'product_insight'")
                                       .text("id")},
                      {"parameters", year_2024()}}}}),
            error("VALIDATION", "validation error: product_id is required"));
}

// Every report of the year, its filters and empty ranges through the run
// command, as the report cases of trading_year.cases give them.
TEST_F(SellingReports, EachReportAsItsCasesGiveIt) {
  expect_command_replies_as_cases("trading_year.cases", {"report:read", "report:export"});
}

// The whole reply of the selling and buying lists through the run command,
// byte for byte as the report cases of trading_escapes.cases give them (the
// report's id left out), with and without the cost figures.
TEST_F(SellingReports, RunRepliesAreTheCasesReplies) {
  expect_command_replies_as_cases("trading_escapes.cases", {"report:read", "report:export"});
}

}  // namespace
}  // namespace ferrovane::testing
