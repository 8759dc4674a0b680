// The report commands through the real engine on a real SQLCipher file: the
// catalogue, runs of the two profit-and-loss reports over a small fixture,
// exports through the scripted save dialog, the run history, the refusals.
// The reports' figures, alike on PostgreSQL, are report cases
// (expenses_may.cases).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "application/reporting/executor.hpp"
#include "domain/shared/timestamp.hpp"
#include "expense_fixture.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "migrations/shared/report_steps.hpp"
#include "persistence/db/pool.hpp"
#include "records/reporting/report_records.hpp"
#include "reporting_fixture.hpp"
#include "support/pg.hpp"

namespace ferrovane::testing {
namespace {

using json = nlohmann::json;
namespace rex = application::reporting::executor;
namespace rpa = application::reporting::params;

class ReportCommands : public ReportingCommands {
 protected:
  void SetUp() override {
    ReportingCommands::SetUp();
    sign_in();
    grant({"report:read", "report:export", "product:cost_read"});
    pool_->run_script(
        migrations::shared::seed_report_definitions_sqlite(migrations::shared::kSeedReports));
    for (const auto& sql : report_fixture_rows(false)) exec(sql);
  }
  std::string definition_id(const std::string& code) {
    return pool_
        ->fetch_one("SELECT id FROM report_definitions WHERE code = $1",
                    {persistence::db::Value::text(code)})
        .text("id");
  }
  json run(const std::string& code, json parameters) {
    return ok(
        "reporting_run_report",
        {{"input", {{"reportId", definition_id(code)}, {"parameters", std::move(parameters)}}}});
  }
};

TEST_F(ReportCommands, TheCatalogue) {
  const json list = ok("customer_programs_report_definition_list");
  ASSERT_EQ(list.size(), migrations::shared::kSeedReports.size());
  EXPECT_LT(list[0]["code"].get<std::string>(), list[1]["code"].get<std::string>());
  const json one =
      ok("customer_programs_report_definition_get", {{"id", definition_id("financial_overview")}});
  EXPECT_EQ(one["name"], "Financial Overview");
  EXPECT_EQ(one["parametersSchema"]["chartType"], "bar");
  EXPECT_EQ(failed("customer_programs_report_definition_get", {{"id", "x"}}),
            error("INVALID_ID", "Invalid identifier: x"));
}

// A run without an end date ends on the workspace's business day: an expense
// of today counts even in the first hours of the day in Karachi, while the
// UTC day is still the one before.
TEST_F(ReportCommands, ARunWithoutAnEndDateEndsOnTheBusinessDay) {
  const std::string today = business_today();
  exec(
      "INSERT INTO expenses (id, tenant_id, expense_date, category_id, subtotal_amount, "
      "tax_amount, total_amount, status, created_by) VALUES ('0190f5a2-6c1e-7a3b-9c4d-"
      "5e6f70819700', '" +
      std::string(kReportTenant) + "', '" + today +
      "', '0190f5a2-6c1e-7a3b-9c4d-5e6f708195c1', '7.0000', '0', '7.0000', 'approved', '" +
      std::string(kReportUser) + "')");
  const json reply = run("expense_summary", {{"date_from", today}});
  ASSERT_FALSE(reply["summary"].empty()) << reply;
  EXPECT_EQ(reply["summary"][0]["value"], "7.0000") << reply["summary"];
}

// Every report's reply over the expense business through the run command,
// as the report cases of expenses_may.cases give them (which also run on
// PostgreSQL).
TEST_F(ReportCommands, EachReportAsItsCasesGiveIt) {
  expect_command_replies_as_cases("expenses_may.cases", {"report:read", "report:export"});
}

// While the kept tables a start made empty are filled, the progress tells
// how far (the notice on the reports pages) and a run gives the figures it
// gives once they are filled; when the last chunk is made it tells no more.
TEST_F(ReportCommands, TheKeptTablesProgressWhileTheyAreFilled) {
  namespace ml = migrations::local;
  const json none = ok("reporting_kept_tables_progress");
  EXPECT_EQ(none["preparing"], false);
  EXPECT_EQ(none["percent"], 100);
  EXPECT_TRUE(none["tables"].empty());
  const json month = {{"date_from", "2024-05-01"}, {"date_to", "2024-05-31"}};
  const json kept = run("profit_loss_summary", month);

  // Three orders of a customer at a branch, for the builds to go through.
  const std::string t(kReportTenant);
  const std::string place = "0190f5a2-6c1e-7a3b-9c4d-5e6f708197a1";
  const std::string customer = "0190f5a2-6c1e-7a3b-9c4d-5e6f708197a2";
  exec("INSERT INTO locations (id, tenant_id, name, code) VALUES ('" + place + "', '" + t +
       "', 'Main', 'MAIN')");
  exec("INSERT INTO customers (id, tenant_id, code, name) VALUES ('" + customer + "', '" + t +
       "', 'C1', 'Chenab')");
  for (int k = 1; k <= 3; ++k)
    exec(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, created_by) VALUES ('0190f5a2-6c1e-7a3b-9c4d-5e6f708197b" +
        std::to_string(k) + "', '" + t + "', 'SO-" + std::to_string(k) + "', '" + customer +
        "', '" + place + "', 'confirmed', '2024-05-0" + std::to_string(k) + "', '" +
        std::string(kReportUser) + "')");
  exec("DROP TRIGGER local_recognized_sales_order_insert");
  exec("DROP TRIGGER local_sales_order_paid_order_insert");
  ml::create_desktop_indexes(*pool_, ml::KeptBuilds::in_background);
  const std::int64_t orders = count("SELECT COUNT(*) AS n FROM sales_orders");
  ASSERT_EQ(orders, 3);
  const json start = ok("reporting_kept_tables_progress");
  EXPECT_EQ(start["preparing"], true);
  EXPECT_EQ(start["percent"], 0);
  EXPECT_TRUE(start["secondsLeft"].is_null());
  ASSERT_EQ(start["tables"].size(), 2u);
  EXPECT_EQ(start["tables"][0]["table"], "local_recognized_sales");
  EXPECT_EQ(start["tables"][1]["table"], "local_sales_order_paid");
  EXPECT_EQ(start["tables"][0]["total"], orders);
  const json meanwhile = run("profit_loss_summary", month);
  EXPECT_EQ(meanwhile["rows"], kept["rows"]);
  EXPECT_EQ(meanwhile["summary"], kept["summary"]);

  // The lines filled: counted whole while the paid amounts go on.
  while (!ml::build_kept_chunk(*pool_, {.orders = 1}).finished) {
  }
  const json half = ok("reporting_kept_tables_progress");
  EXPECT_EQ(half["preparing"], true);
  EXPECT_EQ(half["percent"], 50);
  EXPECT_EQ(half["tables"][0]["finished"], true);
  EXPECT_EQ(half["tables"][0]["done"], orders);
  EXPECT_EQ(half["tables"][1]["done"], 0);
  ml::build_kept_chunk(*pool_, {.orders = 1});
  EXPECT_TRUE(ok("reporting_kept_tables_progress")["secondsLeft"].is_number());
  while (ml::build_kept_chunk(*pool_, {.orders = 1}).more) {
  }
  const json done = ok("reporting_kept_tables_progress");
  EXPECT_EQ(done["preparing"], false);
  EXPECT_EQ(done["percent"], 100);
  EXPECT_TRUE(done["tables"].empty());
  const json filled = run("profit_loss_summary", month);
  EXPECT_EQ(filled["rows"], kept["rows"]);
  EXPECT_EQ(filled["summary"], kept["summary"]);
}

TEST_F(ReportCommands, ARunIsRecordedLocallyWithItsReportsId) {
  const json r =
      run("profit_loss_summary", {{"date_from", "2024-05-01"}, {"date_to", "2024-05-31"}});
  EXPECT_EQ(r["reportId"], definition_id("profit_loss_summary"));
  ASSERT_EQ(r["rows"].size(), 2u);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM report_runs WHERE format = 'json' AND row_count = 2"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);
}

// Without the cost permission the cost tiles go, from the financial overview
// too, over the default range.
TEST_F(ReportCommands, TheOverviewWithoutTheCostPermission) {
  grant({"report:read", "report:export"});
  const json redacted = run("financial_overview", json::object());
  EXPECT_EQ(redacted["summary"].size(), 9u);
  for (const auto& tile : redacted["summary"]) {
    EXPECT_NE(tile["id"], "cogs");
    EXPECT_NE(tile["id"], "gross_profit");
  }
}

TEST_F(ReportCommands, RunRefusals) {
  EXPECT_EQ(failed("reporting_run_report", {{"input", {{"reportId", "nope"}}}}),
            error("INVALID_ID", "Invalid identifier: nope"));
  EXPECT_EQ(failed("reporting_run_report", {{"input",
                                             {{"reportId", definition_id("financial_overview")},
                                              {"parameters", json::array()}}}}),
            error("VALIDATION", "parameters must be an object"));
  EXPECT_EQ(failed("reporting_run_report",
                   {{"input",
                     {{"reportId", definition_id("financial_overview")},
                      {"parameters", {{"date_from", "2024-06-01"}, {"date_to", "2024-05-01"}}}}}}),
            error("VALIDATION", "validation error: date_from must not be after date_to"));
  EXPECT_EQ(
      failed("reporting_run_report",
             {{"input", {{"reportId", "0190f5a2-6c1e-7a3b-9c4d-5e6f708197aa"}}}}),
      error("NOT_FOUND", "An unexpected error occurred. Please contact support if this persists."));
  grant({"report:read"});
  EXPECT_EQ(failed("reporting_run_report",
                   {{"input",
                     {{"reportId", definition_id("financial_overview")},
                      {"parameters", {{"date_from", "2024-06-01"}, {"date_to", "2024-05-01"}}}}}}),
            error("FORBIDDEN", "unauthorized: report:export"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM report_runs"), 0);
  EXPECT_FALSE(rex::is_catalogue_code("Sales_register"));
}

// A definition's own permission is checked when it names one besides
// "report:export"; a definition whose stored texts are not JSON fails the run;
// neither refusal records a run.
TEST_F(ReportCommands, TheDefinitionsPermissionAndItsStoredTexts) {
  const json may = {{"date_from", "2024-05-01"}, {"date_to", "2024-05-31"}};
  grant({"report:export"});
  EXPECT_EQ(run("financial_overview", may)["rows"].size(), 9u);  // names "report:export"
  exec(
      "UPDATE report_definitions SET required_permission = 'expense:read' WHERE code = "
      "'financial_overview'");
  const json payload = {
      {"input", {{"reportId", definition_id("financial_overview")}, {"parameters", may}}}};
  EXPECT_EQ(failed("reporting_run_report", payload),
            error("FORBIDDEN", "unauthorized: expense:read"));
  grant({"report:export", "expense:read"});
  EXPECT_EQ(run("financial_overview", may)["rows"].size(), 9u);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM report_runs"), 2);

  for (const std::string column : {"export_formats", "parameters_schema"}) {
    exec("UPDATE report_definitions SET " + column +
         " = '[\"csv\",' WHERE code = "
         "'financial_overview'");
    const json refused = failed("reporting_run_report", payload);
    EXPECT_EQ(refused["code"], "INTERNAL") << column << refused;
    exec(
        "UPDATE report_definitions SET export_formats = '[\"csv\"]', parameters_schema = '{}' "
        "WHERE code = 'financial_overview'");
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM report_runs"), 2);
  EXPECT_EQ(run("financial_overview", may)["chart"], nullptr);  // a schema without chartType
}

// A run parses a schema text once and keeps it; each run still reads the
// stored row, so an edited (or synced) definition is run as it is now.
TEST_F(ReportCommands, ARunFollowsEveryChangeOfItsDefinitionsStoredTexts) {
  const json may = {{"date_from", "2024-05-01"}, {"date_to", "2024-05-31"}};
  grant({"report:export"});
  const auto schema = [&](const std::string& text) {
    exec("UPDATE report_definitions SET parameters_schema = '" + text +
         "' WHERE code = 'financial_overview'");
  };
  const json payload = {
      {"input", {{"reportId", definition_id("financial_overview")}, {"parameters", may}}}};
  EXPECT_EQ(run("financial_overview", may)["chart"]["kind"], "bar");
  schema(R"({"chartType":"line"})");
  EXPECT_EQ(run("financial_overview", may)["chart"]["kind"], "line");
  schema(R"({"chartType":"bar"})");
  EXPECT_EQ(run("financial_overview", may)["chart"]["kind"], "bar");
  schema(R"({"chartType":"line"})");  // a text parsed before
  EXPECT_EQ(run("financial_overview", may)["chart"]["kind"], "line");
  // A kept schema with export formats that are not JSON, then a schema that
  // is not JSON: both refused, as when first seen.
  exec(
      "UPDATE report_definitions SET export_formats = '[\"csv\",' WHERE code = "
      "'financial_overview'");
  EXPECT_EQ(failed("reporting_run_report", payload)["code"], "INTERNAL");
  exec(
      "UPDATE report_definitions SET export_formats = '[\"csv\"]' WHERE code = "
      "'financial_overview'");
  EXPECT_EQ(run("financial_overview", may)["chart"]["kind"], "line");
  schema(R"({"chartType":"line")");
  EXPECT_EQ(failed("reporting_run_report", payload)["code"], "INTERNAL");
  schema("{}");
  EXPECT_EQ(run("financial_overview", may)["chart"], nullptr);
}

// A person reads the PDF: it is titled with the report's name, never its code.
TEST_F(ReportCommands, APdfExportIsTitledWithTheReportsName) {
  const auto pdf_file = dir_ / "pnl.pdf";
  script_next_pick(pdf_file);
  EXPECT_EQ(ok("reporting_export_report",
               {{"input",
                 {{"reportId", definition_id("profit_loss_summary")},
                  {"format", "pdf"},
                  {"parameters", {{"date_from", "2024-05-01"}, {"date_to", "2024-05-31"}}}}}}),
            json(true));
  std::stringstream pdf;
  pdf << std::ifstream(pdf_file, std::ios::binary).rdbuf();
  EXPECT_NE(pdf.str().find("(Profit & Loss Summary)"), std::string::npos);
  EXPECT_EQ(pdf.str().find("profit_loss_summary"), std::string::npos);
  EXPECT_EQ(dialogs_asked().back().default_name, "profit_loss_summary.pdf");
}

// A PDF given the page's table prints it: its title, headings and cells as the page shows them,
// not the stored values. A table that is not the run's, or given for another format, is
// refused before any dialog and nothing is recorded.
TEST_F(ReportCommands, APdfExportPrintsTheTableThePageShows) {
  const json may = {{"date_from", "2024-05-01"}, {"date_to", "2024-05-31"}};
  ASSERT_EQ(run("profit_loss_summary", may)["rows"].size(), 2u);
  const auto input = [&](const std::string& format, json shown) {
    return json{{"input",
                 {{"reportId", definition_id("profit_loss_summary")},
                  {"format", format},
                  {"parameters", may},
                  {"shown", std::move(shown)}}}};
  };
  const json shown = {{"title", "Profit and loss, May"},
                      {"columns", json::array({"Date", "Expenses"})},
                      {"rows", json::array({json::array({"20 May 2024", "1,235"}),
                                            json::array({"31 May 2024", "0"})})}};
  const auto pdf_file = dir_ / "shown.pdf";
  script_next_pick(pdf_file);
  EXPECT_EQ(ok("reporting_export_report", input("pdf", shown)), json(true));
  std::stringstream pdf;
  pdf << std::ifstream(pdf_file, std::ios::binary).rdbuf();
  for (const std::string want :
       {"(Profit and loss, May)", "(Expenses)", "(20 May 2024)", "(1,235)"})
    EXPECT_NE(pdf.str().find(want), std::string::npos) << want;
  for (const std::string raw : {"1234.5678", "2024-05-20", "Total Expenses", "Summary"})
    EXPECT_EQ(pdf.str().find(raw), std::string::npos) << raw;
  EXPECT_EQ(dialogs_asked().back().default_name, "profit_loss_summary.pdf");
  EXPECT_EQ(ok("reporting_list_report_runs", {{"limit", 1}})[0]["format"], "pdf");

  const auto asked = dialogs_asked().size();
  const auto runs = ok("reporting_list_report_runs", {{"limit", 50}}).size();
  json short_rows = shown;
  short_rows["rows"].erase(1);
  json long_row = shown;
  long_row["rows"][1].push_back("extra");
  const std::vector<std::pair<json, std::string>> refused = {
      {input("csv", shown),
       "the page's table is printed only in a PDF; a csv export keeps the report's exact values"},
      {input("pdf", short_rows),
       "the report now has 2 rows where the page shows 1: run it again and export what it shows"},
      {input("pdf", long_row), "row 2 of the page's table has 3 cells where it has 2 headings"},
  };
  for (const auto& [payload, text] : refused)
    EXPECT_EQ(failed("reporting_export_report", payload),
              error("VALIDATION", "validation error: " + text));
  EXPECT_EQ(dialogs_asked().size(), asked);
  EXPECT_EQ(ok("reporting_list_report_runs", {{"limit", 50}}).size(), runs);
}

TEST_F(ReportCommands, ExportsAndTheRunHistory) {
  const auto file = dir_ / "pnl.csv";
  script_next_pick(file);
  EXPECT_EQ(ok("reporting_export_report",
               {{"input",
                 {{"reportId", definition_id("profit_loss_summary")},
                  {"format", "CSV"},
                  {"parameters", {{"date_from", "2024-05-01"}, {"date_to", "2024-05-31"}}}}}}),
            json(true));
  std::stringstream csv;
  csv << std::ifstream(file).rdbuf();
  // Headed by the columns' labels; the cells keep their exact values.
  EXPECT_EQ(csv.str().substr(0, csv.str().find('\n')),
            "Date,Revenue,Cogs,Total Expenses,Total Payroll,Returns,Returned Cost,Damage Loss,Tax "
            "Collected");
  EXPECT_NE(csv.str().find("2024-05-20,0.0000,0.0000,1234.5678,"), std::string::npos) << csv.str();
  EXPECT_EQ(dialogs_asked().back().default_name, "profit_loss_summary.csv");
  EXPECT_EQ(
      failed("reporting_export_report",
             {{"input", {{"reportId", definition_id("profit_loss_summary")}, {"format", "xls"}}}}),
      error(
          "VALIDATION",
          "validation error: unsupported export format 'xls'; supported formats: csv, xlsx, pdf"));

  for (int i = 0; i < 3; ++i) run("financial_overview", json::object());
  const json page = ok("reporting_list_report_runs", {{"limit", 2}});
  ASSERT_EQ(page.size(), 2u);
  EXPECT_GE(page[0]["createdAt"].get<std::string>(), page[1]["createdAt"].get<std::string>());
  EXPECT_EQ(page[0]["format"], "json");
  const json rest = ok("reporting_list_report_runs", {{"limit", 2}, {"offset", 2}});
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1]["format"], "csv");  // the export, the oldest
  EXPECT_EQ(rest[1]["rowCount"], 2);
  EXPECT_EQ(page[0].size(), 7u);  // no parameters, tenant or version

  // A run whose parameters are not JSON (the oldest) fails the page that holds it.
  exec(
      "INSERT INTO report_runs (id, tenant_id, report_id, actor_user_id, parameters, format, "
      "row_count, status, version, created_at) VALUES ('0190f5a2-6c1e-7a3b-9c4d-5e6f708198aa', $1, "
      "$2, $3, '{\"date_from\":', 'json', 0, 'completed', 0, '2020-01-01T00:00:00.000Z')",
      {std::string(kReportTenant), definition_id("financial_overview"), std::string(kReportUser)});
  EXPECT_EQ(failed("reporting_list_report_runs", {{"limit", 2}, {"offset", 4}})["code"],
            "INTERNAL");
  EXPECT_EQ(ok("reporting_list_report_runs", {{"limit", 2}, {"offset", 2}}), rest);
}

// A run's record is stamped with the UTC time whatever the process's time
// zone (the time formatting of the library writes the local time).
TEST_F(ReportCommands, ARunIsRecordedInUtcWhateverTheTimeZone) {
  const char* before = std::getenv("TZ");
  const std::optional<std::string> kept =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TZ", "Asia/Karachi", 1);  // five hours ahead of UTC, no daylight saving
  ::tzset();
  const auto started = std::chrono::system_clock::now();
  run("financial_overview", json::object());
  if (kept)
    ::setenv("TZ", kept->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  const std::string at =
      pool_->fetch_one("SELECT created_at FROM report_runs ORDER BY created_at DESC LIMIT 1")
          .text("created_at");
  ASSERT_EQ(at.size(), 24u) << at;
  EXPECT_EQ(at.back(), 'Z');
  const auto stamped = domain::shared::Timestamp::parse_rfc3339(at);
  ASSERT_TRUE(stamped) << at;
  const auto off = stamped.value().to_sys_time() - started;
  EXPECT_GE(off, -std::chrono::seconds(1)) << at;
  EXPECT_LE(off, std::chrono::minutes(1)) << at;
}

// The record keeps the run's parameters as the JSON library writes them,
// whatever their members hold.
TEST_F(ReportCommands, ARunRecordsItsParametersAsTheLibraryWritesThem) {
  const std::vector<json> cases{
      json::object(),
      {{"date_from", "2024-05-01"}, {"date_to", "2024-05-31"}},
      {{"date_to", "2024-05-31"},
       {"note", "a \"quoted\" \\ word\n\tcaf\u00e9 \u20ac"},
       {"k\u00e9y \"q\"", {{"b", 1}, {"a", json::array({1.5, true, nullptr, "x"})}}},
       {"limit", 25},
       {"ratio", -0.125},
       {"big", 18446744073709551615ULL},
       {"off", false},
       {"none", nullptr},
       {"empty", ""}},
  };
  for (const auto& parameters : cases) {
    run("financial_overview", parameters);
    const std::string kept =
        pool_
            ->fetch_one(
                "SELECT CAST(parameters AS TEXT) AS p FROM report_runs ORDER BY created_at DESC, "
                "id DESC LIMIT 1")
            .text("p");
    EXPECT_EQ(kept, parameters.dump());
  }
}

// The page's text is the records' text, whichever form a run's cells are
// stored in: ids in the canonical spelling or another, a row count or none,
// texts to escape, parameters that are JSON but no object.
TEST_F(ReportCommands, TheHistoryPageIsItsRecordsTextWhateverTheStoredForms) {
  const std::string report = definition_id("financial_overview");
  const std::string owner(kReportUser);
  struct StoredRun {
    std::string id, actor, parameters, format;
    std::optional<std::int64_t> row_count;
    std::string created_at;
  };
  const std::vector<StoredRun> stored{
      {"0190f5a2-6c1e-7a3b-9c4d-5e6f708198a1", owner, R"({"date_from":"2024-05-01"})", "json", 9,
       "2024-05-04T10:00:00.000Z"},
      {"0190F5A2-6C1E-7A3B-9C4D-5E6F708198A2", owner, "{}", "csv", 5, "2024-05-03T10:00:00.000Z"},
      {"0190f5a26c1e7a3b9c4d5e6f708198a3", "0190F5A2-6C1E-7A3B-9C4D-5E6F70819204", " [ ] ", "xlsx",
       0, "2024-05-02T10:00:00.000Z"},
      {"0190f5a2-6c1e-7a3b-9c4d-5e6f708198a4", owner, "\"text\"", "a\"b\\c\td\xc3\xa9",
       std::nullopt, "2024-05-01T10:00:00+05:00"},
  };
  std::vector<records::reporting::ReportRunRecord> expected;
  for (const auto& r : stored) {
    persistence::db::Values values{
        persistence::db::Value::text(r.id),
        persistence::db::Value::text(std::string(kReportTenant)),
        persistence::db::Value::text(report),
        persistence::db::Value::text(r.actor),
        persistence::db::Value::text(r.parameters),
        persistence::db::Value::text(r.format),
        r.row_count ? persistence::db::Value::i64(*r.row_count)
                    : persistence::db::Value::null(persistence::db::ValueKind::i64),
        persistence::db::Value::text(r.created_at)};
    pool_->execute(
        "INSERT INTO report_runs (id, tenant_id, report_id, actor_user_id, parameters, format, "
        "row_count, status, version, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, "
        "'completed', 0, $8)",
        values);
    expected.push_back({domain::shared::Uuid::parse(r.id).value().to_string(), report, r.format,
                        r.row_count, "completed",
                        domain::shared::Uuid::parse(r.actor).value().to_string(), r.created_at});
  }
  const auto page = call("reporting_list_report_runs", {{"limit", 10}});
  ASSERT_TRUE(page.ok) << page.json_text;
  EXPECT_EQ(page.json_text, records::write_text(expected));
  const auto second = call("reporting_list_report_runs", {{"limit", 2}, {"offset", 2}});
  EXPECT_EQ(second.json_text,
            records::write_text(std::vector(expected.begin() + 2, expected.end())));

  // Parameters that are not JSON fail the page holding them, in either form of the row.
  for (const std::string id :
       {"0190f5a2-6c1e-7a3b-9c4d-5e6f708198b1", "0190F5A2-6C1E-7A3B-9C4D-5E6F708198B1"}) {
    for (const std::string parameters :
         {"{\"a\":1,}", "", "{\"a\":1e400}", "{\"a\":\"\xc0\xaf\"}"}) {
      pool_->execute("DELETE FROM report_runs WHERE lower(id) = lower($1)",
                     {persistence::db::Value::text(id)});
      pool_->execute(
          "INSERT INTO report_runs (id, tenant_id, report_id, actor_user_id, parameters, format, "
          "row_count, status, version, created_at) VALUES ($1, $2, $3, $4, $5, 'json', 1, "
          "'completed', 0, '2024-04-01T00:00:00.000Z')",
          {persistence::db::Value::text(id),
           persistence::db::Value::text(std::string(kReportTenant)),
           persistence::db::Value::text(report), persistence::db::Value::text(owner),
           persistence::db::Value::text(parameters)});
      const auto refused = call("reporting_list_report_runs", {{"limit", 10}});
      EXPECT_FALSE(refused.ok) << id << " " << parameters;
      EXPECT_EQ(json::parse(refused.json_text)["code"], "INTERNAL") << refused.json_text;
      // The runs before it still list.
      EXPECT_EQ(call("reporting_list_report_runs", {{"limit", 4}}).json_text,
                records::write_text(expected));
    }
  }
}

// A range may end on 9999-12-31, the last day the reader takes: every report
// answers what a range ending long after its data answers, and a document
// late on that last day is in it.
TEST_F(ReportCommands, ARangeEndingOnTheLastDayAnswersRows) {
  const auto rows_of = [&](const std::string& code, const std::string& to) {
    const Answered a =
        call("reporting_run_report",
             {{"input",
               {{"reportId", definition_id(code)},
                {"parameters", {{"date_from", "2024-01-01"}, {"date_to", to}, {"as_of", to}}}}}});
    return a.ok ? json::parse(a.json_text)["rows"] : json(a.json_text);
  };
  for (const auto& row : pool_->fetch_all("SELECT code FROM report_definitions ORDER BY code")) {
    const std::string code = row.text("code");
    const json last = rows_of(code, "9999-12-31");
    ASSERT_TRUE(last.is_array()) << code << ": " << last;
    EXPECT_EQ(last, rows_of(code, "2099-12-31")) << code;
  }
  exec(
      "UPDATE transactions SET tx_date = '9999-12-31T23:59:59Z' WHERE id = "
      "'0190f5a2-6c1e-7a3b-9c4d-5e6f70819710'");
  const json register_rows =
      ok("reporting_run_report",
         {{"input",
           {{"reportId", definition_id("transaction_register")},
            {"parameters", {{"date_from", "9999-12-31"}, {"date_to", "9999-12-31"}}}}}})["rows"];
  ASSERT_EQ(register_rows.size(), 1u) << register_rows;
}
}  // namespace
}  // namespace ferrovane::testing
