// Every report case file (tests/data/reporting/cases/*.cases, the format in
// report_cases.hpp and docs/areas.md): one test per file, named by it. Each
// file's business is built on the desktop's SQLCipher file and on a migrated
// PostgreSQL database; every case runs on both, whose replies must be the
// same bytes, and the reply must be the case's lines. FV_WRITE_REPLIES=1
// writes the lines of every case anew from SQLite instead, except those of a
// hand-checked case, which stay as they are and fail when they differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "application/reporting/executor.hpp"
#include "application/reporting/party_statement.hpp"
#include "application/reporting/run.hpp"
#include "expense_fixture.hpp"
#include "ledger_fixture.hpp"
#include "migrations/shared/report_seeds.hpp"
#include "migrations/shared/report_steps.hpp"
#include "persistence/db/pool.hpp"
#include "pnl_fixture.hpp"
#include "records/record.hpp"
#include "report_cases.hpp"
#include "seeded_business.hpp"
#include "statement_fixture.hpp"
#include "stock_business_fixture.hpp"
#include "support/pg.hpp"
#include "support/temp_dir.hpp"
#include "support/template_db.hpp"
#include "support/test_data.hpp"

namespace ferrovane::testing {
namespace {

namespace rc = report_cases;
namespace ms = migrations::shared;
using json = nlohmann::json;
using domain::shared::Uuid;

// Every fixture is a business of this workspace and its owner.
constexpr std::string_view kCaseTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
// Only the party statement's request carries the user; the report executor is given the tenant
// alone.
constexpr std::string_view kCaseUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";

// The report definitions the desktop holds, as the report commands' tests
// seed them: the first seeding and the definitions the server added later.
// Only the chart type of a definition shapes a reply.
std::vector<std::string> definition_scripts() {
  std::vector<std::string> out{ms::seed_report_definitions_sqlite(ms::kSeedReports)};
  for (const std::span<const ms::ReportSeed> later :
       {std::span<const ms::ReportSeed>(ms::kCustomerNetProfitReport),
        std::span<const ms::ReportSeed>(ms::kSupplierNetProfitReport),
        std::span<const ms::ReportSeed>(ms::kConcessionsReport),
        std::span<const ms::ReportSeed>(ms::kSimpleShopReports),
        std::span<const ms::ReportSeed>(ms::kProductInsightReport)})
    out.push_back(ms::seed_report_definitions_sqlite(later));
  // Runs last because an UPDATE changes only rows that are already there. The schema goes into a
  // quoted SQL literal as it is, so it must hold no single quote.
  out.push_back("UPDATE report_definitions SET parameters_schema = '" +
                std::string(ms::kSalesByProductSchemaWithProduct) +
                "' WHERE code = 'sales_by_product'");
  return out;
}

// The seeded business and then `more`.
std::vector<std::string> seeded_and(const std::vector<std::string>& more) {
  // The seeded rows come first, so the statements in `more` can refer to them.
  auto rows = seeded::seeded_business_rows(true);
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// The businesses a case file may name, as the statements that make them.
const std::map<std::string, std::function<std::vector<std::string>()>>& case_fixtures() {
  // Built once, at the first call. TestBody compares a find from one call with the end from
  // another, which is valid only because both return the same map. The values are functions, so
  // only the business a file names has its rows made.
  static const std::map<std::string, std::function<std::vector<std::string>()>> fixtures{
      {"seeded_business", [] { return seeded::seeded_business_rows(true); }},
      {"stock_business", [] { return stock_business::business_rows(true); }},
      {"stock_business_on_seeded_business",
       [] {
         auto rows = seeded::seeded_business_rows(true);
         for (auto& sql : stock_business::business_rows(false, true))
           rows.push_back(std::move(sql));
         return rows;
       }},
      {"expense_business", [] { return report_fixture_rows(true); }},
      {"pnl_months", [] { return seeded_and(pnl_fixture::hand_months()); }},
      {"pnl_lines_charging_differently",
       [] { return seeded_and(pnl_fixture::lines_charging_differently()); }},
      {"pnl_dispatches_near_midnight",
       [] { return seeded_and(pnl_fixture::dispatches_near_midnight()); }},
      {"pnl_large_amounts", [] { return seeded_and(pnl_fixture::large_amounts_and_thirds()); }},
      {"ledger_business", [] { return ledger_fixture_rows(true); }},
      {"ledger_business_with_credit_notes",
       [] {
         auto rows = ledger_fixture_rows(true);
         for (auto& sql : ledger_credit_note_rows()) rows.push_back(std::move(sql));
         return rows;
       }},
      // The statement checks the owner's permission to read the party.
      {"statement_business",
       [] {
         auto rows = statement_fixture_rows(true);
         // The role goes in before the rows that name its id.
         const std::string t(kCaseTenant), u(kCaseUser), role = st_id(9001);
         rows.push_back("INSERT INTO roles (id, tenant_id, name, slug, is_system) VALUES ('" +
                        role + "', '" + t + "', 'Owner', 'owner', TRUE)");
         rows.push_back("INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES ('" +
                        st_id(9002) + "', '" + t + "', '" + u + "', '" + role + "')");
         // The two grants take the ids st_id(9003) and st_id(9004). The permission's own id is
         // looked up by its code in each database; a code that is not there would insert no row
         // and raise no error.
         int n = 9003;
         for (const char* code : {"customer:read", "supplier:read"})
           rows.push_back(
               "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) SELECT '" +
               st_id(n++) + "', '" + t + "', '" + role + "', id FROM permissions WHERE code = '" +
               code + "'");
         return rows;
       }},
  };
  return fixtures;
}

// One business on both back ends, built once per case file and shared by all its cases, so
// whatever a case changed would be seen by those after it.
struct CaseBackEnds {
  explicit CaseBackEnds(const std::vector<std::string>& statements) {
    persistence::db::SqliteOptions o;
    o.path = dir / "local.db";
    o.key_hex = std::string(64, 'c');
    sqlite = open_migrated_sqlite(o, Schema::Desktop);
    pg = persistence::db::open_postgres_pool(database.conninfo(), {});
    // The same text runs on both, in the same order, so each statement must be valid SQL for
    // SQLite and for PostgreSQL.
    for (const auto& sql : statements) {
      sqlite->execute(sql);
      pg->execute(sql);
    }
    // Only the SQLite side gets these: chart_type_of reads the definition there, and the chart
    // type found is used for both replies.
    for (const auto& sql : definition_scripts()) sqlite->run_script(sql);
  }
  // The order of the members matters. The constructor opens the pools on the directory and the
  // database, and destruction in reverse order drops the pools before what they are open on.
  TempDir dir;
  PgTestDatabase database{PgSchema::Migrated};
  std::shared_ptr<persistence::db::Pool> sqlite;
  std::shared_ptr<persistence::db::Pool> pg;
};

// The chart type of the report's definition on the desktop.
std::optional<std::string> chart_type_of(persistence::db::Executor& db, const std::string& code) {
  const auto row = db.fetch_optional(
      "SELECT CAST(parameters_schema AS TEXT) AS schema FROM report_definitions WHERE code = $1 "
      "AND deleted_at IS NULL",
      {persistence::db::Value::text(code)});
  // TestBody reports this at the case's line and goes on with the next case.
  if (!row) throw std::runtime_error("no report definition of code " + code);
  return application::reporting::shaping::chart_type_param(json::parse(row->text("schema")));
}

// The reply a case asks for, as the command gives it, with the report's id
// left out; a refusal as {"error": its text}.
std::string case_reply(persistence::db::Executor& db, const rc::CaseFile& file, const rc::Case& c,
                       const std::optional<std::string>& chart_type) {
  const auto tenant = Uuid::parse(kCaseTenant).value();
  const auto user = Uuid::parse(kCaseUser).value();
  // Everything thrown in here becomes a reply, parameters that are not JSON included. A case can
  // thus expect a refusal as an "error: ..." line, and both back ends must refuse in the same
  // words.
  try {
    const json params = json::parse(c.params);
    if (c.code == "party_statement") {
      namespace aps = application::reporting::party_statement;
      std::optional<Uuid> location;
      if (params.contains("locationId"))
        location = Uuid::parse(params["locationId"].get<std::string>()).value();
      // This branch uses neither the file's `today` nor the case's without_cost, so those lines
      // have no effect on a party statement.
      const aps::StatementRequest request{tenant,
                                          user,
                                          params.value("partyType", ""),
                                          Uuid::parse(params.value("partyId", "")).value(),
                                          params.value("dateFrom", ""),
                                          params.value("dateTo", ""),
                                          location};
      return records::write_text(aps::execute(db, request));
    }
    namespace rr = application::reporting;
    // Passing the file's date keeps defaulted parameters, and so the expected lines, the same
    // whatever day the test runs.
    auto content = rr::executor::execute(
        db, tenant, c.code,
        rr::params::parse_params(params, domain::shared::BusinessDate::parse(file.today).value()));
    if (c.without_cost) rr::shaping::strip_cost_columns(content);
    std::string reply = rr::run::reply_text(Uuid{}, content, chart_type);
    const std::string id = "\"reportId\":\"" + Uuid{}.to_string() + "\",";
    // The id must be the first member, right after the opening brace at index 0. Its text includes
    // the comma, so {"reportId":"...","summary":[]} becomes {"summary":[]}. The throw is caught
    // below and turns into an error reply.
    if (reply.find(id) != 1) throw std::logic_error("a reply without its report id: " + reply);
    return reply.erase(1, id.size());
  } catch (const std::exception& e) {
    return json{{"error", e.what()}}.dump();
  }
}

using rc::first_difference;
using rc::line_or_end;

// Derives from Test directly and takes its path in the constructor, because the tests are
// registered at run time, one for each file found.
class ReportCaseFile : public ::testing::Test {
 public:
  explicit ReportCaseFile(std::filesystem::path path) : path_(std::move(path)) {}

  void TestBody() override {
    FV_REQUIRE_PG();
    const rc::CaseFile file = rc::read_case_file(path_);
    const auto fixture = case_fixtures().find(file.fixture);
    // A fatal check: it leaves TestBody, as the next line would otherwise call through the end
    // iterator.
    ASSERT_NE(fixture, case_fixtures().end()) << path_ << ": no fixture " << file.fixture;
    auto statements = fixture->second();
    // The file's own statements follow the fixture's, so they can change the rows it made.
    statements.insert(statements.end(), file.statements.begin(), file.statements.end());
    CaseBackEnds back_ends(statements);

    // Set is enough: the value is not looked at, so even "0" turns writing on.
    const bool writing = std::getenv("FV_WRITE_REPLIES") != nullptr;
    const std::string where = path_.string();
    // One slot per case, in order, as rewritten expects. A slot left empty keeps that case's
    // lines, which covers cases that matched, failed or are hand-checked.
    std::vector<std::optional<std::vector<std::string>>> replies(file.cases.size());
    bool rewrote = false;
    for (std::size_t k = 0; k < file.cases.size(); ++k) {
      const rc::Case& c = file.cases[k];
      const std::string name =
          path_.filename().string() + ":" + std::to_string(c.line) + " " + c.code + " " + c.params;
      std::optional<std::string> chart;
      if (c.code != "party_statement") {
        try {
          chart = chart_type_of(*back_ends.sqlite, c.code);
        } catch (const std::exception& e) {
          ADD_FAILURE_AT(where.c_str(), static_cast<int>(c.line)) << name << ": " << e.what();
          continue;
        }
      }
      // The replies are compared whole, before `show` is applied, so the back ends may not differ
      // even in lines the case leaves out.
      const auto on_sqlite = rc::split_reply(case_reply(*back_ends.sqlite, file, c, chart));
      const auto on_pg = rc::split_reply(case_reply(*back_ends.pg, file, c, chart));
      if (const auto at = first_difference(on_sqlite, on_pg))
        ADD_FAILURE_AT(where.c_str(), static_cast<int>(c.line))
            << name << ": SQLite and PostgreSQL differ at line " << *at + 1
            << " of the reply\n  SQLite:     " << line_or_end(on_sqlite, *at)
            << "\n  PostgreSQL: " << line_or_end(on_pg, *at);
      // From here on only the SQLite reply counts. A difference between the back ends is reported
      // above but does not stop the case.
      const auto got = rc::shown_lines(on_sqlite, c.show);
      const auto at = first_difference(c.expected, got);
      if (!at) continue;
      if (writing && !c.hand_checked) {
        // The lines are already narrowed by `show`, so the file receives only what the case
        // compares.
        replies[k] = got;
        rewrote = true;
        continue;
      }
      ADD_FAILURE_AT(where.c_str(), static_cast<int>(c.expected_begin + *at + 1))
          << name << (c.hand_checked ? " (hand-checked: never rewritten)" : "") << ": reply line "
          << *at + 1 << "\n  want: " << line_or_end(c.expected, *at)
          << "\n  got:  " << line_or_end(got, *at);
    }
    // Written once, after every case has run, from the lines held in memory. The test then counts
    // as skipped, not passed, since it checked nothing for the rewritten cases; if anything
    // failed, it stays failed.
    if (rewrote) {
      std::ofstream(path_, std::ios::binary) << rc::rewritten(file, replies);
      if (!HasFailure()) GTEST_SKIP() << "written " << path_;
    }
  }

 private:
  std::filesystem::path path_;
};

// One test per case file, registered before the tests run (and listed).
const bool kCaseFilesRegistered = [] {
  std::vector<std::filesystem::path> files;
  // With an error code, a directory that cannot be opened gives no entries. Without it the
  // constructor would throw during static initialisation, which ends the program.
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(test_data_dir() / "reporting" / "cases", ec))
    if (entry.path().extension() == ".cases") files.push_back(entry.path());
  // Directory order is unspecified; sorting gives the tests a stable order.
  std::sort(files.begin(), files.end());
  // The test's name is the file's name without ".cases". The factory holds its own copy of the
  // path, as `files` is gone by the time it runs, and GoogleTest deletes the object it returns.
  for (const auto& path : files)
    ::testing::RegisterTest("ReportCases", path.stem().string().c_str(), nullptr, nullptr, __FILE__,
                            __LINE__,
                            [path]() -> ::testing::Test* { return new ReportCaseFile(path); });
  return true;
}();

}  // namespace
}  // namespace ferrovane::testing
