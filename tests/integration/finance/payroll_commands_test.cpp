// The payroll commands of hand entry and the run's life cycle through the
// real engine on a real SQLCipher file: the status table of every command,
// the item edit's arithmetic on stored amounts, the lines' rules (one run
// per employee and period, the branch of the run, each failure naming the
// employee), the branch rule of the caller, and the outbox rows each change
// leaves inside its transaction, each on the version its row had before.
#include <algorithm>
#include <chrono>

#include "finance_fixture.hpp"
#include "records/finance/payroll_records.hpp"
#include "records/record.hpp"

namespace ferrovane::testing {
namespace {

// Granting these replaces the transaction codes of the base fixture, so the payroll tests run with
// payroll permissions alone.
const std::vector<std::string> kPayrollCodes = {"payroll:create", "payroll:read",
                                                "payroll:update", "payroll:delete",
                                                "payroll:list",   "payroll:approve"};

// NOT_FOUND and CONFLICT replies both carry this text, so the code beside it is what tells them
// apart in the assertions.
constexpr std::string_view kGeneric =
    "An unexpected error occurred. Please contact support if this persists.";
constexpr std::string_view kStalePayroll =
    "This document was updated elsewhere. Refresh before saving again.";
// The reply continues with " for employee" and the name and code, so the tests append that part.
// The view is turned into a std::string first because operator+ needs one.
constexpr std::string_view kNetRule =
    "validation failed: net_amount must equal gross + allowances + overtime + commission - "
    "deductions - advance_deduction";

// Tests build lines with line, wrap them with request and send them with create, which returns the
// run as JSON. That JSON carries the id and version the next command needs, so a test must pass on
// the newest reply, or an older one on purpose to be refused as stale. Calling outbox reads the
// queue and empties it, which splits a test into steps whose changes are checked separately.
class PayrollCommands : public FinanceCommands {
 protected:
  // Two employees belong to branch A, one to branch B and one to no branch, which covers the cases
  // of the branch rule. The closing call to outbox throws away whatever the set-up queued, so a
  // test's first check sees its own changes only.
  void SetUp() override {
    FinanceCommands::SetUp();
    grant(kPayrollCodes);
    ayesha = employee("E-001", "Ayesha Khan", branch_a);
    bilal = employee("E-002", "Bilal Ahmed", branch_a);
    chand = employee("E-003", "Chand Bibi", branch_b);
    dawood = employee("E-004", "Dawood Shah", "");
    outbox();
  }

  std::string employee(const std::string& code, const std::string& name,
                       const std::string& location) {
    // The employee is inserted directly, so no employee command runs and no employee permission is
    // needed. An empty location becomes NULL, meaning no branch.
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO employees (id, tenant_id, code, full_name, location_id) VALUES ($1, $2, $3, "
        "$4, NULLIF($5, ''))",
        {id, tenant.to_string(), code, name, location});
    return id;
  }

  static json line(const std::string& employee, const std::string& gross, const std::string& net,
                   json extra = json::object()) {
    // Overtime, commission and advance deduction are left out here, which lets the tests check
    // that an absent amount counts as zero.
    json l = {{"userId", employee},
              {"grossAmount", gross},
              {"allowancesAmount", "0"},
              {"deductionsAmount", "0"},
              {"netAmount", net}};
    // Extra fields are written after the defaults and so override them: passing deductionsAmount
    // "7.5" replaces the "0" set above.
    for (auto& [k, v] : extra.items()) l[k] = v;
    return l;
  }
  json request(json lines, const std::string& start = "2026-03-01",
               const std::string& end = "2026-03-31", const std::string& location = "") {
    json r = {{"periodStart", start},
              {"periodEnd", end},
              {"payDate", "2026-04-01"},
              {"notes", "March"},
              {"items", std::move(lines)}};
    // The key is added only for a named branch. Leaving it out asks for a run of all branches,
    // unless the caller is bound to one branch.
    if (!location.empty()) r["locationId"] = location;
    return r;
  }
  json create(json lines, const std::string& start = "2026-03-01",
              const std::string& end = "2026-03-31", const std::string& location = "") {
    return ok("finance_create_payroll_run",
              {{"req", request(std::move(lines), start, end, location)}});
  }
  json two_lines() {
    // The amounts give a net of 30000 + 25000 = 55000, which later assertions rely on. Both lines
    // fall in March by default, so a second call in the same test is refused while the first run
    // still holds these employees.
    return create(json::array({line(ayesha, "30000", "30000"), line(bilal, "25000", "25000")}));
  }
  json by_id(const json& run, const std::string& command) { return call_by_id(run, command, true); }
  json call_by_id(const json& run, const std::string& command, bool expect_ok) {
    // The version comes from the JSON passed in, not from the database. Passing a reply read
    // before a later change is how the tests send a stale version.
    const json args = {{"id", run["id"]}, {"version", run["version"]}};
    return expect_ok ? ok(command, args) : failed(command, args);
  }
  static json item_of(const json& run, const std::string& employee) {
    for (const auto& i : run["items"])
      if (i["userId"] == employee) return i;
    // An employee without an item gives a null JSON value, which tests check with is_null.
    return json();
  }
  json edit(const json& run, const json& item, json amounts) {
    // The amounts are taken by value, so the ids can be added without changing the caller's
    // object.
    amounts["payrollRunId"] = run["id"];
    amounts["itemId"] = item["id"];
    // The item's own version is used unless the caller set one, which leaves room for a test to
    // send an outdated version.
    if (!amounts.contains("itemVersion")) amounts["itemVersion"] = item["version"];
    return {{"req", std::move(amounts)}};
  }

  // The outbox as sorted "table action base_version" lines; then emptied.
  std::vector<std::string> outbox() {
    // A line such as "payroll_runs update 0" means the run was changed and its row had version 0
    // before the change.
    std::vector<std::string> out;
    for (const auto& row :
         pool_->fetch_all("SELECT table_name, action, base_version FROM sync_outbox"))
      out.push_back(row.text("table_name") + " " + row.text("action") + " " +
                    std::to_string(row.i64("base_version")));
    // Emptying the queue here means the next call reports only what happened in between.
    exec("DELETE FROM sync_outbox");
    exec("UPDATE audit_logs SET version = 1");
    // The query gives no order, so sorting is what makes the result comparable. Expected lists
    // must therefore be written in alphabetical order, with one line for each row even when lines
    // are equal.
    std::sort(out.begin(), out.end());
    return out;
  }

  // These hold the employees' ids, not their codes. They are filled again for each test, since
  // GoogleTest builds a new fixture object every time.
  std::string ayesha, bilal, chand, dawood;
};

TEST_F(PayrollCommands, EnteredByHandNumberedListedReadAndApproved) {
  const json run = two_lines();
  // The year is the business year, which can differ from the UTC year around New Year. The
  // sequence begins at 00001 because no other run was numbered in this test.
  EXPECT_EQ(run["runNumber"], "PAY-" + business_year() + "-00001");
  EXPECT_EQ(run["status"], "draft");
  EXPECT_EQ(run["version"], 0);
  EXPECT_EQ(run["paidAmount"], "0.0000");
  EXPECT_EQ(run["itemCount"], 2);
  EXPECT_EQ(run["totalNet"], "55000.0000");
  // Optional fields without a value are left out of the reply, not sent as null, so their absence
  // is checked by key.
  EXPECT_FALSE(run.contains("locationId"));
  EXPECT_FALSE(run.contains("approvedBy"));
  ASSERT_EQ(run["items"].size(), 2U);
  EXPECT_EQ(item_of(run, ayesha)["commissionAmount"], "0.0000");
  // Two items give two equal lines. New rows have no earlier version, so their base version is 0.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"audit_logs create 0", "payroll_items create 0",
                                      "payroll_items create 0", "payroll_runs create 0"}));

  // The list carries the figures without the items; a read holds them.
  const json listed = ok("finance_list_payroll_runs");
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_FALSE(listed[0].contains("items"));
  EXPECT_EQ(listed[0]["itemCount"], 2);
  EXPECT_EQ(listed[0]["totalGross"], "55000.0000");
  EXPECT_EQ(ok("finance_get_payroll_run", {{"id", run["id"]}})["items"].size(), 2U);

  const json approved = by_id(run, "finance_approve_payroll_run");
  EXPECT_EQ(approved["status"], "approved");
  // Approval raises the version from 0 to 1, while the queued update below still names 0, the
  // version the row had before.
  EXPECT_EQ(approved["version"], 1);
  EXPECT_EQ(approved["approvedBy"], user.to_string());
  EXPECT_TRUE(approved.contains("approvedAt"));
  EXPECT_EQ(approved["runNumber"], run["runNumber"]);
  EXPECT_EQ(outbox(), (std::vector<std::string>{"audit_logs create 0", "payroll_runs update 0"}));
  // Creating the run wrote an audit row as well, so the newest one is picked, with the id deciding
  // when two share a time.
  const auto audit = pool_->fetch_one(
      "SELECT action, resource_type FROM audit_logs WHERE resource_id = $1 ORDER BY created_at "
      "DESC, id DESC LIMIT 1",
      {persistence::db::Value::text(run["id"].get<std::string>())});
  EXPECT_EQ(audit.text("action"), "payroll:approve");
  EXPECT_EQ(audit.text("resource_type"), "payroll_run");
}

// Every command against every status: what is allowed, and the exact refusal otherwise.
TEST_F(PayrollCommands, EachStatusAllowsOnlyItsCommands) {
  // Draft, approved and cancelled are reached through the commands, so the returned JSON holds the
  // version the next command must send.
  auto in_status = [&](const std::string& status) {
    json run = two_lines();
    if (status == "approved" || status == "paid") run = by_id(run, "finance_approve_payroll_run");
    if (status == "cancelled") run = by_id(run, "finance_cancel_payroll_run");
    if (status == "paid") {
      // The paid status is written directly, which books no expense or transaction. The version
      // stays as it was, and the JSON gets the new status by hand to match the row.
      exec("UPDATE payroll_runs SET status = 'paid' WHERE id = $1", {run["id"].get<std::string>()});
      run["status"] = "paid";
    }
    return run;
  };
  const std::string update = "only draft payroll runs can be updated";
  const std::string remove = "only draft payroll runs can be deleted";
  // The phrase appears twice in the reply, once as the kind of error and once as its detail, and
  // the comparison covers the full text.
  auto transition = [](const std::string& from, const std::string& to) {
    return "invalid status transition: invalid status transition from " + from + " to " + to;
  };
  struct Case {
    std::string status;
    std::string command;
    std::string refusal;  // empty: allowed
  };
  // Four statuses against five commands make twenty cases. A draft accepts all five, an approved
  // run can still be cancelled, and paid and cancelled runs accept none of them.
  const std::vector<Case> cases = {
      {"draft", "update", ""},
      {"draft", "edit", ""},
      {"draft", "approve", ""},
      {"draft", "cancel", ""},
      {"draft", "delete", ""},
      {"approved", "update", update},
      {"approved", "edit",
       "payroll run must be in Draft status to edit items; current status: approved"},
      {"approved", "approve", transition("approved", "approved")},
      {"approved", "cancel", ""},
      {"approved", "delete", remove},
      {"paid", "update", update},
      {"paid", "edit", "payroll run must be in Draft status to edit items; current status: paid"},
      {"paid", "approve", transition("paid", "approved")},
      {"paid", "cancel", transition("paid", "cancelled")},
      {"paid", "delete", remove},
      {"cancelled", "update", update},
      {"cancelled", "edit",
       "payroll run must be in Draft status to edit items; current status: cancelled"},
      {"cancelled", "approve", transition("cancelled", "approved")},
      {"cancelled", "cancel", transition("cancelled", "cancelled")},
      {"cancelled", "delete", remove},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status + " " + c.command);
    exec("UPDATE payroll_runs SET status = 'cancelled'");  // no overlap with earlier cases
    const json run = in_status(c.status);
    json args = {{"id", run["id"]}, {"version", run["version"]}};
    std::string command = "finance_" + c.command + "_payroll_run";
    if (c.command == "update") {
      // A replacement sends the run's id and version inside its body, so the plain id and version
      // arguments are not used for it.
      json req = request(json::array({line(ayesha, "100", "100")}));
      req["id"] = run["id"];
      req["version"] = run["version"];
      args = {{"req", req}};
    } else if (c.command == "edit") {
      command = "finance_update_payroll_item";
      // The net of 10 equals the gross of 10 with nothing added or taken off, so the amounts are
      // valid and the status is the only ground for a refusal.
      args = edit(run, item_of(run, ayesha), line(ayesha, "10", "10"));
    }
    // The plain call is used because success and refusal are both expected here, depending on the
    // case.
    const auto answer = call(command, args);
    if (c.refusal.empty()) {
      EXPECT_TRUE(answer.ok) << answer.json_text;
    } else {
      EXPECT_EQ(json::parse(answer.json_text), error("VALIDATION", c.refusal));
    }
  }
}

TEST_F(PayrollCommands, AnItemEditChecksItsNetOnStoredAmountsWithItsCommission) {
  const json run = two_lines();
  const json item = item_of(run, ayesha);
  // A generated item would carry commission; it stays through any edit.
  exec("UPDATE payroll_items SET commission_amount = '50', notes = 'keep?' WHERE id = $1",
       {item["id"].get<std::string>()});
  // Creating the run queued rows too; dropping them leaves the queue empty before the edits begin.
  outbox();

  // The stored commission counts although the request does not name it: 1000 + 50 - 100 = 950, so
  // a net of 900 is refused.
  const json refused = failed("finance_update_payroll_item", edit(run, item,
                                                                  {{"grossAmount", "1000"},
                                                                   {"allowancesAmount", "0"},
                                                                   {"deductionsAmount", "100"},
                                                                   {"netAmount", "900"}}));
  EXPECT_EQ(refused,
            error("VALIDATION", std::string(kNetRule) + " for employee Ayesha Khan (E-001)"));
  // The net is wrong here as well, since 10 + 50 + 1 = 61, yet the reply names the negative
  // deduction. The sign of the amounts is thus checked before the net rule.
  EXPECT_EQ(failed("finance_update_payroll_item", edit(run, item,
                                                       {{"grossAmount", "10"},
                                                        {"allowancesAmount", "0"},
                                                        {"deductionsAmount", "-1"},
                                                        {"netAmount", "10"}})),
            error("VALIDATION",
                  "validation failed: deductions must be non-negative for employee Ayesha Khan "
                  "(E-001)"));

  // Without overtime and advance deduction both are zero; 0.00005 is stored as
  // 0.0001 (half away from zero) and the net is checked on what is stored.
  const json edited = ok("finance_update_payroll_item", edit(run, item,
                                                             {{"grossAmount", "1000.00005"},
                                                              {"allowancesAmount", "0"},
                                                              {"deductionsAmount", "100"},
                                                              {"netAmount", "950.0001"}}));
  const json after = item_of(edited, ayesha);
  // The stored gross is 1000.0001, and 1000.0001 + 50 - 100 = 950.0001 is the net that was sent.
  // Checked on the unrounded gross, the sum would be 950.00005 and the edit would fail.
  EXPECT_EQ(after["grossAmount"], "1000.0001");
  EXPECT_EQ(after["commissionAmount"], "50.0000");
  EXPECT_EQ(after["overtimeAmount"], "0.0000");
  // The edit sent no notes, which clears the stored ones. Commission, by contrast, is kept when it
  // is not sent.
  EXPECT_FALSE(after.contains("notes"));
  EXPECT_EQ(after["version"], 1);
  EXPECT_EQ(edited["version"], 1);  // the run's version rises with its item
  // The other item is left alone and keeps its version, so one edit does not make the remaining
  // items stale.
  EXPECT_EQ(item_of(edited, bilal)["version"], 0);
  EXPECT_EQ(outbox(), (std::vector<std::string>{"audit_logs create 0", "payroll_items update 0",
                                                "payroll_runs update 0"}));

  // The item's version as sent before the edit is stale now.
  EXPECT_EQ(failed("finance_update_payroll_item", edit(run, item,
                                                       {{"grossAmount", "1"},
                                                        {"allowancesAmount", "0"},
                                                        {"deductionsAmount", "0"},
                                                        {"netAmount", "51"},
                                                        {"itemVersion", 0}})),
            error("VERSION_CONFLICT", kStalePayroll));
  // So is a replacement of the run on the version read before the edit.
  json replace = request(json::array({line(ayesha, "1", "1")}));
  // This run version is 0, but the item edit has already raised it to 1. A replacement answers
  // that with CONFLICT and the general text, whereas an item edit answers VERSION_CONFLICT.
  replace["id"] = run["id"];
  replace["version"] = run["version"];
  EXPECT_EQ(failed("finance_update_payroll_run", {{"req", replace}}), error("CONFLICT", kGeneric));
  // An item of another run, or no item at all, is not found.
  const json other = create(json::array({line(chand, "5", "5")}), "2026-05-01", "2026-05-31");
  EXPECT_EQ(failed("finance_update_payroll_item",
                   edit(edited, item_of(other, chand), line(chand, "1", "1"))),
            error("NOT_FOUND", kGeneric));
  // The run is approved on the version the edit answered, not the one read before it.
  EXPECT_EQ(call_by_id(run, "finance_approve_payroll_run", false)["code"], "VERSION_CONFLICT");
  // The refused commands in between did not raise the run's version, so the one answered by the
  // edit still fits.
  EXPECT_EQ(by_id(edited, "finance_approve_payroll_run")["status"], "approved");
}

TEST_F(PayrollCommands, LinesAreRefusedWithTheEmployeeNamed) {
  // A well-formed id that belongs to no employee gets past the check of its form and reaches the
  // lookup.
  const std::string unknown = Uuid::new_v4().to_string();
  struct Case {
    std::string what;
    json req;
    std::string message;
  };
  // In the net case with an advance, 100 + 10 + 5 - 7.5 - 20 = 87.5, so 97.5 is refused. Where two
  // lines are sent with one bad amount, the valid line comes first, so the reply has to name the
  // second employee and not simply the first. The date case has a one-digit month and is refused
  // for its form.
  const std::vector<Case> cases = {
      {"no lines", request(json::array()), "payroll run must include at least one line"},
      {"negative gross", request(json::array({line(ayesha, "10", "10"), line(bilal, "-1", "-1")})),
       "validation failed: gross must be non-negative for employee Bilal Ahmed (E-002)"},
      {"net off by a stored place",
       request(json::array({line(ayesha, "100", "100.0001", {{"overtimeAmount", "0"}})})),
       std::string(kNetRule) + " for employee Ayesha Khan (E-001)"},
      {"net with advance deduction",
       request(json::array({line(ayesha, "100", "97.5",
                                 {{"allowancesAmount", "10"},
                                  {"overtimeAmount", "5"},
                                  {"deductionsAmount", "7.5"},
                                  {"advanceDeductionAmount", "20"}})})),
       std::string(kNetRule) + " for employee Ayesha Khan (E-001)"},
      {"unknown employee", request(json::array({line(unknown, "1", "1")})),
       "employee not found: " + unknown},
      {"twice in one run", request(json::array({line(ayesha, "1", "1"), line(ayesha, "2", "2")})),
       "employee Ayesha Khan (E-001) appears more than once in this payroll run"},
      {"period backwards",
       request(json::array({line(ayesha, "1", "1")}), "2026-03-02", "2026-03-01"),
       "validation failed: period_end must be on or after period_start"},
      {"not a date", request(json::array({line(ayesha, "1", "1")}), "2026-9-30", "2026-10-01"),
       "validation failed: period_start must be a date (YYYY-MM-DD): 2026-9-30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The full error is compared, so a change to the wording of a message fails here too.
    EXPECT_EQ(failed("finance_create_payroll_run", {{"req", c.req}}),
              error("VALIDATION", c.message));
  }
  // A refusal leaves nothing behind. The missing sequence row shows that no run number was used
  // up, so refused requests make no gaps in the numbering.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM document_sequences WHERE doc_type = 'payroll'"), 0);
  EXPECT_TRUE(outbox().empty());

  // The same line with the deductions it needs is accepted.
  EXPECT_EQ(create(json::array({line(ayesha, "100", "77.5",
                                     {{"allowancesAmount", "10"},
                                      {"overtimeAmount", "5"},
                                      {"deductionsAmount", "7.5"},
                                      {"advanceDeductionAmount", "30"}})}),
                   "2026-03-01", "2026-03-01")["itemCount"],
            1);
}

TEST_F(PayrollCommands, AnEmployeeIsInOneLiveRunPerPeriod) {
  const json march = two_lines();
  const std::string number = march["runNumber"];
  // Overlapping by one day, with Ayesha again.
  EXPECT_EQ(failed("finance_create_payroll_run",
                   {{"req", request(json::array({line(chand, "1", "1"), line(ayesha, "1", "1")}),
                                    "2026-03-31", "2026-04-30")}}),
            error("VALIDATION", "employee Ayesha Khan (E-001) is already in payroll run " + number +
                                    " (2026-03-01 to 2026-03-31), whose period "
                                    "overlaps this one"));
  // The next period, or others in the same period, are fine.
  create(json::array({line(ayesha, "1", "1")}), "2026-04-01", "2026-04-30");
  // This period lies inside the March run's, but Chand is not in that run. The rule applies to
  // each employee and not to periods as such.
  create(json::array({line(chand, "1", "1")}), "2026-03-15", "2026-03-20");
  // A run does not overlap itself when it is replaced.
  json replace = request(json::array({line(ayesha, "5", "5")}), "2026-03-01", "2026-03-30");
  replace["id"] = march["id"];
  replace["version"] = march["version"];
  // The reply carries the raised version, which the cancellation that follows has to send.
  const json replaced = ok("finance_update_payroll_run", {{"req", replace}});
  // Cancelled runs hold no one.
  by_id(replaced, "finance_cancel_payroll_run");
  // These days fall inside the cancelled run's period and Ayesha was in it, so this is refused if
  // cancelled runs are still counted. Her own April run does not overlap.
  create(json::array({line(ayesha, "1", "1"), line(bilal, "2", "2")}), "2026-03-10", "2026-03-12");
}

// Two devices that each entered March while apart both hold a March run
// with Ayesha once they have synchronised: neither is approved or paid while
// the other still holds her, so she is paid for March once.
TEST_F(PayrollCommands, ARunOverlappingAnotherFromElsewhereIsNeitherApprovedNorPaid) {
  const json march = two_lines();
  // The commands would refuse a second March run with Ayesha, so it is created for April and its
  // dates are then moved in the table, as if it had arrived from another device.
  const json other =
      create(json::array({line(ayesha, "30000", "30000")}), "2026-04-01", "2026-04-30");
  exec(
      "UPDATE payroll_runs SET period_start = '2026-03-01', period_end = '2026-03-31' WHERE id = "
      "$1",
      {other["id"].get<std::string>()});
  // The message names the other run with its moved dates, which shows that the check reads the
  // stored period.
  const auto held = error("VALIDATION", "employee Ayesha Khan (E-001) is already in payroll run " +
                                            other["runNumber"].get<std::string>() +
                                            " (2026-03-01 to 2026-03-31), whose period "
                                            "overlaps this one");
  EXPECT_EQ(call_by_id(march, "finance_approve_payroll_run", false), held);
  // Approved apart, on the other device.
  exec("UPDATE payroll_runs SET status = 'approved' WHERE id = $1",
       {march["id"].get<std::string>()});
  // The direct status change left the version at 0, so the version in march still fits and the
  // overlap is what refuses the payment.
  EXPECT_EQ(call_by_id(march, "finance_pay_payroll_run", false), held);
  // Paying a run books an expense, so a count of zero shows the refusal came with nothing written.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses"), 0);
  EXPECT_EQ(column("SELECT status AS v FROM payroll_runs WHERE id = $1",
                   {march["id"].get<std::string>()}),
            "approved");

  // Once the other run is cancelled, March is paid.
  by_id(ok("finance_get_payroll_run", {{"id", other["id"]}}), "finance_cancel_payroll_run");
  // The run is read again so that the payment is sent on its current version.
  EXPECT_EQ(by_id(ok("finance_get_payroll_run", {{"id", march["id"]}}),
                  "finance_pay_payroll_run")["status"],
            "paid");
}

// A run's payment is dated on the day it is paid, the workspace's business
// day (Karachi, UTC+5 all year), not on the UTC day: the runs with the clock
// moved across midnight put it on either side of the zone's midnight. The
// run's expense keeps its pay date.
TEST_F(PayrollCommands, ThePaymentIsDatedOnTheBusinessDayItIsPaid) {
  const json run = two_lines();
  const json approved = by_id(run, "finance_approve_payroll_run");
  // The business day is read before and after the payment. If midnight passes in between, either
  // day is right, and the check below accepts both.
  const std::string before = business_today();
  by_id(approved, "finance_pay_payroll_run");
  const std::string after = business_today();
  // The payment's transaction refers to the expense, and the expense is found by its notes, which
  // end in the run's id.
  const std::string day = column(
      "SELECT t.tx_date AS v FROM transactions t JOIN expenses e ON e.id = t.reference_id WHERE "
      "t.reference_type = 'expense' AND e.notes LIKE '%' || $1",
      {run["id"].get<std::string>()});
  EXPECT_TRUE(day == before || day == after) << day << " " << before;
  // The test has one expense, so no condition is needed. The date is the payDate that request
  // sets, not the day of payment.
  EXPECT_EQ(column("SELECT expense_date AS v FROM expenses"), "2026-04-01");
}

TEST_F(PayrollCommands, ABranchRunHoldsOnlyItsBranchsEmployees) {
  // Chand belongs to branch B and the run is for branch A. Her amounts are valid, so the branch is
  // what refuses the line.
  EXPECT_EQ(failed("finance_create_payroll_run",
                   {{"req", request(json::array({line(chand, "1", "1")}), "2026-03-01",
                                    "2026-03-31", branch_a)}}),
            error("VALIDATION",
                  "employee Chand Bibi (E-003) belongs to another branch than this payroll run"));
  EXPECT_EQ(failed("finance_create_payroll_run",
                   {{"req", request(json::array({line(dawood, "1", "1")}), "2026-03-01",
                                    "2026-03-31", branch_a)}}),
            error("VALIDATION",
                  "employee Dawood Shah (E-004) has no branch and can only be paid in a payroll "
                  "run of all branches"));
  // A run without a branch takes employees of any branch as well as those with none, which is why
  // both lines pass here.
  const json all = create(json::array({line(dawood, "1", "1"), line(chand, "1", "1")}));
  EXPECT_FALSE(all.contains("locationId"));
  // April avoids the March run above, which already holds Chand.
  const json theirs =
      create(json::array({line(chand, "1", "1")}), "2026-04-01", "2026-04-30", branch_b);
  // An approved run is needed for the payment attempt further down, so that its status gives no
  // ground for refusal.
  const json approved_theirs =
      by_id(create(json::array({line(chand, "2", "2")}), "2026-07-01", "2026-07-31", branch_b),
            "finance_approve_payroll_run");

  // A branch-bound user's run is the branch's; another branch is refused.
  bind_to(branch_a);
  // The request names no branch, yet the run gets branch A. For a user bound to a branch, a
  // missing location means their own branch, not all of them.
  const json own = create(json::array({line(ayesha, "1", "1")}), "2026-05-01", "2026-05-31");
  EXPECT_EQ(own["locationId"], branch_a);
  EXPECT_EQ(failed("finance_create_payroll_run",
                   {{"req", request(json::array({line(chand, "1", "1")}), "2026-06-01",
                                    "2026-06-30", branch_b)}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  // The list shows the branch's runs only, whatever is asked.
  for (const json& args : {json::object(), json{{"locationId", branch_b}}}) {
    // Once without a filter and once asking for branch B, the answer is the same single run: the
    // caller's branch overrides the filter.
    const json listed = ok("finance_list_payroll_runs", args);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["id"], own["id"]);
  }
  // Another branch's run, or one of every branch, is refused by id whatever
  // the command, and nothing of it changes.
  outbox();
  const auto forbidden = error("FORBIDDEN", "You can only create records for your own branch.");
  // One run belongs to branch B and the other to no branch. A user bound to branch A is refused
  // both.
  for (const json* other : {&theirs, &all}) {
    // Both runs are drafts, a status that approval, cancellation and deletion accept, so those
    // refusals can only come from the branch.
    for (const char* command : {"finance_approve_payroll_run", "finance_cancel_payroll_run",
                                "finance_delete_payroll_run", "finance_regenerate_payroll_run"})
      EXPECT_EQ(call_by_id(*other, command, false), forbidden) << command;
    EXPECT_EQ(failed("finance_get_payroll_run", {{"id", (*other)["id"]}}), forbidden);
    // The amounts satisfy the net rule, 5 = 5, so the refusal does not rest on them.
    EXPECT_EQ(failed("finance_update_payroll_item", edit(*other, (*other)["items"][0],
                                                         {{"grossAmount", "5"},
                                                          {"allowancesAmount", "0"},
                                                          {"overtimeAmount", "0"},
                                                          {"deductionsAmount", "0"},
                                                          {"advanceDeductionAmount", "0"},
                                                          {"netAmount", "5"}})),
              forbidden);
    // The new content would be acceptable by itself: Ayesha is in branch A and September is free.
    // The refusal must therefore come from the branch of the stored run, not from the lines sent.
    json moved = request(json::array({line(ayesha, "1", "1")}), "2026-09-01", "2026-09-30");
    moved["id"] = (*other)["id"];
    moved["version"] = (*other)["version"];
    EXPECT_EQ(failed("finance_update_payroll_run", {{"req", moved}}), forbidden);
  }
  EXPECT_EQ(call_by_id(approved_theirs, "finance_pay_payroll_run", false), forbidden);
  // An empty queue shows that none of the refused commands recorded a change, not even an audit
  // row.
  EXPECT_TRUE(outbox().empty());
  // The binding is lifted in the cached profile, so the same user can now read the other runs and
  // confirm that their statuses did not change.
  exec("UPDATE user_profile_cache SET all_locations = 1, default_location_id = NULL");
  EXPECT_EQ(ok("finance_get_payroll_run", {{"id", theirs["id"]}})["status"], "draft");
  EXPECT_EQ(ok("finance_get_payroll_run", {{"id", approved_theirs["id"]}})["status"], "approved");
}

TEST_F(PayrollCommands, AReplacementKeepsEachEmployeesItemAndRecordsEveryChangedItem) {
  const json run = two_lines();
  // The id is remembered to show that a replacement updates an employee's existing item and does
  // not delete and insert it again.
  const std::string kept = item_of(run, ayesha)["id"];
  outbox();
  // Ayesha stays with new amounts, Chand is new, and Bilal is dropped by not being listed, which
  // covers the three things that can happen to an item.
  json replace = request(json::array({line(ayesha, "31000", "31000"), line(chand, "9", "9")}),
                         "2026-03-01", "2026-03-31");
  replace["id"] = run["id"];
  replace["version"] = run["version"];
  // A replacement sets the whole run, so notes that are not sent are cleared.
  replace.erase("notes");
  const json updated = ok("finance_update_payroll_run", {{"req", replace}});
  EXPECT_EQ(updated["version"], 1);
  EXPECT_FALSE(updated.contains("notes"));
  EXPECT_EQ(updated["runNumber"], run["runNumber"]);
  EXPECT_EQ(item_of(updated, ayesha)["id"], kept);
  EXPECT_EQ(item_of(updated, ayesha)["version"], 1);
  EXPECT_EQ(item_of(updated, chand)["version"], 0);
  EXPECT_TRUE(item_of(updated, bilal).is_null());
  // 31000 + 9 = 31009; Bilal's removed 25000 no longer counts.
  EXPECT_EQ(updated["totalNet"], "31009.0000");
  // The rewritten and the removed item on their versions before, the new one created.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"audit_logs create 0", "payroll_items create 0",
                                                "payroll_items update 0", "payroll_items update 0",
                                                "payroll_runs update 0"}));
  // A stale version is a conflict, not a version conflict.
  EXPECT_EQ(failed("finance_update_payroll_run", {{"req", replace}}), error("CONFLICT", kGeneric));
}

TEST_F(PayrollCommands, ADraftIsDeletedAndThenNotFound) {
  const json run = two_lines();
  outbox();
  // A successful deletion answers with null, so there is no run JSON to continue with.
  EXPECT_EQ(call_by_id(run, "finance_delete_payroll_run", true), json());
  // The run and the audit row are queued, but nothing for the items.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"audit_logs create 0", "payroll_runs delete 0"}));
  EXPECT_EQ(failed("finance_get_payroll_run", {{"id", run["id"]}}), error("NOT_FOUND", kGeneric));
  // A deleted run is not found whatever version is sent: the lookup comes before the version
  // check.
  EXPECT_EQ(failed("finance_delete_payroll_run", {{"id", run["id"]}, {"version", 1}}),
            error("NOT_FOUND", kGeneric));
  EXPECT_EQ(ok("finance_list_payroll_runs"), json::array());
  // Its items stay as they were.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_items WHERE deleted_at IS NULL"), 2);
  // A stale version is refused before the status is looked at.
  const json approved = by_id(two_lines(), "finance_approve_payroll_run");
  // The approved run is at version 1, and its status would refuse the deletion too. The reply
  // names the version, which shows the order of the two checks.
  EXPECT_EQ(failed("finance_delete_payroll_run", {{"id", approved["id"]}, {"version", 0}}),
            error("VERSION_CONFLICT", kStalePayroll));
}

// The list adds its figures without the items; they equal what a read of the
// run adds from its items, for tenths and for the largest amounts the device keeps.
TEST_F(PayrollCommands, TheListsFiguresAreExactForAnyAmount) {
  // In binary floating point 0.1 + 0.2 gives 0.30000000000000004, so a sum made in doubles can
  // differ from an exact one.
  const json tenths = create(json::array({line(ayesha, "0.1", "0.1"), line(bilal, "0.2", "0.2")}));
  // The largest amounts the device keeps to the last place (15 significant digits).
  const json large = create(json::array({line(ayesha, "25000000000.0001", "25000000000.0001"),
                                         line(bilal, "0.0003", "0.0003")}),
                            "2026-05-01", "2026-05-31");
  EXPECT_EQ(tenths["totalNet"], "0.3000");
  for (const json& listed : ok("finance_list_payroll_runs")) {
    // The two replies add up their figures in different ways, so comparing them catches an error
    // in either one, whatever the amount.
    const json read = ok("finance_get_payroll_run", {{"id", listed["id"]}});
    EXPECT_EQ(listed["itemCount"], 2);
    EXPECT_EQ(listed["totalNet"], read["totalNet"]) << listed["runNumber"];
    EXPECT_EQ(listed["totalGross"], read["totalGross"]) << listed["runNumber"];
  }
  EXPECT_EQ(ok("finance_get_payroll_run", {{"id", large["id"]}})["totalNet"], "25000000000.0004");
}

// A run's reply is written as its rows are read, the items before the
// figures they add up to are known: the text must be the one the records'
// writer makes of the same run, with notes that need escaping, absent and
// present optional fields, and a run whose items are all gone.
TEST_F(PayrollCommands, ARunIsReadBackInTheRecordsOwnText) {
  // Quotes, a backslash, a line break and Arabic letters go through the escaping. Dawood's notes
  // are empty and Bilal has none, so three forms of the optional field are covered. Bilal's net is
  // 25000 - 1000 = 24000.
  const json run = create(json::array(
      {line(ayesha, "30000.5", "30000.5", {{"notes", "Absent \"1\" day \\ \u0627\u0648\u0631\n"}}),
       line(bilal, "25000", "24000", {{"deductionsAmount", "1000"}}),
       line(dawood, "0.0001", "0.0001", {{"notes", ""}})}));
  // Approval fills approvedBy and approvedAt, so the run's optional fields are present in the text
  // that is compared.
  const json approved = by_id(run, "finance_approve_payroll_run");
  // The payment fields are set for Bilal alone, so the same reply holds items with them and items
  // without. The time has a fraction and an offset, which the rewritten text has to match as well.
  exec(
      "UPDATE payroll_items SET payment_method = 'bank', paid_at = '2026-04-01T10:30:00.250+05:00' "
      "WHERE user_id = $1",
      {bilal});
  // The raw text is returned, because parsing it would hide differences in key order, spacing and
  // escaping.
  const auto reply = [&](const json& of) {
    const auto answered = call("finance_get_payroll_run", {{"id", of["id"]}});
    EXPECT_TRUE(answered.ok) << answered.json_text;
    return answered.json_text;
  };
  // The reply is read into the record and written out again. A reply that cannot be read gives an
  // empty string, so the comparison fails too and does not stop the test by itself.
  const auto rewritten = [](const std::string& text) {
    const auto read = records::read_text<records::finance::PayrollRunRecord>(text);
    EXPECT_TRUE(read.ok()) << text;
    return read.ok() ? records::write_text(read.value()) : std::string();
  };

  const std::string text = reply(approved);
  EXPECT_EQ(text, rewritten(text));
  const json read = json::parse(text);
  ASSERT_EQ(read["items"].size(), 3U);
  EXPECT_EQ(read["itemCount"], 3);
  // 30000.5 + 24000 + 0.0001 = 54000.5001, a sum that needs the smallest stored place.
  EXPECT_EQ(read["totalNet"], "54000.5001");
  EXPECT_EQ(item_of(read, ayesha)["notes"], "Absent \"1\" day \\ \u0627\u0648\u0631\n");
  EXPECT_EQ(item_of(read, bilal)["paymentMethod"], "bank");
  EXPECT_TRUE(item_of(read, bilal).contains("paidAt"));
  EXPECT_FALSE(item_of(read, ayesha).contains("paidAt"));

  // The items are marked as deleted and the run itself stays, which leaves a run with nothing to
  // add up.
  exec(
      "UPDATE payroll_items SET deleted_at = '2026-04-02T00:00:00+00:00' WHERE payroll_run_id = $1",
      {approved["id"].get<std::string>()});
  const std::string empty = reply(approved);
  EXPECT_EQ(empty, rewritten(empty));
  // With no items left the key is missing from the reply, not an empty array, while the count is
  // still written as 0.
  EXPECT_FALSE(json::parse(empty).contains("items"));
  EXPECT_EQ(json::parse(empty)["itemCount"], 0);
}

TEST_F(PayrollCommands, PermissionsIdsAndTheEmployeesOwnRuns) {
  const json march = two_lines();
  const json april = create(json::array({line(bilal, "7", "7")}), "2026-04-01", "2026-04-30");
  // The employee's tab: the runs holding Ayesha, with only her item.
  const json hers = ok("finance_list_payroll_runs", {{"employeeId", ayesha}});
  ASSERT_EQ(hers.size(), 1U);
  EXPECT_EQ(hers[0]["id"], march["id"]);
  ASSERT_EQ(hers[0]["items"].size(), 1U);
  EXPECT_EQ(hers[0]["items"][0]["userId"], ayesha);
  // The count covers the whole run, so it is 2 although the reply holds Ayesha's item alone. Code
  // that reads such a reply must not take the count as the length of items.
  EXPECT_EQ(hers[0]["itemCount"], 2);
  // Newest period first.
  const json listed = ok("finance_list_payroll_runs");
  ASSERT_EQ(listed.size(), 2U);
  EXPECT_EQ(listed[0]["id"], april["id"]);

  // Text that is not a well-formed id is refused with INVALID_ID and repeated in the message,
  // unlike a well-formed id that matches nothing, which gives NOT_FOUND.
  EXPECT_EQ(failed("finance_get_payroll_run", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  EXPECT_EQ(failed("finance_list_payroll_runs", {{"locationId", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // This grant replaces the earlier codes, so update and list are gone while approve and read
  // remain.
  grant({"payroll:approve", "payroll:read"});
  // The run is a draft, which may be cancelled, so the missing permission is the reason.
  // Cancelling asks for payroll:update, not for a code of its own.
  EXPECT_EQ(call_by_id(march, "finance_cancel_payroll_run", false),
            error("FORBIDDEN", "unauthorized: payroll:update"));
  EXPECT_EQ(failed("finance_list_payroll_runs"), error("FORBIDDEN", "unauthorized: payroll:list"));
  // Approval works on the version from the first reply, which shows that the refused cancellation
  // left the run unchanged.
  EXPECT_EQ(by_id(march, "finance_approve_payroll_run")["status"], "approved");
}

}  // namespace
}  // namespace ferrovane::testing
