// Cost of reading payroll: the list of runs and one run with its items.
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
// 50 ms. Printed after the runs: the ratios, the time per call, the reply
// sizes, the peak memory and the size of the file. The database is seeded by
// a child process and opened with the application's own connection and
// pool options.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using fb::kTenant;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kEmployees = 1'000;
constexpr int kRuns = 36;
constexpr int kPaidRuns = 24;

fs::path file_of() {
  return fb::bench_dir() / "payroll.db";
}

struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::string run_id;       // the newest run
  std::string employee_id;  // one employee paid in every run
  std::size_t list_bytes = 0;
  std::size_t get_bytes = 0;
  std::size_t employee_bytes = 0;

  World() {
    fb::seed_file_in_child(file_of(), seed, "the payroll");
    pool = fb::open_app_pool(file_of());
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

  static void seed(db::Pool& pool) {
    fb::seed_owner(pool, "payroll:%");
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
    tx.commit();
  }

  std::string call(const std::string& name, const json& payload) {
    return engine->call(name, payload.dump());
  }
};

World& world() {
  static std::unique_ptr<World> w;
  if (!w) w = std::make_unique<World>();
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

void get_engine(benchmark::State& s) {
  auto& w = world();
  const json payload = {{"id", w.run_id}};
  for (auto _ : s) w.get_bytes = w.call("finance_get_payroll_run", payload).size();
}

// The two statements of a read: the run, its items.
void get_bare(benchmark::State& s) {
  auto& w = world();
  const std::string run_sql = paid_select() +
                              " FROM payroll_runs pr WHERE pr.tenant_id = $1 AND pr.id = $2 AND "
                              "pr.deleted_at IS NULL";
  for (auto _ : s) {
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(touch(tx.fetch_all(run_sql, texts({kTenant, w.run_id}))));
    benchmark::DoNotOptimize(touch(
        tx.fetch_all("SELECT * FROM payroll_items WHERE tenant_id = $1 AND payroll_run_id = $2 AND "
                     "deleted_at IS NULL ORDER BY created_at, id",
                     texts({kTenant, w.run_id}))));
    tx.commit();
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

const bool registered = [] {
  for (const auto& [name, fn] :
       {std::pair{"list/bare", &list_bare}, std::pair{"list/engine", &list_engine},
        std::pair{"get/bare", &get_bare}, std::pair{"get/engine", &get_engine},
        std::pair{"employee/bare", &employee_bare},
        std::pair{"employee/engine", &employee_engine}}) {
    benchmark::RegisterBenchmark(name, fn)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
  return true;
}();

void summary(const fb::Times& times) {
  std::printf(
      "\nwall time per call, %d employees, %d runs (goal: engine at most 1.50 x bare, under 50 "
      "ms):\n",
      kEmployees, kRuns);
  auto& w = world();
  for (const auto& [what, bytes] : {std::pair{"list", w.list_bytes}, std::pair{"get", w.get_bytes},
                                    std::pair{"employee", w.employee_bytes}}) {
    const std::string e = std::string(what) + "/engine";
    const std::string b = std::string(what) + "/bare";
    if (times.count(e) == 0 || times.count(b) == 0) continue;
    std::printf("%-9s engine %7.3f ms  bare %7.3f ms  ratio %.2f  reply %.1f KiB\n", what,
                times.at(e) * 1e3, times.at(b) * 1e3, times.at(e) / times.at(b),
                static_cast<double>(bytes) / 1024.0);
  }
  std::printf("floors: list 1 statement, get 2 statements, employee 2 statements\n");
  std::printf("plan of the list statement:\n");
  for (const auto& row : w.pool->fetch_all("EXPLAIN QUERY PLAN " + list_sql(), texts({kTenant})))
    std::printf("  %s\n", row.text("detail").c_str());
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  if (fs::exists(file_of())) std::printf("database: %.1f MiB\n", fb::database_mib(file_of()));
}

}  // namespace

int main(int argc, char** argv) {
  return fb::run_main("payroll", argc, argv, summary);
}
