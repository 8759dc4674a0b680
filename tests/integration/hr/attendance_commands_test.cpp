// The attendance commands through the real engine on a migrated SQLCipher
// file: statuses and hours, the forms of a day, a whole day with leave kept,
// the period totals, the delete rules and the outbox rows of each write.
#include <algorithm>
#include <map>

#include "../trading/party_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Sends the attendance commands by name with JSON requests, then checks the answer and what is
// left in the tables. SetUp gives each test two employees and the permissions for reading and
// writing, and thin helpers wrap the commands used most. Queue checks compare an action with the
// version the write was based on, so tests empty sync_outbox after their preparation to see the
// next write alone. Rows start at version 0 and each later write, a delete included, raises it by
// one.
constexpr std::string_view kGenericAttendance =
    "An unexpected error occurred. Please contact support if this persists.";

class AttendanceCommandsTest : public PartyCommands {
 protected:
  // The base fixture goes first, then the sign-in and the grants, because hire runs a real command
  // as the signed-in user.
  void SetUp() override {
    PartyCommands::SetUp();
    sign_in();
    // A grant replaces the whole set held before, so a test that needs one more permission has to
    // list these again.
    grant({"employee:create", "attendance:read", "attendance:manage"});
    ayesha = hire("Ayesha");
    bilal = hire("Bilal");
  }
  // Creates the employee with a name and no location, which matters once a user is bound to a
  // branch. The command's answer is indexed for the new id.
  std::string hire(const std::string& name) {
    return ok("hr_create_employee", {{"req", {{"fullName", name}}}})["id"];
  }
  // For writes that must succeed. Tests of a refusal call failed with the command's name instead.
  json mark(json req) { return ok("hr_upsert_attendance", {{"req", std::move(req)}}); }
  json day(const std::string& date, json entries) {
    return ok("hr_bulk_upsert_attendance_day",
              {{"req", {{"attendanceDate", date}, {"entries", std::move(entries)}}}});
  }
  json summary(const std::string& start, const std::string& end) {
    return ok("hr_attendance_summary", {{"query", {{"startDate", start}, {"endDate", end}}}});
  }
  // The outbox rows of one attendance row: "action@base".
  std::vector<std::string> outbox(const std::string& id) {
    // The query has no ORDER BY, so the order of several rows would not be fixed. The tests here
    // compare with a single row each.
    std::vector<std::string> out;
    for (const auto& row :
         pool_->fetch_all("SELECT action, base_version FROM sync_outbox WHERE table_name = "
                          "'employee_attendance' AND record_id = $1",
                          {persistence::db::Value::text(id)}))
      out.push_back(row.text("action") + "@" + std::to_string(row.i64("base_version")));
    return out;
  }
  // Refusals of a field's content carry this prefix. The related-record, permission and not-found
  // texts do not, so those are compared without it.
  std::string validation(const std::string& text) { return "validation error: " + text; }

  std::string ayesha;
  std::string bilal;
};

TEST_F(AttendanceCommandsTest, StatusTimesAndHoursAreCheckedAndStoredInOneForm) {
  // What the request holds, and what is stored or refused.
  struct Case {
    json req;
    std::string stored_date;  // empty: refused with `refusal`
    std::string refusal;
  };
  // Both bounds of the hours are inclusive: 24 and 0 are taken, -1 and 24.00005 are refused. A
  // date has to exist in the calendar, so 2024-02-30 fails although its form is right. The notes
  // string is built with its length of 3, since otherwise it would end at the NUL and hold only
  // "a".
  const std::vector<Case> cases = {
      {{{"attendanceDate", "2024-3-1"}, {"checkIn", "9:05"}, {"checkOut", "17:30:15"}},
       "2024-03-01",
       ""},
      {{{"attendanceDate", " 2024-03-02 "}, {"hoursWorked", "24"}, {"overtimeHours", "0"}},
       "2024-03-02",
       ""},
      {{{"attendanceDate", "2024-02-30"}},
       "",
       "invalid attendanceDate: expected a date as YYYY-MM-DD, got \"2024-02-30\""},
      {{{"attendanceDate", "01/03/2024"}},
       "",
       "invalid attendanceDate: expected a date as YYYY-MM-DD, got \"01/03/2024\""},
      {{{"attendanceDate", "2024-03-03"}, {"checkIn", "25:00"}},
       "",
       "invalid checkIn: expected a time as HH:MM, got \"25:00\""},
      {{{"attendanceDate", "2024-03-03"}, {"checkOut", "5pm"}},
       "",
       "invalid checkOut: expected a time as HH:MM, got \"5pm\""},
      {{{"attendanceDate", "2024-03-03"}, {"hoursWorked", "-1"}},
       "",
       "hoursWorked must be between 0 and 24"},
      {{{"attendanceDate", "2024-03-03"}, {"overtimeHours", "24.00005"}},
       "",
       "overtimeHours must be between 0 and 24"},
      {{{"attendanceDate", "2024-03-03"}, {"notes", std::string("a\0b", 3)}},
       "",
       "notes cannot contain NUL characters"},
  };
  for (const auto& c : cases) {
    // A copy, because the table is const. The employee is added here, so each case lists only the
    // fields it is about.
    json req = c.req;
    req["employeeId"] = ayesha;
    if (c.stored_date.empty()) {
      // The request is printed on a mismatch, to tell which case of the table failed.
      EXPECT_EQ(failed("hr_upsert_attendance", {{"req", req}}),
                error("VALIDATION", validation(c.refusal)))
          << req.dump();
    } else {
      const json a = mark(req);
      EXPECT_EQ(a["attendanceDate"], c.stored_date);
      EXPECT_EQ(a["status"], "present");  // no status: present
    }
  }
  // Only the two accepted cases left a row. The seven refused ones wrote nothing.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_attendance"), 2);
  // The query takes the unpadded day too. Start and end are the same day, so the row of 2024-03-02
  // stays out and the first case is the only one listed.
  const json first =
      ok("hr_list_attendance", {{"query", {{"startDate", "2024-3-1"}, {"endDate", "2024-03-01"}}}});
  ASSERT_EQ(first.size(), 1u);
  // The hour is padded on storing, while seconds are kept when they were sent: 9:05 becomes 09:05
  // and 17:30:15 stays as it is.
  EXPECT_EQ(first[0]["checkIn"], "09:05");
  EXPECT_EQ(first[0]["checkOut"], "17:30:15");
  // An unknown status never reaches the use case.
  EXPECT_FALSE(
      call(
          "hr_upsert_attendance",
          {{"req", {{"employeeId", ayesha}, {"attendanceDate", "2024-03-04"}, {"status", "sick"}}}})
          .ok);
  // A well-formed id that no employee has gets past the parsing of the request and is refused for
  // the missing relation instead.
  EXPECT_EQ(
      failed("hr_upsert_attendance",
             {{"req",
               {{"employeeId", Uuid::new_v4().to_string()}, {"attendanceDate", "2024-03-04"}}}}),
      error("VALIDATION",
            "A related record is missing. Refresh the data and select an available option."));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_attendance"), 2);
}

TEST_F(AttendanceCommandsTest, ASecondWriteOfADayUpdatesTheRowOnItsBaseVersion) {
  const json a = mark({{"employeeId", ayesha},
                       {"attendanceDate", "2024-05-02"},
                       {"checkIn", "09:00"},
                       {"hoursWorked", "8"}});
  const std::string id = a["id"];
  // A new row is queued with base version 0.
  EXPECT_EQ(outbox(id), std::vector<std::string>{"create@0"});
  exec("DELETE FROM sync_outbox");  // as if pushed

  // The unpadded 2024-5-2 has to be normalised before the lookup, or it would miss the stored
  // 2024-05-02 and make a second row.
  const json b =
      mark({{"employeeId", ayesha}, {"attendanceDate", "2024-5-2"}, {"status", "leave"}});
  EXPECT_EQ(b["id"], id);
  EXPECT_EQ(b["createdAt"], a["createdAt"]);  // the stored row's first stamp
  EXPECT_EQ(b["status"], "leave");
  EXPECT_FALSE(b.contains("checkIn"));  // left out: cleared
  EXPECT_FALSE(b.contains("hoursWorked"));
  // Looks at the table itself, as the answer could leave the fields out while the columns still
  // held 09:00 and 8.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_attendance WHERE id = $1 AND version = 1 "
                  "AND check_in IS NULL AND hours_worked IS NULL",
                  {id}),
            1);
  // The base is the version before the write: the row went from 0 to 1, so the update is queued on
  // 0.
  EXPECT_EQ(outbox(id), std::vector<std::string>{"update@0"});
  // The audit row holds what was replaced.
  const json audit = json::parse(
      pool_
          ->fetch_one("SELECT before_state FROM audit_logs WHERE action = 'attendance:upsert' "
                      "ORDER BY created_at DESC, id DESC LIMIT 1")
          .text("before_state"));
  // The first request named no status, so the replaced state holds the default.
  EXPECT_EQ(audit["status"], "present");
}

TEST_F(AttendanceCommandsTest, AWholeDayKeepsTheStatusesItIsSentAndRefusesAnEmployeeTwice) {
  const std::string chand = hire("Chand");
  // Bilal's day exists before the whole day is sent, so one request both creates a row and updates
  // one.
  mark({{"employeeId", bilal}, {"attendanceDate", "2024-05-02"}, {"status", "leave"}});
  exec("DELETE FROM sync_outbox");
  // Ayesha's entry carries a date of 1999 on purpose: the date of the day wins over the date of an
  // entry.
  const json saved =
      day("2024-5-2",
          json::array({
              {{"employeeId", ayesha}, {"attendanceDate", "1999-01-01"}, {"hoursWorked", "7.5"}},
              {{"employeeId", bilal}, {"attendanceDate", "2024-05-02"}, {"status", "leave"}},
          }));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0]["attendanceDate"], "2024-05-02");
  EXPECT_EQ(saved[1]["status"], "leave");
  // Chand was left out of the day and is not touched.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_attendance WHERE employee_id = $1", {chand}),
            0);
  // Ayesha had no row and Bilal had one, so the same request queues a create for her and an update
  // for him.
  EXPECT_EQ(outbox(saved[0]["id"]), std::vector<std::string>{"create@0"});
  EXPECT_EQ(outbox(saved[1]["id"]), std::vector<std::string>{"update@0"});
  // The whole day writes one audit row per entry, and both have no before state, even Bilal's,
  // whose row was already there. A single mark does record what it replaced.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = "
                  "'attendance:bulk_upsert_day' AND before_state IS NULL"),
            2);

  // One bad entry writes nothing of the day.
  const json twice = {{"employeeId", ayesha}, {"attendanceDate", "2024-05-03"}};
  EXPECT_EQ(
      failed("hr_bulk_upsert_attendance_day",
             {{"req",
               {{"attendanceDate", "2024-05-03"},
                {"entries", json::array({twice,
                                         {{"employeeId", chand}, {"attendanceDate", "2024-05-03"}},
                                         twice})}}}}),
      error("VALIDATION", validation("entries[2].employeeId: employee " + ayesha +
                                     " appears more than once in the day")));
  // Chand's entry is good and comes first, so this shows that the valid part of a day is not kept
  // when a later entry fails.
  EXPECT_EQ(
      failed("hr_bulk_upsert_attendance_day",
             {{"req",
               {{"attendanceDate", "2024-05-03"},
                {"entries", json::array({{{"employeeId", chand}, {"attendanceDate", "2024-05-03"}},
                                         {{"employeeId", Uuid::new_v4().to_string()},
                                          {"attendanceDate", "2024-05-03"}}})}}}}),
      error("VALIDATION",
            "A related record is missing. Refresh the data and select an available option."));
  // Covers both refusals above, the repeated employee and the unknown one.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_attendance WHERE attendance_date = "
                  "'2024-05-03'"),
            0);
  // An empty day is accepted and answers with an empty list, and leaving out the entries
  // altogether means the same.
  EXPECT_EQ(day("2024-05-03", json::array()), json::array());
  EXPECT_EQ(ok("hr_bulk_upsert_attendance_day", {{"req", {{"attendanceDate", "2024-05-03"}}}}),
            json::array());
}

TEST_F(AttendanceCommandsTest, ADayOfManyEmployeesAnswersInTheRequestsOrderAndKeepsStoredRows) {
  // More employees than one statement writes; the stored row lies in a
  // later statement than the first, and the request names them backwards.
  std::vector<std::string> staff;
  // The employees are inserted directly, not through the create command. $3 fills both the code
  // and the full name.
  for (int i = 0; i < 230; ++i) {
    const std::string id = Uuid::new_v4().to_string();
    exec("INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, $3, $3)",
         {id, tenant.to_string(), "E-" + std::to_string(i)});
    staff.push_back(id);
  }
  // The one employee whose row exists before the day is sent. Its id and first stamp must survive
  // the large write.
  const json kept = mark({{"employeeId", staff[20]}, {"attendanceDate", "2024-05-06"}});
  exec("DELETE FROM sync_outbox");
  json entries = json::array();
  // Walking backwards puts staff[229] first and staff[20] at index 230 - 1 - 20 = 209, so an
  // answer in the order of insertion would not pass.
  for (auto it = staff.rbegin(); it != staff.rend(); ++it)
    entries.push_back(
        {{"employeeId", *it}, {"attendanceDate", "2024-05-06"}, {"status", "half_day"}});
  const json saved = day("2024-05-06", entries);
  // Stops the test on a short answer, since the loop and the lookups below index by position.
  ASSERT_EQ(saved.size(), staff.size());
  for (std::size_t i = 0; i < saved.size(); ++i) {
    EXPECT_EQ(saved[i]["employeeId"], entries[i]["employeeId"]) << i;
    EXPECT_EQ(saved[i]["status"], "half_day") << i;
  }
  // Position 209, the entry of staff[20]. It has to be the stored row updated, while the entry at
  // position 0 had no row and is created.
  const json& again = saved[staff.size() - 1 - 20];
  EXPECT_EQ(again["id"], kept["id"]);
  EXPECT_EQ(again["createdAt"], kept["createdAt"]);
  EXPECT_EQ(outbox(again["id"]), std::vector<std::string>{"update@0"});
  EXPECT_EQ(outbox(saved[0]["id"]), std::vector<std::string>{"create@0"});
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_attendance WHERE attendance_date = "
                  "'2024-05-06' AND status = 'half_day'"),
            static_cast<int>(staff.size()));
  // Each employee of the day has an audit row of its own. The earlier single mark does not count
  // here, because it is logged under another action.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT resource_id) AS n FROM audit_logs WHERE action = "
                  "'attendance:bulk_upsert_day'"),
            static_cast<int>(staff.size()));
}

TEST_F(AttendanceCommandsTest, TheMonthlySummaryAddsExactlyAndCountsHalfDaysBothWays) {
  const std::string chand = hire("Chand");
  // Ayesha: present, half, half, absent, leave, holiday, off; hours on the
  // absent, leave, holiday and off days do not count.
  const std::vector<std::pair<std::string, json>> ayesha_days = {
      {"2024-05-01", {{"status", "present"}, {"hoursWorked", "0.1"}, {"overtimeHours", "0.2"}}},
      {"2024-05-02", {{"status", "half_day"}, {"hoursWorked", "0.2"}}},
      {"2024-05-03", {{"status", "half_day"}}},
      {"2024-05-04", {{"status", "absent"}, {"hoursWorked", "8"}}},
      {"2024-05-05", {{"status", "leave"}, {"hoursWorked", "8"}}},
      {"2024-05-06", {{"status", "holiday"}, {"overtimeHours", "3"}}},
      {"2024-05-31", {{"status", "off"}, {"hoursWorked", "1"}}},
      {"2024-06-01", {{"status", "present"}, {"hoursWorked", "9"}}},  // next month
  };
  // The fields are copied before the employee and the date are added, as the list is const.
  for (const auto& [date, fields] : ayesha_days) {
    json req = fields;
    req["employeeId"] = ayesha;
    req["attendanceDate"] = date;
    mark(req);
  }
  // A day off adds to no total, yet Chand must still get a row in the summary, one with zeros.
  mark({{"employeeId", chand}, {"attendanceDate", "2024-05-10"}, {"status", "off"}});
  const json deleted = mark({{"employeeId", bilal}, {"attendanceDate", "2024-05-10"}});
  ok("hr_delete_attendance", {{"id", deleted["id"]}});

  const json rows = summary("2024-05-01", "2024-05-31");
  ASSERT_EQ(rows.size(), 2u);  // Bilal's only row is deleted
  // Which of the two rows comes first depends on the employees' ids, so each is picked by id and
  // not by position.
  const json& a = rows[0]["employeeId"] == ayesha ? rows[0] : rows[1];
  const json& c = rows[0]["employeeId"] == ayesha ? rows[1] : rows[0];
  // The present day gives 1 and the two half days 0.5 each, 2.0 in all. The absent day and the
  // same two halves make 2.0 on the other side.
  EXPECT_EQ(a["presentDays"], "2.0");
  EXPECT_EQ(a["absentDays"], "2.0");
  EXPECT_EQ(a["leaveDays"], "1.0");
  EXPECT_EQ(a["totalHours"], "0.3000");  // not 0.30000000000000004
  // Only the 0.2 of the present day. The 3 hours of overtime on the holiday are left out.
  EXPECT_EQ(a["overtimeHours"], "0.2000");
  EXPECT_EQ(c, json({{"employeeId", chand},
                     {"presentDays", "0.0"},
                     {"absentDays", "0.0"},
                     {"leaveDays", "0.0"},
                     {"totalHours", "0.0000"},
                     {"overtimeHours", "0.0000"}}));
  // The employee of the query narrows the list, not the totals; the bounds
  // are inclusive and take any day form.
  EXPECT_EQ(
      ok("hr_attendance_summary",
         {{"query", {{"startDate", "2024-5-1"}, {"endDate", "2024-5-31"}, {"employeeId", chand}}}}),
      rows);
  // Two rows, one on each bound: 2024-05-31 and 2024-06-01 are both inside the range. Here the
  // employee does narrow the result.
  EXPECT_EQ(ok("hr_list_attendance",
               {{"query",
                 {{"startDate", "2024-05-31"}, {"endDate", "2024-06-01"}, {"employeeId", ayesha}}}})
                .size(),
            2u);
  // A range that ends before it starts is empty, not an error, whereas a bound that is no date is
  // refused.
  EXPECT_EQ(summary("2024-05-31", "2024-05-01"), json::array());
  EXPECT_EQ(failed("hr_attendance_summary",
                   {{"query", {{"startDate", "May"}, {"endDate", "2024-05-31"}}}}),
            error("VALIDATION",
                  validation("invalid startDate: expected a date as YYYY-MM-DD, got \"May\"")));
}

// A window of the summary ("limit", "offset") pages the month by employees:
// the rows by the employee's name in any case, then id, the windows one after another
// that list with nothing repeated or skipped, each row the whole summary's row
// of that employee. A branch-bound user's windows are cut from the branch's
// own employees.
TEST_F(AttendanceCommandsTest, AWindowOfTheSummaryPagesTheMonthByEmployeeName) {
  const auto hire_at = [&](const std::string& name, const std::string& branch) {
    return ok("hr_create_employee", {{"req", {{"fullName", name}, {"locationId", branch}}}})["id"]
        .get<std::string>();
  };
  const std::string zara = hire_at("Zara", branch_a);
  // Two employees of one name in different branches: the id has to settle their order, and the
  // branch has to tell them apart once a user is bound to one.
  const std::string omar1 = hire_at("Omar", branch_a);
  const std::string omar2 = hire_at("Omar", branch_b);
  const std::string idle = hire_at("Chand", branch_a);  // no day in the month
  const std::string aamir = hire("aamir");              // before Ayesha, whatever its case
  // The names are kept in lower case so that a plain sort gives the expected order. Chand is left
  // out, having no day in May.
  std::vector<std::pair<std::string, std::string>> named = {{"ayesha", ayesha}, {"bilal", bilal},
                                                            {"omar", omar1},    {"omar", omar2},
                                                            {"zara", zara},     {"aamir", aamir}};
  for (const auto& [name, id] : named) {
    mark({{"employeeId", id}, {"attendanceDate", "2024-05-02"}, {"hoursWorked", "1.5"}});
    mark({{"employeeId", id}, {"attendanceDate", "2024-05-03"}, {"status", "half_day"}});
  }
  mark({{"employeeId", idle}, {"attendanceDate", "2024-06-01"}});
  // Pairs compare by the first member and then the second, which settles the two Omars by id.
  std::sort(named.begin(), named.end());  // by name in lower case, then id
  // The summary without a window, keyed by employee, is the reference each row of a window is
  // compared with.
  std::map<std::string, json> whole;
  for (const auto& row : summary("2024-05-01", "2024-05-31")) whole[row["employeeId"]] = row;
  // Six employees have days in May. Chand, with a day in June only, must not appear.
  ASSERT_EQ(whole.size(), named.size());

  // Collects the employees over successive windows until one is shorter than the limit. With six
  // employees a limit of 2 gives full windows at offsets 0, 2 and 4 and an empty one at 6; a limit
  // of 50 ends after the first.
  const auto windows = [&](std::uint32_t limit, json extra) {
    std::vector<std::string> seen;
    for (std::uint32_t offset = 0;; offset += limit) {
      // Limit, offset and any extra argument stand beside the query, not inside it.
      json args = extra;
      args["query"] = {{"startDate", "2024-05-01"}, {"endDate", "2024-05-31"}};
      args["limit"] = limit;
      args["offset"] = offset;
      const json rows = ok("hr_attendance_summary", args);
      EXPECT_LE(rows.size(), limit);
      for (const auto& row : rows) {
        // An employee missing from the reference yields a null entry in the map, so an unexpected
        // row fails here too.
        EXPECT_EQ(row, whole[row["employeeId"]]);
        seen.push_back(row["employeeId"]);
      }
      if (rows.size() < limit) return seen;
    }
  };
  std::vector<std::string> by_name;
  for (const auto& [name, id] : named) by_name.push_back(id);
  // The list has to be the same whatever the cut: single rows, which also split the two Omars,
  // pairs, and one window larger than the list.
  for (const std::uint32_t limit : {1U, 2U, 50U})
    EXPECT_EQ(windows(limit, json::object()), by_name);
  // An offset without a limit is the whole summary, by employee id.
  EXPECT_EQ(ok("hr_attendance_summary",
               {{"query", {{"startDate", "2024-05-01"}, {"endDate", "2024-05-31"}}}, {"offset", 3}})
                .size(),
            named.size());

  // From here only branch A's employees with a day in May remain. Ayesha, Bilal and aamir were
  // hired without a location and drop out, as does the Omar of branch B.
  bind_to(branch_a);
  const std::vector<std::string> branch_a_staff = {omar1, zara};  // Omar, then Zara
  EXPECT_EQ(windows(1, json::object()), branch_a_staff);
  // Asking for branch B gives the bound user neither that branch's Omar nor an error: the argument
  // changes nothing.
  EXPECT_EQ(windows(1, {{"locationId", branch_b}}), branch_a_staff) << "the wall sets the branch";
}

TEST_F(AttendanceCommandsTest, DeletesTakeTheCanonicalIdAndDeleteNothingTwice) {
  const json a = mark({{"employeeId", ayesha}, {"attendanceDate", "2024-05-02"}});
  const std::string id = a["id"];
  exec("DELETE FROM sync_outbox");
  std::string upper = id;
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The id goes in upper case, while the checks below look up the outbox and the tombstone by the
  // stored form.
  EXPECT_EQ(ok("hr_delete_attendance", {{"id", upper}}), nullptr);
  EXPECT_EQ(outbox(id), std::vector<std::string>{"delete@0"});
  // The audit row of the delete is queued for sync as well, so the join finds it by its own id.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox o JOIN audit_logs a ON a.id = "
                  "o.record_id WHERE o.table_name = 'audit_logs' AND a.action = "
                  "'attendance:delete'"),
            1);
  // The tombstone holds the version after the delete, 1, while the outbox row above names the
  // base, 0.
  EXPECT_EQ(
      count("SELECT COUNT(*) AS n FROM sync_tombstones WHERE record_id = $1 AND version = 1", {id}),
      1);
  EXPECT_EQ(failed("hr_get_attendance", {{"id", id}}), error("NOT_FOUND", kGenericAttendance));

  // A delete of nothing: refused, no tombstone, nothing queued.
  exec("DELETE FROM sync_outbox");
  // The row just deleted and an id that never existed are refused alike. An id that cannot be
  // parsed gets its own error.
  for (const std::string& gone : {id, Uuid::new_v4().to_string()})
    EXPECT_EQ(failed("hr_delete_attendance", {{"id", gone}}),
              error("NOT_FOUND", kGenericAttendance));
  EXPECT_EQ(failed("hr_delete_attendance", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // The one tombstone is that of the first delete.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_tombstones"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);

  // The same day again revives the row under its id, on the deleted version.
  const json back = mark({{"employeeId", ayesha}, {"attendanceDate", "2024-05-02"}});
  EXPECT_EQ(back["id"], id);
  // The create left version 0 and the delete made it 1, so the revival is queued as an update on 1
  // and the row ends at version 2.
  EXPECT_EQ(outbox(id), std::vector<std::string>{"update@1"});
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_attendance WHERE version = 2 AND "
                  "deleted_at IS NULL"),
            1);
}

// An employee the tenant does not hold, named by a single mark or by one
// entry of a whole day: an id no employee has, another tenant's employee,
// and one deleted on this PC (which the cloud no longer takes attendance
// of). Each write is refused with the related-record text and leaves
// nothing: no attendance row, no audit row, nothing queued. An employee out
// of use is still the tenant's, and his day is kept.
TEST_F(AttendanceCommandsTest, AnEmployeeTheTenantDoesNotHoldIsRefusedAndNothingIsKept) {
  // The permissions to update and delete employees are added for the preparation below.
  grant({"employee:create", "employee:update", "employee:delete", "attendance:read",
         "attendance:manage"});
  const std::string other_tenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819299";
  exec(
      "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, settings, "
      "status, status_changed_at) VALUES ($1, $1, 'Other', 'other', 'PKR', 'Asia/Karachi', 'en', "
      "'{}', 'active', '2025-01-01T00:00:00Z')",
      {other_tenant});
  const std::string foreign = Uuid::new_v4().to_string();
  exec("INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'O-1', 'Omar')",
       {foreign, other_tenant});
  const std::string gone = hire("Gul");
  ok("hr_delete_employee", {{"id", gone}});
  const json resting =
      ok("hr_update_employee", {{"id", bilal}, {"req", {{"status", "inactive"}, {"version", 0}}}});
  ASSERT_EQ(resting["status"], "inactive");
  // Hiring, deleting and updating employees come before this point, and the loop expects an empty
  // queue after each refusal.
  exec("DELETE FROM sync_outbox");
  // Counts only audit rows about attendance, so what the preparation logged about employees does
  // not disturb the zero.
  const auto audit_rows = [&] {
    return count("SELECT COUNT(*) AS n FROM audit_logs WHERE resource_type = 'attendance'");
  };
  const json missing =
      error("VALIDATION",
            "A related record is missing. Refresh the data and select an available option.");
  for (const auto& [what, employee] : std::vector<std::pair<std::string, std::string>>{
           {"no employee has the id", Uuid::new_v4().to_string()},
           {"another tenant's employee", foreign},
           {"an employee deleted", gone}}) {
    SCOPED_TRACE(what);
    EXPECT_EQ(failed("hr_upsert_attendance",
                     {{"req", {{"employeeId", employee}, {"attendanceDate", "2024-06-03"}}}}),
              missing);
    // Ayesha's entry is valid and stands first, so a write that kept the good entries would show
    // up in the counts below.
    EXPECT_EQ(
        failed(
            "hr_bulk_upsert_attendance_day",
            {{"req",
              {{"attendanceDate", "2024-06-03"},
               {"entries", json::array({{{"employeeId", ayesha}, {"attendanceDate", "2024-06-03"}},
                                        {{"employeeId", employee},
                                         {"attendanceDate", "2024-06-03"},
                                         {"status", "leave"}}})}}}}),
        missing);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_attendance"), 0);
    EXPECT_EQ(audit_rows(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);
  }
  const json kept = mark({{"employeeId", bilal}, {"attendanceDate", "2024-06-03"}});
  EXPECT_EQ(kept["employeeId"], bilal);
  EXPECT_EQ(outbox(kept["id"]), std::vector<std::string>{"create@0"});
}

TEST_F(AttendanceCommandsTest, EachCommandNeedsItsPermission) {
  // Written while the user may still manage attendance. The reads below need a row to find.
  const json a = mark({{"employeeId", ayesha}, {"attendanceDate", "2024-05-02"}});
  grant({"attendance:read"});
  const json query = {{"startDate", "2024-05-01"}, {"endDate", "2024-05-31"}};
  EXPECT_EQ(ok("hr_get_attendance", {{"id", a["id"]}})["id"], a["id"]);
  EXPECT_EQ(ok("hr_list_attendance", {{"query", query}}).size(), 1u);
  const json manage = error("FORBIDDEN", "unauthorized: attendance:manage");
  EXPECT_EQ(failed("hr_upsert_attendance",
                   {{"req", {{"employeeId", ayesha}, {"attendanceDate", "2024-05-03"}}}}),
            manage);
  // An empty day, which a permitted user gets back as an empty list, is still refused: the
  // permission is checked before the entries matter.
  EXPECT_EQ(failed("hr_bulk_upsert_attendance_day",
                   {{"req", {{"attendanceDate", "2024-05-03"}, {"entries", json::array()}}}}),
            manage);
  EXPECT_EQ(failed("hr_delete_attendance", {{"id", a["id"]}}), manage);
  grant({});
  const json read = error("FORBIDDEN", "unauthorized: attendance:read");
  EXPECT_EQ(failed("hr_attendance_summary", {{"query", query}}), read);
  EXPECT_EQ(failed("hr_get_attendance", {{"id", a["id"]}}), read);
  // With no permission at all a malformed id is still reported as such, so the id is parsed before
  // the permission is checked.
  EXPECT_EQ(failed("hr_get_attendance", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // The refused writes of 2024-05-03 added nothing to the row made at the start.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM employee_attendance"), 1);
}

}  // namespace
}  // namespace ferrovane::testing
