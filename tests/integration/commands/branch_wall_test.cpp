// The branch wall, walked over every command of the command table. One
// record of every branch-scoped table (and of every table kept under one:
// the wall's children, and every row a foreign key hangs under one, such as
// an order's lines or salesmen) is stored at branch B, all under one id, and
// every command is called by a clerk of branch A with arguments that name
// that id wherever a command may take a record (and branch B wherever it may
// take a location): each command either refuses ("FORBIDDEN", "You can only
// create records for your own branch.") and writes nothing, or answers
// without any of B's records. The same calls by a clerk of B are not refused
// by the branch. Which tables are branch-scoped is read here from the
// migrated database itself, not from the wall's own table: a table that
// gains a branch column fails the test until the wall covers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <future>
#include <thread>

#include "../trading/sales_order_fixture.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/context/branch_wall.hpp"
#include "migrations/shared/report_seeds.hpp"
#include "migrations/shared/report_steps.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/write_gate.hpp"

namespace ferrovane::testing {
namespace {

namespace cmd = desktop::commands;

constexpr std::string_view kOtherBranchRefusal = "You can only create records for your own branch.";

// The party every planted record names (customer, supplier, product...).
const std::string kParty = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810c01";

// Location columns that do not place a row at a branch, and why.
const std::map<std::string, std::string> kNotAPlace = {
    {"users", "the branch a person works at, read by the wall itself"},
    {"user_profile_cache", "the signed-in person's branch, read by the wall itself"},
    {"investment_earning_plans", "the location whose profit an investor's plan shares"},
    {"investment_profit_pools", "the location whose profit a pool shares"},
};

// Commands that touch no record kept at a branch: by the start of their
// name where it ends in "_", else by the whole name.
const std::vector<std::pair<std::string, std::string>> kNotBranchRecords = {
    {"app_", "the program itself"},
    {"auth_", "sign-in"},
    {"await_app_ready", "start-up"},
    {"close_splashscreen", "start-up"},
    {"log_frontend_error", "logging"},
    {"backup_database", "the database file"},
    {"restore_database", "the database file"},
    {"export_diagnostics", "the database file"},
    {"export_table", "a table the page already holds"},
    {"export_audit_log", "the audit log, the owner's"},
    {"list_audit_log", "the audit log, the owner's"},
    {"foundation_", "users, roles and settings; the dashboard's figures are counted below"},
    {"get_sync_status", "sync"},
    {"trigger_sync", "sync"},
    {"report_user_activity", "sync"},
    {"list_sync_queue", "sync"},
    {"retry_sync_queue_item", "sync"},
    {"discard_sync_queue_item", "sync"},
    {"get_recovery_state", "sync"},
    {"review_recovery_item", "sync"},
    {"skip_recovery_item", "sync"},
    {"dismiss_recovery", "sync"},
    {"catalog_", "the catalogue, the company's"},
    {"customer_programs_", "loyalty, the customer's across branches"},
    {"investor_", "investors, the company's"},
    {"investment_", "investments, the company's"},
    {"share_class_", "equity, the company's"},
    {"equity_", "equity, the company's"},
    {"printing_", "printers"},
    {"generate_qr_png", "printing"},
    {"whatsapp_", "messaging"},
    {"reporting_list_export_templates", "export templates, the company's"},
    {"reporting_download_export_template", "export templates, the company's"},
    {"reporting_list_report_runs", "the caller's own report runs"},
    {"reporting_kept_tables_progress", "how far the kept tables of the file are filled"},
    {"reporting_export_report", "a run's rows saved to a file: its location below"},
    {"inv_create_location", "locations themselves"},
    {"inv_delete_location", "locations themselves"},
    {"inv_get_location", "locations themselves"},
    {"inv_list_locations", "locations themselves"},
    {"inv_update_location", "locations themselves"},
    {"logistics_create_driver", "drivers serve every branch"},
    {"logistics_delete_driver", "drivers serve every branch"},
    {"logistics_get_driver", "drivers serve every branch"},
    {"logistics_list_drivers", "drivers serve every branch"},
    {"logistics_update_driver", "drivers serve every branch"},
    {"finance_create_expense_category", "expense categories, the company's"},
    {"finance_delete_expense_category", "expense categories, the company's"},
    {"finance_get_expense_category", "expense categories, the company's"},
    {"finance_list_expense_categories", "expense categories, the company's"},
    {"finance_update_expense_category", "expense categories, the company's"},
    {"hr_delete_evaluation_category", "evaluation categories, the company's"},
    {"hr_delete_evaluation_grade_band", "grade bands, the company's"},
    {"hr_list_evaluation_categories", "evaluation categories, the company's"},
    {"hr_list_evaluation_grade_bands", "grade bands, the company's"},
    {"hr_upsert_evaluation_category", "evaluation categories, the company's"},
    {"hr_upsert_evaluation_grade_band", "grade bands, the company's"},
    {"trading_create_customer", "customers buy at every branch"},
    {"trading_delete_customer", "customers buy at every branch"},
    {"trading_get_customer", "customers buy at every branch"},
    {"trading_list_customers", "customers buy at every branch"},
    {"trading_update_customer", "customers buy at every branch"},
    {"trading_customer_purge_preview", "customers buy at every branch"},
    {"trading_purge_customer", "customers buy at every branch"},
    {"trading_create_supplier", "suppliers serve every branch"},
    {"trading_delete_supplier", "suppliers serve every branch"},
    {"trading_get_supplier", "suppliers serve every branch"},
    {"trading_list_suppliers", "suppliers serve every branch"},
    {"trading_update_supplier", "suppliers serve every branch"},
    {"trading_", "quotations carry no branch"},
    {"returns_list_returnable_sales_lines", "a sale returns at any branch"},
    {"inv_list_snapshots",
     "stock: a role may read other branches' (inventory:read_other_branches)"},
    {"inv_get_stock_summary",
     "stock: a role may read other branches' (inventory:read_other_branches)"},
    {"inv_list_product_reservations", "every branch's orders reserve the product's stock"},
    {"returns_list_returnable_purchase_lines", "goods bought go back from any branch"},
};

bool quotation(const std::string& name) {
  return name.find("quotation") != std::string::npos;
}

std::string exempt_reason(const std::string& name) {
  for (const auto& [start, reason] : kNotBranchRecords) {
    if (start == "trading_") {
      if (quotation(name)) return reason;
    } else if (start.ends_with('_') ? name.rfind(start, 0) == 0 : name == start) {
      return reason;
    }
  }
  return {};
}

// A text column that holds a decimal, by its name.
bool decimal_named(const std::string& name) {
  for (const char* part : {"amount", "quantity", "price", "rate", "total", "cost", "factor",
                           "percent", "hours", "days", "balance", "qty", "points", "shares"})
    if (name.find(part) != std::string::npos) return true;
  return false;
}

class BranchWall : public SalesOrderCommands {
 protected:
  void SetUp() override {
    SalesOrderCommands::SetUp();
    // Every right there is: only the branch may refuse.
    std::vector<std::string> codes;
    for (const auto& row : pool_->fetch_all("SELECT code FROM permissions", {}))
      codes.push_back(row.text("code"));
    grant(codes);
  }

  // Every table of the migrated database with a column ending in
  // "location_id", with those columns; the device's own tables ("local_"),
  // the reports' kept figures rebuilt from the records, are no records.
  std::map<std::string, std::vector<std::string>> tables_with_a_location() {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& t : pool_->fetch_all(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
             {})) {
      const auto table = t.text("name");
      if (table.starts_with("local_")) continue;
      for (const auto& c : pool_->fetch_all("PRAGMA table_info(" + table + ")", {})) {
        const auto name = c.text("name");
        if (name.size() >= 11 && name.ends_with("location_id")) out[table].push_back(name);
      }
    }
    return out;
  }

  // A row of `table` under `id`, its `set` columns given, every other
  // required column a plain value of its kind.
  void plant(const std::string& table, const std::string& id,
             const std::map<std::string, std::string>& set, const std::string& party = kParty) {
    std::string columns = "id, tenant_id";
    std::string values = "'" + id + "', '" + tenant.to_string() + "'";
    for (const auto& [column, value] : set) {
      columns += ", " + column;
      values += value.empty() ? ", NULL" : ", '" + value + "'";
    }
    for (const auto& c : pool_->fetch_all("PRAGMA table_info(" + table + ")", {})) {
      const auto name = c.text("name");
      // The party a list is asked for is named even where it may be left empty.
      const bool party_column = name == "party_id" || name == "party_type" ||
                                name == "customer_id" || name == "supplier_id" ||
                                name == "product_id";
      if (name == "id" || name == "tenant_id" || set.contains(name) ||
          (!party_column && (c.i64("notnull") == 0 || !c.is_null("dflt_value"))))
        continue;
      const auto type = c.text("type");
      // A text of its own (a label unique per branch takes it too).
      std::string value = "'" + id + "'";
      if (type.find("INT") != std::string::npos || type.find("NUM") != std::string::npos ||
          type.find("DEC") != std::string::npos || type.find("REAL") != std::string::npos)
        value = "0";
      else if (name == "party_type")
        value = "'customer'";
      else if (decimal_named(name))
        value = "'0'";
      else if (name.ends_with("_id"))
        value = "'" + party + "'";
      else if (name.ends_with("_at"))
        value = "'2026-03-01T00:00:00+00:00'";
      else if (name.ends_with("_date") || name.ends_with("_start") || name.ends_with("_end"))
        value = "'2026-03-01'";
      columns += ", " + name;
      values += ", " + value;
    }
    try {
      pool_->run_script(
          "PRAGMA foreign_keys = OFF; PRAGMA ignore_check_constraints = ON; INSERT INTO " + table +
          " (" + columns + ") VALUES (" + values +
          "); PRAGMA ignore_check_constraints = OFF; PRAGMA foreign_keys = ON;");
    } catch (const std::exception& e) {
      pool_->run_script("PRAGMA ignore_check_constraints = OFF; PRAGMA foreign_keys = ON;");
      throw std::runtime_error(table + ": " + e.what());
    }
  }

  // One record of every branch kind at `branch` and one of every table kept
  // under one (its parent the kind's record), all under `id`.
  void plant_everywhere(const std::string& id, const std::string& branch,
                        const std::string& party = kParty) {
    for (const auto& [table, columns] : tables_with_a_location()) {
      if (kNotAPlace.contains(table)) continue;
      std::map<std::string, std::string> set;
      for (const auto& c : columns) set[c] = branch;
      plant(table, id, set, party);
    }
    for (const auto& child : cmd::kBranchChildren)
      plant(std::string(child.table), id, {{std::string(child.parent_column), id}}, party);
    for (const auto& [table, parents] : rows_kept_under_planted()) {
      std::map<std::string, std::string> set;
      for (const auto& column : parents) set[column] = id;
      plant(table, id, set, party);
    }
  }

  // The tables planted above: the branch kinds and the tables kept under one.
  std::set<std::string> planted_tables() {
    std::set<std::string> out;
    for (const auto& [table, columns] : tables_with_a_location())
      if (!kNotAPlace.contains(table)) out.insert(table);
    for (const auto& child : cmd::kBranchChildren) out.emplace(child.table);
    return out;
  }

  // Every other table of the migrated database whose rows hang under a
  // planted record by a foreign key (an order's lines, charges and
  // salesmen, a delivery's lines, a transaction's allocations), with the
  // columns that name the parent: read from the schema's foreign keys, so a
  // document that gains a kind of line is walked at once.
  std::map<std::string, std::set<std::string>> rows_kept_under_planted() {
    const auto planted = planted_tables();
    std::map<std::string, std::set<std::string>> out;
    for (const auto& t : pool_->fetch_all(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
             {})) {
      const auto table = t.text("name");
      if (table.starts_with("local_") || planted.contains(table)) continue;
      bool keyed = false;
      for (const auto& c : pool_->fetch_all("PRAGMA table_info(" + table + ")", {}))
        keyed = keyed || c.text("name") == "id";
      if (!keyed) continue;
      for (const auto& k : pool_->fetch_all("PRAGMA foreign_key_list(" + table + ")", {})) {
        if (!planted.contains(k.text("table")) || k.is_null("to") || k.text("to") != "id") continue;
        out[table].insert(k.text("from"));
      }
    }
    return out;
  }

  // What the planted records hold, with the audit log and the outbox.
  std::string fingerprint(const std::string& id) {
    std::string out = column("SELECT CAST(COUNT(*) AS TEXT) AS v FROM audit_logs", {}) + "/" +
                      column("SELECT CAST(COUNT(*) AS TEXT) AS v FROM sync_outbox", {});
    std::vector<std::string> tables;
    for (const auto& [table, columns] : tables_with_a_location())
      if (!kNotAPlace.contains(table)) tables.push_back(table);
    for (const auto& child : cmd::kBranchChildren) tables.emplace_back(child.table);
    for (const auto& [table, parents] : rows_kept_under_planted()) tables.push_back(table);
    for (const auto& table : tables) {
      std::string quoted;
      for (const auto& c : pool_->fetch_all("PRAGMA table_info(" + table + ")", {}))
        quoted += (quoted.empty() ? "" : " || ',' || ") + ("quote(" + c.text("name") + ")");
      for (const auto& row :
           pool_->fetch_all("SELECT " + quoted + " AS v FROM " + table + " WHERE id = $1",
                            {persistence::db::Value::text(id)}))
        out += "|" + table + ":" + row.text("v");
    }
    return out;
  }

  // Arguments naming `id` wherever a command may take a record and
  // `location` wherever it may take a location, with what lists need.
  json arguments(const std::string& id, const std::string& location) const {
    const json one_entry = {{"employeeId", id}};
    const json period = {{"startDate", "2026-01-01"},
                         {"endDate", "2026-12-31"},
                         {"periodStart", "2026-01-01"},
                         {"periodEnd", "2026-12-31"},
                         {"employeeId", id}};
    return {
        {"id", id},
        {"ids", json::array({id})},
        {"salesOrderId", id},
        {"salesOrderIds", json::array({id})},
        {"stockTakeId", id},
        {"lineId", id},
        {"employeeId", id},
        {"customerId", kParty},
        {"supplierId", kParty},
        {"productId", kParty},
        {"partyType", "customer"},
        {"partyId", kParty},
        {"locationId", location},
        {"version", 0},
        {"reason", "walk"},
        {"notes", "walk"},
        {"req",
         {{"id", id},
          {"salesOrderId", id},
          {"payrollRunId", id},
          {"itemId", id},
          {"employeeId", id},
          {"locationId", location},
          {"fromLocationId", location},
          {"items", json::array({one_entry})},
          {"entries", json::array({one_entry})}}},
        {"input", {{"id", id}}},
        {"query", period},
        {"filter",
         {{"partyId", kParty}, {"statuses", json::array()}, {"page", 1}, {"pageSize", 50}}},
    };
  }

  // The calls a command is walked with: one with the arguments above; a
  // report once for every report there is and every way its parameters may
  // write `location` (a report reads them trimmed, a blank one as none).
  std::vector<json> walk_calls(const std::string& name, const std::string& id,
                               const std::string& location) {
    if (name == "reporting_run_report") {
      std::vector<json> calls;
      for (const auto& row : pool_->fetch_all("SELECT id FROM report_definitions ORDER BY code"))
        for (const std::string& asked : {location, " " + location + " ", std::string(" ")})
          calls.push_back({{"input",
                            {{"reportId", row.text("id")},
                             {"parameters",
                              {{"location_id", asked},
                               {"date_from", "2026-01-01"},
                               {"date_to", "2026-12-31"}}}}}});
      return calls;
    }
    if (name == "reporting_get_party_statement")
      return {{{"input",
                {{"partyType", "customer"},
                 {"partyId", kParty},
                 {"dateFrom", "2026-01-01"},
                 {"dateTo", "2026-12-31"},
                 {"locationId", location}}}}};
    return {arguments(id, location)};
  }

  // The reports there are, and the customer the planted records name (whose
  // statement is walked).
  void prepare_walk() {
    pool_->run_script(
        migrations::shared::seed_report_definitions_sqlite(migrations::shared::kSeedReports));
    plant("customers", kParty, {{"status", "active"}});
  }

  static bool refused_by_branch(const Answered& a) {
    return !a.ok && json::parse(a.json_text) == error("FORBIDDEN", kOtherBranchRefusal);
  }
};

TEST_F(BranchWall, EveryCommandRefusesOrLeavesOutAnotherBranchsRecords) {
  prepare_walk();
  const std::string at_b = Uuid::new_v4().to_string();
  plant_everywhere(at_b, branch_b);
  bind_to(branch_a);
  std::vector<std::string> walked;
  for (const auto& entry : cmd::command_table()) {
    const std::string name(entry.name);
    if (!exempt_reason(name).empty()) continue;
    walked.push_back(name);
    for (const auto& arguments : walk_calls(name, at_b, branch_b)) {
      SCOPED_TRACE(name + " " + arguments.dump());
      const auto before = fingerprint(at_b);
      const auto answer = call(name, arguments);
      if (refused_by_branch(answer)) {
        EXPECT_EQ(fingerprint(at_b), before) << "refused, yet it wrote";
        continue;
      }
      // Not refused: a list, whose answer holds none of B's records.
      EXPECT_TRUE(answer.ok) << answer.json_text;
      EXPECT_EQ(answer.json_text.find(at_b), std::string::npos) << answer.json_text;
    }
  }
  EXPECT_GT(walked.size(), 150U);
}

TEST_F(BranchWall, TheClerkOfTheRecordsBranchIsNotRefused) {
  prepare_walk();
  bind_to(branch_b);
  for (const auto& entry : cmd::command_table()) {
    const std::string name(entry.name);
    if (!exempt_reason(name).empty()) continue;
    SCOPED_TRACE(name);
    // Fresh records for each call: a write of the clerk of B may change them.
    const std::string at_b = Uuid::new_v4().to_string();
    plant_everywhere(at_b, branch_b, Uuid::new_v4().to_string());
    for (const auto& arguments : walk_calls(name, at_b, branch_b))
      EXPECT_FALSE(refused_by_branch(call(name, arguments)));
  }
}

// The walk's reports would show B's planted rows unless their location were
// the clerk's: a report of B's sale, asked for by its location, shows A's
// figures alone, as it does when the location is asked for with blanks
// around it or left blank (a report reads its parameters trimmed, a blank
// one as none). The export runs the same parameters into a file; its
// location is set as the run's.
TEST_F(BranchWall, AReportIsOfTheClerksBranchWhateverLocationItAsksFor) {
  prepare_walk();
  bind_to(branch_a);
  Answers answers;
  for (const json& parameters :
       {json{{"location_id", branch_b}}, json{{"location_id", "\t" + branch_b + " "}},
        json{{"location_id", ""}}, json{{"location_id", "  "}}, json(nullptr), json::object()}) {
    SCOPED_TRACE(parameters.dump());
    json input = {{"reportId", Uuid::new_v4().to_string()}, {"format", "csv"}};
    if (!parameters.is_null() || parameters.is_object()) input["parameters"] = parameters;
    auto export_call = answers.call("reporting_export_report", json{{"input", input}});
    EXPECT_FALSE(cmd::wall_call(*state_, export_call).has_value());
    EXPECT_EQ(std::get<json>(export_call.payload)["input"]["parameters"]["location_id"], branch_a);
  }
  // With no parameters at all, the clerk's branch is still the report's.
  auto bare = answers.call("reporting_export_report",
                           json{{"input", {{"reportId", Uuid::new_v4().to_string()}}}});
  EXPECT_FALSE(cmd::wall_call(*state_, bare).has_value());
  EXPECT_EQ(std::get<json>(bare.payload)["input"]["parameters"]["location_id"], branch_a);
}

// A receipt or payment of the clerk's own branch names, in its allocations,
// the documents it pays: another branch's order, expense or payroll run is
// refused whether the allocation is made with the receipt, on its edit or by
// reallocating it, and nothing is written. His own branch's order is not.
TEST_F(BranchWall, ReceiptsAreNotAllocatedToAnotherBranchsDocuments) {
  const std::string at_b = Uuid::new_v4().to_string();
  plant_everywhere(at_b, branch_b);
  bind_to(branch_a);
  const std::string own_order = order(customer_id, branch_a, "500.0000");
  const json receipt_at_a =
      ok("finance_create_transaction",
         {{"req", receipt(customer_id, "100", json::array(), /*post=*/false)}});
  const std::string own = receipt_at_a["id"].get<std::string>();
  const std::int64_t version = receipt_at_a["version"].get<std::int64_t>();
  for (const std::string type : {"sales_order", "purchase_order", "expense", "payroll"}) {
    const json onto_b = json::array({allocation(type, at_b, "100")});
    json with_receipt = receipt(customer_id, "100", onto_b);
    json edit = receipt(customer_id, "100", onto_b);
    edit.erase("post");
    edit.erase("txType");
    edit["id"] = own;
    edit["version"] = version;
    edit["status"] = "draft";
    const std::vector<std::pair<std::string, json>> calls = {
        {"finance_create_transaction", {{"req", with_receipt}}},
        {"finance_update_transaction", {{"req", edit}}},
        {"finance_allocate_transaction",
         {{"req", {{"id", own}, {"version", version}, {"allocations", onto_b}}}}},
    };
    for (const auto& [name, arguments] : calls) {
      SCOPED_TRACE(name + " onto B's " + type);
      const auto before = fingerprint(at_b) + fingerprint(own);
      EXPECT_TRUE(refused_by_branch(call(name, arguments)));
      EXPECT_EQ(fingerprint(at_b) + fingerprint(own), before) << "refused, yet it wrote";
      EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transaction_allocations WHERE applies_to_id = '" +
                      at_b + "'"),
                0);
    }
  }
  const auto onto_own =
      call("finance_allocate_transaction",
           {{"req",
             {{"id", own},
              {"version", version},
              {"allocations", json::array({allocation("sales_order", own_order, "100")})}}}});
  EXPECT_TRUE(onto_own.ok) << onto_own.json_text;
}

namespace {
// Tells when its thread starts waiting for the write gate, once.
class GateWaits final : public persistence::db::GateWaitListener {
 public:
  void wait_begins() noexcept override {
    if (!told_.exchange(true)) begun_.set_value();
  }
  void wait_ends() noexcept override {}
  std::future<void> begun() { return begun_.get_future(); }

 private:
  std::atomic<bool> told_{false};
  std::promise<void> begun_;
};
}  // namespace

// The wall reads a record's branch before its command's write transaction.
// Another writer that moves the record to branch B in between (here one that
// holds the database while the clerk's reversal passes the wall and then
// waits for it) commits first: the reversal, reading the record again under
// the write gate, is refused and reverses nothing.
TEST_F(BranchWall, ARecordMovedToAnotherBranchBeforeTheWriteIsRefused) {
  bind_to(branch_a);
  const json posted = ok("finance_create_transaction",
                         {{"req", receipt(customer_id, "100", json::array(), /*post=*/true)}});
  const std::string id = posted["id"].get<std::string>();
  GateWaits waits;
  std::vector<std::thread> workers;
  desktop::commands::Engine engine(cmd::command_table(),
                                   desktop::commands::EngineServices{
                                       .state = [this] { return state_; },
                                       .spawn =
                                           [&](std::function<void()> task) {
                                             workers.emplace_back([&waits, task = std::move(task)] {
                                               persistence::db::listen_to_gate_waits(&waits);
                                               task();
                                               persistence::db::listen_to_gate_waits(nullptr);
                                             });
                                           }},
                                   1);
  auto begun = waits.begun();
  Answers answers;
  {
    auto mover = persistence::db::begin_write(*pool_);
    mover.execute("UPDATE transactions SET location_id = $1 WHERE id = $2",
                  {persistence::db::Value::text(branch_b), persistence::db::Value::text(id)});
    ASSERT_TRUE(engine.invoke_dispatcher(answers.call(
        "finance_reverse_transaction",
        json{{"req", {{"id", id}, {"version", posted["version"]}, {"reason", "race"}}}})));
    ASSERT_EQ(begun.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    mover.commit();
  }
  const auto answer = answers.one();
  engine.join();
  for (auto& worker : workers) worker.join();
  EXPECT_TRUE(refused_by_branch(answer)) << answer.json_text;
  EXPECT_EQ(column("SELECT status AS v FROM transactions WHERE id = $1", {id}), "posted");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), 1);
}

TEST_F(BranchWall, ATransferBelongsToBothItsBranchesAndARecordOfNoBranchToNone) {
  const std::string b_to_a = Uuid::new_v4().to_string();
  plant("stock_transfers", b_to_a, {{"from_location_id", branch_b}, {"to_location_id", branch_a}});
  const std::string every_branch = Uuid::new_v4().to_string();
  plant("payroll_runs", every_branch, {{"location_id", ""}});
  const std::string company = Uuid::new_v4().to_string();
  plant("employees", company, {{"location_id", ""}});
  bind_to(branch_a);
  EXPECT_FALSE(refused_by_branch(call("inv_get_transfer", {{"id", b_to_a}})));
  EXPECT_TRUE(refused_by_branch(call("finance_get_payroll_run", {{"id", every_branch}})));
  EXPECT_TRUE(refused_by_branch(call("hr_get_employee", {{"id", company}})));
  EXPECT_TRUE(refused_by_branch(
      call("hr_upsert_attendance",
           {{"req", {{"employeeId", company}, {"attendanceDate", "2026-03-02"}}}})));
  // A record that is not there is the command's own "not found", not the branch's.
  EXPECT_FALSE(refused_by_branch(call("inv_get_transfer", {{"id", Uuid::new_v4().to_string()}})));
  // A caller of every branch is refused nothing.
  exec("UPDATE user_profile_cache SET all_locations = 1, default_location_id = NULL");
  EXPECT_FALSE(refused_by_branch(call("hr_get_employee", {{"id", company}})));
}

// The kinds the wall knows are the schema's branch tables, each with its
// columns and with commands walled for it.
TEST_F(BranchWall, EveryTableThatKeepsRowsAtABranchIsWalled) {
  std::set<std::string> walled;
  for (const auto& w : cmd::walled_commands()) walled.emplace(w.table);
  for (const auto& [table, columns] : tables_with_a_location()) {
    SCOPED_TRACE(table);
    if (kNotAPlace.contains(table)) {
      EXPECT_EQ(cmd::find_branch_kind(table), nullptr);
      continue;
    }
    const auto* kind = cmd::find_branch_kind(table);
    EXPECT_NE(kind, nullptr) << "a table with a branch the wall does not know";
    if (kind == nullptr) continue;
    auto known = kind->columns;
    auto stored = columns;
    std::sort(known.begin(), known.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(known, stored);
    EXPECT_TRUE(walled.contains(table)) << "no command of the table is walled";
  }
  // Every table a walled command names is a kind or is kept under one.
  for (const auto& w : cmd::walled_commands()) {
    SCOPED_TRACE(std::string(w.command));
    // A report's location is of no one kind.
    if (w.table.empty() && w.wall == cmd::Wall::Listed) continue;
    const bool child = std::any_of(cmd::kBranchChildren.begin(), cmd::kBranchChildren.end(),
                                   [&](const auto& c) { return c.table == w.table; });
    EXPECT_TRUE(child || cmd::find_branch_kind(w.table) != nullptr) << w.table;
  }
}

// A clerk whose role may not list locations still names them on his pages:
// the tenant settings give him his branch's name and the active locations a
// transfer may go to (an inactive one only when it is his own); a user of
// every branch without the right is given none.
class BranchClerkLocations : public SalesOrderCommands {};

TEST_F(BranchClerkLocations, AClerkIsGivenTheNamesOfHisBranchAndWhereStockMayGo) {
  const std::string closed = Uuid::new_v4().to_string();
  exec("INSERT INTO locations (id, tenant_id, name, code, is_active) VALUES ($1, $2, 'C', 'C', 0)",
       {closed, tenant.to_string()});
  const auto labels = [&] {
    std::vector<std::string> out;
    const json settings = ok("foundation_get_tenant_settings");
    for (const auto& o : settings["locationOptions"])
      out.push_back(o["label"].get<std::string>() + "=" + o["value"].get<std::string>());
    return out;
  };
  bind_to(branch_a);
  EXPECT_EQ(labels(), (std::vector<std::string>{"A=" + branch_a, "B=" + branch_b}));
  bind_to(closed);
  EXPECT_EQ(labels(), (std::vector<std::string>{"A=" + branch_a, "B=" + branch_b, "C=" + closed}));
  exec("UPDATE user_profile_cache SET all_locations = 1, default_location_id = NULL");
  EXPECT_EQ(labels(), std::vector<std::string>{});
}

// The dashboard of a clerk counts his branch's documents and money only,
// whatever location is asked for; a user of every branch counts all of them.
TEST_F(BranchClerkLocations, TheDashboardOfAClerkCountsHisBranchOnly) {
  order(customer_id, branch_a, "100.0000");
  order(customer_id, branch_b, "500.0000");
  const auto figures = [&](json arguments) {
    const json kpis = ok("foundation_get_dashboard_stats", std::move(arguments))["kpis"];
    return std::to_string(kpis["pendingOrders"].get<std::int64_t>()) + " " +
           kpis["pendingInvoices"].get<std::string>();
  };
  exec("UPDATE user_profile_cache SET all_locations = 1, default_location_id = NULL");
  EXPECT_EQ(figures(json::object()), "2 600.0000");
  EXPECT_EQ(figures({{"locationId", branch_b}}), "1 500.0000");
  bind_to(branch_a);
  EXPECT_EQ(figures(json::object()), "1 100.0000");
  EXPECT_EQ(figures({{"locationId", branch_b}}), "1 100.0000");
}

}  // namespace
}  // namespace ferrovane::testing
