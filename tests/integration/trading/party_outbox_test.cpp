// The outbox rows of the customer, supplier and employee writes: each write
// leaves its row (payload read from the stored row, base version the one the
// change was made against, none for a deletion) and its new audit rows, in
// the same transaction; a refused write, a sync recovery or a failed outbox
// write leaves nothing at all.
#include <algorithm>
#include <functional>

#include "desktop/commands/command_write.hpp"
#include "party_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Runs the party commands as a signed-in user with all the rights they need, and reads the
// database afterwards. The first test keeps its cases as functions: each makes its own rows and
// returns the command to run, the queue is then emptied, and outbox() turns what the command left
// into comparable text. The second test takes the text of written() before a command that must
// fail, and compares it again afterwards. Both rely on that order, since the preparing writes
// queue rows of their own. The refusal test also undoes each case's setup before it goes on.
class PartyOutbox : public PartyCommands {
 protected:
  void SetUp() override {
    PartyCommands::SetUp();
    sign_in();
    grant_all();
  }
  // Kept apart from SetUp because the refusal test calls it again after each case. A grant
  // replaces the rights held before: grant({}) there leaves the user with none, and this call
  // brings them back.
  void grant_all() {
    grant({"customer:create", "customer:update", "customer:read", "customer:delete",
           "supplier:create", "supplier:update", "supplier:read", "supplier:delete",
           "employee:create", "employee:update", "employee:read", "employee:delete"});
  }

  // An empty phone leaves the contact an empty object instead of sending an empty text. Only the
  // cases that are about the phone pass one.
  json customer_request(const std::string& name, const std::string& phone = "") const {
    json contact = json::object();
    if (!phone.empty()) contact["phone"] = phone;
    return {{"name", name},
            {"customerType", "retail"},
            {"contact", contact},
            {"invoiceNumbers", json::array()},
            {"creditLimit", "0"}};
  }
  json supplier_request(const std::string& name) const {
    return {{"name", name},
            {"contact", json::object()},
            {"paymentTermsDays", 30},
            {"currencyCode", "PKR"}};
  }
  // Goes through the real command, so it leaves an outbox row and an audit row as well; the
  // callers clear the queue before they measure.
  json hire(const std::string& name) {
    return ok("hr_create_employee", {{"req", {{"fullName", name}}}});
  }

  // The outbox, one line per row, sorted: "table action base_version record
  // payload", where the record is "self" for `self` (the id the command
  // changed) and the payload is "v<version of the payload>" or "-" for none;
  // an audit row reads "audit_logs action base_version <audit action> <its
  // resource, self or the id>".
  std::vector<std::string> outbox(const std::string& self) {
    std::vector<std::string> out;
    // The table name is tested in the join condition, so rows of the party tables stay in the
    // result with empty audit columns. An audit row whose record or resource is absent shows "?"
    // and fails the comparison.
    for (const auto& row : pool_->fetch_all(
             "SELECT o.table_name, o.action, o.base_version, o.record_id, o.data_json, "
             "a.action AS audit_action, a.resource_id FROM sync_outbox o LEFT JOIN audit_logs a "
             "ON o.table_name = 'audit_logs' AND a.id = o.record_id")) {
      // Ids are generated, so the expected text cannot contain them. The comparison is exact: an
      // id queued in capitals or in braces would not turn into "self".
      const auto named = [&](const std::string& id) { return id == self ? "self" : id; };
      std::string line = row.text("table_name") + " " + row.text("action") + " " +
                         std::to_string(row.i64("base_version")) + " ";
      if (row.text("table_name") == "audit_logs") {
        line += row.optional_text("audit_action").value_or("?") + " " +
                named(row.optional_text("resource_id").value_or("?"));
      } else {
        // The version comes from inside the payload and not from the row's own columns. An update
        // made against version 0 thus reads "customers update 0 self v1", while a deletion, which
        // has no payload, ends in "-".
        const auto data = row.optional_text("data_json");
        line += named(row.text("record_id")) + " " +
                (data ? "v" + json::parse(*data)["version"].dump() : std::string("-"));
      }
      out.push_back(std::move(line));
    }
    // The query asks for no order, so the lines are sorted to make the comparison stable.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Everything a refused write must leave as it was, as one text.
  std::string written() {
    // For each party table the text holds the row count, the sum of versions and the number of
    // deleted rows: two customers at versions 0 and 1, one of them deleted, read "2/1/1". The sum
    // shows an update that leaves the count alone. COALESCE is needed because SUM over an empty
    // table is NULL, and joining NULL would turn the whole text into NULL.
    const auto row = pool_->fetch_one(
        "SELECT (SELECT COUNT(*) || '/' || COALESCE(SUM(version), 0) || '/' || "
        "COUNT(deleted_at) FROM customers) || ' ' || (SELECT COUNT(*) || '/' || "
        "COALESCE(SUM(version), 0) || '/' || COUNT(deleted_at) FROM suppliers) || ' ' || "
        "(SELECT COUNT(*) || '/' || COALESCE(SUM(version), 0) || '/' || COUNT(deleted_at) FROM "
        "employees) || ' ' || (SELECT COUNT(*) FROM audit_logs) || ' ' || (SELECT COUNT(*) FROM "
        "sync_tombstones) || ' ' || (SELECT COUNT(*) FROM sync_outbox) AS t");
    return row.text("t");
  }
};

std::string upper(std::string id) {
  // The cast to unsigned char comes first because toupper is undefined for negative values other
  // than EOF. The id is taken by value, so the caller keeps the stored spelling.
  for (auto& ch : id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return id;
}

using json = nlohmann::json;

// What one write case runs: the command, its payload, the id it changes
// (empty: the id the answer carries) and the outbox it must leave.
struct Write {
  std::string command;
  json payload;
  std::string self;
  // May be given in any order; the loop sorts them before it compares.
  std::vector<std::string> rows;
};

TEST_F(PartyOutbox, EveryWriteLeavesItsRowAndItsAuditRows) {
  // Functions rather than ready values, so that building the table touches nothing and each case
  // prepares its rows just before its own command runs.
  const std::vector<std::pair<const char*, std::function<Write()>>> cases = {
      {"customer create",
       [&] {
         // The id is not known before the command has run, so it stays empty here and the loop
         // takes it from the answer.
         return Write{"trading_create_customer",
                      {{"req", customer_request("New", "0300 1234567")}},
                      "",
                      {"audit_logs create 0 customer:create self", "customers create 0 self v0"}};
       }},
      {"customer update",
       [&] {
         const std::string id =
             ok("trading_create_customer", {{"req", customer_request("C")}})["id"];
         return Write{"trading_update_customer",
                      {{"id", id}, {"req", {{"name", "Renamed"}, {"version", 0}}}},
                      id,
                      {"audit_logs create 0 customer:update self", "customers update 0 self v1"}};
       }},
      {"customer delete by an upper-case id",
       [&] {
         const json c = ok("trading_create_customer", {{"req", customer_request("Gone")}});
         const std::string id = c["id"];
         // Raises the version to 1. On a fresh customer the deletion's base version would be 0,
         // which could not be told from a value nobody had set.
         ok("trading_update_customer", {{"id", id}, {"req", {{"notes", "n"}, {"version", 0}}}});
         // The command gets the id in capitals, but self is the stored spelling: the rows must
         // name the record as the table does.
         return Write{"trading_delete_customer",
                      {{"id", upper(id)}},
                      id,
                      {"audit_logs create 0 customer:delete self", "customers delete 1 self -"}};
       }},
      {"supplier create",
       [&] {
         return Write{"trading_create_supplier",
                      {{"req", supplier_request("New")}},
                      "",
                      {"audit_logs create 0 supplier:create self", "suppliers create 0 self v0"}};
       }},
      {"supplier update after an update",
       [&] {
         const std::string id =
             ok("trading_create_supplier", {{"req", supplier_request("S")}})["id"];
         ok("trading_update_supplier", {{"id", id}, {"req", {{"notes", "n"}, {"version", 0}}}});
         // The update before took the supplier from version 0 to 1, so this one is made against 1
         // and its payload carries 2.
         return Write{"trading_update_supplier",
                      {{"id", id}, {"req", {{"name", "Renamed"}, {"version", 1}}}},
                      id,
                      {"audit_logs create 0 supplier:update self", "suppliers update 1 self v2"}};
       }},
      {"supplier delete by a braced id",
       [&] {
         const std::string id =
             ok("trading_create_supplier", {{"req", supplier_request("G")}})["id"];
         // The braces are part of the request alone; the expected rows carry the plain id. The
         // supplier was never updated, so the base version is 0.
         return Write{"trading_delete_supplier",
                      {{"id", "{" + id + "}"}},
                      id,
                      {"audit_logs create 0 supplier:delete self", "suppliers delete 0 self -"}};
       }},
      {"employee create",
       [&] {
         return Write{"hr_create_employee",
                      {{"req", {{"fullName", "New"}}}},
                      "",
                      {"audit_logs create 0 employee:create self", "employees create 0 self v0"}};
       }},
      {"employee update",
       [&] {
         const std::string id = hire("E")["id"];
         return Write{"hr_update_employee",
                      {{"id", id}, {"req", {{"notes", "n"}, {"version", 0}}}},
                      id,
                      {"audit_logs create 0 employee:update self", "employees update 0 self v1"}};
       }},
      // The base version of a delete is the version before it (the delete raises it).
      {"employee delete after an update",
       [&] {
         const std::string id = hire("Leaving")["id"];
         ok("hr_update_employee", {{"id", id}, {"req", {{"notes", "n"}, {"version", 0}}}});
         return Write{"hr_delete_employee",
                      {{"id", upper(id)}},
                      id,
                      {"audit_logs create 0 employee:delete self", "employees delete 1 self -"}};
       }},
  };
  for (const auto& [what, prepare] : cases) {
    auto w = prepare();
    // As an upload would: the queue emptied, the audit rows sent (past version 0).
    exec("DELETE FROM sync_outbox");
    exec("UPDATE audit_logs SET version = 1");
    const json answer = ok(w.command, w.payload);
    // An update or deletion already knows its id; a creation's id is read from the answer.
    const std::string self = w.self.empty() ? answer["id"].get<std::string>() : w.self;
    std::sort(w.rows.begin(), w.rows.end());
    EXPECT_EQ(outbox(self), w.rows) << what;
  }
}

TEST_F(PartyOutbox, ARefusedWriteLeavesNothing) {
  // Serves three cases: its phone is the one the second customer repeats in another spelling, its
  // version 0 makes a request with version 3 stale, and the order below keeps it from being
  // deleted.
  const std::string customer =
      ok("trading_create_customer", {{"req", customer_request("Held", "0300-1234567")}})["id"];
  sales_order(customer, branch_a, "draft", "10");
  const std::string supplier =
      ok("trading_create_supplier", {{"req", supplier_request("S")}})["id"];
  const std::string employee = hire("Present")["id"];
  exec(
      "INSERT INTO employee_attendance (id, tenant_id, employee_id, attendance_date) VALUES ($1, "
      "$2, $3, '2026-01-05')",
      {Uuid::new_v4().to_string(), tenant.to_string(), employee});
  const std::string device = "0190f5a2-6c1e-7a3b-9c4d-5e6f708199d1";

  struct Case {
    const char* what;
    // Runs after the first snapshot, so whatever it changes must lie outside the tables written()
    // counts.
    std::function<void()> before;
    std::string command;
    json payload;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"phone of another customer", [] {}, "trading_create_customer",
       json{{"req", customer_request("Twin", "+92 300 1234567")}}, "VALIDATION"},
      {"no permission", [&] { grant({}); }, "trading_create_customer",
       json{{"req", customer_request("X")}}, "FORBIDDEN"},
      {"stale version", [] {}, "trading_update_customer",
       json{{"id", customer}, {"req", {{"name", "Y"}, {"version", 3}}}}, "VERSION_CONFLICT"},
      {"customer with an order", [] {}, "trading_delete_customer", json{{"id", customer}},
       "CONFLICT"},
      {"missing supplier", [] {}, "trading_update_supplier",
       json{{"id", Uuid::new_v4().to_string()}, {"req", {{"name", "Z"}, {"version", 0}}}},
       "NOT_FOUND"},
      {"malformed id", [] {}, "trading_delete_supplier", json{{"id", "x"}}, "INVALID_ID"},
      {"another branch", [&] { bind_to(branch_a); }, "hr_create_employee",
       json{{"req", {{"fullName", "F"}, {"locationId", branch_b}}}}, "FORBIDDEN"},
      {"stale employee version", [] {}, "hr_update_employee",
       json{{"id", employee}, {"req", {{"notes", "n"}, {"version", 4}}}}, "CONFLICT"},
      {"employee with attendance", [] {}, "hr_delete_employee", json{{"id", employee}},
       "VALIDATION"},
      {"sync recovery",
       [&] {
         // Nothing else in this test stands in the way of deleting this supplier, so the refusal
         // can come only from the recovery row.
         exec(
             "INSERT INTO device_sync_state (tenant_id, device_id, updated_at, recovery_active) "
             "VALUES ($1, $2, '2026-01-01T00:00:00Z', 1)",
             {tenant.to_string(), device});
       },
       "trading_delete_supplier", json{{"id", supplier}}, "SYNC_RECOVERY_ACTIVE"},
      // The second outbox row (the audit row's) fails: the first and the change go too.
      {"failed outbox write",
       [&] {
         // ABORT undoes the failing statement but leaves the transaction open. The employee's
         // change and its first outbox row therefore disappear only if the command rolls back the
         // whole transaction.
         exec(
             "CREATE TRIGGER fail_outbox BEFORE INSERT ON sync_outbox WHEN NEW.table_name = "
             "'audit_logs' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
       },
       "hr_update_employee", json{{"id", employee}, {"req", {{"notes", "n"}, {"version", 0}}}},
       "INTERNAL"},
  };
  for (const auto& c : cases) {
    // Comes before the snapshot, so the rows queued by the setup are not part of it and the queue
    // must still be empty after the refusal.
    exec("DELETE FROM sync_outbox");
    const std::string before = written();
    c.before();
    const json answer = failed(c.command, c.payload);
    EXPECT_EQ(answer["code"], c.code) << c.what << ": " << answer;
    if (c.code == "INTERNAL") {
      EXPECT_EQ(answer["message"], desktop::sync::change_capture::kCaptureFailedText);
    }
    EXPECT_EQ(written(), before) << c.what;
    // Back to the starting point for the next case.
    grant_all();
    // Undoes the binding to one branch; otherwise a later case could be refused for its branch
    // instead of its own reason.
    exec("UPDATE user_profile_cache SET all_locations = 1, default_location_id = NULL");
    exec("DELETE FROM device_sync_state");
    exec("DROP TRIGGER IF EXISTS fail_outbox");
  }
}

}  // namespace
}  // namespace ferrovane::testing
