// The stock, logistics, returns, staff, investor and customer-programme
// reports over the seeded business (stock_business_fixture.hpp) through the
// real engine: each report's replies as its report cases give them
// (stock_*.cases, which also run on PostgreSQL), a branch-bound user, the cost redaction, the kept
// month sums, the movement notes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "application/reporting/executor.hpp"
#include "application/reporting/params.hpp"
#include "application/reporting/run.hpp"
#include "application/reporting/stock_executors.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "migrations/shared/report_steps.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "reporting_fixture.hpp"
#include "stock_business_fixture.hpp"
#include "support/pg.hpp"
#include "support/statement_trace.hpp"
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

// The business on a migrated PostgreSQL database with `more` after it: its
// reports run through the executor, each reply as the run command writes it
// (its report id the nil one). Make it after FV_REQUIRE_PG().
struct BusinessOnPostgres {
  explicit BusinessOnPostgres(const std::vector<std::string>& more) {
    for (const auto& sql : biz::business_rows(true)) pool->execute(sql);
    for (const auto& sql : more) pool->execute(sql);
  }
  json run(const std::string& code, const json& parameters) const {
    namespace rr = application::reporting;
    const auto content = rr::executor::execute(
        *pool, tenant, code,
        rr::params::parse_params(parameters,
                                 domain::shared::BusinessDate::parse("2024-12-31").value()));
    return json::parse(rr::run::reply_text(domain::shared::Uuid{}, content, std::nullopt));
  }
  void set_zone(const std::string& zone) const {
    pool->execute("UPDATE tenants SET timezone = $1 WHERE id = $2",
                  {persistence::db::Value::text(zone), persistence::db::Value::uuid(tenant)});
  }
  const domain::shared::Uuid tenant = domain::shared::Uuid::parse(biz::kTenant).value();
  PgTestDatabase database{PgSchema::Migrated};
  std::shared_ptr<persistence::db::Pool> pool =
      persistence::db::open_postgres_pool(database.conninfo(), {});
};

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
  using Report = std::function<json(const std::string&, json)>;
  struct ZoneCase {
    const char* zone;
    json expected;
  };
  // With the workspace in each case's zone, `figures` read through the desktop's reports and
  // through PostgreSQL's (its zone moved alike) are the case's.
  void expect_in_each_zone(const BusinessOnPostgres& pg, const std::vector<ZoneCase>& cases,
                           const std::function<json(const Report&)>& figures) {
    const Report on_desktop = [&](const std::string& code, json p) {
      return run(code, std::move(p));
    };
    const Report on_pg = [&](const std::string& code, json p) { return pg.run(code, p); };
    for (const auto& [zone, expected] : cases) {
      SCOPED_TRACE(zone);
      exec("UPDATE tenants SET timezone = $1 WHERE id = $2", {zone, std::string(biz::kTenant)});
      pg.set_zone(zone);
      EXPECT_EQ(figures(on_desktop), expected);
      EXPECT_EQ(figures(on_pg), expected);
    }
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

// Each report's rows and figures for May 2024 and an empty range through the
// run command, as the report cases of stock_may.cases give them.
TEST_F(StockOperationsReports, EachReportOverTheSeededBusiness) {
  expect_command_replies_as_cases("stock_may.cases", {"report:read", "report:export"});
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
  const json movements = run("stock_movement", north);
  ASSERT_FALSE(movements["rows"].empty());
  for (const auto& row : movements["rows"]) EXPECT_EQ(row["location_name"], "Main Branch");
}

// A range may end on 9999-12-31, the last day the reader takes: over the
// seeded ledger every report answers the rows and figures of a range ending
// long after its data (the day after it is past the instants a bound time
// stamp holds, and once wrapped into 1816, so the stock figures came out empty).
TEST_F(StockOperationsReports, ARangeEndingOnTheLastDayCountsTheWholeLedger) {
  const auto result_to = [&](const std::string& code, const std::string& last) {
    const json r = run(
        code,
        {{"date_from", "2024-01-01"}, {"date_to", last}, {"as_of", last}, {"as_of_date", last}});
    return json{{"rows", r["rows"]}, {"summary", r["summary"]}};
  };
  for (const auto& row : pool_->fetch_all("SELECT code FROM report_definitions ORDER BY code")) {
    const std::string code = row.text("code");
    EXPECT_EQ(result_to(code, "9999-12-31"), result_to(code, "2099-12-31")) << code;
  }
}

// The whole reply of every report through the run command, byte for byte as
// the report cases of stock_escapes.cases give them (the report's id left
// out), with and without the cost figures.
TEST_F(StockOperationsReports, RunRepliesAreTheCasesReplies) {
  expect_command_replies_as_cases("stock_escapes.cases", {"report:read", "report:export"});
}

// Stock is dated on the workspace's business day. In Karachi (UTC+5) a move,
// a stock take or a transfer at 19:00 UTC on 30 June is at 00:00 on 1 July
// and belongs to 1 July's reports and close, one at 18:59:59 UTC to 30 June's;
// a workspace of UTC counts UTC days. The desktop (its kept month sums) runs
// the reports through the run command, PostgreSQL through the executor; both
// give the same figures.
TEST_F(StockOperationsReports, StockIsDatedOnTheWorkspacesBusinessDay) {
  FV_REQUIRE_PG();
  const std::string t(biz::kTenant);
  const std::string u(biz::kUser);
  // Steel bar, out of stock at the end of May: 10 received at the last
  // second of 30 June in Karachi, 1 sold at its first second of 1 July, 2 at
  // the last, 4 at the first of 2 July.
  std::vector<std::string> edges;
  for (const auto& [n, type, quantity, cost, at] :
       {std::tuple{0x3001, "receipt", "10.0000", "'2.0000'", "2024-06-30T18:59:59Z"},
        std::tuple{0x3002, "sale", "-1.0000", "NULL", "2024-06-30T19:00:00Z"},
        std::tuple{0x3003, "sale", "-2.0000", "NULL", "2024-07-01T18:59:59Z"},
        std::tuple{0x3004, "sale", "-4.0000", "NULL", "2024-07-01T19:00:00Z"}})
    edges.push_back(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, performed_by, performed_at, created_at, updated_at) VALUES ('" +
        biz::id(n) + "', '" + t + "', '" + biz::kSteel + "', '" + biz::kMain + "', '" + type +
        "', '" + quantity + "', " + cost + ", '" + u + "', '" + at + "', '" + at + "', '" + at +
        "')");
  edges.push_back(
      "INSERT INTO stock_takes (id, tenant_id, stock_take_number, location_id, status, "
      "initiated_by, created_at, updated_at) VALUES ('" +
      biz::id(0x3011) + "', '" + t + "', 'ST-E1', '" + biz::kMain + "', 'completed', '" + u +
      "', '2024-06-30T19:00:00Z', '2024-06-30T19:00:00Z')");
  edges.push_back(
      "INSERT INTO stock_take_items (id, tenant_id, stock_take_id, product_id, system_quantity, "
      "counted_quantity, discrepancy) VALUES ('" +
      biz::id(0x3012) + "', '" + t + "', '" + biz::id(0x3011) + "', '" + biz::kSteel +
      "', '9.0000', '8.0000', '-1.0000')");
  edges.push_back(
      "INSERT INTO stock_transfers (id, tenant_id, transfer_number, from_location_id, "
      "to_location_id, status, notes, initiated_by, created_at, updated_at) VALUES ('" +
      biz::id(0x3021) + "', '" + t + "', 'TR-E1', '" + biz::kMain + "', '" + biz::kNorth +
      "', 'draft', NULL, '" + u + "', '2024-06-30T19:00:00Z', '2024-06-30T19:00:00Z')");
  for (const auto& sql : edges) exec(sql);
  const BusinessOnPostgres pg(edges);
  const auto day = [](const char* d) { return json{{"date_from", d}, {"date_to", d}}; };
  const auto figures = [&](const Report& report) {
    const auto steel = [](const json& r, const char* key) {
      for (const auto& row : r["rows"])
        if (row["product_name"] == "Steel bar") return row[key];
      return json(nullptr);
    };
    const auto column = [](const json& r, const char* key) {
      json out = json::array();
      for (const auto& row : r["rows"]) out.push_back(row[key]);
      return out;
    };
    // The close's stock moves, those out and the stock-take variances.
    const auto close = [&](const char* d) {
      const json r = report("closing_summary", day(d));
      json out = json::array();
      for (const char* id : {"inventory_movement", "inventory_out", "stock_variances"})
        for (const auto& f : r["summary"])
          if (f["id"] == id) out.push_back(f["value"]);
      return out;
    };
    return json{
        {"stock at the end of 30 June",
         steel(report("inventory_valuation", {{"as_of_date", "2024-06-30"}}), "quantity")},
        {"idle on 29 and 30 June",
         steel(report("slow_moving_stock", {{"date_to", "2024-06-30"}, {"days_threshold", 1}}),
               "quantity_on_hand")},
        {"sold on 1 July", steel(report("inventory_turnover", day("2024-07-01")), "units_sold")},
        {"moved on 1 July", column(report("stock_movement", day("2024-07-01")), "quantity")},
        {"transfers of 1 July",
         column(report("stock_transfer_register", day("2024-07-01")), "transfer_number")},
        {"counted on 1 July",
         column(report("stock_takeover_variance", day("2024-07-01")), "discrepancy")},
        {"close of 30 June", close("2024-06-30")},
        {"close of 1 July", close("2024-07-01")}};
  };
  expect_in_each_zone(pg,
                      {{"Asia/Karachi",
                        {{"stock at the end of 30 June", "10.0000"},
                         {"idle on 29 and 30 June", "10.0000"},
                         {"sold on 1 July", "3.0000"},
                         {"moved on 1 July", {"-2.0000", "-1.0000"}},
                         {"transfers of 1 July", {"TR-E1"}},
                         {"counted on 1 July", {"-1.0000"}},
                         {"close of 30 June", {"1.0000", "0.0000", "0.0000"}},
                         {"close of 1 July", {"2.0000", "2.0000", "1.0000"}}}},
                       {"UTC",
                        {{"stock at the end of 30 June", "9.0000"},
                         {"idle on 29 and 30 June", nullptr},
                         {"sold on 1 July", "6.0000"},
                         {"moved on 1 July", {"-4.0000", "-2.0000"}},
                         {"transfers of 1 July", json::array()},
                         {"counted on 1 July", json::array()},
                         {"close of 30 June", {"2.0000", "1.0000", "1.0000"}},
                         {"close of 1 July", {"2.0000", "2.0000", "0.0000"}}}}},
                      figures);
}

// The delivery numbers of the delivery report and Dawood's count in the
// driver report, on 30 June and on 1 July, as `report` runs them.
json delivery_days(const std::function<json(const std::string&, json)>& report) {
  json out;
  for (const char* d : {"2024-06-30", "2024-07-01"}) {
    const json range = {{"date_from", d}, {"date_to", d}};
    const json deliveries = report("delivery_performance", range);
    const json drivers = report("driver_activity", range);
    json numbers = json::array();
    for (const auto& row : deliveries["rows"]) numbers.push_back(row["delivery_number"]);
    json counts = json::array();
    for (const auto& row : drivers["rows"])
      if (row["driver_name"] == "Dawood") counts.push_back(row["delivery_count"]);
    out[d] = {numbers, counts};
  }
  return out;
}

// A delivery without a scheduled day belongs to the workspace's business day
// it was made on: in Karachi one made at 19:00 UTC on 30 June is 1 July's in
// the delivery and driver reports, one made at 18:59:59 UTC 30 June's; a
// workspace of UTC counts both on 30 June. Alike through the run command and
// on PostgreSQL.
TEST_F(StockOperationsReports, ADeliveryWithoutAScheduledDayIsOnTheDayItWasMade) {
  FV_REQUIRE_PG();
  const std::string t(biz::kTenant);
  std::vector<std::string> made;
  for (const auto& [n, number, at] : {std::tuple{0x3101, "DL-E1", "2024-06-30T18:59:59Z"},
                                      std::tuple{0x3102, "DL-E2", "2024-06-30T19:00:00Z"}})
    made.push_back(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, driver_id, status, created_at, updated_at) VALUES ('" +
        biz::id(n) + "', '" + t + "', '" + number + "', '" + biz::id(0x0702) + "', '" +
        biz::kBilal + "', '" + biz::kMain + "', '" + biz::kDawood + "', 'planned', '" + at +
        "', '" + at + "')");
  for (const auto& sql : made) exec(sql);
  const BusinessOnPostgres pg(made);
  const std::vector<ZoneCase> cases{
      {"Asia/Karachi", {{"2024-06-30", {{"DL-E1"}, {"1"}}}, {"2024-07-01", {{"DL-E2"}, {"1"}}}}},
      {"UTC",
       {{"2024-06-30", {{"DL-E1", "DL-E2"}, {"2"}}}, {"2024-07-01", {json::array(), {"0"}}}}},
  };
  expect_in_each_zone(pg, cases, delivery_days);
}

// The delivery and driver reports find a range of the workspace's days from
// the desktop's indexes, the scheduled deliveries by their date and the
// others by the moment they were made, with the same figures as PostgreSQL,
// in a zone twelve hours from UTC: in Auckland one made at 12:00 UTC on 30
// June is 1 July's, one made a second before 30 June's, and one scheduled for
// 1 July is 1 July's whenever it was made.
TEST_F(StockOperationsReports, TheDeliveryReportsReadTheWorkspacesDaysFromTheirIndexes) {
  FV_REQUIRE_PG();
  const std::string t(biz::kTenant);
  std::vector<std::string> made;
  for (const auto& [n, number, scheduled, at] :
       {std::tuple{0x3201, "DL-E1", "NULL", "2024-06-30T11:59:59Z"},
        std::tuple{0x3202, "DL-E2", "NULL", "2024-06-30T12:00:00Z"},
        std::tuple{0x3203, "DL-E3", "'2024-07-01'", "2024-06-30T11:00:00Z"}})
    made.push_back(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, driver_id, status, scheduled_date, created_at, updated_at) VALUES ('" +
        biz::id(n) + "', '" + t + "', '" + number + "', '" + biz::id(0x0702) + "', '" +
        biz::kBilal + "', '" + biz::kMain + "', '" + biz::kDawood + "', 'planned', " + scheduled +
        ", '" + at + "', '" + at + "')");
  for (const auto& sql : made) exec(sql);
  migrations::local::create_desktop_indexes(*pool_);
  const BusinessOnPostgres pg(made);
  pool_->close();
  StatementTrace trace;
  pool_ = traced_pool(options(dir_ / "local.db"), trace);
  state_->db = pool_;

  const std::vector<ZoneCase> cases{
      {"Pacific/Auckland",
       {{"2024-06-30", {{"DL-E1"}, {"1"}}}, {"2024-07-01", {{"DL-E2", "DL-E3"}, {"2"}}}}},
      {"UTC", {{"2024-06-30", {{"DL-E1", "DL-E2"}, {"2"}}}, {"2024-07-01", {{"DL-E3"}, {"1"}}}}},
  };
  expect_in_each_zone(pg, cases, delivery_days);

  // Each report's read of the deliveries searches both indexes.
  std::set<std::string> reads;
  for (const auto& sql : trace.statements())
    if (sql.find("FROM deliveries d") != std::string::npos &&
        sql.find("business_day(") != std::string::npos)
      reads.insert(sql);
  ASSERT_EQ(reads.size(), 2U) << "the delivery and the driver report";
  auto conn = persistence::db::SqliteConnection::open(options(dir_ / "local.db"));
  for (const auto& sql : reads) {
    std::string plan;
    for (const auto& line : plan_of(conn->handle(), sql)) plan += line + "\n";
    for (const char* index :
         {"idx_local_deliveries_report_scheduled", "idx_local_deliveries_report_moment"})
      EXPECT_NE(plan.find(index), std::string::npos) << index << "\n" << plan << "  in: " << sql;
  }
}

// A receipt whose quantity times cost goes past what SQLite's integers hold:
// the valuation falls back to multiplying in Decimal and stays exact.
TEST_F(StockOperationsReports, AValuationBeyondTheScaledIntegersStaysExact) {
  expect_command_replies_as_cases("stock_large_valuation.cases", {"report:read", "report:export"});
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

// The cost figures without the cost permission and the charts the
// definitions declare: the cases of stock_escapes.cases without
// product:cost_read, and their chart lines.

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

}  // namespace
}  // namespace ferrovane::testing
