// The stock, logistics, returns, staff, investor and customer-programme
// reports over the seeded business (stock_business_fixture.hpp): each
// report's rows and figures for May 2024 through the real engine, the
// filters, a branch-bound user, the cost redaction, the movement notes; and
// the same business on PostgreSQL giving the same cells and figures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "application/reporting/executor.hpp"
#include "application/reporting/stock_executors.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "migrations/shared/report_steps.hpp"
#include "persistence/db/pool.hpp"
#include "reporting_fixture.hpp"
#include "stock_business_fixture.hpp"
#include "support/pg.hpp"
#include "support/test_data.hpp"

namespace ferrovane::testing {
namespace {

using json = nlohmann::json;
namespace biz = stock_business;
namespace rst = application::reporting::stock;

const json kMay = {{"date_from", "2024-05-01"}, {"date_to", "2024-05-31"}};

json with_may(json extra) {
  json p = kMay;
  for (auto& [k, v] : extra.items()) p[k] = v;
  return p;
}

class StockOperationsReports : public ReportingCommands {
 protected:
  void SetUp() override {
    ReportingCommands::SetUp();
    sign_in();
    grant({"report:read", "report:export", "product:cost_read"});
    pool_->run_script(
        migrations::shared::seed_report_definitions_sqlite(migrations::shared::kSeedReports));
    for (const auto& sql : biz::business_rows(false)) {
      try {
        exec(sql);
      } catch (const std::exception& e) {
        FAIL() << e.what() << "\n" << sql;
      }
    }
  }
  json run(const std::string& code, json parameters) {
    const std::string report = pool_
                                   ->fetch_one("SELECT id FROM report_definitions WHERE code = $1",
                                               {persistence::db::Value::text(code)})
                                   .text("id");
    return ok("reporting_run_report",
              {{"input", {{"reportId", report}, {"parameters", std::move(parameters)}}}});
  }
  // The rows of a result as arrays of cells in the order of its columns.
  static json cells_of(const json& result) {
    json out = json::array();
    for (const auto& row : result["rows"]) {
      json cells = json::array();
      for (const auto& c : result["columns"]) cells.push_back(row[c["key"].get<std::string>()]);
      out.push_back(std::move(cells));
    }
    return out;
  }
  static json keys_of(const json& result) {
    json out = json::array();
    for (const auto& c : result["columns"]) out.push_back(c["key"]);
    return out;
  }
};

struct ReportCase {
  const char* code;
  json parameters;
  json rows;  // cells in column order
  json summary = json::array();
};

TEST_F(StockOperationsReports, EachReportOverTheSeededBusiness) {
  const json null;
  const std::vector<ReportCase> cases{
      // Cable received as 200 m at 1.2 and 100 m at 1.5: 1.3 a metre at both
      // branches; Paint has no receipt cost (its cost price, 2.5); Steel bar
      // 10 at 2 and 10 at 4 (3), one left after the adjustment at 23:59.
      {"inventory_valuation",
       {{"as_of_date", "2024-05-31"}},
       {{"Cable", "CAB-1", "150.0000", "m", "Main Branch", "1.3000", "195.0000"},
        {"Cable", "CAB-1", "30.0000", "m", "North Branch", "1.3000", "39.0000"},
        {"Paint", "PNT-1", "7.0000", "PC", "North Branch", "2.5000", "17.5000"},
        {"Steel bar", "STL-1", "1.0000", "PC", "Main Branch", "3.0000", "3.0000"}},
       {{{"id", "inventory_value"}, {"label", "Inventory Value"}, {"value", "254.5000"}},
        {{"id", "product_locations"}, {"label", "Product Locations"}, {"value", "4"}}}},
      // In the past only what came before the day after counts: the receipt
      // at 09:00 of the as-of day is in, the later receipts are not.
      {"inventory_valuation",
       {{"as_of_date", "2024-02-01"}},
       {{"Cable", "CAB-1", "200.0000", "m", "Main Branch", "1.2000", "240.0000"},
        {"Paint", "PNT-1", "7.0000", "PC", "North Branch", "2.5000", "17.5000"},
        {"Steel bar", "STL-1", "10.0000", "PC", "Main Branch", "2.0000", "20.0000"}},
       {{{"id", "inventory_value"}, {"label", "Inventory Value"}, {"value", "277.5000"}},
        {{"id", "product_locations"}, {"label", "Product Locations"}, {"value", "3"}}}},
      {"low_stock_alert",
       json::object(),
       {{"Cable", "CAB-1", "30.0000", "m", "50.0000", "North Branch", "low"},
        {"Steel bar", "STL-1", "0.0000", "PC", "5.0000", "Main Branch", "low"},
        {"Glue", "GLU-1", "0.0000", null, "3.0000", null, "never_stocked"}},
       {{{"id", "below_level_count"}, {"label", "Below reorder level"}, {"value", "2"}},
        {{"id", "never_stocked_count"}, {"label", "Never stocked"}, {"value", "1"}}}},
      // At North, Steel bar (stocked only at Main) counts as none there.
      {"low_stock_alert",
       {{"location_id", biz::kNorth}},
       {{"Cable", "CAB-1", "30.0000", "m", "50.0000", "North Branch", "low"},
        {"Steel bar", "STL-1", "0.0000", "PC", "5.0000", "North Branch", "low"},
        {"Glue", "GLU-1", "0.0000", null, "3.0000", "North Branch", "never_stocked"}},
       {{{"id", "below_level_count"}, {"label", "Below reorder level"}, {"value", "2"}},
        {{"id", "never_stocked_count"}, {"label", "Never stocked"}, {"value", "1"}}}},
      // 90 days to 31 May: Cable at Main (sold 3 May) and Steel bar (10 May) moved.
      {"slow_moving_stock",
       {{"date_to", "2024-05-31"}},
       {{"Cable", "CAB-1", "30.0000", "m", "North Branch", null},
        {"Paint", "PNT-1", "7.0000", "PC", "North Branch", null}}},
      // 20 days: the window starts on 11 May, after both sales.
      {"slow_moving_stock",
       {{"date_to", "2024-05-31"}, {"days_threshold", 20}},
       {{"Cable", "CAB-1", "150.0000", "m", "Main Branch", "2024-05-03T10:00:00Z"},
        {"Cable", "CAB-1", "30.0000", "m", "North Branch", null},
        {"Paint", "PNT-1", "7.0000", "PC", "North Branch", null},
        {"Steel bar", "STL-1", "1.0000", "PC", "Main Branch", "2024-05-10T12:00:00Z"}}},
      // What left stock in May at every branch (sale and transfer out of
      // Cable; sale and two damage lines of Steel bar) beside the stock now.
      {"inventory_turnover",
       kMay,
       {{"Cable", "CAB-1", "150.0000", "180.0000"},
        {"Steel bar", "STL-1", "20.0000", "0.0000"},
        {"Paint", "PNT-1", "0.0000", "7.0000"}}},
      {"stock_movement",
       kMay,
       {{"2024-05-31T23:59:00Z", "Steel bar", "STL-1", "Main Branch", "adjustment_in", "1.0000",
         "PC", "Manual adjustment"},
        {"2024-05-25T10:00:01Z", "Steel bar", "STL-1", "Main Branch", "damage", "-1.0000", "PC",
         "Damage case DC-0001"},
        {"2024-05-25T10:00:00Z", "Steel bar", "STL-1", "Main Branch", "damage", "-3.0000", "PC",
         "Broken, see #0190f5a2"},
        {"2024-05-21T08:00:00Z", "Cable", "CAB-1", "North Branch", "transfer_in", "30.0000", "m",
         "Stock transfer TR-0001"},
        {"2024-05-20T08:00:00Z", "Cable", "CAB-1", "Main Branch", "transfer_out", "-30.0000", "m",
         "Stock transfer TR-0001"},
        {"2024-05-10T12:00:00Z", "Steel bar", "STL-1", "Main Branch", "sale", "-16.0000", "PC",
         "Sold from line item (Steel bar)"},
        {"2024-05-03T10:00:00Z", "Cable", "CAB-1", "Main Branch", "sale", "-120.0000", "m",
         "Delivery dispatch DL-0001 (SO-0002)"}}},
      {"stock_movement",
       with_may({{"product_id", biz::kCable}, {"location_id", biz::kMain}}),
       {{"2024-05-20T08:00:00Z", "Cable", "CAB-1", "Main Branch", "transfer_out", "-30.0000", "m",
         "Stock transfer TR-0001"},
        {"2024-05-03T10:00:00Z", "Cable", "CAB-1", "Main Branch", "sale", "-120.0000", "m",
         "Delivery dispatch DL-0001 (SO-0002)"}}},
      {"stock_transfer_register",
       kMay,
       {{"2024-05-31T23:00:00Z", "TR-0003", "North Branch", "Main Branch", "draft", null},
        {"2024-05-20T08:00:00Z", "TR-0001", "Main Branch", "North Branch", "received", "Top up"}}},
      {"stock_transfer_register",
       with_may({{"from_location_id", biz::kMain}}),
       {{"2024-05-20T08:00:00Z", "TR-0001", "Main Branch", "North Branch", "received", "Top up"}}},
      {"stock_takeover_variance",
       kMay,
       {{"2024-05-30T09:00:00Z", "North Branch", "in_progress", "Paint", "PNT-1", "7.0000", null,
         null},
        {"2024-05-15T09:00:00Z", "Main Branch", "completed", "Cable", "CAB-1", "150.0000",
         "148.5000", "-1.5000"},
        {"2024-05-15T09:00:00Z", "Main Branch", "completed", "Steel bar", "STL-1", "4.0000",
         "4.0000", "0.0000"}}},
      {"quotation_conversion",
       kMay,
       {{"2024-05-02", "QT-0001", "Ali Traders", "500.0000", "converted", "yes"},
        {"2024-05-31", "QT-0002", "Bilal Store", "12.5000", "cancelled", "no"}}},
      // DL-0002 has no scheduled date: its day is the day it was made.
      {"delivery_performance",
       kMay,
       {{"2024-05-03", "DL-0001", "Bilal Store", "Dawood", "delivered", "2024-05-03T10:00:00Z",
         "2024-05-03T15:00:00Z"},
        {null, "DL-0002", "Ali Traders", "Dawood", "dispatched", "2024-05-10T11:00:00Z", null},
        {"2024-05-31", "DL-0003", "Ali Traders", "Ejaz", "planned", null, null}}},
      {"delivery_performance",
       with_may({{"driver_id", biz::kEjaz}}),
       {{"2024-05-31", "DL-0003", "Ali Traders", "Ejaz", "planned", null, null}}},
      {"driver_activity", kMay, {{"Dawood", "LEA-1", "2", "1"}, {"Ejaz", "KHI-2", "1", "0"}}},
      // A purchase return's live lines at their cost (2 x 10 + 1 x 5.5), a
      // damage case's ledger lines as a loss (3 x 2 + 1 x 2), a damage case
      // without lines 0; the draft return is left out.
      {"returns_damage_summary",
       kMay,
       {{"2024-05-12", "damage_case", "DC-0002", "completed", "0.0000", null},
        {"2024-05-12", "purchase_return", "PR-0001", "approved", "25.5000", "Bent"},
        {"2024-05-12", "sales_return", "SR-0001", "completed", "12.5000", "Wrong size"},
        {"2024-05-25", "damage_case", "DC-0001", "completed", "8.0000", "Dropped"}},
       {{{"id", "sales_returns"}, {"label", "Sales Return Refunds"}, {"value", "12.5000"}},
        {{"id", "purchase_returns"}, {"label", "Purchase Return Value"}, {"value", "25.5000"}},
        {{"id", "damage_loss"}, {"label", "Damage Loss"}, {"value", "8.0000"}}}},
      {"payroll_summary",
       kMay,
       {{"2024-05-01", "2024-05-31", "2024-05-31", "PAY-0002", "draft", "0", null, null},
        {"2024-04-01", "2024-04-30", "2024-05-05", "PAY-0001", "paid", "2", "3000.3000",
         "2700.2000"}}},
      {"investment_summary",
       kMay,
       {{"Farah Capital", "1000.0000", "2024-05-31", "2025-05-31", "draft", "INV-0002"},
        {"Farah Capital", "250000.5000", "2024-05-01", null, "active", "INV-0001"}}},
      {"loyalty_points_summary",
       kMay,
       {{"Ali Traders", "60.0000", "2"},
        {"Bilal Store", "10.5000", "1"},
        {"Chand Co", "0.0000", "2"}}},
      // Drafts, cancelled orders and June are left out; Chand Co has none.
      {"customer_activity",
       kMay,
       {{"Ali Traders", "Lahore", "2", "320.1000", "2024-05-31"},
        {"Bilal Store", "Karachi", "1", "180.5000", "2024-05-03"},
        {"Chand Co", null, "0", null, null}}},
      {"customer_activity",
       with_may({{"customer_id", biz::kChand}}),
       {{"Chand Co", null, "0", null, null}}},
  };
  for (const auto& c : cases) {
    const json r = run(c.code, c.parameters);
    EXPECT_EQ(cells_of(r), c.rows) << c.code << " " << c.parameters.dump() << "\n" << r.dump();
    EXPECT_EQ(r["summary"], c.summary) << c.code;
  }
}

TEST_F(StockOperationsReports, AnEmptyRangeGivesTheColumnsAndZeroFigures) {
  const json june_2023 = {{"date_from", "2023-06-01"}, {"date_to", "2023-06-30"}};
  for (const char* code : {"stock_movement", "stock_transfer_register", "quotation_conversion",
                           "delivery_performance", "payroll_summary", "investment_summary",
                           "loyalty_points_summary", "returns_damage_summary"}) {
    const json r = run(code, june_2023);
    EXPECT_EQ(r["rows"], json::array()) << code;
    EXPECT_FALSE(r["columns"].empty()) << code;
  }
  const json returns = run("returns_damage_summary", june_2023);
  for (const auto& tile : returns["summary"]) EXPECT_EQ(tile["value"], "0.0000");
  // Every live driver and customer is still listed, with nothing counted.
  EXPECT_EQ(cells_of(run("driver_activity", june_2023)),
            (json{{"Dawood", "LEA-1", "0", "0"}, {"Ejaz", "KHI-2", "0", "0"}}));
  EXPECT_EQ(run("customer_activity", june_2023)["rows"].size(), 3u);
  const json before = run("inventory_valuation", {{"as_of_date", "2023-01-01"}});
  EXPECT_EQ(keys_of(before), (json{"product_name", "sku", "quantity", "unit", "location_name",
                                   "unit_cost", "total_value"}));
  EXPECT_EQ(before["summary"][0]["value"], "0.0000");
  EXPECT_EQ(before["summary"][1]["value"], "0");
}

TEST_F(StockOperationsReports, ABranchUserSeesItsBranchOnly) {
  exec("UPDATE user_profile_cache SET all_locations = 0, default_location_id = $1", {biz::kMain});
  // Whatever branch is asked for, the user's own is used.
  const json north = {
      {"date_from", "2024-05-01"}, {"date_to", "2024-05-31"}, {"location_id", biz::kNorth}};
  EXPECT_EQ(cells_of(run("payroll_summary", north)),
            (json{{"2024-04-01", "2024-04-30", "2024-05-05", "PAY-0001", "paid", "2", "3000.3000",
                   "2700.2000"}}));
  EXPECT_EQ(cells_of(run("customer_activity", north)),
            (json{{"Ali Traders", "Lahore", "1", "320.0000", "2024-05-10"},
                  {"Bilal Store", "Karachi", "1", "180.5000", "2024-05-03"},
                  {"Chand Co", nullptr, "0", nullptr, nullptr}}));
  EXPECT_EQ(cells_of(run("driver_activity", north)),
            (json{{"Dawood", "LEA-1", "2", "1"}, {"Ejaz", "KHI-2", "0", "0"}}));
  // Transfers that leave or reach the branch.
  const json transfers = run("stock_transfer_register", north);
  ASSERT_EQ(transfers["rows"].size(), 2u);
  const json returns = run("returns_damage_summary", north);
  EXPECT_EQ(returns["rows"].size(), 3u);
  EXPECT_EQ(returns["summary"][2]["value"], "8.0000");
  const json valuation = run("inventory_valuation", {{"as_of_date", "2024-05-31"}});
  EXPECT_EQ(valuation["summary"][0]["value"], "198.0000");
  const json turnover = run("inventory_turnover", north);
  EXPECT_EQ(cells_of(turnover)[0], (json{"Cable", "CAB-1", "150.0000", "150.0000"}));
  for (const auto& row : run("stock_movement", north)["rows"])
    EXPECT_EQ(row["location_name"], "Main Branch");
}

// The whole reply of every report, byte for byte as recorded in
// tests/data/reporting/stock_operations_replies.txt (the report's id left
// out): member order, number forms, escapes, nulls and the chart's points.
// A transfer note holds what a reply must escape or keep as it is. With
// FV_WRITE_REPLIES=1 the file is written from this run instead.
TEST_F(StockOperationsReports, RunRepliesKeepTheirRecordedBytes) {
  exec(
      "INSERT INTO stock_transfers (id, tenant_id, transfer_number, from_location_id, "
      "to_location_id, status, notes, initiated_by, created_at, updated_at) VALUES ($1, $2, "
      "'TR-0004', $3, $4, 'draft', $5, $6, '2024-05-10T10:30:00+05:00', "
      "'2024-05-10T10:30:00+05:00')",
      {biz::id(0x0d04), std::string(biz::kTenant), biz::kMain, biz::kNorth,
       std::string("say \"hi\" \\ tab\there \x01\x7f \xd8\xa7\xd8\xb1\xd8\xaf\xd9\x88 "
                   "\xf0\x9f\x93\xa6 12.5"),
       std::string(biz::kUser)});
  struct Run {
    const char* code;
    json parameters;
  };
  const std::vector<Run> runs{
      {"inventory_valuation", {{"as_of_date", "2024-05-31"}}},
      {"inventory_valuation", {{"as_of_date", "2024-02-01"}, {"location_id", biz::kMain}}},
      {"low_stock_alert", json::object()},
      {"slow_moving_stock", {{"date_to", "2024-05-31"}, {"days_threshold", 20}}},
      {"inventory_turnover", kMay},
      {"stock_movement", kMay},
      {"stock_transfer_register", kMay},
      {"stock_takeover_variance", kMay},
      {"quotation_conversion", kMay},
      {"delivery_performance", kMay},
      {"driver_activity", kMay},
      {"returns_damage_summary", kMay},
      {"payroll_summary", kMay},
      {"investment_summary", kMay},
      {"loyalty_points_summary", kMay},
      {"customer_activity", kMay},
      {"stock_transfer_register", {{"date_from", "2023-06-01"}, {"date_to", "2023-06-30"}}},
  };
  std::string replies;
  const auto run_all = [&](std::string_view mark) {
    for (const auto& r : runs) {
      const std::string report =
          pool_
              ->fetch_one("SELECT id FROM report_definitions WHERE code = $1",
                          {persistence::db::Value::text(r.code)})
              .text("id");
      const auto a = call("reporting_run_report",
                          {{"input", {{"reportId", report}, {"parameters", r.parameters}}}});
      ASSERT_TRUE(a.ok) << r.code << ": " << a.json_text;
      std::string text = a.json_text;
      const std::string id_text = "\"reportId\":\"" + report + "\"";
      ASSERT_EQ(text.find(id_text), 1u) << text;
      text.replace(1, id_text.size(), "\"reportId\":\"-\"");
      replies += std::string(mark) + r.code + " " + r.parameters.dump() + "\n" + text + "\n";
    }
  };
  run_all("");
  // Worked by hand from the fixture, so that the recording holds a right figure and not only the
  // program's: the main branch's cable at the end of May is 200 + 100 - 120 sold - 30 sent north
  // = 150 m, at the average cost (200 x 1.2 + 100 x 1.5) / 300 = 1.3, so 195.
  EXPECT_NE(replies.find(R"({"location_name":"Main Branch","product_name":"Cable",)"
                         R"("quantity":"150.0000","sku":"CAB-1","total_value":"195.0000",)"
                         R"("unit":"m","unit_cost":"1.3000"})"),
            std::string::npos);
  // The note's bytes as the reply's escaping writes them: quote, backslash and tab escaped, U+0001
  // as a \u escape, DEL and the Urdu and emoji bytes unchanged.
  EXPECT_NE(replies.find("\"notes\":\"say \\\"hi\\\" \\\\ tab\\there \\u0001\x7f "
                         "\xd8\xa7\xd8\xb1\xd8\xaf\xd9\x88 \xf0\x9f\x93\xa6 12.5\""),
            std::string::npos);
  grant({"report:read", "report:export"});  // the cost figures left out
  run_all("no cost: ");
  expect_replies_as_recorded("stock_operations_replies.txt", replies);
}

// A receipt whose quantity times cost goes past what SQLite's integers hold:
// the valuation falls back to multiplying in Decimal and stays exact.
TEST_F(StockOperationsReports, AValuationBeyondTheScaledIntegersStaysExact) {
  const std::string crane = biz::id(0x0205);
  exec(
      "INSERT INTO products (id, tenant_id, sku, name, status) VALUES ($1, $2, 'CRN-1', 'Crane', "
      "'active')",
      {crane, std::string(biz::kTenant)});
  exec(
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, unit_cost, reference_type, performed_by, performed_at) VALUES ($1, $2, $3, $4, "
      "'receipt', '9000000.0000', '9000000.0001', 'purchase_order', $5, '2024-05-01T00:00:00Z')",
      {biz::id(0x1031), std::string(biz::kTenant), crane, biz::kMain, std::string(biz::kUser)});
  const json r = run("inventory_valuation", {{"as_of_date", "2024-05-31"}});
  EXPECT_EQ(cells_of(r)[2], (json{"Crane", "CRN-1", "9000000.0000", nullptr, "Main Branch",
                                  "9000000.0001", "81000000000900.0000"}));
  EXPECT_EQ(r["summary"][0]["value"], "81000000001154.5000");
}

// The valuation, the idle stock and the turnover add up the desktop's kept
// month sums of the ledger: after inserts, moves across months and
// locations, a changed quantity, a soft-deleted last sale and a deleted
// entry, they give what walking the ledger gives, and the kept rows equal a
// build from the ledger.
TEST_F(StockOperationsReports, KeptMonthSumsFollowEveryLedgerWrite) {
  namespace rex = application::reporting::executor;
  namespace rpa = application::reporting::params;
  const auto tenant_id = domain::shared::Uuid::parse(biz::kTenant).value();
  const auto today = domain::shared::BusinessDate::parse("2024-06-15").value();
  const std::string t(biz::kTenant);
  const std::string u(biz::kUser);
  const auto entry = [&](int n, const std::string& product, const std::string& place,
                         const char* type, const char* quantity, const char* cost, const char* at) {
    exec(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, performed_by, performed_at) VALUES ($1, $2, $3, $4, "
        "$5, $6, NULLIF($7, ''), 'purchase_order', $8, $9)",
        {biz::id(n), t, product, place, type, quantity, cost, u, at});
  };
  // A sale at North whose time with an offset is in June in UTC, a receipt on
  // the last second of April, an earlier sale of May beside May's last one.
  entry(0x1041, biz::kSteel, biz::kNorth, "sale", "-2.0000", "", "2024-05-31T23:30:00-01:00");
  entry(0x1042, biz::kCable, biz::kMain, "receipt", "50.0000", "1.1000", "2024-04-30T23:59:59Z");
  entry(0x1043, biz::kCable, biz::kMain, "sale", "-5.0000", "", "2024-05-01T08:00:00Z");
  exec("UPDATE inventory_ledger SET deleted_at = '2024-06-02T00:00:00Z' WHERE id = $1",
       {biz::id(0x1003)});
  exec("UPDATE inventory_ledger SET quantity = '12.0000' WHERE id = $1", {biz::id(0x1012)});
  exec("UPDATE inventory_ledger SET performed_at = '2024-03-15T09:00:00Z' WHERE id = $1",
       {biz::id(0x1011)});
  exec("UPDATE inventory_ledger SET location_id = $1 WHERE id = $2", {biz::kMain, biz::id(0x1005)});
  exec("DELETE FROM inventory_ledger WHERE id = $1", {biz::id(0x1015)});
  EXPECT_GT(pool_->fetch_one("SELECT COUNT(*) AS n FROM local_stock_month_sums").i64("n"), 0);

  const std::vector<json> runs[] = {
      {{{"as_of_date", "2024-04-30"}},
       {{"as_of_date", "2024-05-15"}},
       {{"as_of_date", "2024-05-31"}},
       {{"as_of_date", "2024-06-01"}},
       {{"as_of_date", "2024-05-31"}, {"location_id", biz::kMain}}},
      {{{"date_to", "2024-05-31"}, {"days_threshold", 20}},
       {{"date_to", "2024-06-30"}, {"days_threshold", 45}},
       {{"date_to", "2024-05-20"}, {"days_threshold", 30}, {"location_id", biz::kMain}}},
      {kMay,
       {{"date_from", "2024-04-15"}, {"date_to", "2024-06-01"}},
       {{"date_from", "2024-01-01"}, {"date_to", "2024-12-31"}},
       {{"date_from", "2024-05-10"}, {"date_to", "2024-05-10"}},
       {{"date_from", "2024-02-15"}, {"date_to", "2024-03-31"}},
       with_may({{"location_id", biz::kMain}})},
  };
  const char* codes[] = {"inventory_valuation", "slow_moving_stock", "inventory_turnover"};
  const auto results = [&] {
    json out = json::array();
    for (int i = 0; i < 3; ++i)
      for (const auto& parameters : runs[i]) {
        const auto c =
            rex::execute(*pool_, tenant_id, codes[i], rpa::parse_params(parameters, today));
        json cells = json::array();
        for (const auto& row : c.rows) cells.push_back(row);
        out.push_back({{"code", codes[i]},
                       {"parameters", parameters},
                       {"rows", cells},
                       {"summary", c.summary.value_or(std::vector<json>{})}});
      }
    return out;
  };
  const auto kept_rows = [&] {
    json out = json::array();
    for (const auto& row : pool_->fetch_all(
             "SELECT product_id || ' ' || location_id || ' ' || month || ' ' || quantity || ' ' "
             "|| receipt_quantity || ' ' || receipt_value || ' ' || outgoing || ' ' || "
             "COALESCE(last_sale, '-') || ' ' || n AS kept FROM local_stock_month_sums ORDER BY "
             "kept"))
      out.push_back(row.text("kept"));
    return out;
  };
  const json kept = results();
  const json kept_table = kept_rows();
  // Without a trigger the table no longer serves and the reports walk the
  // ledger; the desktop's start builds it again from the ledger.
  exec("DROP TRIGGER local_stock_month_sums_delete");
  const json walked = results();
  ASSERT_EQ(kept.size(), walked.size());
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], walked[i]);
  migrations::local::create_desktop_indexes(*pool_);
  EXPECT_EQ(kept_rows(), kept_table);
  EXPECT_EQ(results(), kept);
  // Cable's last sale at Main is May's earlier one once the later is deleted.
  EXPECT_EQ(
      pool_
          ->fetch_one(
              "SELECT last_sale FROM local_stock_month_sums WHERE product_id = $1 AND "
              "location_id = $2 AND month = '2024-05'",
              {persistence::db::Value::text(biz::kCable), persistence::db::Value::text(biz::kMain)})
          .text("last_sale"),
      "2024-05-01 08:00:00");
}

TEST_F(StockOperationsReports, CostFiguresNeedTheCostPermission) {
  grant({"report:read", "report:export"});
  const json r = run("inventory_valuation", {{"as_of_date", "2024-05-31"}});
  EXPECT_EQ(keys_of(r), (json{"product_name", "sku", "quantity", "unit", "location_name"}));
  EXPECT_EQ(cells_of(r)[0], (json{"Cable", "CAB-1", "150.0000", "m", "Main Branch"}));
  EXPECT_EQ(r["summary"],
            (json::array(
                {{{"id", "product_locations"}, {"label", "Product Locations"}, {"value", "4"}}})));
}

TEST_F(StockOperationsReports, ChartsFollowTheDefinitions) {
  const json payroll = run("payroll_summary", kMay);
  ASSERT_TRUE(payroll["chart"].is_object());
  EXPECT_EQ(payroll["chart"]["kind"], "bar");
  EXPECT_EQ(payroll["chart"]["data"][1]["label"], "2024-04-01");
  EXPECT_EQ(payroll["chart"]["data"][1]["total_net"], 2700.2);
  const json turnover = run("inventory_turnover", kMay);
  EXPECT_EQ(turnover["chart"]["data"][0]["label"], "Cable");
  EXPECT_EQ(turnover["chart"]["data"][0]["units_sold"], 150.0);
}

// The note rewriting on its own: the cases the seeded ledger does not show.
TEST(StockMovementNotes, ReferenceLabelsAndNoteRewriting) {
  const std::string dl = "0190f5a2-6c1e-7a3b-9c4d-5e6f70829901";
  rst::MovementReference delivery;
  delivery.reference_type = "delivery";
  delivery.reference_id = dl;
  delivery.delivery_number = "DL-7";
  delivery.dl_so_number = "SO-3";
  rst::MovementReference no_order = delivery;
  no_order.dl_so_number.reset();
  rst::MovementReference no_number = no_order;
  no_number.delivery_number.reset();
  rst::MovementReference sale;
  sale.reference_type = "sales_order";
  rst::MovementReference production;
  production.movement_type = "production_in";
  rst::MovementReference bare;
  struct Label {
    rst::MovementReference ref;
    std::string label;
  };
  for (const auto& c : std::vector<Label>{{delivery, "Delivery dispatch DL-7 (SO-3)"},
                                          {no_order, "Delivery dispatch DL-7"},
                                          {no_number, "Delivery dispatch Delivery"},
                                          {sale, "Sales order"},
                                          {production, "production in"},
                                          {bare, "\u2014"}})
    EXPECT_EQ(rst::reference_label(c.ref), c.label);

  // Only a note that begins with the dispatch text is rewritten by it; the
  // reference's id is still replaced by its number anywhere.
  EXPECT_EQ(rst::readable_note("Delivery dispatch " + dl + " ok", delivery, {}),
            "Delivery dispatch DL-7 (SO-3) ok");
  EXPECT_EQ(rst::readable_note("Re: Delivery dispatch " + dl, delivery, {}),
            "Re: Delivery dispatch DL-7");
  const std::string line = "0190f5a2-6c1e-7a3b-9c4d-5e6f70820711";
  EXPECT_EQ(rst::readable_note("From line " + line, bare, {}), "From line item");
  EXPECT_EQ(rst::readable_note("From line " + line, bare, {{line, "item (Steel bar)"}}),
            "From line item (Steel bar)");
  EXPECT_EQ(rst::readable_note("Moved " + line, bare, {}), "Moved #0190f5a2");
  EXPECT_EQ(rst::collect_uuids(line + line.substr(0, 10)).size(), 1u);
  EXPECT_EQ(rst::collect_uuids("x" + line + " and " + line).size(), 2u);
}

// This business on its own, and on top of the seeded business of the other
// report tests (a year of orders, deliveries, purchases and their ledger).
TEST(StockOperationsBackends, TheSeededBusinessGivesTheSameCellsOnBothBackEnds) {
  FV_REQUIRE_PG();
  namespace rex = application::reporting::executor;
  namespace rpa = application::reporting::params;
  const auto tenant = domain::shared::Uuid::parse(biz::kTenant).value();
  const auto today = domain::shared::BusinessDate::parse("2024-06-15").value();
  for (const bool on_seeded : {false, true}) {
    SCOPED_TRACE(on_seeded ? "on the seeded business" : "on its own");
    TempDir dir;
    persistence::db::SqliteOptions o;
    o.path = dir / "local.db";
    o.key_hex = std::string(64, 'c');
    auto sqlite = open_migrated_sqlite(o, Schema::Desktop);
    PgTestDatabase database(PgSchema::Migrated);
    auto pg = persistence::db::open_postgres_pool(database.conninfo(), {});
    std::vector<std::string> rows;
    if (on_seeded) rows = seeded::seeded_business_rows(true);
    for (auto& sql : biz::business_rows(!on_seeded, on_seeded)) rows.push_back(std::move(sql));
    for (const auto& sql : rows) {
      sqlite->execute(sql);
      pg->execute(sql);
    }
    const std::string main = on_seeded ? seeded::kMainBranch : biz::kMain;
    const std::string north = on_seeded ? seeded::kNorthBranch : biz::kNorth;
    struct Run {
      const char* code;
      json parameters;
    };
    const std::vector<Run> runs{
        {"inventory_valuation", {{"as_of_date", "2024-05-31"}}},
        {"inventory_valuation", {{"as_of_date", "2024-02-01"}, {"location_id", main}}},
        {"low_stock_alert", json::object()},
        {"low_stock_alert", {{"location_id", north}}},
        {"slow_moving_stock", {{"date_to", "2024-05-31"}, {"days_threshold", 20}}},
        {"inventory_turnover", kMay},
        // Ranges that cut months: the days read from the ledger beside the
        // desktop's kept months (an entry at 00:00 of the day after a range).
        {"inventory_valuation", {{"as_of_date", "2024-06-01"}}},
        {"inventory_valuation", {{"as_of_date", "2024-05-20"}, {"location_id", north}}},
        {"slow_moving_stock", {{"date_to", "2024-05-20"}, {"days_threshold", 10}}},
        {"inventory_turnover", {{"date_from", "2024-04-15"}, {"date_to", "2024-06-01"}}},
        {"inventory_turnover",
         {{"date_from", "2024-05-03"}, {"date_to", "2024-05-03"}, {"location_id", main}}},
        {"stock_movement", kMay},
        {"stock_transfer_register", kMay},
        {"stock_takeover_variance", kMay},
        {"quotation_conversion", kMay},
        {"delivery_performance", kMay},
        {"driver_activity", with_may({{"location_id", north}})},
        {"returns_damage_summary", kMay},
        {"payroll_summary", kMay},
        {"investment_summary", kMay},
        {"loyalty_points_summary", kMay},
        {"customer_activity", kMay},
    };
    for (const auto& r : runs) {
      const auto params = rpa::parse_params(r.parameters, today);
      const auto on_sqlite = rex::execute(*sqlite, tenant, r.code, params);
      const auto on_pg = rex::execute(*pg, tenant, r.code, params);
      const auto value = [](const application::reporting::shaping::ReportContent& c) {
        json cells = json::array();
        for (const auto& row : c.rows) cells.push_back(row);
        return json{{"columns", c.columns},
                    {"rows", cells},
                    {"summary", c.summary.value_or(std::vector<json>{})}};
      };
      EXPECT_EQ(value(on_sqlite), value(on_pg)) << r.code << " " << r.parameters.dump();
      EXPECT_FALSE(on_sqlite.rows.empty()) << r.code;
    }
  }
}

}  // namespace
}  // namespace ferrovane::testing
