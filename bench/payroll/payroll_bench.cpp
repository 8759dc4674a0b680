// Cost of reading payroll (the list of runs, one run with its items), of
// generating a month's run from the staff data and of paying it.
//
// A tenant of 1,000 employees and 36 monthly runs of all of them (36,000
// items), 24 of the runs paid through a posted transaction allocated to
// them. Through the engine (argument text parsed, dispatched, context,
// branch scope, permission, the reads, the records, the reply text):
//   - finance_list_payroll_runs: every run with its paid amount and the
//     figures of its items (count, gross and net added exactly), without
//     the items themselves;
//   - finance_get_payroll_run: one run with its 1,000 items;
//   - finance_list_payroll_runs with "employeeId": the runs of one employee
//     with only that employee's items (the employee's payroll tab);
// each against bare SQL running the same statements on the same file in the
// same run and reading every column of every row. Goal: the engine at most
// 1.5 x the bare floor, and each call (a page of the payroll screens) under
// 50 ms.
//
// The same 1,000 employees also have a year of attendance (2026, a row per
// employee and day), a monthly evaluation with a bonus, 200 of them an open
// salary advance recovered per period, 200 a commission earned and partly
// clawed back. Through the engine:
//   - finance_generate_payroll_run for June 2026: the five staff reads, the
//     1,000 items worked out, the run numbered and written with its items,
//     read back, audited, every row captured;
//   - finance_pay_payroll_run of that run once approved: the expense of what
//     is open with its transaction and allocation, 200 advances recovered
//     (200 recovery rows), 400 commission entries linked, read back, audited,
//     every row captured;
// each against bare SQL doing the fewest statements the same change needs
// (the same reads, multi-row inserts, one snapshot statement per table for
// the outbox) in one transaction. Both run over this file and over one with
// five more years of history (attendance, evaluations, recovered advances,
// paid commission): the cost must not grow with history it does not touch.
// Goal: the engine at most 1.5 x the floor.
//
// Engine and bare run in turns, several rounds (rounds.hpp). Printed after
// the runs: the medians of the wall and CPU time per call and their ratios,
// the load average, the reply sizes, the peak memory and the size of both
// files. The databases are seeded by a
// child process and opened with the application's own connection and pool
// options.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "rounds.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using fb::kTenant;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

const std::string kCustomer = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819c01";
const std::string kOrder = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819c02";

constexpr int kEmployees = 1'000;
constexpr int kRuns = 36;
constexpr int kPaidRuns = 24;
// Years of staff history before 2026 in the larger file.
constexpr int kSmall = 0;
constexpr int kLarge = 5;
constexpr int kWithAdvance = 200;     // every fifth employee
constexpr int kWithCommission = 200;  // every fifth employee, the next one
const std::string kStart = "2026-06-01";
const std::string kEnd = "2026-06-30";
const std::string kPayDate = "2026-07-01";

// The files live in the scratch folder, or with FV_BENCH_FILES=<folder> in
// that folder, kept after the run and seeded only when absent: the larger
// file takes minutes to seed, so timed runs can start from files seeded
// before (every measured call takes back what it wrote).
fs::path files_dir() {
  const char* kept = std::getenv("FV_BENCH_FILES");
  if (kept == nullptr || *kept == '\0') return fb::bench_dir();
  fs::create_directories(kept);
  return kept;
}
fs::path file_of(int history = kSmall) {
  return files_dir() / (history == kSmall ? "payroll.db" : "payroll_history.db");
}

// An audit row's before and after states as stored.
struct AuditStates {
  std::optional<std::string> before;
  std::optional<std::string> after;
};

struct World {
  int history = kSmall;
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::string run_id;       // the newest run
  std::string employee_id;  // one employee paid in every run
  std::size_t list_bytes = 0;
  std::size_t get_bytes = 0;
  std::size_t employee_bytes = 0;
  std::size_t generate_bytes = 0;
  std::size_t pay_bytes = 0;

  explicit World(int years) : history(years) {
    if (!fs::exists(file_of(years))) {
      // Seeded under another name first, so a seed cut short is never taken for a whole file.
      const fs::path seeding = file_of(years).string() + ".seeding";
      fs::remove(seeding);
      fb::seed_file_in_child(
          seeding, [years](db::Pool& p) { seed(p, years); },
          years == kSmall ? "the payroll" : "the payroll with its history");
      fs::rename(seeding, file_of(years));
    } else {
      // A file kept from an earlier run gets the indexes start-up makes, each
      // new one analysed as the seed analysed the others.
      fb::seed_in_child(
          [years] {
            auto kept = fb::open_app_pool(file_of(years));
            fb::create_desktop_indexes(*kept);
            for (const auto& row : kept->fetch_all(
                     "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND "
                     "name NOT IN (SELECT idx FROM sqlite_stat1 WHERE idx IS NOT NULL)"))
              kept->execute("ANALYZE \"" + row.text("name") + "\"");
            kept->close();
          },
          "the kept file's indexes");
    }
    pool = fb::open_app_pool(file_of(years));
    run_id = pool->fetch_one(
                     "SELECT id FROM payroll_runs WHERE deleted_at IS NULL ORDER BY period_start "
                     "DESC LIMIT 1")
                 .text("id");
    employee_id = pool->fetch_one("SELECT id FROM employees ORDER BY code LIMIT 1").text("id");
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  static void seed(db::Pool& pool, int years) {
    fb::seed_owner(pool, "payroll:%");
    fb::seed_location(pool);
    auto tx = pool.begin();
    tx.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2) INSERT INTO "
        "employees (id, tenant_id, code, full_name, pay_type, base_rate, status, version, "
        "created_at, updated_at) SELECT " +
            std::string(fb::kSqlUuid) +
            ", $1, printf('E-%05d', i), 'Employee ' || i, 'monthly', '30000.0000', 'active', 0, "
            "'2023-01-01T00:00:00+00:00', '2023-01-01T00:00:00+00:00' FROM n",
        {db::Value::text(kTenant), db::Value::i64(kEmployees)});
    for (int r = 0; r < kRuns; ++r) {
      const int year = 2023 + r / 12;
      const int month = r % 12 + 1;
      char start[16];
      char end[16];
      char pay[16];
      std::snprintf(start, sizeof start, "%04d-%02d-01", year, month);
      std::snprintf(end, sizeof end, "%04d-%02d-28", year, month);
      std::snprintf(pay, sizeof pay, "%04d-%02d-28", year, month);
      const std::string run = Uuid::now_v7().to_string();
      const bool paid = r < kPaidRuns;
      tx.execute(
          "INSERT INTO payroll_runs (id, tenant_id, run_number, period_start, period_end, "
          "pay_date, status, notes, created_by, approved_by, approved_at, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, 'Monthly payroll', $8, $8, "
          "'2023-01-01T00:00:00+00:00', 2, '2023-01-01T00:00:00+00:00', "
          "'2023-01-01T00:00:00+00:00')",
          texts({run, kTenant, "PAY-" + std::to_string(year) + "-" + std::to_string(10000 + r),
                 start, end, pay, paid ? "paid" : "approved", kUser}));
      tx.execute(
          "INSERT INTO payroll_items (id, tenant_id, payroll_run_id, user_id, gross_amount, "
          "allowances_amount, overtime_amount, deductions_amount, commission_amount, "
          "advance_deduction_amount, net_amount, payment_method, notes, version, created_at, "
          "updated_at) SELECT " +
              std::string(fb::kSqlUuid) +
              ", $1, $2, id, '30000.0000', '1250.5000', '312.2500', '1153.8500', '0.0000', "
              "'500.0000', '29908.9000', 'bank', 'Absent 1 day · Advance ADV-2023-00001: 500', "
              "0, '2023-01-01T00:00:00+00:00', '2023-01-01T00:00:00+00:00' FROM employees "
              "WHERE tenant_id = $1",
          texts({kTenant, run}));
      if (!paid) continue;
      const std::string transaction = Uuid::now_v7().to_string();
      tx.execute(
          "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
          "amount, method, status, reference_type, reference_id, created_by, created_at, "
          "updated_at) VALUES ($1, $2, $3, 'out', $4, 'other', '29908900.0000', 'bank', "
          "'posted', 'expense', $5, $6, '2023-01-01T00:00:00+00:00', "
          "'2023-01-01T00:00:00+00:00')",
          texts({transaction, kTenant, "TXN-" + std::to_string(100000 + r), pay,
                 Uuid::now_v7().to_string(), kUser}));
      tx.execute(
          "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
          "applies_to_id, amount, version, created_at, updated_at) VALUES ($1, $2, $3, "
          "'payroll', $4, '29908900.0000', 0, '2023-01-01T00:00:00+00:00', "
          "'2023-01-01T00:00:00+00:00')",
          texts({Uuid::now_v7().to_string(), kTenant, transaction, run}));
    }
    seed_staff(tx, years);
    tx.commit();
  }

  // Attendance and evaluations of 2026 and of `years` before it, the open
  // advances and unpaid commission of 2026, and the settled ones of the
  // years before.
  static void seed_staff(db::Transaction& tx, int years) {
    const std::string first = std::to_string(2026 - years) + "-01-01";
    const std::string stamp = "'2026-01-01T00:00:00+00:00'";
    tx.execute(
        "WITH RECURSIVE d(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM d WHERE date($2, '+' || (i "
        "+ 1) || ' days') <= '2026-12-31') INSERT INTO employee_attendance (id, tenant_id, "
        "employee_id, attendance_date, status, hours_worked, overtime_hours, version, created_at, "
        "updated_at) SELECT " +
            std::string(fb::kSqlUuid) +
            ", $1, e.id, date($2, '+' || d.i || ' days'), CASE WHEN d.i % 13 = 0 THEN 'absent' "
            "ELSE 'present' END, '8.0000', CASE WHEN d.i % 5 = 0 THEN '1.5000' END, 0, " +
            stamp + ", " + stamp + " FROM employees e CROSS JOIN d",
        texts({kTenant, first}));
    tx.execute(
        "WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m WHERE i + 1 < $3) INSERT "
        "INTO employee_evaluations (id, tenant_id, employee_id, period_start, period_end, "
        "total_score, grade_label_snapshot, bonus_percentage, bonus_amount, version, created_at, "
        "updated_at) SELECT " +
            std::string(fb::kSqlUuid) +
            ", $1, e.id, date($2, '+' || m.i || ' months'), date($2, '+' || (m.i + 1) || ' "
            "months', '-1 day'), '80.0000', 'A', '5.0000', '0.0000', 0, " +
            stamp + ", " + stamp + " FROM employees e CROSS JOIN m",
        {db::Value::text(kTenant), db::Value::text(first), db::Value::i64(12 * (years + 1))});
    // Advances: the open one of 2026, and one recovered per year before.
    for (int y = 0; y <= years; ++y) {
      const bool open = y == 0;
      tx.execute(
          "INSERT INTO salary_advances (id, tenant_id, employee_id, advance_number, advance_date, "
          "amount, outstanding_amount, recovery_per_period, status, version, created_at, "
          "updated_at) SELECT " +
              std::string(fb::kSqlUuid) +
              ", $1, id, 'ADV-' || $2 || '-' || code, $3, "
              "'10000.0000', " +
              (open ? "'10000.0000'" : "'0.0000'") + ", '2000.0000', " +
              (open ? "'outstanding'" : "'recovered'") + ", 0, " + stamp + ", " + stamp +
              " FROM employees WHERE tenant_id = $1 AND CAST(substr(code, 3) AS "
              "INTEGER) % 5 = 0",
          texts({kTenant, std::to_string(2026 - y), std::to_string(2026 - y) + "-01-10"}));
    }
    // Commission: one order, a salesman row per commissioned employee, 700
    // earned and 200 clawed back in 2026; the years before already paid.
    tx.execute("INSERT INTO customers (id, tenant_id, code, name) VALUES ($1, $2, 'C-1', 'Buyer')",
               texts({kCustomer, kTenant}));
    tx.execute(
        "INSERT INTO sales_orders (id, tenant_id, customer_id, location_id, status, order_date, "
        "total_amount, created_by) VALUES ($1, $2, $3, $4, 'completed', '2026-01-05', "
        "'100000.0000', $5)",
        texts({kOrder, kTenant, kCustomer, fb::kLocation, kUser}));
    tx.execute(
        "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, employee_id, "
        "commission_type, version, created_at, updated_at) SELECT " +
            std::string(fb::kSqlUuid) + ", $1, $2, id, 'manual', 0, " + stamp + ", " + stamp +
            " FROM employees WHERE tenant_id = $1 AND CAST(substr(code, 3) AS INTEGER) % 5 = 1",
        texts({kTenant, kOrder}));
    const std::string paid_item =
        years == kSmall ? std::string("NULL")
                        : "(SELECT id FROM payroll_items WHERE tenant_id = $1 LIMIT 1)";
    for (int y = 0; y <= years; ++y) {
      for (const auto& [amount, type] :
           {std::pair{"700.0000", "earned"}, std::pair{"200.0000", "clawback"}}) {
        tx.execute(
            "INSERT INTO commission_entries (id, tenant_id, sales_order_bill_salesmen_id, "
            "employee_id, sales_order_id, amount, entry_type, earned_at, payroll_item_id, "
            "version, created_at, updated_at) SELECT " +
                std::string(fb::kSqlUuid) + ", $1, s.id, s.employee_id, $2, $3, $4, $5, " +
                (y == 0 ? std::string("NULL") : paid_item) + ", 0, " + stamp + ", " + stamp +
                " FROM sales_order_bill_salesmen s WHERE s.tenant_id = $1",
            texts({kTenant, kOrder, amount, type,
                   std::to_string(2026 - y) + (std::string(type) == "earned"
                                                   ? "-02-01T00:00:00+00:00"
                                                   : "-02-02T00:00:00+00:00")}));
      }
    }
  }

  // Generates June through the engine; returns the run.
  json generated() {
    return json::parse(call("finance_generate_payroll_run", {{"req",
                                                              {{"periodStart", kStart},
                                                               {"periodEnd", kEnd},
                                                               {"payDate", kPayDate},
                                                               {"notes", "June"}}}}));
  }
  // An approved June, its outbox rows and audit rows of before taken as sent.
  json approved() {
    const json run = generated();
    json out = json::parse(
        call("finance_approve_payroll_run", {{"id", run["id"]}, {"version", run["version"]}}));
    pool->execute("DELETE FROM sync_outbox", {});
    pool->execute("UPDATE audit_logs SET version = 1 WHERE resource_id = $1",
                  texts({run["id"].get<std::string>()}));
    return out;
  }
  // Takes back everything a generation and a payment of `run` wrote.
  void undo(const std::string& run) {
    auto tx = pool->begin();
    const std::string marker = "auto_from_payroll_run:" + run;
    tx.execute("DELETE FROM advance_recoveries WHERE tenant_id = $1", texts({kTenant}));
    tx.execute(
        "UPDATE salary_advances SET outstanding_amount = amount, status = 'outstanding', version "
        "= 0 WHERE tenant_id = $1 AND advance_date = '2026-01-10'",
        texts({kTenant}));
    tx.execute(
        "UPDATE commission_entries SET payroll_item_id = NULL, version = 0 WHERE tenant_id = $1 "
        "AND payroll_item_id IN (SELECT id FROM payroll_items WHERE payroll_run_id = $2)",
        texts({kTenant, run}));
    tx.execute(
        "DELETE FROM transaction_allocations WHERE tenant_id = $1 AND transaction_id IN (SELECT "
        "t.id FROM transactions t JOIN expenses e ON e.id = t.reference_id WHERE e.notes = $2)",
        texts({kTenant, marker}));
    tx.execute(
        "DELETE FROM transactions WHERE tenant_id = $1 AND reference_id IN (SELECT id FROM "
        "expenses WHERE notes = $2)",
        texts({kTenant, marker}));
    tx.execute("DELETE FROM expenses WHERE tenant_id = $1 AND notes = $2",
               texts({kTenant, marker}));
    tx.execute("DELETE FROM payroll_items WHERE payroll_run_id = $1", texts({run}));
    tx.execute("DELETE FROM payroll_runs WHERE id = $1", texts({run}));
    tx.execute("DELETE FROM audit_logs WHERE resource_id = $1", texts({run}));
    tx.execute("DELETE FROM sync_outbox", {});
    tx.commit();
  }

  std::string call(const std::string& name, const json& payload) {
    return engine->call(name, payload.dump());
  }

  // The states of the audit row `action` wrote on `run`.
  AuditStates audit_states(const std::string& run, const std::string& action) {
    const auto row = pool->fetch_one(
        "SELECT before_state, after_state FROM audit_logs WHERE resource_id = $1 AND action = $2",
        texts({run, action}));
    return {row.optional_text("before_state"), row.optional_text("after_state")};
  }
  // What generating June and paying it write as their audit states, from one
  // run of each through the engine (taken back).
  const AuditStates& generate_audit() {
    if (!generate_states) {
      const std::string run = generated()["id"];
      generate_states = audit_states(run, "payroll:generate");
      undo(run);
    }
    return *generate_states;
  }
  const AuditStates& pay_audit() {
    if (!pay_states) {
      const json run = approved();
      call("finance_pay_payroll_run", {{"id", run["id"]}, {"version", run["version"]}});
      pay_states = audit_states(run["id"], "payroll:pay");
      undo(run["id"]);
    }
    return *pay_states;
  }
  std::optional<AuditStates> generate_states;
  std::optional<AuditStates> pay_states;
};

World& world(int history = kSmall) {
  static std::unique_ptr<World> small;
  static std::unique_ptr<World> large;
  auto& w = history == kSmall ? small : large;
  if (!w) w = std::make_unique<World>(history);
  return *w;
}

// The statements the commands run, as the repository writes them for SQLite.
std::string paid_select() {
  return "SELECT pr.*, CAST(pr.period_start AS TEXT) AS period_start_text, CAST(pr.period_end "
         "AS TEXT) AS period_end_text, CAST(pr.pay_date AS TEXT) AS pay_date_text, (SELECT "
         "group_concat(ta.amount, ',') FROM transaction_allocations ta JOIN transactions tx ON "
         "tx.tenant_id = ta.tenant_id AND tx.id = ta.transaction_id WHERE ta.tenant_id = "
         "pr.tenant_id AND ta.applies_to_type = 'payroll' AND ta.applies_to_id = pr.id AND "
         "ta.deleted_at IS NULL AND tx.deleted_at IS NULL AND tx.status = 'posted') AS "
         "paid_joined";
}
std::string figures_select() {
  return paid_select() +
         ", (SELECT COUNT(*) || ' ' || CASE WHEN MAX(ABS(pi.gross_amount)) < 100000000000 AND "
         "MAX(ABS(pi.net_amount)) < 100000000000 AND MAX(typeof(pi.gross_amount) = 'text' OR "
         "typeof(pi.net_amount) = 'text') = 0 THEN SUM(CAST(ROUND(pi.gross_amount * 10000) AS "
         "INTEGER)) || ' ' || SUM(CAST(ROUND(pi.net_amount * 10000) AS INTEGER)) ELSE '-' END "
         "FROM payroll_items pi WHERE pi.tenant_id = pr.tenant_id AND pi.payroll_run_id = pr.id "
         "AND pi.deleted_at IS NULL) AS figures";
}

// Every cell of every row looked at: what any reader of the rows pays.
std::size_t touch(const std::vector<db::Row>& rows) {
  std::size_t bytes = 0;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      const auto& cell = row.cell(c);
      bytes += cell.storage == db::Storage::Text ? cell.text.size() : 8;
    }
  }
  return bytes;
}

std::string list_sql() {
  return figures_select() +
         " FROM payroll_runs pr WHERE pr.tenant_id = $1 AND pr.deleted_at IS NULL ORDER BY "
         "pr.period_start DESC, pr.run_number DESC";
}

void list_engine(benchmark::State& s) {
  auto& w = world();
  for (auto _ : s) w.list_bytes = w.call("finance_list_payroll_runs", json::object()).size();
}

// The one statement of the list, its rows read.
void list_bare(benchmark::State& s) {
  auto& w = world();
  const std::string sql = list_sql();
  for (auto _ : s) {
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(touch(tx.fetch_all(sql, texts({kTenant}))));
    tx.commit();
  }
}

// The statements per call of each side ("pay/engine/5", ...), and with
// FV_BENCH_PROFILE=1 the profile of its last call.
std::map<std::string, double>& statements_of() {
  static std::map<std::string, double> of;
  return of;
}
std::map<std::string, std::vector<fb::ProfiledStatement>>& profiles() {
  static std::map<std::string, std::vector<fb::ProfiledStatement>> of;
  return of;
}

// Around each measured call of a side: its CPU time, its statements, its profile.
class Measured {
 public:
  explicit Measured(std::string side) : side_(std::move(side)) {}
  ~Measured() {
    if (calls_ > 0)
      statements_of()[side_] = static_cast<double>(statements_) / static_cast<double>(calls_);
  }
  void start() {
    if (fb::profiling_enabled()) fb::profile_start();
    at_ = fb::statements_stepped();
    cpu_.emplace();
  }
  void stop() {
    cpu_.reset();
    statements_ += fb::statements_stepped() - at_;
    ++calls_;
    if (fb::profiling_enabled()) {
      fb::profile_stop();
      profiles()[side_] = fb::profiled_statements();
    }
  }

 private:
  std::string side_;
  std::optional<fb::CallCpu> cpu_;
  std::uint64_t at_ = 0;
  std::uint64_t statements_ = 0;
  std::uint64_t calls_ = 0;
};

void get_engine(benchmark::State& s) {
  auto& w = world();
  const json payload = {{"id", w.run_id}};
  Measured measured("get/engine");
  for (auto _ : s) {
    measured.start();
    w.get_bytes = w.call("finance_get_payroll_run", payload).size();
    measured.stop();
  }
}

// The two statements of a read: the run, its items.
void get_bare(benchmark::State& s) {
  auto& w = world();
  const std::string run_sql = paid_select() +
                              " FROM payroll_runs pr WHERE pr.tenant_id = $1 AND pr.id = $2 AND "
                              "pr.deleted_at IS NULL";
  Measured measured("get/bare");
  for (auto _ : s) {
    measured.start();
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(touch(tx.fetch_all(run_sql, texts({kTenant, w.run_id}))));
    benchmark::DoNotOptimize(touch(
        tx.fetch_all("SELECT * FROM payroll_items WHERE tenant_id = $1 AND payroll_run_id = $2 AND "
                     "deleted_at IS NULL ORDER BY created_at, id",
                     texts({kTenant, w.run_id}))));
    tx.commit();
    measured.stop();
  }
}

void employee_engine(benchmark::State& s) {
  auto& w = world();
  const json payload = {{"employeeId", w.employee_id}};
  for (auto _ : s) w.employee_bytes = w.call("finance_list_payroll_runs", payload).size();
}

// The two statements of an employee's runs: the employee's items, the runs holding them.
void employee_bare(benchmark::State& s) {
  auto& w = world();
  const std::string runs_sql =
      figures_select() +
      " FROM payroll_runs pr WHERE pr.tenant_id = $1 AND pr.deleted_at IS NULL AND EXISTS "
      "(SELECT 1 FROM payroll_items pe WHERE pe.tenant_id = pr.tenant_id AND pe.payroll_run_id = "
      "pr.id AND pe.user_id = $2 AND pe.deleted_at IS NULL) ORDER BY pr.period_start DESC, "
      "pr.run_number DESC";
  for (auto _ : s) {
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(touch(tx.fetch_all(
        "SELECT * FROM payroll_items WHERE tenant_id = $1 AND user_id = $2 AND deleted_at IS "
        "NULL ORDER BY created_at, id",
        texts({kTenant, w.employee_id}))));
    benchmark::DoNotOptimize(touch(tx.fetch_all(runs_sql, texts({kTenant, w.employee_id}))));
    tx.commit();
  }
}

// ---- generating and paying a month -------------------------------------------

// The outbox rows of `table`'s rows matched by `where` ($1 the tenant, then
// `where`'s own values), each with the row's snapshot: one statement per table.
std::string snapshot_sql(db::Pool& pool, const std::string& table, const std::string& where,
                         const std::string& action) {
  std::string fields;
  for (const auto& row : pool.fetch_all("SELECT name FROM pragma_table_info('" + table + "')")) {
    if (!fields.empty()) fields += ", ";
    fields += "'" + row.text("name") + "', " + row.text("name");
  }
  return "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, "
         "action, base_version, data_json, status, created_at, updated_at) SELECT " +
         std::string(fb::kSqlUuid) + ", tenant_id, '" + fb::kDevice + "', '" + kUser + "', '" +
         table + "', id, '" + action + "', CASE WHEN version > 0 THEN version - 1 ELSE 0 END, " +
         "json_object(" + fields + "), 'pending', '2026-07-01T00:00:00+00:00', " +
         "'2026-07-01T00:00:00+00:00' FROM " + table + " WHERE tenant_id = $1 AND " + where;
}

// "$2, $3, ..." reads of `ids` in chunks of 500, as the repositories bind them.
std::size_t read_by_ids(db::Transaction& tx, const std::string& head, const std::string& tail,
                        const std::vector<std::string>& ids, int* statements) {
  std::size_t bytes = 0;
  for (std::size_t first = 0; first < ids.size(); first += 500) {
    const std::size_t n = std::min<std::size_t>(500, ids.size() - first);
    db::Values values{db::Value::text(kTenant)};
    std::string list;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) list += ", ";
      list += "$" + std::to_string(i + 2);
      values.push_back(db::Value::text(ids[first + i]));
    }
    bytes += touch(tx.fetch_all(head + list + tail, values));
    ++*statements;
  }
  return bytes;
}

// The run's read as every payroll command ends: the run with its paid amount, its items.
void read_back(db::Transaction& tx, const std::string& run, int* statements) {
  benchmark::DoNotOptimize(touch(
      tx.fetch_all(paid_select() + " FROM payroll_runs pr WHERE pr.tenant_id = $1 AND pr.id = "
                                   "$2 AND pr.deleted_at IS NULL",
                   texts({kTenant, run}))));
  benchmark::DoNotOptimize(
      touch(tx.fetch_all("SELECT * FROM payroll_items WHERE tenant_id = $1 AND payroll_run_id = "
                         "$2 AND deleted_at IS NULL ORDER BY created_at, id",
                         texts({kTenant, run}))));
  *statements += 2;
}

// The audit row with the states the command writes (`states`, taken from
// the engine's own row).
void audit(db::Transaction& tx, const std::string& run, const char* action,
           const AuditStates& states, int* statements) {
  auto state = [](const std::optional<std::string>& text) {
    return text ? db::Value::text(*text) : db::Value::null(db::ValueKind::text);
  };
  tx.execute(
      "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
      "before_state, after_state, success, performed_at, version, created_at) VALUES ($1, $2, "
      "$3, $4, 'payroll_run', $5, $6, $7, 1, '2026-07-01T00:00:00+00:00', 0, "
      "'2026-07-01T00:00:00+00:00')",
      {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(kTenant),
       db::Value::text(kUser), db::Value::text(action), db::Value::text(run), state(states.before),
       state(states.after)});
  ++*statements;
}

int g_generate_statements = 0;
int g_pay_statements = 0;

void generate_engine(benchmark::State& s, int history) {
  auto& w = world(history);
  Measured measured("generate/engine/" + std::to_string(history));
  for (auto _ : s) {
    measured.start();
    const std::string reply = w.call("finance_generate_payroll_run", {{"req",
                                                                       {{"periodStart", kStart},
                                                                        {"periodEnd", kEnd},
                                                                        {"payDate", kPayDate},
                                                                        {"notes", "June"}}}});
    measured.stop();
    s.PauseTiming();
    w.generate_bytes = reply.size();
    const json run = json::parse(reply);
    if (!run.contains("id")) s.SkipWithError(reply.c_str());
    w.undo(run.value("id", std::string()));
    s.ResumeTiming();
  }
}

// The fewest statements of a generation: the draft looked for, the five
// staff reads (advances and commission by id, 500 a statement), the run
// numbered (the tenant's settings, the sequence) and written, its 1,000
// items in multi-row inserts, the read back, the audit row with the states
// the command writes (the whole run as its after state), the outbox rows of
// the run, its items and the audit row.
void generate_bare(benchmark::State& s, int history) {
  auto& w = world(history);
  const std::string run_snapshot = snapshot_sql(*w.pool, "payroll_runs", "id = $2", "create");
  const std::string item_snapshot = snapshot_sql(
      *w.pool, "payroll_items", "payroll_run_id = $2 AND deleted_at IS NULL", "create");
  const std::string audit_snapshot =
      snapshot_sql(*w.pool, "audit_logs", "resource_id = $2", "create");
  const AuditStates states = w.generate_audit();
  Measured measured("generate/bare/" + std::to_string(history));
  for (auto _ : s) {
    measured.start();
    int statements = 0;
    const std::string run = Uuid::now_v7().to_string();
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(touch(tx.fetch_all(
        "SELECT id, version FROM payroll_runs WHERE tenant_id = $1 AND period_start = $2 AND "
        "period_end = $3 AND status = 'draft' AND deleted_at IS NULL AND location_id IS NULL "
        "ORDER BY run_number, created_at LIMIT 1",
        texts({kTenant, kStart, kEnd}))));
    const auto employees = tx.fetch_all(
        "SELECT * FROM employees WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY code, "
        "full_name",
        texts({kTenant}));
    benchmark::DoNotOptimize(touch(employees));
    benchmark::DoNotOptimize(touch(tx.fetch_all(
        "SELECT pi.user_id, pr.id AS run_id, pr.run_number, CAST(pr.period_start AS TEXT) AS "
        "period_start_text, CAST(pr.period_end AS TEXT) AS period_end_text FROM payroll_runs pr "
        "JOIN payroll_items pi ON pi.tenant_id = pr.tenant_id AND pi.payroll_run_id = pr.id AND "
        "pi.deleted_at IS NULL WHERE pr.tenant_id = $1 AND pr.deleted_at IS NULL AND pr.status <> "
        "'cancelled' AND pr.period_start <= $2 AND pr.period_end >= $3 AND pr.id <> $4 ORDER BY "
        "pr.period_start, pr.run_number",
        texts({kTenant, kEnd, kStart, run}))));
    benchmark::DoNotOptimize(touch(tx.fetch_all(
        "SELECT e.id AS employee_id, SUM(CASE a.status WHEN 'present' THEN 2 WHEN 'half_day' "
        "THEN 1 ELSE 0 END) AS present_halves, SUM(CASE a.status WHEN 'absent' THEN 2 WHEN "
        "'half_day' THEN 1 ELSE 0 END) AS absent_halves, SUM(CASE a.status WHEN 'leave' THEN 1 "
        "ELSE 0 END) AS leave_days, SUM(CASE WHEN a.status IN ('present', 'half_day') AND "
        "a.hours_worked IS NOT NULL THEN CAST(ROUND(a.hours_worked * 10000) AS BIGINT) ELSE 0 "
        "END) AS hours_e4, SUM(CASE WHEN a.status IN ('present', 'half_day') AND "
        "a.overtime_hours IS NOT NULL THEN CAST(ROUND(a.overtime_hours * 10000) AS BIGINT) ELSE "
        "0 END) AS overtime_e4 FROM employees e CROSS JOIN employee_attendance a WHERE "
        "e.tenant_id = $1 AND a.tenant_id = $1 AND a.employee_id = e.id AND a.attendance_date "
        ">= $2 AND a.attendance_date <= $3 AND a.deleted_at IS NULL GROUP BY e.id ORDER BY e.id",
        texts({kTenant, kStart, kEnd}))));
    statements += 4;
    std::vector<std::string> ids;
    for (const auto& e : employees) ids.push_back(e.text("id"));
    benchmark::DoNotOptimize(read_by_ids(
        tx, "SELECT * FROM salary_advances WHERE tenant_id = $1 AND employee_id IN (",
        ") AND deleted_at IS NULL AND status IN ('outstanding', 'partially_recovered') AND "
        "outstanding_amount > 0 ORDER BY advance_date ASC, advance_number ASC",
        ids, &statements));
    benchmark::DoNotOptimize(read_by_ids(
        tx, "SELECT * FROM commission_entries WHERE tenant_id = $1 AND employee_id IN (",
        ") AND deleted_at IS NULL AND payroll_item_id IS NULL ORDER BY earned_at ASC, "
        "created_at ASC, id ASC",
        ids, &statements));
    benchmark::DoNotOptimize(touch(tx.fetch_all(
        "WITH overlapping AS MATERIALIZED (SELECT employee_id, period_start, bonus_percentage "
        "FROM employee_evaluations WHERE tenant_id = $1 AND deleted_at IS NULL AND "
        "period_end >= $2 AND period_start <= $3) "
        "SELECT employee_id, bonus_percentage FROM overlapping ORDER BY employee_id, "
        "period_start DESC",
        texts({kTenant, kStart, kEnd}))));
    benchmark::DoNotOptimize(
        touch(tx.fetch_all("SELECT settings FROM tenants WHERE id = $1", texts({kTenant}))));
    tx.execute(
        "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, "
        "'bench-payroll', 2026, 1) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE SET "
        "last_seq = document_sequences.last_seq + 1",
        texts({kTenant}));
    tx.execute(
        "INSERT INTO payroll_runs (id, tenant_id, run_number, period_start, period_end, "
        "pay_date, location_id, status, notes, created_by, approved_by, approved_at, version, "
        "deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, NULL, 'draft', "
        "'June', $7, NULL, NULL, 0, NULL, '2026-07-01T00:00:00+00:00', "
        "'2026-07-01T00:00:00+00:00')",
        texts({run, kTenant, "BENCH-" + run.substr(0, 8), kStart, kEnd, kPayDate, kUser}));
    statements += 4;
    for (std::size_t first = 0; first < ids.size();) {
      std::size_t rows = 32;
      while (rows > ids.size() - first) rows /= 2;
      std::string sql =
          "INSERT INTO payroll_items (id, tenant_id, payroll_run_id, user_id, gross_amount, "
          "allowances_amount, overtime_amount, deductions_amount, advance_deduction_amount, "
          "net_amount, payment_method, paid_at, notes, version, deleted_at, created_at, "
          "updated_at, commission_amount) VALUES ";
      db::Values values;
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t b = r * 18;
        if (r > 0) sql += ", ";
        sql += "(";
        for (std::size_t c = 1; c <= 18; ++c) sql += (c > 1 ? ", $" : "$") + std::to_string(b + c);
        sql += ")";
        for (const std::string& v :
             {Uuid::now_v7().to_string(), kTenant, run, ids[first + r], std::string("30000.0000"),
              std::string("1500.0000"), std::string("259.6154"), std::string("2307.6900"),
              std::string("2000.0000"), std::string("27951.9254"), std::string(), std::string(),
              std::string("Absent 2 days: 2307.69 · Advance pending: 8000")})
          values.push_back(v.empty() ? db::Value::null(db::ValueKind::text) : db::Value::text(v));
        values.push_back(db::Value::i64(0));
        values.push_back(db::Value::null(db::ValueKind::text));
        values.push_back(db::Value::text("2026-07-01T00:00:00+00:00"));
        values.push_back(db::Value::text("2026-07-01T00:00:00+00:00"));
        values.push_back(db::Value::text("500.0000"));
      }
      tx.execute(sql, values);
      ++statements;
      first += rows;
    }
    read_back(tx, run, &statements);
    audit(tx, run, "payroll:generate", states, &statements);
    for (const std::string* sql : {&run_snapshot, &item_snapshot, &audit_snapshot}) {
      tx.execute(*sql, texts({kTenant, run}));
      ++statements;
    }
    tx.commit();
    measured.stop();
    g_generate_statements = statements;
    s.PauseTiming();
    w.undo(run);
    s.ResumeTiming();
  }
}

void pay_engine(benchmark::State& s, int history) {
  auto& w = world(history);
  Measured measured("pay/engine/" + std::to_string(history));
  for (auto _ : s) {
    s.PauseTiming();
    const json run = w.approved();
    s.ResumeTiming();
    measured.start();
    const std::string reply =
        w.call("finance_pay_payroll_run", {{"id", run["id"]}, {"version", run["version"]}});
    measured.stop();
    s.PauseTiming();
    w.pay_bytes = reply.size();
    if (json::parse(reply).value("status", std::string()) != "paid") s.SkipWithError(reply.c_str());
    w.undo(run["id"]);
    s.ResumeTiming();
  }
}

// The fewest statements of a payment: the run and its items read, its status
// written, the category found, the expense and the transaction numbered and
// written with the allocation, the advances and the unpaid commission read by
// id, the recovered advances written (32 a statement, each at its version),
// the recoveries in multi-row inserts, the commission entries linked (250 a
// statement), the run's row read back, the audit row with the states the
// command writes, the outbox rows of the eight tables changed.
void pay_bare(benchmark::State& s, int history) {
  auto& w = world(history);
  const std::vector<std::string> snapshots = {
      snapshot_sql(*w.pool, "payroll_runs", "id = $2", "update"),
      snapshot_sql(*w.pool, "expenses", "notes = 'auto_from_payroll_run:' || $2", "create"),
      snapshot_sql(*w.pool, "transactions",
                   "reference_id IN (SELECT id FROM expenses WHERE notes = "
                   "'auto_from_payroll_run:' || $2)",
                   "create"),
      snapshot_sql(*w.pool, "transaction_allocations",
                   "applies_to_type = 'payroll' AND applies_to_id = $2 AND deleted_at IS NULL",
                   "create"),
      snapshot_sql(*w.pool, "advance_recoveries",
                   "deleted_at IS NULL AND payroll_item_id IN (SELECT id FROM payroll_items WHERE "
                   "tenant_id = $1 AND payroll_run_id = $2 AND deleted_at IS NULL)",
                   "create"),
      snapshot_sql(*w.pool, "salary_advances",
                   "id IN (SELECT salary_advance_id FROM advance_recoveries WHERE tenant_id = $1 "
                   "AND deleted_at IS NULL AND payroll_item_id IN (SELECT id FROM payroll_items "
                   "WHERE tenant_id = $1 AND payroll_run_id = $2 AND deleted_at IS NULL))",
                   "update"),
      snapshot_sql(*w.pool, "commission_entries",
                   "payroll_item_id IN (SELECT id FROM payroll_items WHERE tenant_id = $1 AND "
                   "payroll_run_id = $2 AND deleted_at IS NULL)",
                   "update"),
      snapshot_sql(*w.pool, "audit_logs", "resource_id = $2 AND version = 0", "create")};
  const AuditStates states = w.pay_audit();
  Measured measured("pay/bare/" + std::to_string(history));
  for (auto _ : s) {
    s.PauseTiming();
    const json approved = w.approved();
    const std::string run = approved["id"];
    s.ResumeTiming();
    measured.start();
    int statements = 0;
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(
        touch(tx.fetch_all(paid_select() + " FROM payroll_runs pr WHERE pr.tenant_id = $1 AND "
                                           "pr.id = $2 AND pr.deleted_at IS NULL",
                           texts({kTenant, run}))));
    const auto items = tx.fetch_all(
        "SELECT * FROM payroll_items WHERE tenant_id = $1 AND payroll_run_id = $2 AND deleted_at "
        "IS NULL ORDER BY created_at, id",
        texts({kTenant, run}));
    benchmark::DoNotOptimize(touch(items));
    tx.execute(
        "UPDATE payroll_runs SET status = 'paid', version = version + 1, updated_at = "
        "'2026-07-01T00:00:00+00:00' WHERE tenant_id = $1 AND id = $2 AND version = $3 AND status "
        "= 'approved' AND deleted_at IS NULL",
        {db::Value::text(kTenant), db::Value::text(run),
         db::Value::i64(approved["version"].get<std::int64_t>())});
    const auto category = tx.fetch_optional(
        "SELECT * FROM expense_categories WHERE tenant_id = $1 AND code = 'PAYROLL' AND "
        "deleted_at IS NULL",
        texts({kTenant}));
    statements += 4;
    std::string category_id = category ? category->text("id") : Uuid::now_v7().to_string();
    if (!category) {
      tx.execute(
          "INSERT INTO expense_categories (id, tenant_id, code, name, status, version, "
          "created_at, updated_at) VALUES ($1, $2, 'PAYROLL', 'Payroll', 'active', 0, "
          "'2026-07-01T00:00:00+00:00', '2026-07-01T00:00:00+00:00')",
          texts({category_id, kTenant}));
      ++statements;
    }
    const std::string expense = Uuid::now_v7().to_string();
    const std::string transaction = Uuid::now_v7().to_string();
    for (const char* kind : {"bench-expense", "bench-tx"}) {
      tx.execute(
          "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, $2, "
          "2026, 1) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE SET last_seq = "
          "document_sequences.last_seq + 1",
          texts({kTenant, kind}));
    }
    tx.execute(
        "INSERT INTO expenses (id, tenant_id, expense_number, expense_date, category_id, "
        "payee_name, description, subtotal_amount, tax_amount, total_amount, status, "
        "payment_method, paid_at, approved_by, approved_at, notes, created_by, version, "
        "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, 'Payroll Run #BENCH', 'Payroll Run "
        "#BENCH', '27951925.4000', '0', '27951925.4000', 'paid', 'bank', "
        "'2026-07-01T00:00:00+00:00', $6, '2026-07-01T00:00:00+00:00', $7, $6, 0, "
        "'2026-07-01T00:00:00+00:00', '2026-07-01T00:00:00+00:00')",
        texts({expense, kTenant, "EXP-" + expense.substr(0, 8), kPayDate, category_id, kUser,
               "auto_from_payroll_run:" + run}));
    tx.execute(
        "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
        "amount, method, status, reference_type, reference_id, notes, created_by, created_at, "
        "updated_at) VALUES ($1, $2, $3, 'out', '2026-07-01T00:00:00+00:00', 'other', "
        "'27951925.4000', 'bank', 'posted', 'expense', $4, 'Payroll Run #BENCH', $5, "
        "'2026-07-01T00:00:00+00:00', '2026-07-01T00:00:00+00:00')",
        texts({transaction, kTenant, "TXN-" + transaction.substr(0, 8), expense, kUser}));
    tx.execute(
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, amount, version, created_at, updated_at) VALUES ($1, $2, $3, 'payroll', "
        "$4, '27951925.4000', 0, '2026-07-01T00:00:00+00:00', '2026-07-01T00:00:00+00:00')",
        texts({Uuid::now_v7().to_string(), kTenant, transaction, run}));
    statements += 5;
    std::vector<std::string> ids;
    std::map<std::string, std::string> item_of;
    for (const auto& item : items) {
      ids.push_back(item.text("user_id"));
      item_of[item.text("user_id")] = item.text("id");
    }
    // The advances: each recovered one written, then the recovery rows.
    const std::string advances_head =
        "SELECT * FROM salary_advances WHERE tenant_id = $1 AND employee_id IN (";
    const std::string advances_tail =
        ") AND deleted_at IS NULL AND status IN ('outstanding', 'partially_recovered') AND "
        "outstanding_amount > 0 ORDER BY advance_date ASC, advance_number ASC";
    std::vector<std::pair<std::string, std::string>> recovered;  // advance, item
    for (std::size_t first = 0; first < ids.size(); first += 500) {
      const std::size_t n = std::min<std::size_t>(500, ids.size() - first);
      db::Values values{db::Value::text(kTenant)};
      std::string list;
      for (std::size_t i = 0; i < n; ++i) {
        list += (i > 0 ? ", $" : "$") + std::to_string(i + 2);
        values.push_back(db::Value::text(ids[first + i]));
      }
      for (const auto& a : tx.fetch_all(advances_head + list + advances_tail, values))
        recovered.emplace_back(a.text("id"), item_of[a.text("employee_id")]);
      ++statements;
    }
    // Every recovered advance written, 32 a statement, each at its version.
    for (std::size_t first = 0; first < recovered.size();) {
      std::size_t rows = 32;
      while (rows > recovered.size() - first) rows /= 2;
      db::Values values{db::Value::text(kTenant)};
      std::string amounts;
      std::string statuses;
      std::string versions;
      std::string list;
      for (std::size_t r = 0; r < rows; ++r) {
        const std::string id = "$" + std::to_string(2 + 4 * r);
        amounts += " WHEN " + id + " THEN $" + std::to_string(3 + 4 * r);
        statuses += " WHEN " + id + " THEN $" + std::to_string(4 + 4 * r);
        versions += " WHEN " + id + " THEN $" + std::to_string(5 + 4 * r);
        list += (r > 0 ? ", " : "") + id;
        values.push_back(db::Value::text(recovered[first + r].first));
        values.push_back(db::Value::text("8000.0000"));
        values.push_back(db::Value::text("partially_recovered"));
        values.push_back(db::Value::i64(0));
      }
      tx.execute("UPDATE salary_advances SET outstanding_amount = CASE id" + amounts +
                     " END, status = CASE id" + statuses +
                     " END, updated_at = '2026-07-01T00:00:00+00:00', version = version + 1 WHERE "
                     "tenant_id = $1 AND id IN (" +
                     list + ") AND deleted_at IS NULL AND version = CASE id" + versions + " END",
                 values);
      ++statements;
      first += rows;
    }
    for (std::size_t first = 0; first < recovered.size();) {
      std::size_t rows = 32;
      while (rows > recovered.size() - first) rows /= 2;
      std::string sql =
          "INSERT INTO advance_recoveries (id, tenant_id, payroll_item_id, salary_advance_id, "
          "amount, created_at, updated_at) VALUES ";
      db::Values values;
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t b = r * 5;
        sql += (r > 0 ? ", ($" : "($") + std::to_string(b + 1) + ", $" + std::to_string(b + 2) +
               ", $" + std::to_string(b + 3) + ", $" + std::to_string(b + 4) + ", '2000.0000', $" +
               std::to_string(b + 5) + ", $" + std::to_string(b + 5) + ")";
        for (const auto& v : {Uuid::now_v7().to_string(), kTenant, recovered[first + r].second,
                              recovered[first + r].first, std::string("2026-07-01T00:00:00+00:00")})
          values.push_back(db::Value::text(v));
      }
      tx.execute(sql, values);
      ++statements;
      first += rows;
    }
    // The commission: each item's entries linked.
    std::map<std::string, std::vector<std::string>> entries_of;
    const std::string entries_head =
        "SELECT * FROM commission_entries WHERE tenant_id = $1 AND employee_id IN (";
    for (std::size_t first = 0; first < ids.size(); first += 500) {
      const std::size_t n = std::min<std::size_t>(500, ids.size() - first);
      db::Values values{db::Value::text(kTenant)};
      std::string list;
      for (std::size_t i = 0; i < n; ++i) {
        list += (i > 0 ? ", $" : "$") + std::to_string(i + 2);
        values.push_back(db::Value::text(ids[first + i]));
      }
      for (const auto& e : tx.fetch_all(entries_head + list +
                                            ") AND deleted_at IS NULL AND payroll_item_id IS "
                                            "NULL ORDER BY earned_at ASC, created_at ASC, id ASC",
                                        values))
        entries_of[e.text("employee_id")].push_back(e.text("id"));
      ++statements;
    }
    // Every item's entries linked together, 250 links a statement.
    std::vector<std::pair<std::string, std::string>> links;  // entry, item
    for (const auto& [employee, entries] : entries_of)
      for (const auto& entry : entries) links.emplace_back(entry, item_of[employee]);
    for (std::size_t first = 0; first < links.size(); first += 250) {
      const std::size_t n = std::min<std::size_t>(250, links.size() - first);
      db::Values values{db::Value::text(kTenant), db::Value::text("2026-07-01T00:00:00+00:00")};
      std::string cases;
      std::string list;
      for (std::size_t i = 0; i < n; ++i) {
        const std::string entry = "$" + std::to_string(3 + 2 * i);
        cases += " WHEN " + entry + " THEN $" + std::to_string(4 + 2 * i);
        list += (i > 0 ? ", " : "") + entry;
        values.push_back(db::Value::text(links[first + i].first));
        values.push_back(db::Value::text(links[first + i].second));
      }
      tx.execute("UPDATE commission_entries SET payroll_item_id = CASE id" + cases +
                     " END, updated_at = $2, version = version + 1 WHERE tenant_id = $1 AND id IN "
                     "(" +
                     list + ") AND deleted_at IS NULL AND payroll_item_id IS NULL",
                 values);
      ++statements;
    }
    // The run's row read back (the items are those read above: paying writes none).
    benchmark::DoNotOptimize(touch(tx.fetch_all(
        paid_select() + " FROM payroll_runs pr WHERE pr.tenant_id = $1 AND pr.id = $2 AND "
                        "pr.deleted_at IS NULL",
        texts({kTenant, run}))));
    ++statements;
    audit(tx, run, "payroll:pay", states, &statements);
    for (const auto& sql : snapshots) {
      tx.execute(sql, texts({kTenant, run}));
      ++statements;
    }
    tx.commit();
    measured.stop();
    g_pay_statements = statements;
    s.PauseTiming();
    w.undo(run);
    s.ResumeTiming();
  }
}

constexpr int kRounds = 5;

const bool registered = [] {
  std::vector<fb::Side> sides;
  for (const auto& [name, fn] :
       {std::pair{"list/bare", &list_bare}, std::pair{"list/engine", &list_engine},
        std::pair{"get/bare", &get_bare}, std::pair{"get/engine", &get_engine},
        std::pair{"employee/bare", &employee_bare},
        std::pair{"employee/engine", &employee_engine}}) {
    sides.push_back({name, [fn](const std::string& run) {
                       return fb::register_round(run, [fn](auto& s) { fn(s); })
                           ->UseRealTime()
                           ->Unit(benchmark::kMillisecond)
                           ->MinTime(0.3);
                     }});
  }
  for (int history : {kSmall, kLarge}) {
    for (const auto& [name, fn] :
         {std::pair{"generate/bare/", &generate_bare},
          std::pair{"generate/engine/", &generate_engine}, std::pair{"pay/bare/", &pay_bare},
          std::pair{"pay/engine/", &pay_engine}}) {
      sides.push_back({name + std::to_string(history), [fn, history](const std::string& run) {
                         return fb::register_round(run, [fn, history](auto& s) { fn(s, history); })
                             ->UseRealTime()
                             ->Unit(benchmark::kMillisecond)
                             ->Iterations(3);
                       }});
    }
  }
  fb::register_rounds(sides, kRounds);
  return true;
}();

// The statements per call of every side that ran; with FV_BENCH_PROFILE=1
// also each side's last call statement by statement, the most work first,
// with the plan of those that took a noticeable share (asked with the
// values of their first call, on the file the side ran on).
void print_statements() {
  std::printf("statements per call (BEGIN and COMMIT included):");
  for (const auto& [side, n] : statements_of()) std::printf(" %s %.0f;", side.c_str(), n);
  std::printf("\n");
  for (const auto& [side, rows] : profiles()) {
    const int history = side.ends_with("/" + std::to_string(kLarge)) ? kLarge : kSmall;
    std::uint64_t total = 0;
    std::uint64_t steps = 0;
    std::uint64_t calls = 0;
    for (const auto& row : rows) {
      total += row.nanoseconds;
      steps += row.vm_steps;
      calls += row.calls;
    }
    std::printf(
        "\nprofile of %s (one call): %llu statements of %zu texts, %.0f ms stepping, %llu "
        "steps\n",
        side.c_str(), static_cast<unsigned long long>(calls), rows.size(),
        static_cast<double>(total) / 1e6, static_cast<unsigned long long>(steps));
    for (std::size_t i = 0; i < rows.size() && i < 30; ++i) {
      const auto& row = rows[i];
      std::string text = row.sql.substr(0, 170);
      std::replace(text.begin(), text.end(), '\n', ' ');
      std::printf("  %5llu x %6.0f ms %9llu steps %6llu misses  %s\n",
                  static_cast<unsigned long long>(row.calls),
                  static_cast<double>(row.nanoseconds) / 1e6,
                  static_cast<unsigned long long>(row.vm_steps),
                  static_cast<unsigned long long>(row.cache_misses), text.c_str());
      if ((row.nanoseconds * 50 < total && row.vm_steps * 50 < steps) || row.expanded.empty())
        continue;
      try {
        for (const auto& plan :
             world(history).pool->fetch_all("EXPLAIN QUERY PLAN " + row.expanded))
          std::printf("        | %s\n", plan.text("detail").c_str());
      } catch (const std::exception& e) {
        std::printf("        | (no plan: %s)\n", e.what());
      }
    }
  }
}

void summary(const fb::Times& times) {
  std::printf(
      "\nwall time per call, %d employees, %d runs (goal: engine at most 1.50 x bare, under 50 "
      "ms):\n",
      kEmployees, kRuns);
  auto& w = world();
  std::printf("%s at the end\n", fb::load_average().c_str());
  for (const auto& [what, bytes] : {std::pair{"list", w.list_bytes}, std::pair{"get", w.get_bytes},
                                    std::pair{"employee", w.employee_bytes}}) {
    char label[64];
    std::snprintf(label, sizeof label, "%-9s reply %6.1f KiB", what,
                  static_cast<double>(bytes) / 1024.0);
    fb::print_pair(times, label, std::string(what) + "/engine", std::string(what) + "/bare");
  }
  std::printf("floors: list 1 statement, get 2 statements, employee 2 statements\n");
  std::printf(
      "\ngenerating and paying June for %d employees (%d with an advance, %d with commission), "
      "goal: engine at most 1.50 x bare, no growth with history:\n",
      kEmployees, kWithAdvance, kWithCommission);
  for (const char* what : {"generate", "pay"}) {
    for (int history : {kSmall, kLarge}) {
      char label[80];
      std::snprintf(
          label, sizeof label, "%-9s history +%d years, reply %.1f KiB", what, history,
          static_cast<double>(std::string(what) == "pay" ? world(history).pay_bytes
                                                         : world(history).generate_bytes) /
              1024.0);
      fb::print_pair(times, label, std::string(what) + "/engine/" + std::to_string(history),
                     std::string(what) + "/bare/" + std::to_string(history));
    }
  }
  std::printf("floors: generate %d statements, pay %d statements, one transaction each\n",
              g_generate_statements, g_pay_statements);
  std::printf("plan of the list statement:\n");
  for (const auto& row : w.pool->fetch_all("EXPLAIN QUERY PLAN " + list_sql(), texts({kTenant})))
    std::printf("  %s\n", row.text("detail").c_str());
  print_statements();
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  for (int history : {kSmall, kLarge})
    if (fs::exists(file_of(history)))
      std::printf("database (history +%d years): %.1f MiB\n", history,
                  fb::database_mib(file_of(history)));
}

}  // namespace

int main(int argc, char** argv) {
  return fb::run_main("payroll", argc, argv, summary);
}
