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
#include <array>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <future>
#include <thread>

#include "../trading/sales_order_fixture.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/commands/context/branch_wall.hpp"
#include "desktop/commands/context/named_fields.hpp"
#include "migrations/shared/report_seeds.hpp"
#include "migrations/shared/report_steps.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/db/write_gate.hpp"
#include "records/record.hpp"

// A value whose "type" picks its shape, declared here as a request's would
// be: one shape names an order, one holds an "orderId" it does not declare,
// one holds nothing.
namespace ferrovane::testing::picked_shapes {
struct Keep {};
struct Move {
  std::string note;
  std::string order_id;
};
struct Copy {
  std::string order_id;
};
using Step = std::variant<Keep, Move, Copy>;
}  // namespace ferrovane::testing::picked_shapes

namespace ferrovane::records {
template <>
inline constexpr auto describe<testing::picked_shapes::Move> =
    struct_variant<testing::picked_shapes::Move>(
        "Step::Move", req<&testing::picked_shapes::Move::note>("note"),
        req<&testing::picked_shapes::Move::order_id>("orderId",
                                                     {.meaning = names_record("sales_orders")}));
template <>
inline constexpr auto describe<testing::picked_shapes::Copy> =
    struct_variant<testing::picked_shapes::Copy>(
        "Step::Copy", req<&testing::picked_shapes::Copy::order_id>("orderId"));
template <>
inline constexpr auto describe_tagged<testing::picked_shapes::Step> =
    tagged<testing::picked_shapes::Step>("Step", "type",
                                         {{"keep", "Keep"}, {"move", "Move"}, {"copy", "Copy"}});
}  // namespace ferrovane::records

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
    {"unshared_default_location", "the workspace's default named on the PC alone, not yet shared"},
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

// The records a form holds, through lists and optionals: its record's
// fields, or one list of fields for every shape a tag may pick (its tag
// text beside it), a shape without fields too; none for a plain value.
struct Shape {
  std::string_view tag;
  std::string_view text;
  std::vector<const records::FieldDesc*> fields;
};
std::vector<Shape> shapes_of(const records::ValueOps* ops) {
  while (ops != nullptr && ops->inner != nullptr) ops = ops->inner;
  if (ops == nullptr) return {};
  std::function<void(const records::RecordView&, Shape&)> fields_of =
      [&](const records::RecordView& view, Shape& shape) {
        for (std::size_t i = 0; i < view.count; ++i) {
          if (view.fields[i].presence == records::Presence::flattened)
            fields_of(view.fields[i].flat(), shape);
          else
            shape.fields.push_back(&view.fields[i]);
        }
      };
  std::vector<Shape> out;
  if (ops->record != nullptr) fields_of(ops->record(), out.emplace_back());
  if (ops->tagged != nullptr) {
    const auto tagged = ops->tagged();
    for (std::size_t i = 0; i < tagged.count; ++i) {
      auto& shape = out.emplace_back(Shape{tagged.tag, tagged.alts[i].text, {}});
      if (tagged.alts[i].view != nullptr) fields_of(tagged.alts[i].view(), shape);
    }
  }
  return out;
}

// Which texts a call plants: every vocabulary's `term`-th text, or a wrong
// spelling of its first one where `term` is past its end; and in every
// value whose tag picks its shape, its `shape`-th one (its first past the end).
struct Pick {
  std::size_t term = 0;
  std::size_t shape = 0;
};

// Every field a command's arguments declare as naming something, set in
// `args` (made where it is left out): B's id in every record a branch-scoped
// table keeps, B's location in every location, and in every vocabulary field
// and every tagged value the text `pick` picks. A list of records is given
// one element.
void plant_form(json& at, const records::ValueOps* ops, const records::Meaning& meaning,
                const std::string& id, const std::string& location, Pick pick, int depth);

void plant_fields(json& at, const std::vector<const records::FieldDesc*>& fields,
                  const std::string& id, const std::string& location, Pick pick, int depth) {
  if (depth > 12) return;
  if (!at.is_object()) at = json::object();
  for (const auto* f : fields) {
    using records::Presence;
    if (f->presence == Presence::skipped || f->presence == Presence::flattened_value) continue;
    json value = at.contains(std::string(f->key)) ? at[std::string(f->key)] : json();
    plant_form(value, f->ops, f->opts.meaning, id, location, pick, depth + 1);
    if (!value.is_null()) at[std::string(f->key)] = value;
  }
}

void plant_form(json& at, const records::ValueOps* ops, const records::Meaning& meaning,
                const std::string& id, const std::string& location, Pick pick, int depth) {
  using records::Names;
  bool list = false;
  for (auto* o = ops; o != nullptr && o->inner != nullptr; o = o->inner) list = list || o->list;
  json leaf;
  switch (meaning.names) {
    case Names::nothing: {
      const auto shapes = shapes_of(ops);
      if (shapes.empty()) return;
      const auto& shape = shapes[pick.shape < shapes.size() ? pick.shape : 0];
      json element = list ? (at.is_array() && !at.empty() ? at[0] : json::object()) : at;
      if (!shape.tag.empty()) element = json{{std::string(shape.tag), std::string(shape.text)}};
      plant_fields(element, shape.fields, id, location, pick, depth);
      at = list ? json::array({element}) : element;
      return;
    }
    case Names::record:
      leaf = id;
      break;
    case Names::place:
      leaf = location;
      break;
    case Names::listed:
      if (!meaning.inside.empty()) {
        if (!at.is_object()) at = json::object();
        at[std::string(meaning.inside)] = location;
        return;
      }
      leaf = location;
      break;
    case Names::term: {
      const auto& v = meaning.vocabulary;
      std::string text = std::string(v[0].text);
      if (pick.term < v.size()) {
        text = std::string(v[pick.term].text);
      } else {
        for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      leaf = text;
      break;
    }
  }
  at = list ? json::array({leaf}) : leaf;
}

// The calls a command's arguments need: one per text of the longest
// vocabulary, and one more with a wrong spelling (one when it has none),
// each once for every shape of the tagged value of most shapes.
std::vector<Pick> picks(std::span<const desktop::commands::ArgumentField> fields) {
  std::size_t terms = 0;
  std::size_t shapes = 1;
  std::function<void(const records::ValueOps*, const records::Meaning&, int)> scan =
      [&](const records::ValueOps* ops, const records::Meaning& m, int depth) {
        if (m.names == records::Names::term) terms = std::max(terms, m.vocabulary.size());
        if (depth > 12) return;
        const auto found = shapes_of(ops);
        if (!found.empty() && !found[0].tag.empty()) shapes = std::max(shapes, found.size());
        for (const auto& shape : found)
          for (const auto* f : shape.fields) scan(f->ops, f->opts.meaning, depth + 1);
      };
  for (const auto& f : fields) scan(f.ops, f.meaning, 0);
  std::vector<Pick> out;
  const std::size_t term_calls = terms == 0 ? 1 : terms + 1;
  for (std::size_t term = 0; term < term_calls; ++term)
    for (std::size_t shape = 0; shape < shapes; ++shape)
      out.push_back({terms == 0 ? 0 : term, shape});
  return out;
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
    std::vector<json> calls;
    const auto fields = cmd::arguments_of(name);
    for (const auto pick : picks(fields)) {
      json planted = arguments(id, location);
      for (const auto& f : fields) {
        json value = planted.contains(std::string(f.key)) ? planted[std::string(f.key)] : json();
        plant_form(value, f.ops, f.meaning, id, location, pick, 0);
        if (!value.is_null()) planted[std::string(f.key)] = value;
      }
      calls.push_back(std::move(planted));
    }
    return calls;
  }

  // The reports there are, and the customer the planted records name (whose
  // statement is walked).
  void prepare_walk() {
    pool_->run_script(
        migrations::shared::seed_report_definitions_sqlite(migrations::shared::kSeedReports));
    plant("customers", kParty, {{"status", "active"}});
  }

  // A wrong spelling of a vocabulary's text, refused at the door.
  static bool refused_as_invalid(const Answered& a) {
    if (a.ok) return false;
    const auto e = json::parse(a.json_text, nullptr, false);
    return e.is_object() && e.value("code", "") == "VALIDATION" &&
           e.value("message", "").find(" must be one of ") != std::string::npos;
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
      if (refused_by_branch(answer) || refused_as_invalid(answer)) {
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

// A transaction's reference names the one document it settles: a payment of
// the clerk's branch that names branch B's expense would mark it paid, a
// refund that names B's return would spend its credit, and one that names
// B's order would show that order's number in his branch's transaction
// register. None is made, whether the reference is given on the
// transaction's creation or its edit, and B's documents keep their figures;
// a reference to his own branch's expense or order, or a reference kind that
// names no document, is taken, and the one naming his order (which writes
// no money of its own) is reversed as any other.
TEST_F(BranchWall, ATransactionDoesNotReferToAnotherBranchsDocument) {
  const std::string expense_at_b = expense("500.0000");
  const std::string expense_at_a = expense("500.0000");
  exec("UPDATE expenses SET location_id = $1 WHERE id = $2", {branch_b, expense_at_b});
  exec("UPDATE expenses SET location_id = $1 WHERE id = $2", {branch_a, expense_at_a});
  const std::string return_at_b = Uuid::new_v4().to_string();
  exec(
      "INSERT INTO sales_returns (id, tenant_id, sr_number, customer_id, location_id, status, "
      "return_date) VALUES ($1, $2, 'SR-B', $3, $4, 'completed', '2026-02-01')",
      {return_at_b, tenant.to_string(), customer_id, branch_b});
  // The return's credit note, as its completion writes it.
  exec(
      "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, party_type, party_id, "
      "location_id, amount, method, reference_type, reference_id, status, created_by) VALUES "
      "($1, $2, 'in', '2026-02-01', 'customer', $3, $4, '1200', 'credit', 'sales_return', $5, "
      "'posted', $6)",
      {Uuid::new_v4().to_string(), tenant.to_string(), customer_id, branch_b, return_at_b,
       user.to_string()});
  bind_to(branch_a);
  const auto payment = [&](const std::string& type, const std::string& id) {
    json r = {
        {"txType", "out"},  {"txDate", "2026-02-01"}, {"locationId", branch_a}, {"amount", "500"},
        {"method", "cash"}, {"referenceType", type},  {"referenceId", id},      {"post", true}};
    if (type == "sales_return") {
      r["partyType"] = "customer";
      r["partyId"] = customer_id;
    }
    return r;
  };
  const json draft = ok("finance_create_transaction",
                        {{"req", receipt(customer_id, "100", json::array(), /*post=*/false)}});
  const std::string order_at_b = order(customer_id, branch_b, "500.0000");
  const std::string order_at_a = order(customer_id, branch_a, "500.0000");
  const std::string purchase_at_b = Uuid::new_v4().to_string();
  plant("purchase_orders", purchase_at_b, {{"location_id", branch_b}});
  const std::vector<std::pair<std::string, std::string>> at_b_documents = {
      {"expense", expense_at_b},
      {"sales_return", return_at_b},
      {"sales_order", order_at_b},
      {"purchase_order", purchase_at_b}};
  for (const auto& [type, at_b] : at_b_documents) {
    SCOPED_TRACE(type);
    const auto before = fingerprint(at_b) + fingerprint(draft["id"].get<std::string>());
    const auto transactions = count("SELECT COUNT(*) AS n FROM transactions");
    EXPECT_TRUE(
        refused_by_branch(call("finance_create_transaction", {{"req", payment(type, at_b)}})));
    json edit = receipt(customer_id, "100", json::array());
    edit.erase("post");
    edit.erase("txType");
    edit["id"] = draft["id"];
    edit["version"] = draft["version"];
    edit["status"] = "draft";
    edit["referenceType"] = type;
    edit["referenceId"] = at_b;
    EXPECT_TRUE(refused_by_branch(call("finance_update_transaction", {{"req", edit}})));
    EXPECT_EQ(fingerprint(at_b) + fingerprint(draft["id"].get<std::string>()), before);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), transactions);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions WHERE reference_id = '" + at_b +
                    "' AND location_id = '" + branch_a + "'"),
              0);
  }
  const auto own = call("finance_create_transaction", {{"req", payment("expense", expense_at_a)}});
  EXPECT_TRUE(own.ok) << own.json_text;
  const json own_order =
      ok("finance_create_transaction", {{"req", payment("sales_order", order_at_a)}});
  ok("finance_reverse_transaction",
     {{"req", {{"id", own_order["id"]}, {"version", own_order["version"]}, {"reason", "wrong"}}}});
  // A kind the program keeps no document of is the user's own text.
  const auto free =
      call("finance_create_transaction", {{"req", payment("manual_charge", expense_at_b)}});
  EXPECT_TRUE(free.ok) << free.json_text;
  exec("UPDATE user_profile_cache SET all_locations = 1, default_location_id = NULL");
  EXPECT_EQ(ok("finance_get_expense", {{"id", expense_at_b}})["paidAmount"], "0");
}

// A return made at the clerk's branch A may credit the sale it returns, at
// whatever branch that sale was made (a return takes the customer's
// delivered lines of every branch), and any open order of the customer at
// his own branch; another order of branch B is refused and nothing is
// allocated to it.
TEST_F(BranchWall, AReturnsCreditGoesToTheSaleItReturnsOrToTheClerksOwnOrders) {
  bind_to(branch_a);
  const std::string original = order(customer_id, branch_b, "5000.0000");
  const std::string other_at_b = order(customer_id, branch_b, "5000.0000");
  const std::string own = order(customer_id, branch_a, "5000.0000");
  const std::string sales_return = Uuid::new_v4().to_string();
  exec(
      "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, customer_id, "
      "location_id, status, return_date) VALUES ($1, $2, 'SR-1', $3, $4, $5, 'completed', "
      "'2026-02-01')",
      {sales_return, tenant.to_string(), original, customer_id, branch_a});
  json credit = receipt(customer_id, "1200", json::array());
  credit["referenceType"] = "sales_return";
  credit["referenceId"] = sales_return;
  ok("finance_create_transaction", {{"req", credit}});
  const auto settle = [&](const std::string& onto) {
    return call("returns_settle_sales_return_credit",
                {{"req",
                  {{"id", sales_return},
                   {"cashAmount", "0"},
                   {"applications", json::array({{{"salesOrderId", onto}, {"amount", "100"}}})},
                   {"deductionAmount", "0"}}}});
  };
  const auto allocated = [&](const std::string& onto) {
    return count("SELECT COUNT(*) AS n FROM transaction_allocations WHERE applies_to_id = '" +
                 onto + "'");
  };
  EXPECT_TRUE(refused_by_branch(settle(other_at_b)));
  EXPECT_EQ(allocated(other_at_b), 0);
  const auto onto_original = settle(original);
  EXPECT_TRUE(onto_original.ok) << onto_original.json_text;
  EXPECT_EQ(allocated(original), 1);
  const auto onto_own = settle(own);
  EXPECT_TRUE(onto_own.ok) << onto_own.json_text;
  EXPECT_EQ(allocated(own), 1);
  // A line of the return that came from another order of B makes that
  // order a sale it returns too: the wall lets it through (what the command
  // then makes of the planted line is its own).
  const std::string line_at_b = Uuid::new_v4().to_string();
  plant("sales_order_items", line_at_b, {{"so_id", other_at_b}});
  plant("sales_return_items", Uuid::new_v4().to_string(),
        {{"sales_return_id", sales_return}, {"sales_order_item_id", line_at_b}});
  EXPECT_FALSE(refused_by_branch(settle(other_at_b)));
}

// A clerk of A does not deliver branch B's order, not even from A's stock.
TEST_F(BranchWall, AClerkDoesNotDeliverAnotherBranchsOrder) {
  bind_to(branch_a);
  const std::string at_b = order(customer_id, branch_b, "500.0000", "SO-B");
  for (const std::string name :
       {"logistics_create_delivery", "logistics_create_and_dispatch_delivery"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(refused_by_branch(
        call(name, {{"req",
                     {{"salesOrderId", at_b},
                      {"fromLocationId", branch_a},
                      {"items", json::array({{{"salesOrderItemId", Uuid::new_v4().to_string()},
                                              {"quantity", "1"}}})}}}})));
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM deliveries"), 0);
}

// Receiving a transfer is its destination's act: the clerk of A who sent
// goods to B does not receive them into B; B's clerk is not refused.
TEST_F(BranchWall, ATransferIsReceivedAtItsDestinationOnly) {
  const std::string a_to_b = Uuid::new_v4().to_string();
  plant("stock_transfers", a_to_b,
        {{"from_location_id", branch_a}, {"to_location_id", branch_b}, {"status", "in_transit"}});
  const auto before = fingerprint(a_to_b);
  bind_to(branch_a);
  EXPECT_TRUE(refused_by_branch(call("inv_receive_transfer", {{"id", a_to_b}})));
  EXPECT_EQ(fingerprint(a_to_b), before);
  // He still reads and cancels what he sent.
  EXPECT_FALSE(refused_by_branch(call("inv_get_transfer", {{"id", a_to_b}})));
  bind_to(branch_b);
  EXPECT_FALSE(refused_by_branch(call("inv_receive_transfer", {{"id", a_to_b}})));
}

// The orders that reserve a product at branch B are B's records: a clerk of
// A asking for B's reservations is shown his own branch's, never B's order
// numbers or customers; a user of every branch sees B's.
TEST_F(BranchWall, AClerkReadsOnlyHisBranchsReservations) {
  const std::string product_id = product("RES-1");
  const std::string at_b = order(customer_id, branch_b, "500.0000", "SO-B-77");
  plant("sales_order_items", Uuid::new_v4().to_string(),
        {{"so_id", at_b},
         {"product_id", product_id},
         {"stock_quantity", "3"},
         {"shipped_stock_quantity", "0"}});
  const json asked = {{"productId", product_id}, {"locationId", branch_b}};
  exec("UPDATE user_profile_cache SET all_locations = 1, default_location_id = NULL");
  EXPECT_NE(ok("inv_list_product_reservations", asked).dump().find("SO-B-77"), std::string::npos);
  bind_to(branch_a);
  const json shown = ok("inv_list_product_reservations", asked);
  EXPECT_EQ(shown.dump().find("SO-B-77"), std::string::npos) << shown.dump();
  EXPECT_EQ(shown.dump().find(at_b), std::string::npos) << shown.dump();
}

// An allocation's type is one of its texts exactly: another case, a blank
// around it or an unknown word is refused at the door, naming the field,
// for a user of every branch as for a clerk, and nothing is written.
TEST_F(BranchWall, AnAllocationTypeOutsideItsVocabularyIsRefused) {
  const std::string own = order(customer_id, branch_a, "500.0000");
  for (const bool clerk : {false, true}) {
    if (clerk) {
      bind_to(branch_a);
    } else {
      exec("UPDATE user_profile_cache SET all_locations = 1, default_location_id = NULL");
    }
    for (const std::string type : {"SALES_ORDER", "sales_order ", " sales_order", "bogus", ""}) {
      SCOPED_TRACE(type + (clerk ? " clerk" : " every branch"));
      const auto answer =
          call("finance_create_transaction",
               {{"req", receipt(customer_id, "100", json::array({allocation(type, own, "100")}))}});
      ASSERT_FALSE(answer.ok);
      const json e = json::parse(answer.json_text);
      EXPECT_EQ(e["code"], "VALIDATION");
      EXPECT_NE(e["message"].get<std::string>().find("appliesToType"), std::string::npos)
          << e.dump();
      EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), 0);
    }
  }
  const auto right = call(
      "finance_create_transaction",
      {{"req", receipt(customer_id, "100", json::array({allocation("sales_order", own, "100")}))}});
  EXPECT_TRUE(right.ok) << right.json_text;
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

// The wall reads a call's records through the fields its arguments declare;
// in a value whose tag picks its shape, those of the shape its tag names, in
// the object form and in the array form (the tag first), in a list too, and
// none of another shape's or of a tag that names no shape.
TEST(BranchWallFields, TheRecordsOfTheShapeATagPicksAreWalked) {
  using picked_shapes::Step;
  const std::array fields{
      cmd::ArgumentField{"step", false, &records::value_ops<Step>, {}},
      cmd::ArgumentField{"steps", true, &records::value_ops<std::vector<Step>>, {}},
  };
  const std::string order = "0190f5a2-6c1e-7a3b-9c4d-5e6f70810c02";
  const json move = {{"type", "move"}, {"note", "n"}, {"orderId", order}};
  const json copy = {{"type", "copy"}, {"orderId", order}};
  const std::vector<std::pair<json, std::vector<std::string>>> cases = {
      {{{"step", move}}, {"/step/orderId sales_orders"}},
      {{{"step", {"move", "n", order}}}, {"/step/orderId sales_orders"}},
      {{{"step", copy}, {"steps", {copy, move, json{{"type", "keep"}}}}},
       {"/steps/1/orderId sales_orders"}},
      {{{"step", {"copy", order}}}, {}},
      {{{"step", {{"type", "keep"}, {"orderId", order}}}}, {}},
      {{{"step", {{"type", "Move"}, {"orderId", order}}}}, {}},
      {{{"step", {{"orderId", order}}}}, {}},
      {{{"step", {order, "move", order}}}, {}},
  };
  for (const auto& [given, expected] : cases) {
    SCOPED_TRACE(given.dump());
    json arguments = given;
    std::vector<std::string> found;
    cmd::walk_named(arguments, fields, [&](const cmd::NamedValue& named) {
      ASSERT_NE(named.value, nullptr);
      EXPECT_EQ(*named.value, order);
      found.push_back(named.pointer + " " + std::string(cmd::named_table(named)));
    });
    EXPECT_EQ(found, expected);
  }
}

// The kinds the wall knows are the schema's branch tables, each with its
// columns and with commands walled for it.
TEST_F(BranchWall, EveryTableThatKeepsRowsAtABranchIsWalled) {
  // The tables the commands' arguments declare they name, from the command table.
  std::set<std::string> walled;
  for (const auto& entry : cmd::command_table()) {
    for (const auto pick : picks(entry.arguments)) {
      json planted = json::object();
      for (const auto& f : entry.arguments) {
        json value;
        plant_form(value, f.ops, f.meaning, "id", "location", pick, 0);
        if (!value.is_null()) planted[std::string(f.key)] = value;
      }
      cmd::walk_named(planted, entry.arguments, [&](const cmd::NamedValue& named) {
        if (named.meaning->names == records::Names::record) {
          if (named.meaning->named_by.empty()) {
            walled.emplace(named.meaning->table);
          } else {
            for (const auto& t : named.term_meaning->vocabulary) walled.emplace(t.table);
          }
        } else if (named.meaning->names != records::Names::term) {
          walled.emplace(named.meaning->table);
        }
      });
    }
  }
  // The stock figures a role may widen are narrowed by their commands.
  walled.emplace("stock_snapshots");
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
}

// Request fields that name a branch-scoped record by their key (or, as
// "partyId" beside "partyType", a record of the table a type picks) and are
// not walled, each with the reason the Parts give for opening it across
// branches: (command, key) -> reason.
const std::map<std::pair<std::string, std::string>, std::string> kOpenAcrossBranches = {
    {{"returns_create_sales_return", "salesOrderId"},
     "a sale returns at any branch: the customer's delivered lines of every location"},
    {{"returns_update_sales_return", "salesOrderId"},
     "a sale returns at any branch: the customer's delivered lines of every location"},
    {{"returns_create_purchase_return", "purchaseOrderId"}, "goods bought go back from any branch"},
    {{"returns_update_purchase_return", "purchaseOrderId"}, "goods bought go back from any branch"},
    {{"returns_create_damage_case", "purchaseOrderId"},
     "goods bought are found damaged at any branch and claimed from their supplier"},
    {{"returns_update_damage_case", "purchaseOrderId"},
     "goods bought are found damaged at any branch and claimed from their supplier"},
    {{"returns_create_and_complete_damage_case", "purchaseOrderId"},
     "goods bought are found damaged at any branch and claimed from their supplier"},
    {{"trading_assign_salesmen", "employeeId"},
     "the order is the branch's (walled); its salesmen are chosen among the company's staff"},
    {{"logistics_list_deliveries", "salesOrderId"},
     "a filter of a list drawn from the caller's branch alone"},
    {{"finance_list_payroll_runs", "employeeId"},
     "a filter of a list drawn from the caller's branch alone"},
    {{"hr_list_evaluations", "employeeIds"},
     "a filter of a list drawn from the caller's branch's staff alone"},
    {{"returns_create_sales_return", "salesOrderItemId"},
     "a sale returns at any branch: the customer's delivered lines of every location"},
    {{"returns_update_sales_return", "salesOrderItemId"},
     "a sale returns at any branch: the customer's delivered lines of every location"},
    {{"returns_create_purchase_return", "purchaseOrderItemId"},
     "goods bought go back from any branch"},
    {{"returns_update_purchase_return", "purchaseOrderItemId"},
     "goods bought go back from any branch"},
    {{"logistics_create_delivery", "salesOrderItemId"},
     "a line of the delivery's order (walled); the delivery refuses a line of any other order"},
    {{"logistics_create_and_dispatch_delivery", "salesOrderItemId"},
     "a line of the delivery's order (walled); the delivery refuses a line of any other order"},
    {{"logistics_update_delivery_full", "salesOrderItemId"},
     "a line of the delivery's order (walled); the delivery refuses a line of any other order"},
    {{"logistics_update_delivery_items", "salesOrderItemId"},
     "a line of the delivery's order (walled); the delivery refuses a line of any other order"},
    {{"logistics_update_and_dispatch_delivery", "salesOrderItemId"},
     "a line of the delivery's order (walled); the delivery refuses a line of any other order"},
    {{"finance_create_transaction", "partyId"}, "a customer, supplier or investor: the company's"},
    {{"finance_update_transaction", "partyId"}, "a customer, supplier or investor: the company's"},
    {{"finance_list_transactions", "partyId"}, "a customer, supplier or investor: the company's"},
    {{"reporting_get_party_statement", "partyId"},
     "a customer or supplier: the company's; the statement's location is the caller's"},
};

// The table a key such as "salesOrderId", "deliveryId" or (a list of them)
// "employeeIds" names by its words.
std::string table_named_by_key(std::string_view key) {
  if (key.ends_with("Ids")) key.remove_suffix(1);
  if (!key.ends_with("Id") || key.size() <= 2) return {};
  std::string snake;
  for (const char c : key.substr(0, key.size() - 2)) {
    if (std::isupper(static_cast<unsigned char>(c)) != 0) {
      snake += '_';
      snake += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      snake += c;
    }
  }
  if (snake.ends_with('y')) return snake.substr(0, snake.size() - 1) + "ies";
  return snake + "s";
}

// Every field of every command's arguments whose key names a table whose
// rows are kept at a branch or under such a row (an order, an order's line,
// a delivery, an employee; a list of them too, as "employeeIds"), or whose
// key is a sibling type's id (a transaction's "referenceId" beside its
// "referenceType"), declares what it names, or is listed above as opened
// across branches: in every shape of a value whose tag picks its shape too
// (a line correction's action), each read from its declaration.
TEST_F(BranchWall, EveryFieldNamingABranchsRecordIsDeclared) {
  // The tables whose rows are kept at a branch, or under such a row by a
  // foreign key (an order's lines, an employee's attendance), read from the
  // migrated database.
  std::set<std::string> kept_at_a_branch = planted_tables();
  for (const auto& [table, parents] : rows_kept_under_planted()) kept_at_a_branch.insert(table);
  std::vector<std::string> undeclared;
  using Siblings = std::set<std::string, std::less<>>;
  std::function<void(const std::string&, std::string_view, const records::ValueOps*,
                     const records::Meaning&, const Siblings&, int)>
      scan = [&](const std::string& command, std::string_view key, const records::ValueOps* ops,
                 const records::Meaning& meaning, const Siblings& siblings, int depth) {
        const auto table = table_named_by_key(key);
        const bool names_a_branchs = kept_at_a_branch.contains(table);
        // "referenceId" beside "referenceType": the record of the table the type picks.
        const bool picked_by_a_type =
            key.ends_with("Id") &&
            siblings.contains(std::string(key.substr(0, key.size() - 2)) + "Type");
        if (meaning.names == records::Names::nothing && (names_a_branchs || picked_by_a_type) &&
            !kOpenAcrossBranches.contains({command, std::string(key)}))
          undeclared.push_back(command + " " + std::string(key));
        if (depth > 12) return;
        // A record's fields, and every shape's of a value whose tag picks its shape.
        for (const auto& shape : shapes_of(ops)) {
          Siblings keys;
          for (const auto* f : shape.fields) keys.emplace(f->key);
          for (const auto* f : shape.fields)
            scan(command, f->key, f->ops, f->opts.meaning, keys, depth + 1);
        }
      };
  for (const auto& entry : cmd::command_table()) {
    const std::string name(entry.name);
    if (!exempt_reason(name).empty()) continue;
    Siblings keys;
    for (const auto& f : entry.arguments) keys.emplace(f.key);
    for (const auto& f : entry.arguments) scan(name, f.key, f.ops, f.meaning, keys, 0);
  }
  EXPECT_EQ(undeclared, std::vector<std::string>{});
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
