// Payroll runs generated from the staff data, re-run and paid, through the
// real engine on a real SQLCipher file: the items the pay rules give from
// attendance, evaluations, commission and salary advances; generating a
// period twice; what a payment books (the expense of what is still open, its
// transaction and allocation, the advances recovered, the commission
// linked), that the money adds up across them, and what it refuses.
#include <algorithm>

#include "finance_fixture.hpp"

namespace ferrovane::testing {
namespace {

// The tests expect this one text with both NOT_FOUND and CONFLICT, so for those refusals the error
// code is what tells the cases apart.
constexpr std::string_view kGenericPayrollGeneration =
    "An unexpected error occurred. Please contact support if this persists.";
// Expected with VERSION_CONFLICT when a run is paid on an old version. Re-running a draft on an
// old version is expected to answer CONFLICT with the generic text instead, so the two constants
// are not interchangeable.
constexpr std::string_view kStalePayrollGeneration =
    "This document was updated elsewhere. Refresh before saving again.";

// Staff, attendance, evaluations, advances and commission are written straight into their tables
// with SQL, while runs are made and moved on through the engine's commands. A command's reply is a
// run as JSON, and by_id sends that JSON's id and version to the next command, so each step must
// be given the latest reply. Passing an earlier reply is how the tests provoke a version refusal.
class PayrollGeneration : public FinanceCommands {
 protected:
  void SetUp() override {
    FinanceCommands::SetUp();
    // A copy, so the payroll codes can be appended to the transaction codes. Both sets are needed,
    // because some tests also post a transaction against a run.
    std::vector<std::string> codes = kAllTransactionCodes;
    for (const char* c : {"payroll:create", "payroll:read", "payroll:update", "payroll:delete",
                          "payroll:list", "payroll:approve"})
      codes.push_back(c);
    // A later grant replaces this set instead of adding to it: the test that grants just
    // payroll:approve and payroll:read is then refused for lacking payroll:update. The full list
    // therefore has to go in one call.
    grant(codes);
    customer_id = customer("Amna")["id"];
    // Commission entries name a sales order, so one order is made up front and the commission
    // helper hangs its rows on it.
    sale = order(customer_id, branch_a, "100000");
    // Throws away the rows that the customer and the order left in the outbox, so a test's first
    // reading starts from its own changes.
    outbox();
  }

  // Returns the new id, which payroll items carry as userId. NULLIF stores NULL for a location,
  // rate or working-days argument passed as empty text. Without working days the expected figures
  // divide a monthly rate by 26, and with "30" they divide it by 30.
  std::string employee(const std::string& code, const std::string& name,
                       const std::string& location, const std::string& pay_type,
                       const std::string& rate, const std::string& working_days = "",
                       const std::string& status = "active") {
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO employees (id, tenant_id, code, full_name, location_id, status, pay_type, "
        "base_rate, standard_working_days) VALUES ($1, $2, $3, $4, NULLIF($5, ''), $6, $7, "
        "NULLIF($8, ''), NULLIF($9, ''))",
        {id, tenant.to_string(), code, name, location, status, pay_type, rate, working_days});
    return id;
  }
  // One row for one day. Hours and overtime are optional and stored as NULL when left out; a plain
  // "present" without hours still counts as a full day for daily pay.
  void attend(const std::string& employee, const std::string& day, const std::string& status,
              const std::string& hours = "", const std::string& overtime = "") {
    exec(
        "INSERT INTO employee_attendance (id, tenant_id, employee_id, attendance_date, status, "
        "hours_worked, overtime_hours) VALUES ($1, $2, $3, $4, $5, NULLIF($6, ''), NULLIF($7, ''))",
        {Uuid::new_v4().to_string(), tenant.to_string(), employee, day, status, hours, overtime});
  }
  // The stored bonus_amount is fixed at 0, so a bonus that shows up in an item has to come from
  // the percentage: 10 on a base of 30000 gives 3000.
  void evaluation(const std::string& employee, const std::string& start, const std::string& end,
                  const std::string& bonus) {
    exec(
        "INSERT INTO employee_evaluations (id, tenant_id, employee_id, period_start, period_end, "
        "total_score, grade_label_snapshot, bonus_percentage, bonus_amount) VALUES ($1, $2, $3, "
        "$4, $5, '80', 'A', $6, '0')",
        {Uuid::new_v4().to_string(), tenant.to_string(), employee, start, end, bonus});
  }
  // The same parameter fills amount and outstanding_amount, so the advance starts wholly
  // unrecovered. With per_period left out no monthly limit is stored, and a run may take as much
  // as the month's pay covers: 400 of a 500 advance from a salary of 400.
  std::string advance(const std::string& employee, const std::string& number,
                      const std::string& date, const std::string& outstanding,
                      const std::string& per_period = "") {
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO salary_advances (id, tenant_id, employee_id, advance_number, advance_date, "
        "amount, outstanding_amount, recovery_per_period) VALUES ($1, $2, $3, $4, $5, $6, $6, "
        "NULLIF($7, ''))",
        {id, tenant.to_string(), employee, number, date, outstanding, per_period});
    return id;
  }
  // Makes a salesman row on the shared order for each entry, then the entry itself, whose id is
  // returned. The amount is given as a positive number for a clawback too; the type decides that
  // it is subtracted, so 700 earned and 200 clawed back count as 500.
  std::string commission(const std::string& employee, const std::string& amount,
                         const std::string& type, const std::string& earned_at) {
    const std::string salesman = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, employee_id, "
        "commission_type) VALUES ($1, $2, $3, $4, 'manual')",
        {salesman, tenant.to_string(), sale, employee});
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO commission_entries (id, tenant_id, sales_order_bill_salesmen_id, "
        "employee_id, sales_order_id, amount, entry_type, earned_at) VALUES ($1, $2, $3, $4, $5, "
        "$6, $7, $8)",
        {id, tenant.to_string(), salesman, employee, sale, amount, type, earned_at});
    return id;
  }

  // Expects success and returns the run. The default pay date is also the date the tests expect on
  // the expense booked at payment, so changing it affects those checks.
  json generate(const std::string& start, const std::string& end, const std::string& location = "",
                const std::string& pay_date = "2026-04-01") {
    json req = {
        {"periodStart", start}, {"periodEnd", end}, {"payDate", pay_date}, {"notes", "generated"}};
    // The key is left out when no location is given, which asks for a run across branches, or for
    // the user's own branch when the user is bound to one.
    if (!location.empty()) req["locationId"] = location;
    return ok("finance_generate_payroll_run", {{"req", req}});
  }
  // Expects a refusal and returns the error for comparison with error(). The pay date is simply
  // the period's end, since these cases are about the period and the staff.
  json generate_fails(const std::string& start, const std::string& end) {
    return failed("finance_generate_payroll_run",
                  {{"req", {{"periodStart", start}, {"periodEnd", end}, {"payDate", end}}}});
  }
  // Sends the version held in the given JSON, not the stored one. Calls can be nested, as in
  // paying the reply of an approval, because the approval's reply already carries the raised
  // version.
  json by_id(const json& run, const std::string& command) {
    return ok(command, {{"id", run["id"]}, {"version", run["version"]}});
  }
  json by_id_fails(const json& run, const std::string& command) {
    return failed(command, {{"id", run["id"]}, {"version", run["version"]}});
  }
  // Gives a null json when the employee has no item, which is how a test checks that someone was
  // dropped from a run. Where figures are read, the item has to exist.
  static json item_of(const json& run, const std::string& employee) {
    for (const auto& i : run["items"])
      if (i["userId"] == employee) return i;
    return json();
  }
  // The item's seven amounts and its notes, as one line.
  static std::string figures(const json& item) {
    // The amounts follow the order of the key list: gross, deductions, overtime, allowances,
    // commission, advance, net. The net is gross less deductions, plus overtime, allowances and
    // commission, less the advance. A "-" at the end stands for an item that has no notes key.
    std::string out;
    for (const char* key : {"grossAmount", "deductionsAmount", "overtimeAmount", "allowancesAmount",
                            "commissionAmount", "advanceDeductionAmount", "netAmount"})
      out += item[key].get<std::string>() + " ";
    return out + item.value("notes", std::string("-"));
  }
  // Reads a single value, so the queries name their column v. A NULL comes back as "-", which the
  // check on a still unpaid commission entry relies on.
  std::string value(const std::string& sql, const std::vector<std::string>& params = {}) {
    return column(sql, params);
  }

  // The outbox as sorted "table action base_version" lines; then emptied.
  std::vector<std::string> outbox() {
    // Duplicates are kept, so a list also proves how many rows of a table changed. Sorting makes
    // the comparison independent of the order in which the engine wrote them.
    std::vector<std::string> out;
    for (const auto& row :
         pool_->fetch_all("SELECT table_name, action, base_version FROM sync_outbox"))
      out.push_back(row.text("table_name") + " " + row.text("action") + " " +
                    std::to_string(row.i64("base_version")));
    // Emptying the table makes a call cover just what was written since the previous one. Tests
    // therefore also call it for this effect alone, right before the step they want to observe.
    exec("DELETE FROM sync_outbox");
    exec("UPDATE audit_logs SET version = 1");
    std::sort(out.begin(), out.end());
    return out;
  }

  // Filled in SetUp before a test body runs; the commission helper uses sale as the order of its
  // entries.
  std::string customer_id, sale;
};

TEST_F(PayrollGeneration, EachActiveEmployeesItemFollowsThePayRules) {
  // No working days are given, so the 26-day default applies: a day is worth 30000 / 26 =
  // 1153.846, and an overtime hour an eighth of that, 144.2308.
  const std::string ayesha = employee("E-001", "Ayesha Khan", branch_a, "monthly", "30000");
  const std::string bilal = employee("E-002", "Bilal Ahmed", branch_a, "daily", "1200.50");
  const std::string chand = employee("E-003", "Chand Bibi", branch_b, "hourly", "500");
  employee("E-004", "Dawood Shah", "", "monthly", "9000", "", "inactive");
  // The same salary as Ayesha's but with 30 working days, so a day is worth exactly 1000.
  // Comparing the two shows that the employee's own figure wins over the default.
  const std::string eman = employee("E-005", "Eman Ali", "", "monthly", "30000", "30");

  // Ayesha: two days absent, three overtime hours; two evaluations overlap
  // March, the later start's bonus counts; commission 700 earned less 200
  // clawed back; an advance recovered 2000 a month. February is not March.
  attend(ayesha, "2026-03-02", "absent");
  attend(ayesha, "2026-03-03", "absent");
  attend(ayesha, "2026-03-04", "present", "8", "3");
  // Lies before the period. If it were counted, the deduction would be three days, 3461.54,
  // instead of 2307.69.
  attend(ayesha, "2026-02-27", "absent");
  evaluation(ayesha, "2026-02-15", "2026-03-10", "5");
  // This 10 percent gives 3000. Taking the earlier evaluation would give 1500, and adding both
  // 4500, so the expected allowance tells the three readings apart.
  evaluation(ayesha, "2026-03-01", "2026-03-31", "10");
  commission(ayesha, "700", "earned", "2026-03-10T10:00:00Z");
  // Dated inside March like the earning, so the item should show the difference, 500, and not the
  // 700.
  commission(ayesha, "200", "clawback", "2026-03-12T10:00:00Z");
  // The limit of 2000 per period is far below both the debt and the salary, so it is what decides
  // the recovery; 8000 is then reported as pending.
  advance(ayesha, "ADV-A", "2026-01-05", "10000", "2000");
  // Bilal, paid by the day: 21 days and a half day present; absence lowers nothing.
  for (int day = 1; day <= 21; ++day)
    attend(bilal, "2026-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day), "present");
  // Counts as half a day: 21.5 days at 1200.50 make 25810.75.
  attend(bilal, "2026-03-22", "half_day");
  attend(bilal, "2026-03-23", "absent");
  // Eman: 30 working days, one day absent.
  attend(eman, "2026-03-09", "absent");

  const json run = generate("2026-03-01", "2026-03-31");
  EXPECT_EQ(run["status"], "draft");
  EXPECT_EQ(run["version"], 0);
  EXPECT_EQ(run["paidAmount"], "0.0000");
  EXPECT_EQ(run["notes"], "generated");
  ASSERT_EQ(run["items"].size(), 4U);  // Dawood is inactive
  // The deduction is rounded to cents after multiplying: 2 x 1153.846 = 2307.69, where rounding
  // the day first would give 2307.70. Overtime keeps four decimals: 3 x 144.2308 = 432.6923. The
  // net is 30000 - 2307.69 + 432.6923 + 3000 + 500 - 2000 = 29625.0023.
  EXPECT_EQ(figures(item_of(run, ayesha)),
            "30000.0000 2307.6900 432.6923 3000.0000 500.0000 2000.0000 29625.0023 "
            "Absent 2 days: 2307.69 \u00B7 Advance ADV-A: 2000 \u00B7 Advance pending: 8000");
  EXPECT_EQ(figures(item_of(run, bilal)),
            "25810.7500 0.0000 0.0000 0.0000 0.0000 0.0000 25810.7500 -");
  // Paid by the hour but without attendance: the employee still gets an item, with zeros, and is
  // not left out of the run.
  EXPECT_EQ(figures(item_of(run, chand)), "0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 -");
  EXPECT_EQ(figures(item_of(run, eman)),
            "30000.0000 1000.0000 0.0000 0.0000 0.0000 0.0000 29000.0000 Absent 1 day: 1000");
  // The sum of the four nets: 29625.0023 + 25810.75 + 0 + 29000.
  EXPECT_EQ(run["totalNet"], "84435.7523");
  // The employees' order: code, then name.
  EXPECT_EQ(run["items"][0]["userId"], ayesha);
  EXPECT_EQ(run["items"][3]["userId"], eman);
  // Building settles nothing: the advance and the commission wait for the payment.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"audit_logs create 0", "payroll_items create 0",
                                      "payroll_items create 0", "payroll_items create 0",
                                      "payroll_items create 0", "payroll_runs create 0"}));
  EXPECT_EQ(value("SELECT CAST(outstanding_amount AS TEXT) AS v FROM salary_advances"), "10000");
  // Both of Ayesha's entries remain without a payroll item even though their net of 500 is already
  // in the draft.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM commission_entries WHERE payroll_item_id IS NULL"), 2);
  EXPECT_EQ(value("SELECT action AS v FROM audit_logs WHERE resource_id = $1",
                  {run["id"].get<std::string>()}),
            "payroll:generate");

  // A branch's run holds that branch's employees only; a branch-bound user's
  // run is the branch's, another branch is refused.
  const json april_a = generate("2026-04-01", "2026-04-30", branch_a);
  // Ayesha and Bilal. Eman, who has no location, is in the run without a branch but not in this
  // one.
  EXPECT_EQ(april_a["items"].size(), 2U);
  // From here on the user belongs to branch B, so the next call can leave the location out and
  // still get a run for that branch. Chand was not in the April run of branch A, so the same
  // period is free for her.
  bind_to(branch_b);
  const json april_b = generate("2026-04-01", "2026-04-30");
  EXPECT_EQ(april_b["locationId"], branch_b);
  ASSERT_EQ(april_b["items"].size(), 1U);
  EXPECT_EQ(april_b["items"][0]["userId"], chand);
  EXPECT_EQ(failed("finance_generate_payroll_run", {{"req",
                                                     {{"periodStart", "2026-05-01"},
                                                      {"periodEnd", "2026-05-31"},
                                                      {"payDate", "2026-06-01"},
                                                      {"locationId", branch_a}}}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
}

TEST_F(PayrollGeneration, ClawbacksAboveTheEarningsPayNoCommissionAndNetAgainstLaterEarnings) {
  // A return after the salesman's pay claws back 700 of commission already
  // paid; what is earned since is 500. The run pays no commission, and
  // both entries wait for later earnings.
  const std::string ayesha = employee("E-001", "Ayesha Khan", "", "monthly", "1000");
  // The ids of these two entries are kept to compare, after April's payment, which item they were
  // linked to.
  const std::string earned = commission(ayesha, "500", "earned", "2026-03-01T00:00:00Z");
  const std::string clawed = commission(ayesha, "700", "clawback", "2026-03-02T00:00:00Z");
  const json march = generate("2026-03-01", "2026-03-31");
  // 500 - 700 is below zero, so the commission stops at 0 and the salary of 1000 stays whole; the
  // missing 200 is not taken from the pay.
  EXPECT_EQ(item_of(march, ayesha)["commissionAmount"], "0.0000");
  EXPECT_EQ(item_of(march, ayesha)["netAmount"], "1000.0000");
  // The inner call approves and returns the raised version, which the outer call needs in order to
  // pay.
  by_id(by_id(march, "finance_approve_payroll_run"), "finance_pay_payroll_run");
  const std::string unpaid =
      "SELECT COUNT(*) AS n FROM commission_entries WHERE payroll_item_id IS NULL";
  EXPECT_EQ(count(unpaid), 2);

  // April earns 300: 500 - 700 + 300 = 100 is paid and every entry settles.
  commission(ayesha, "300", "earned", "2026-04-02T00:00:00Z");
  const json april = generate("2026-04-01", "2026-04-30", "", "2026-05-01");
  EXPECT_EQ(item_of(april, ayesha)["commissionAmount"], "100.0000");
  by_id(by_id(april, "finance_approve_payroll_run"), "finance_pay_payroll_run");
  // Has to come before the comparison below: two unlinked entries would both read as "-" and
  // compare equal.
  EXPECT_EQ(count(unpaid), 0);
  EXPECT_EQ(value("SELECT payroll_item_id AS v FROM commission_entries WHERE id = $1", {clawed}),
            value("SELECT payroll_item_id AS v FROM commission_entries WHERE id = $1", {earned}));
  outbox();
}

TEST_F(PayrollGeneration, AGenerationWithoutEmployeesOrWithABackwardPeriodIsRefused) {
  employee("E-002", "Bilal Ahmed", "", "monthly", "1000", "", "inactive");
  // Switches off whatever employees are in the table, so the result does not depend on what the
  // fixture set up besides Bilal.
  exec("UPDATE employees SET status = 'inactive'");
  EXPECT_EQ(generate_fails("2026-03-01", "2026-03-31"),
            error("VALIDATION", "no active employees to generate a payroll run"));
  // There is still no active employee here, yet the answer is about the dates, which shows that
  // the period is checked before the staff.
  EXPECT_EQ(generate_fails("2026-03-02", "2026-03-01"),
            error("VALIDATION", "validation failed: period_end must be on or after period_start"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs"), 0);
  // A refused generation must not use up a run number, so no payroll sequence may have been
  // started.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM document_sequences WHERE doc_type = 'payroll'"), 0);
  EXPECT_TRUE(outbox().empty());
}

TEST_F(PayrollGeneration, GeneratingAPeriodAgainRerunsItsDraftAndNeverMakesASecondPayableRun) {
  const std::string ayesha = employee("E-001", "Ayesha Khan", "", "monthly", "30000");
  const std::string bilal = employee("E-002", "Bilal Ahmed", "", "monthly", "20000");
  const std::string chand = employee("E-003", "Chand Bibi", "", "monthly", "10000");
  const json first = generate("2026-03-01", "2026-03-31");
  // A hand edit of Bilal's item (the run's version rises with it).
  const json bilals = item_of(first, bilal);
  // The item is edited on its own version, 0 as generated, but the reply is the whole run, whose
  // version goes from 0 to 1.
  const json edited = ok("finance_update_payroll_item", {{"req",
                                                          {{"payrollRunId", first["id"]},
                                                           {"itemId", bilals["id"]},
                                                           {"grossAmount", "1"},
                                                           {"allowancesAmount", "0"},
                                                           {"deductionsAmount", "0"},
                                                           {"netAmount", "1"},
                                                           {"itemVersion", 0}}}});
  EXPECT_EQ(edited["version"], 1);
  // Chand leaves, Eman joins, Ayesha is absent a day.
  exec("UPDATE employees SET status = 'inactive' WHERE id = $1", {chand});
  const std::string eman = employee("E-004", "Eman Ali", "", "monthly", "26000");
  attend(ayesha, "2026-03-05", "absent");
  // Clears the rows of the first generation and the hand edit. What the second generation writes
  // is then: Eman's item created, Ayesha's and Chand's updated from version 0, Bilal's from
  // version 1 because of the edit, and the run from version 1.
  outbox();

  // A different pay date is passed on purpose, to show that a re-run keeps the date the draft
  // already has.
  const json again = generate("2026-03-01", "2026-03-31", "", "2026-09-09");
  EXPECT_EQ(again["id"], first["id"]);
  EXPECT_EQ(again["runNumber"], first["runNumber"]);
  EXPECT_EQ(again["version"], 2);
  EXPECT_EQ(again["payDate"], "2026-04-01");  // the draft's own
  ASSERT_EQ(again["items"].size(), 3U);
  EXPECT_EQ(item_of(again, ayesha)["id"], item_of(first, ayesha)["id"]);
  // One absent day of 26: 30000 / 26 = 1153.846, rounded to cents.
  EXPECT_EQ(item_of(again, ayesha)["deductionsAmount"], "1153.8500");
  EXPECT_EQ(item_of(again, bilal)["id"], bilals["id"]);
  EXPECT_EQ(item_of(again, bilal)["grossAmount"], "20000.0000");  // the hand edit is rebuilt
  EXPECT_TRUE(item_of(again, chand).is_null());
  EXPECT_EQ(item_of(again, eman)["version"], 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_runs"), 1);
  // Chand's item. It is marked as deleted and stays in the table, but the run's reply no longer
  // lists it.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM payroll_items WHERE deleted_at IS NOT NULL"), 1);
  // Every item changed is recorded: kept, removed and new.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"audit_logs create 0", "payroll_items create 0",
                                      "payroll_items update 0", "payroll_items update 0",
                                      "payroll_items update 1", "payroll_runs update 1"}));
  EXPECT_EQ(value("SELECT action AS v FROM audit_logs WHERE resource_id = $1 ORDER BY "
                  "performed_at DESC, id DESC LIMIT 1",
                  {again["id"].get<std::string>()}),
            "payroll:regenerate");

  // Re-running by id: the draft's version only.
  EXPECT_EQ(by_id_fails(first, "finance_regenerate_payroll_run"),
            error("CONFLICT", kGenericPayrollGeneration));
  // Runs on version 2, the one the second generation answered, and raises it to 3.
  const json rerun = by_id(again, "finance_regenerate_payroll_run");
  EXPECT_EQ(rerun["version"], 3);
  // A malformed id is rejected as such, and not reported as a run that was not found.
  EXPECT_EQ(failed("finance_regenerate_payroll_run", {{"id", "abc"}, {"version", 0}}),
            error("INVALID_ID", "Invalid identifier: abc"));

  // Approved, the period is covered: neither a second run nor a re-run.
  const json approved = by_id(rerun, "finance_approve_payroll_run");
  EXPECT_EQ(by_id_fails(approved, "finance_regenerate_payroll_run"),
            error("VALIDATION", "only draft payroll runs can be re-run; current status: approved"));
  EXPECT_EQ(generate_fails("2026-03-01", "2026-03-31"),
            error("VALIDATION",
                  "every active employee is already in a payroll run whose period overlaps this "
                  "one"));
  // This period shares just the second half of March with the approved run. A partial overlap is
  // enough to count an employee as covered, so nobody is left to generate.
  EXPECT_EQ(generate_fails("2026-03-15", "2026-04-15"),
            error("VALIDATION",
                  "every active employee is already in a payroll run whose period overlaps this "
                  "one"));
  // Someone who joined later is generated alone; a cancelled run covers no one.
  const std::string farah = employee("E-005", "Farah Naz", "", "daily", "100");
  // The approved run cannot take Farah in, so a new draft is made for her. Without attendance her
  // daily pay is zero, but she still has an item.
  const json late = generate("2026-03-01", "2026-03-31");
  ASSERT_EQ(late["items"].size(), 1U);
  EXPECT_EQ(late["items"][0]["userId"], farah);
  by_id(approved, "finance_cancel_payroll_run");
  EXPECT_EQ(generate("2026-03-01", "2026-03-31")["id"], late["id"]);  // its draft, re-run
  // With the approved run cancelled, Ayesha, Bilal and Eman are free again and join Farah in her
  // draft. Chand is inactive and stays out.
  EXPECT_EQ(ok("finance_get_payroll_run", {{"id", late["id"]}})["items"].size(), 4U);
}

// A draft generated, generated again (its period's draft re-run) and then
// deleted: an edit of one of its items, on the version the re-run answered,
// and every command naming the run, on the version it held or the one its
// delete left, answer that the run is not found and write nothing; its
// period is generated afresh as a new run.
TEST_F(PayrollGeneration, ARunGeneratedAgainAndDeletedIsNotFoundToItsItemsAndItsCommands) {
  const std::string ayesha = employee("E-001", "Ayesha Khan", "", "monthly", "30000");
  generate("2026-03-01", "2026-03-31");
  const json again = generate("2026-03-01", "2026-03-31");
  const json item = item_of(again, ayesha);
  // Version 0 from the first generation, raised to 1 by the second. The edit further down uses
  // this version, so its refusal cannot be blamed on an old item version.
  ASSERT_EQ(item["version"], 1);
  by_id(again, "finance_delete_payroll_run");
  outbox();
  const auto audit_rows = [&] { return count("SELECT COUNT(*) AS n FROM audit_logs"); };
  // Taken after the deletion, which may add its own audit row, so the later comparison covers just
  // the refused commands.
  const auto audited = audit_rows();
  const json not_found = error("NOT_FOUND", kGenericPayrollGeneration);

  EXPECT_EQ(failed("finance_update_payroll_item", {{"req",
                                                    {{"payrollRunId", again["id"]},
                                                     {"itemId", item["id"]},
                                                     {"grossAmount", "1"},
                                                     {"allowancesAmount", "0"},
                                                     {"deductionsAmount", "0"},
                                                     {"netAmount", "1"},
                                                     {"itemVersion", item["version"]}}}}),
            not_found);
  // The deletion raises the run's version by one. Trying both values shows that the answer is the
  // same whether the caller saw the run before or after it was deleted.
  for (const std::int64_t version :
       {again["version"].get<std::int64_t>(), again["version"].get<std::int64_t>() + 1})
    for (const char* command :
         {"finance_regenerate_payroll_run", "finance_approve_payroll_run",
          "finance_cancel_payroll_run", "finance_pay_payroll_run", "finance_delete_payroll_run"}) {
      SCOPED_TRACE(std::string(command) + " on version " + std::to_string(version));
      EXPECT_EQ(failed(command, {{"id", again["id"]}, {"version", version}}), not_found);
    }
  EXPECT_EQ(failed("finance_get_payroll_run", {{"id", again["id"]}}), not_found);
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(audit_rows(), audited);
  // The item's row is still stored, with the gross that was generated; the refused edit would have
  // made it 1.
  EXPECT_EQ(value("SELECT CAST(gross_amount AS TEXT) AS v FROM payroll_items WHERE id = $1",
                  {item["id"].get<std::string>()}),
            "30000");

  const json fresh = generate("2026-03-01", "2026-03-31");
  // The deleted run and its item are not revived: both get new ids.
  EXPECT_NE(fresh["id"], again["id"]);
  EXPECT_NE(item_of(fresh, ayesha)["id"], item["id"]);
}

TEST_F(PayrollGeneration, PayingBooksWhatIsOpenRecoversAdvancesAndLinksTheCommissionSummed) {
  // Ayesha: 400 a month, all of it recovered for two advances (older 300,
  // newer 500); commission 100 earned, then 30 clawed back. Bilal: 5 days
  // at 1000; the clawback came before the earning.
  const std::string ayesha = employee("E-001", "Ayesha Khan", "", "monthly", "400");
  const std::string bilal = employee("E-002", "Bilal Ahmed", "", "daily", "1000");
  // Neither advance has a limit per period, so the salary of 400 sets the bound: 300 settles this
  // older one and the remaining 100 goes to the newer.
  const std::string older = advance(ayesha, "ADV-1", "2026-01-05", "300");
  const std::string newer = advance(ayesha, "ADV-2", "2026-02-01", "500");
  for (const char* day : {"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06"})
    attend(bilal, day, "present");
  commission(ayesha, "100", "earned", "2026-03-01T00:00:00Z");
  commission(ayesha, "30", "clawback", "2026-03-02T00:00:00Z");
  commission(bilal, "30", "clawback", "2026-03-01T00:00:00Z");
  commission(bilal, "100", "earned", "2026-03-02T00:00:00Z");
  const json run = generate("2026-03-01", "2026-03-31");
  // The recovery stops at the salary of 400 and leaves the commission alone, so the net is the
  // commission of 100 - 30 = 70. Of the 800 owed, 400 remains pending.
  EXPECT_EQ(figures(item_of(run, ayesha)),
            "400.0000 0.0000 0.0000 0.0000 70.0000 400.0000 70.0000 Advance ADV-1: 300 \u00B7 "
            "Advance ADV-2: 100 \u00B7 Advance pending: 400");
  // Five days at 1000 plus the same commission of 70. The two nets add up to 5140, the total the
  // payment is checked against.
  EXPECT_EQ(item_of(run, bilal)["netAmount"], "5070.0000");
  const json approved = by_id(run, "finance_approve_payroll_run");
  // 1000 paid beforehand from the transactions page; a commission earned since stays for later.
  ok("finance_create_transaction",
     {{"req",
       {{"txType", "out"},
        {"txDate", "2026-04-01"},
        {"amount", "1000"},
        {"post", true},
        {"allocations", {allocation("payroll", run["id"].get<std::string>(), "1000")}}}}});
  // Entered after the item was built with 70. Linking it on payment would mark 50 as paid that
  // nobody received.
  const std::string later = commission(ayesha, "50", "earned", "2026-04-02T00:00:00Z");
  // Read again after the posting to see the 1000 as paid. The posting leaves the run's version
  // alone, since paying ends just one above the approved version.
  const json before = ok("finance_get_payroll_run", {{"id", run["id"]}});
  EXPECT_EQ(before["paidAmount"], "1000.0000");
  // Drops the rows of the manual transaction and of the late commission, so the list checked below
  // holds the payment's changes alone.
  outbox();

  const json paid = by_id(before, "finance_pay_payroll_run");
  EXPECT_EQ(paid["status"], "paid");
  EXPECT_EQ(paid["version"], approved["version"].get<int>() + 1);
  EXPECT_EQ(paid["paidAmount"], "5140.0000");  // the net total, exactly
  EXPECT_EQ(paid["totalNet"], "5140.0000");

  // One expense of what was open, its posted transaction and allocation.
  const std::string run_id = run["id"];
  // The expense is found through the run's id in its notes. The total is also read as text, so it
  // can be compared exactly.
  const auto expense = pool_->fetch_one(
      "SELECT e.*, CAST(e.total_amount AS TEXT) AS total_text, c.code, c.name FROM expenses e JOIN "
      "expense_categories c ON c.id = "
      "e.category_id WHERE e.notes = $1",
      {persistence::db::Value::text("auto_from_payroll_run:" + run_id)});
  // What was still open: 5140 net less the 1000 paid beforehand.
  EXPECT_EQ(expense.text("total_text"), "4140");
  EXPECT_EQ(expense.text("status"), "paid");
  EXPECT_EQ(expense.text("payment_method"), "bank");
  EXPECT_EQ(expense.text("expense_date"), "2026-04-01");
  EXPECT_EQ(expense.text("payee_name"), "Payroll Run #" + run["runNumber"].get<std::string>());
  EXPECT_EQ(expense.text("code"), "PAYROLL");
  EXPECT_EQ(expense.text("name"), "Payroll");
  EXPECT_EQ(value("SELECT t.amount || ' ' || t.status || ' ' || t.tx_type AS v FROM transactions t "
                  "WHERE t.reference_type = 'expense' AND t.reference_id = $1",
                  {expense.text("id")}),
            "4140 posted out");
  // Two allocations, 1000 from the earlier transaction and 4140 from the payment, together the
  // 5140 paid. The list gives each amount as text and as number, so a match does not depend on how
  // SQLite stores the column.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transaction_allocations WHERE applies_to_type = "
                  "'payroll' AND applies_to_id = $1 AND amount IN ('1000', '4140', 1000, 4140)",
                  {run_id}),
            2);

  // The reply is the run as a read gives it; the audit row holds only what paying changed.
  EXPECT_EQ(paid, ok("finance_get_payroll_run", {{"id", run["id"]}}));
  const auto states = pool_->fetch_one(
      "SELECT before_state, after_state FROM audit_logs WHERE resource_id = $1 AND action = "
      "'payroll:pay'",
      {persistence::db::Value::text(run_id)});
  // Both sides must hold the same four keys. They are listed alphabetically because the JSON
  // object is iterated in key order.
  for (const char* side : {"before_state", "after_state"}) {
    const json state = json::parse(states.text(side));
    std::vector<std::string> keys;
    for (auto it = state.begin(); it != state.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"paidAmount", "status", "updatedAt", "version"}))
        << side;
  }

  // The advances, oldest first; one recovery row per advance.
  EXPECT_EQ(value("SELECT outstanding_amount || ' ' || status || ' ' || version AS v FROM "
                  "salary_advances WHERE id = $1",
                  {older}),
            "0 recovered 1");
  EXPECT_EQ(value("SELECT outstanding_amount || ' ' || status || ' ' || version AS v FROM "
                  "salary_advances WHERE id = $1",
                  {newer}),
            "400 partially_recovered 1");
  const std::string ayeshas_item = item_of(paid, ayesha)["id"];
  // The inner query puts the larger recovery first, so the joined text is predictable. The two add
  // up to the 400 deducted in Ayesha's item.
  EXPECT_EQ(value("SELECT group_concat(amount, ' ') AS v FROM (SELECT amount FROM "
                  "advance_recoveries WHERE payroll_item_id = $1 ORDER BY amount DESC)",
                  {ayeshas_item}),
            "300 100");
  // Exactly the commission summed, both orders; the later entry stays unpaid.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM commission_entries WHERE payroll_item_id IS NOT NULL "
                  "AND version = 1"),
            4);
  // The "-" is a NULL link: the late entry is still unpaid and can go into the next run.
  EXPECT_EQ(value("SELECT payroll_item_id AS v FROM commission_entries WHERE id = $1", {later}),
            "-");

  // Every changed row on the version it had before.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{
                "advance_recoveries create 0", "advance_recoveries create 0", "audit_logs create 0",
                "commission_entries update 0", "commission_entries update 0",
                "commission_entries update 0", "commission_entries update 0",
                "expense_categories create 0", "expenses create 0", "payroll_runs update 1",
                "salary_advances update 0", "salary_advances update 0",
                "transaction_allocations create 0", "transactions create 0"}));

  // Paid is final; the next month builds from what is still unpaid.
  EXPECT_EQ(by_id_fails(paid, "finance_pay_payroll_run"),
            error("VALIDATION",
                  "invalid status transition: invalid status transition from paid to paid"));
  // Ayesha's commission is the 50 entered late, and her deduction the 400 left on the newer
  // advance, which again equals her salary. Both of Bilal's entries are settled, so his commission
  // is zero.
  const json april = generate("2026-04-01", "2026-04-30");
  EXPECT_EQ(item_of(april, ayesha)["commissionAmount"], "50.0000");
  EXPECT_EQ(item_of(april, ayesha)["advanceDeductionAmount"], "400.0000");
  EXPECT_EQ(item_of(april, bilal)["commissionAmount"], "0.0000");
}

TEST_F(PayrollGeneration, APaymentThatCannotSettleWhatWasBuiltFailsNamingTheEmployee) {
  const std::string ayesha = employee("E-001", "Ayesha Khan", "", "monthly", "400");
  // Larger than the salary, so the item deducts the full 400 and the net is the commission of 70
  // alone.
  const std::string adv = advance(ayesha, "ADV-1", "2026-01-05", "1000");
  const std::string clawback = commission(ayesha, "30", "clawback", "2026-03-02T00:00:00Z");
  commission(ayesha, "100", "earned", "2026-03-01T00:00:00Z");
  // The approved run is kept in one variable and paid three times below. This works because a
  // refused payment leaves its version as it was.
  const json run = by_id(generate("2026-03-01", "2026-03-31"), "finance_approve_payroll_run");
  outbox();

  // The advance was settled elsewhere meanwhile: paying 400 less would leave it owed.
  exec("UPDATE salary_advances SET outstanding_amount = '100' WHERE id = $1", {adv});
  // The item deducts 400 while 100 is owed. Recovering just the 100 would leave the employee 300
  // short, so the payment as a whole is refused.
  EXPECT_EQ(by_id_fails(run, "finance_pay_payroll_run"),
            error("VALIDATION",
                  "the advance deduction of 400 for employee Ayesha Khan (E-001) is more than the "
                  "salary advances still outstanding (100); correct the payroll item or cancel "
                  "this run and generate it again"));
  // Puts the advance back so that it covers the 400 again and the commission is the one thing left
  // that does not match.
  exec("UPDATE salary_advances SET outstanding_amount = '1000' WHERE id = $1", {adv});
  // The clawback was removed: the entries no longer add up to the item's 70.
  exec("UPDATE commission_entries SET deleted_at = '2026-03-03T00:00:00Z' WHERE id = $1",
       {clawback});
  EXPECT_EQ(by_id_fails(run, "finance_pay_payroll_run"),
            error("VALIDATION",
                  "the commission of 70 for employee Ayesha Khan (E-001) no longer matches the "
                  "unpaid commission entries (100); cancel this run and generate it again"));
  // Nothing of either attempt stayed.
  EXPECT_EQ(ok("finance_get_payroll_run", {{"id", run["id"]}})["status"], "approved");
  // The expense, its transaction, the recoveries and the commission links are checked one by one,
  // because a payment writes to several tables and a refusal must leave none of them half done.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM transactions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM advance_recoveries"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM commission_entries WHERE payroll_item_id IS NOT "
                  "NULL"),
            0);
  EXPECT_TRUE(outbox().empty());

  // Two items of one employee each recover their own deduction.
  exec("UPDATE commission_entries SET deleted_at = NULL WHERE id = $1", {clawback});
  // Added by SQL, since generating gives an employee one item in a run. Its gross of 100 goes
  // wholly to the advance, so the net is 0 and the run's total stays 70. The run's own row is not
  // touched, so the approved version is still valid for paying.
  exec(
      "INSERT INTO payroll_items (id, tenant_id, payroll_run_id, user_id, gross_amount, "
      "advance_deduction_amount, net_amount, created_at, updated_at) VALUES ($1, $2, $3, $4, "
      "'100', '100', '0', '2099-01-01T00:00:00Z', '2099-01-01T00:00:00Z')",
      {Uuid::new_v4().to_string(), tenant.to_string(), run["id"].get<std::string>(), ayesha});
  const json paid = by_id(run, "finance_pay_payroll_run");
  EXPECT_EQ(paid["paidAmount"], "70.0000");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM advance_recoveries"), 2);
  // 1000 less 400 for the first item and 100 for the second. Taking the deduction once per
  // employee would leave 600 or 900.
  EXPECT_EQ(value("SELECT outstanding_amount || ' ' || status AS v FROM salary_advances"),
            "500 partially_recovered");
}

TEST_F(PayrollGeneration, PayRefusesInOrderItemsVersionStatusAndPermission) {
  const std::string ayesha = employee("E-001", "Ayesha Khan", "", "monthly", "1000");
  const json draft = generate("2026-03-01", "2026-03-31");
  const json approved = by_id(draft, "finance_approve_payroll_run");
  auto transition = [](const std::string& from) {
    return "invalid status transition: invalid status transition from " + from + " to paid";
  };
  // The draft's JSON still holds version 0 while approving has raised the run to 1.
  EXPECT_EQ(by_id_fails(draft, "finance_pay_payroll_run"),
            error("VERSION_CONFLICT", kStalePayrollGeneration));
  // A run for another month, still a draft and paid on its current version, so that the status is
  // the reason for the refusal.
  const json other = generate("2026-04-01", "2026-04-30");
  EXPECT_EQ(by_id_fails(other, "finance_pay_payroll_run"),
            error("VALIDATION", transition("draft")));
  const json cancelled = by_id(other, "finance_cancel_payroll_run");
  EXPECT_EQ(by_id_fails(cancelled, "finance_pay_payroll_run"),
            error("VALIDATION", transition("cancelled")));
  EXPECT_EQ(failed("finance_pay_payroll_run", {{"id", Uuid::new_v4().to_string()}, {"version", 0}}),
            error("NOT_FOUND", kGenericPayrollGeneration));
  // Without items it is refused before its version is looked at.
  const json empty = by_id(generate("2026-05-01", "2026-05-31"), "finance_approve_payroll_run");
  exec("UPDATE payroll_items SET deleted_at = '2026-01-01T00:00:00Z' WHERE payroll_run_id = $1",
       {empty["id"].get<std::string>()});
  // Version 99 is wrong as well. Getting the message about items shows that this check comes
  // first.
  EXPECT_EQ(failed("finance_pay_payroll_run", {{"id", empty["id"]}, {"version", 99}}),
            error("VALIDATION", "pay requires payroll items"));
  // Approving is not paying.
  grant({"payroll:approve", "payroll:read"});
  // The run is approved and its version is current, so the missing payroll:update is what stops
  // the payment.
  EXPECT_EQ(by_id_fails(approved, "finance_pay_payroll_run"),
            error("FORBIDDEN", "unauthorized: payroll:update"));
  EXPECT_EQ(failed("finance_generate_payroll_run", {{"req",
                                                     {{"periodStart", "2026-06-01"},
                                                      {"periodEnd", "2026-06-30"},
                                                      {"payDate", "2026-07-01"}}}}),
            error("FORBIDDEN", "unauthorized: payroll:create"));
  // Several payments were attempted in this test and none succeeded, so no expense may exist.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses"), 0);
  (void)ayesha;
}

TEST_F(PayrollGeneration, ARunPaidInFullOrOfNothingBooksNoExpense) {
  const std::string ayesha = employee("E-001", "Ayesha Khan", "", "monthly", "1000");
  // Hourly pay without attendance adds an item of zero, so the March total is Ayesha's 1000.
  employee("E-002", "Bilal Ahmed", "", "hourly", "100");
  // An inactive PAYROLL category is used as it is; a deleted one is not.
  exec(
      "INSERT INTO expense_categories (id, tenant_id, code, name, status, deleted_at, created_at, "
      "updated_at) VALUES ($1, $2, 'PAYROLL', 'Old', 'active', '2026-01-01T00:00:00Z', "
      "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
      {Uuid::new_v4().to_string(), tenant.to_string()});
  // A second category with the same code beside the deleted one. Its id is kept to see which of
  // the two the expense is booked to.
  const std::string wages = category("PAYROLL", "Wages");
  exec("UPDATE expense_categories SET status = 'inactive' WHERE id = $1", {wages});

  // Paid in full from the transactions page beforehand: nothing is open.
  const json full = by_id(generate("2026-03-01", "2026-03-31"), "finance_approve_payroll_run");
  ok("finance_create_transaction",
     {{"req",
       {{"txType", "out"},
        {"txDate", "2026-04-01"},
        {"amount", "1000"},
        {"post", true},
        {"allocations", {allocation("payroll", full["id"].get<std::string>(), "1000")}}}}});
  // Read again so that the payment goes on the version the run has after the posting.
  const json fresh = ok("finance_get_payroll_run", {{"id", full["id"]}});
  EXPECT_EQ(by_id(fresh, "finance_pay_payroll_run")["paidAmount"], "1000.0000");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses"), 0);

  // A run of nothing owed.
  exec("UPDATE employees SET base_rate = '0' WHERE id = $1", {ayesha});
  // A rate of 0 and no attendance give a run that has items but a net of nothing. It can still be
  // approved and paid, and no expense of zero is booked.
  const json zero = by_id(generate("2026-04-01", "2026-04-30"), "finance_approve_payroll_run");
  EXPECT_EQ(by_id(zero, "finance_pay_payroll_run")["paidAmount"], "0.0000");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expenses"), 0);

  // A small rate makes the May run owe 10, the first amount in this test that a payment has to
  // book.
  exec("UPDATE employees SET base_rate = '10' WHERE id = $1", {ayesha});
  const json may = by_id(generate("2026-05-01", "2026-05-31"), "finance_approve_payroll_run");
  EXPECT_EQ(by_id(may, "finance_pay_payroll_run")["paidAmount"], "10.0000");
  // The May payment booked the one expense there is, so the query needs no filter.
  EXPECT_EQ(value("SELECT category_id AS v FROM expenses"), wages);
  // The deleted category and the inactive one. A third would mean that the payment had made its
  // own instead of using the inactive one.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM expense_categories WHERE code = 'PAYROLL'"), 2);
}

}  // namespace
}  // namespace ferrovane::testing
