// The local administration read commands and the audit-log commands through
// the real command engine on a SQLCipher database with the real migrations:
// the answers' exact texts, the id and context failures, the permission
// refusals and the audit-log filters and export.
#include <gtest/gtest.h>

#include "local_database_fixture.hpp"
#include "persistence/foundation/audit_log_repository.hpp"

namespace db = ferrovane::persistence::db;
using ferrovane::domain::shared::Timestamp;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

const Uuid kEmployee = Uuid::parse("0190f5a2-6c1e-7a3b-9c4d-5e6f708192e0").value();
constexpr std::string_view kUnexpected =
    "An unexpected error occurred. Please contact support if this persists.";

using AdminCommands = ferrovane::testing::LocalDatabaseFixture;

TEST_F(AdminCommands, IdsAreCheckedBeforeTheSession) {
  for (const char* name : {"foundation_get_role", "foundation_get_user"}) {
    auto a = call(name, {{"id", "abc"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(json::parse(a.json_text), error("INVALID_ID", "Invalid identifier: abc")) << name;
  }
  for (const char* name : {"foundation_list_permissions", "foundation_list_roles",
                           "foundation_get_tenant_settings", "export_audit_log"}) {
    auto a = call(name);
    EXPECT_EQ(json::parse(a.json_text), error("INTERNAL", "No active session found")) << name;
  }
  auto a = call("foundation_get_role", {{"id", kUser.to_string()}});
  EXPECT_EQ(json::parse(a.json_text), error("INTERNAL", "No active session found"));
  a = call("list_audit_log", {{"filter", {{"limit", 0}}}});
  EXPECT_EQ(json::parse(a.json_text), error("INTERNAL", "No active session found"));
}

TEST_F(AdminCommands, ArgumentsAreReadFirst) {
  sign_in();
  for (auto [name, payload] : std::initializer_list<std::pair<const char*, json>>{
           {"foundation_list_users", json::object()},
           {"foundation_get_role", json::object()},
           {"list_audit_log", {{"filter", json::object()}}},
           {"list_audit_log", {{"filter", {{"limit", -1}}}}},
           {"list_audit_log", {{"filter", {{"limit", 1.5}}}}},
           {"list_audit_log", {{"filter", {{"limit", 1}, {"resourceId", "abc"}}}}},
           {"export_audit_log", {{"from", "2024-02-30"}}},
           {"foundation_list_users", {{"filter", {{"status", 3}}}}}}) {
    auto a = call(name, payload);
    EXPECT_FALSE(a.ok) << name << payload;
    // The shell's argument text (a JSON string), not a {code, message} record.
    EXPECT_TRUE(json::parse(a.json_text).is_string()) << a.json_text;
  }
}

TEST_F(AdminCommands, RefusalsAnswerUnauthorized) {
  sign_in();
  grant({"audit:read"});
  for (auto [name, payload] : std::initializer_list<std::pair<const char*, json>>{
           {"foundation_list_permissions", json::object()},
           {"foundation_list_roles", json::object()},
           {"foundation_get_role", {{"id", Uuid::new_v4().to_string()}}},
           {"foundation_list_users", {{"filter", json::object()}}},
           {"foundation_get_user", {{"id", Uuid::new_v4().to_string()}}}}) {
    auto a = call(name, payload);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(json::parse(a.json_text), error("UNAUTHORIZED", kUnexpected)) << name;
  }
}

TEST_F(AdminCommands, ReadsAnswerTheRecords) {
  sign_in();
  grant({"role:list", "role:read", "user:list", "user:read", "permission:list", "location:list"});
  pool_->execute(
      "INSERT INTO locations (id, tenant_id, code, name, location_type) VALUES "
      "('0190f5a2-6c1e-7a3b-9c4d-"
      "5e6f70819301', $1, 'L1', 'Main Store', 'store')",
      {db::Value::text(kTenant.to_string())});

  auto roles = json::parse(call("foundation_list_roles").json_text);
  ASSERT_EQ(roles.size(), 1u);
  EXPECT_EQ(roles[0]["slug"], "owner");
  EXPECT_EQ(roles[0]["isSystem"], true);
  auto role = call("foundation_get_role", {{"id", "{" + roles[0]["id"].get<std::string>() + "}"}});
  EXPECT_TRUE(role.ok);
  EXPECT_EQ(json::parse(role.json_text), roles[0]);
  auto missing = call("foundation_get_role", {{"id", Uuid::new_v4().to_string()}});
  EXPECT_EQ(json::parse(missing.json_text), error("NOT_FOUND", kUnexpected));

  auto users = json::parse(
      call("foundation_list_users", {{"filter", {{"status", nullptr}, {"search", "OLIVE"}}}})
          .json_text);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]["roles"], json::array({"Owner"}));
  auto user = call("foundation_get_user", {{"id", "urn:uuid:" + kUser.to_string()}});
  EXPECT_EQ(json::parse(user.json_text)["email"], "o@x.pk");

  auto permissions = json::parse(call("foundation_list_permissions").json_text);
  auto role_read = std::find_if(permissions.begin(), permissions.end(),
                                [](const json& p) { return p["code"] == "role:read"; });
  ASSERT_NE(role_read, permissions.end());
  EXPECT_EQ((*role_read)["roles"], json::array({"Owner"}));

  // The tenant settings need no permission; the options need theirs.
  auto tenant = call("foundation_get_tenant_settings");
  ASSERT_TRUE(tenant.ok) << tenant.json_text;
  EXPECT_EQ(
      tenant.json_text,
      R"({"id":"0190f5a2-6c1e-7a3b-9c4d-5e6f70819203","name":"Acme","slug":"acme","currencyCode":"PKR",)"
      R"("timezone":"Asia/Karachi","locale":"en","settings":{"a":1,"tenantOwnerEmail":"o@x.pk",)"
      R"("tenantOwnerName":"Olive Owner"},"status":"active","statusReason":null,)"
      R"("statusChangedAt":"2025-01-01T00:00:00Z","version":4,"createdAt":"2025-01-01T00:00:00Z",)"
      R"("updatedAt":"2025-01-02T00:00:00Z","locationOptions":[{"value":"0190f5a2-6c1e-7a3b-9c4d-)"
      R"(5e6f70819301","label":"Main Store"}],"priceLevelOptions":[]})");
}

class AuditCommands : public AdminCommands {
 protected:
  void add(int minutes, std::string action, std::string type,
           std::optional<Uuid> resource = std::nullopt, std::optional<json> after = std::nullopt) {
    ferrovane::domain::shared::SystemClock clock;
    ferrovane::domain::shared::SystemIdGenerator ids;
    ferrovane::persistence::foundation::AuditLogRepository repo(*pool_, clock, ids);
    auto e = ferrovane::domain::foundation::AuditLogEntry::create(
        clock, ids, kTenant, kUser, std::move(action), std::move(type), resource, std::nullopt,
        after);
    e.performed_at = Timestamp::from_utc(2024, 3, 1).plus(std::chrono::minutes(minutes));
    repo.insert_on_connection(e);
  }
};

// Ids are time-ordered: records made in the same minute share their first
// characters, so an entry names its record by the whole id only: a location by
// its name, a product by its SKU, a record with no label by its whole id.
TEST_F(AuditCommands, EntriesNameTheirRecordsByTheWholeId) {
  sign_in();
  grant({"audit:read"});
  const std::string location = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819a01";
  const std::string product = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819a02";
  const std::string driver = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819a03";
  pool_->execute(
      "INSERT INTO locations (id, tenant_id, code, name, location_type) VALUES ($1, $2, 'SB', "
      "'Saddar Branch', 'store')",
      {db::Value::text(location), db::Value::text(kTenant.to_string())});
  pool_->execute(
      "INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, 'TEA-21', 'Tea set')",
      {db::Value::text(product), db::Value::text(kTenant.to_string())});
  add(1, "location:update", "location", Uuid::parse(location).value());
  add(2, "product:update", "product", Uuid::parse(product).value());
  add(3, "driver:update", "driver", Uuid::parse(driver).value());
  const auto listed = json::parse(call("list_audit_log", {{"filter", {{"limit", 0}}}}).json_text);
  std::vector<std::string> references;
  for (const auto& item : listed["items"]) references.push_back(item["recordReference"]);
  EXPECT_EQ(references, (std::vector<std::string>{driver, "TEA-21", "Saddar Branch"}));
}

TEST_F(AuditCommands, ListFiltersAndPageSize) {
  sign_in();
  grant({"audit:read"});
  const Uuid advance = Uuid::new_v4();
  pool_->execute(
      "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'E1', 'Sana')",
      {db::Value::text(kEmployee.to_string()), db::Value::text(kTenant.to_string())});
  pool_->execute(
      "INSERT INTO salary_advances (id, tenant_id, employee_id, advance_number, amount, "
      "outstanding_amount, "
      "advance_date) VALUES ($1, $2, $3, 'ADV-1', '10.0000', '10.0000', '2024-03-01')",
      {db::Value::text(advance.to_string()), db::Value::text(kTenant.to_string()),
       db::Value::text(kEmployee.to_string())});
  // The employee's attendance day and evaluation, and another employee's
  // attendance, which the employee filter must leave out.
  const Uuid attendance = Uuid::new_v4();
  const Uuid evaluation = Uuid::new_v4();
  const Uuid other = Uuid::new_v4();
  const Uuid others_attendance = Uuid::new_v4();
  pool_->execute(
      "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'E2', 'Tariq')",
      {db::Value::text(other.to_string()), db::Value::text(kTenant.to_string())});
  for (auto [id, employee] :
       {std::pair{attendance, kEmployee}, std::pair{others_attendance, other}}) {
    pool_->execute(
        "INSERT INTO employee_attendance (id, tenant_id, employee_id, attendance_date) VALUES ($1, "
        "$2, $3, "
        "'2024-03-01')",
        {db::Value::text(id.to_string()), db::Value::text(kTenant.to_string()),
         db::Value::text(employee.to_string())});
  }
  pool_->execute(
      "INSERT INTO employee_evaluations (id, tenant_id, employee_id, period_start, period_end, "
      "total_score, "
      "grade_label_snapshot, bonus_percentage, bonus_amount) VALUES ($1, $2, $3, '2024-02-01', "
      "'2024-02-29', "
      "'80.0000', 'A', '5.0000', '100.0000')",
      {db::Value::text(evaluation.to_string()), db::Value::text(kTenant.to_string()),
       db::Value::text(kEmployee.to_string())});
  add(1, "employee:update", "employee", kEmployee, json{{"name", "Sana"}, {"id", "x"}});
  add(2, "advance:create", "salary_advance", advance);
  add(3, "driver:update", "driver", Uuid::new_v4());
  add(4, "attendance:upsert", "employee_attendance", attendance);
  add(5, "evaluation:upsert", "employee_evaluation", evaluation);
  add(6, "attendance:upsert", "employee_attendance", others_attendance);
  for (int i = 0; i < 4; ++i) add(10 + i, "product:adjust_price", "product");

  auto items = [&](json filter) {
    auto a = call("list_audit_log", {{"filter", filter}});
    EXPECT_TRUE(a.ok) << a.json_text;
    auto reply = json::parse(a.json_text);
    EXPECT_EQ(reply["apiPending"], false);
    return reply["items"];
  };
  EXPECT_EQ(items({{"limit", 0}}).size(), 10u);
  EXPECT_EQ(items({{"limit", 3}}).size(), 3u);
  EXPECT_EQ(items({{"limit", 3}, {"cursor", "anything"}}), items({{"limit", 3}}));
  EXPECT_EQ(items(json::array({nullptr, nullptr, nullptr, nullptr, 3, nullptr})).size(), 3u);
  EXPECT_EQ(items({{"limit", 1000}}).size(), 10u);
  EXPECT_EQ(items({{"limit", 0}, {"entityType", ""}}).size(), 0u);
  EXPECT_EQ(items({{"limit", 0}, {"actionCode", "driver:update"}}).size(), 1u);
  EXPECT_EQ(items({{"limit", 0}, {"resourceId", Uuid::new_v4().to_string()}}).size(), 0u);

  auto about_employee = items({{"limit", 0}, {"employeeId", kEmployee.to_string()}});
  ASSERT_EQ(about_employee.size(),
            4u);  // newest first: evaluation, attendance, advance, the employee
  EXPECT_EQ(about_employee[0]["actionLabel"], "Evaluation Saved");
  EXPECT_EQ(about_employee[0]["entityType"], "Employee Evaluation");
  EXPECT_EQ(about_employee[1]["recordReference"], attendance.to_string());
  EXPECT_EQ(about_employee[2]["actionLabel"], "Salary Advance Created");
  EXPECT_EQ(about_employee[2]["entityType"], "Salary Advance");
  EXPECT_EQ(about_employee[3]["fields"], json::array({{{"changed", false},
                                                       {"label", "name"},
                                                       {"localValue", nullptr},
                                                       {"serverValue", "Sana"},
                                                       {"type", "string"}}}));
  // The list writes each entry in the record's own member order.
  auto a = call("list_audit_log", {{"filter", {{"limit", 1}}}});
  EXPECT_EQ(a.json_text.find("{\"apiPending\":false,\"items\":[{\"id\":"), 0u) << a.json_text;
  EXPECT_NE(a.json_text.find(
                "\"actorName\":\"Olive Owner\",\"actorInitials\":\"OO\",\"actorRole\":\"Owner\","
                "\"actionCode\":\"product:adjust_price\",\"actionLabel\":\"Adjust Price\","
                "\"entityType\":\"Product\",\"recordReference\":\"product\",\"fields\":[]}"),
            std::string::npos)
      << a.json_text;
}

TEST_F(AuditCommands, ExportRangesAndFailures) {
  sign_in();
  auto denied = call("export_audit_log", {{"from", "2024-03-10"}, {"to", "2024-03-01"}});
  EXPECT_EQ(json::parse(denied.json_text), error("UNAUTHORIZED", kUnexpected));
  grant({"audit:read"});

  auto empty = call("export_audit_log");
  EXPECT_EQ(empty.json_text, R"({"entries":[],"success":true})");

  add(0, "driver:update", "driver");
  add(24 * 60 - 1, "driver:update", "driver");  // 23:59 on the 1st
  add(24 * 60, "driver:delete", "driver");      // 00:00 on the 2nd
  auto day = json::parse(
      call("export_audit_log", {{"from", "2024-03-01"}, {"to", "2024-03-01"}}).json_text);
  ASSERT_EQ(day["entries"].size(), 2u);
  EXPECT_EQ(day["entries"][0]["occurredAt"], "2024-03-01 23:59:00 UTC");
  auto text = call("export_audit_log", {{"to", "2024-03-02"}}).json_text;
  EXPECT_EQ(
      text.find(
          R"({"entries":[{"actionCode":"driver:delete","actionLabel":"Delete","actorInitials":"OO",)"
          R"("actorName":"Olive Owner","actorRole":"Owner","entityType":"Driver","fields":[],"id":")"),
      0u)
      << text;
  EXPECT_EQ(
      json::parse(call("export_audit_log", {{"from", "2024-03-02"}}).json_text)["entries"].size(),
      1u);

  auto range = call("export_audit_log", {{"from", "2024-03-10"}, {"to", "2024-03-01"}});
  EXPECT_EQ(json::parse(range.json_text),
            error("VALIDATION", "Validation error: Invalid date range"));
  auto end = call("export_audit_log", {{"to", "9999-12-31"}});
  EXPECT_EQ(json::parse(end.json_text), error("VALIDATION", "Validation error: Invalid end date"));
}

}  // namespace
