// The employee register's commands through the real engine on a migrated
// SQLCipher file: codes, the branch rule, patches that keep what they leave
// out, the delete refusals and the tombstone.
#include <chrono>

#include "../trading/party_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Each test calls hr_ commands by name with JSON arguments, then compares the JSON reply or the
// error, and often the rows left in the database. SetUp leaves a signed-in user holding five
// employee permissions; a test that needs less narrows that itself, with bind_to for a branch or
// an empty grant. Employees are made through hire, so its replies supply the ids, codes and
// versions that later calls send back. The text below is expected with both NOT_FOUND and a
// stale-version CONFLICT, so the error code is what tells those two apart.
constexpr std::string_view kGenericEmployee =
    "An unexpected error occurred. Please contact support if this persists.";

class EmployeeCommandsTest : public PartyCommands {
 protected:
  // GoogleTest runs just the most derived SetUp, so the base one has to be called here, before the
  // sign-in.
  void SetUp() override {
    PartyCommands::SetUp();
    sign_in();
    grant({"employee:create", "employee:update", "employee:read", "employee:list",
           "employee:delete"});
  }
  json hire(json req) { return ok("hr_create_employee", {{"req", std::move(req)}}); }
};

TEST_F(EmployeeCommandsTest, CreatedEmployeesGetTheNumberedCodeAndTheirDefaults) {
  const json e = hire({{"fullName", "Ayesha Khan"}, {"userId", user.to_string()}});
  EXPECT_EQ(e["code"], "EMP-" + business_year() + "-00001");
  EXPECT_EQ(e["status"], "active");
  EXPECT_EQ(e["payType"], "monthly");
  EXPECT_EQ(e["version"], 0);
  EXPECT_EQ(e["createdAt"], e["updatedAt"]);
  // A field without a value is missing from the reply instead of being sent as null; the count
  // below shows the column really is NULL, not filled with a default.
  EXPECT_FALSE(e.contains("standardWorkingDays"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employees WHERE standard_working_days IS NULL"), 1);
  EXPECT_EQ(ok("hr_get_employee", {{"id", e["id"]}})["code"], e["code"]);
  // A user that is not one of the tenant's: refused, and nothing stays.
  EXPECT_EQ(failed("hr_create_employee",
                   {{"req", {{"fullName", "Ghost"}, {"userId", Uuid::new_v4().to_string()}}}}),
            error("VALIDATION",
                  "A related record is missing. Refresh the data and select an available option."));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employees"), 1);
  // The refused creation used up no number: the second stored employee gets 00002, not 00003.
  EXPECT_EQ(hire({{"fullName", "Bilal"}})["code"], "EMP-" + business_year() + "-00002");
}

TEST_F(EmployeeCommandsTest, ABranchBoundUserWorksInTheOwnBranchOnly) {
  // Hired before bind_to, because once the user is bound to branch_a a creation for branch_b is
  // refused.
  const json other = hire({{"fullName", "Elsewhere"}, {"locationId", branch_b}});
  bind_to(branch_a);
  // No locationId is sent, so the user's own branch is filled in.
  EXPECT_EQ(hire({{"fullName", "Local"}})["locationId"], branch_a);
  EXPECT_EQ(failed("hr_create_employee", {{"req", {{"fullName", "X"}, {"locationId", branch_b}}}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  // Another branch's employee is not this user's to change or read, and stays as he was.
  EXPECT_EQ(failed("hr_update_employee",
                   {{"id", other["id"]}, {"req", {{"notes", "seen"}, {"version", 0}}}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  EXPECT_EQ(failed("hr_get_employee", {{"id", other["id"]}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employees WHERE location_id = $1 AND version = 0",
                  {branch_b}),
            1);
  // The list does not refuse, it filters: two employees are stored and one comes back.
  const json listed = ok("hr_list_employees");
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["locationId"], branch_a);
}

TEST_F(EmployeeCommandsTest, UpdatesKeepWhatTheyLeaveOutAndAnswerTheStoredVersion) {
  const json e = hire({{"fullName", "Ayesha"},
                       {"userId", user.to_string()},
                       {"locationId", branch_a},
                       {"phone", "0300"}});
  const std::string id = e["id"];
  // An empty string is a value and replaces "0300", while the userId and locationId that are left
  // out stay.
  const json u = ok("hr_update_employee", {{"id", id}, {"req", {{"phone", ""}, {"version", 0}}}});
  EXPECT_EQ(u["userId"], user.to_string());
  EXPECT_EQ(u["locationId"], branch_a);
  EXPECT_EQ(u["phone"], "");
  EXPECT_EQ(u["version"], 1);
  // The answer's version is the stored one: it can be sent straight back.
  const json v = ok("hr_update_employee",
                    {{"id", id}, {"req", {{"userId", nullptr}, {"version", u["version"]}}}});
  // An explicit null clears userId, unlike the keys walked in the next test, where null keeps what
  // is stored.
  EXPECT_FALSE(v.contains("userId"));
  // Two updates have taken the stored version from 0 to 2, so a request still carrying 0 is stale.
  EXPECT_EQ(failed("hr_update_employee", {{"id", id}, {"req", {{"version", 0}}}}),
            error("CONFLICT", kGenericEmployee));
  EXPECT_EQ(failed("hr_update_employee", {{"id", "abc"}, {"req", {{"version", 0}}}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  const json second = hire({{"fullName", "Bilal"}});
  // Version 0 is current for this employee, so the conflict comes from the code already held by
  // the first one.
  EXPECT_EQ(failed("hr_update_employee",
                   {{"id", second["id"]}, {"req", {{"code", e["code"]}, {"version", 0}}}}),
            error("CONFLICT", "A record with this unique identifier or value already exists."));
  // The two accepted updates are audited; the three refused ones leave no audit row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'employee:update'"), 2);
}

TEST_F(EmployeeCommandsTest, AnAbsentOrNullKeyKeepsTheStoredValue) {
  const json e = hire({{"fullName", "Keeper"},
                       {"phone", "0300"},
                       {"email", "k@x.pk"},
                       {"department", "Sales"},
                       {"locationId", branch_a},
                       {"payType", "daily"},
                       {"baseRate", "1500"},
                       {"joinDate", "2026-01-02"},
                       {"designation", "Clerk"},
                       {"cnic", "35202-1"},
                       {"standardWorkingDays", "26"},
                       {"notes", "first"}});
  const std::string id = e["id"];
  std::int64_t version = 0;
  // A key added here must have a value in the creation reply: e is const, and operator[] on a
  // const json does not allow a missing key.
  for (const char* key :
       {"code", "fullName", "phone", "email", "department", "locationId", "status", "payType",
        "baseRate", "joinDate", "designation", "cnic", "standardWorkingDays", "notes"}) {
    SCOPED_TRACE(key);
    // Null and left out mean the same: the stored value stays.
    for (const bool as_null : {true, false}) {
      json req{{"version", version}};
      if (as_null) req[key] = nullptr;
      const json u = ok("hr_update_employee", {{"id", id}, {"req", req}});
      EXPECT_EQ(u[key], e[key]);
      // Read again through a second command, so a reply that merely echoed the old value would not
      // pass.
      EXPECT_EQ(ok("hr_get_employee", {{"id", id}})[key], e[key]);
      // Taken from the reply, so the loop does not depend on whether an update that changes
      // nothing raises the version.
      version = u["version"];
    }
  }
}

TEST_F(EmployeeCommandsTest, DeletesAreRefusedWithHistoryAndLeaveATombstone) {
  const json kept = hire({{"fullName", "Has Attendance"}});
  // The attendance row is itself marked deleted, and it still counts as history that blocks the
  // delete.
  exec(
      "INSERT INTO employee_attendance (id, tenant_id, employee_id, attendance_date, deleted_at) "
      "VALUES ($1, $2, $3, '2026-01-05', '2026-01-06T00:00:00Z')",
      {Uuid::new_v4().to_string(), tenant.to_string(), kept["id"].get<std::string>()});
  EXPECT_EQ(failed("hr_delete_employee", {{"id", kept["id"]}}),
            error("VALIDATION",
                  "employee has active advances or attendance history and cannot be deleted"));

  const json gone = hire({{"fullName", "Leaving"}});
  EXPECT_EQ(ok("hr_delete_employee", {{"id", gone["id"]}}), nullptr);
  EXPECT_EQ(failed("hr_get_employee", {{"id", gone["id"]}}), error("NOT_FOUND", kGenericEmployee));
  EXPECT_EQ(failed("hr_delete_employee", {{"id", gone["id"]}}),
            error("NOT_FOUND", kGenericEmployee));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_tombstones WHERE table_name = 'employees' AND "
                  "record_id = $1 AND version = 1",
                  {gone["id"].get<std::string>()}),
            1);
  // The row stays in the table: the delete raises its version from 0 to 1 and stamps deleted_at
  // and updated_at with the same time.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employees WHERE id = $1 AND version = 1 AND "
                  "deleted_at = updated_at",
                  {gone["id"].get<std::string>()}),
            1);
  const json listed = ok("hr_list_employees");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], kept["id"]);
}

TEST_F(EmployeeCommandsTest, TheActiveListNamesActiveEmployeesInCodeOrder) {
  const json a = hire({{"fullName", "First"}});
  const json b = hire({{"fullName", "Second"}});
  ok("hr_update_employee", {{"id", a["id"]}, {"req", {{"status", "inactive"}, {"version", 0}}}});
  // Whole objects are compared, so an extra key in an entry would fail; the code goes out here as
  // employeeCode.
  EXPECT_EQ(ok("hr_get_active_employees"),
            json::array({{{"id", b["id"]}, {"employeeCode", b["code"]}, {"fullName", "Second"}}}));
  // A grant replaces the earlier set, so an empty one takes every permission away.
  grant({});
  EXPECT_EQ(failed("hr_list_employees"), error("FORBIDDEN", "unauthorized: employee:list"));
}

}  // namespace
}  // namespace ferrovane::testing
