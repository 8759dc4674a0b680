// Employee evaluations at a year of daily scorecards: 1,000 employees x 365
// days, each evaluation with 5 marks (365,000 evaluations, 1,825,000 mark
// rows).
//
// - list: hr_list_evaluations for one month (about 30,000 evaluations with
//   their marks) through the engine, against the bare statements that read
//   the same rows (the evaluations of the month and their live marks).
// - bulk day: hr_bulk_upsert_evaluation_day of 1,000 employees with 5 marks
//   each, through the engine (permission, the scheme read once, each
//   employee, its stored evaluation and mark versions, scoring, the upsert,
//   marks retired and written again, the audit row, the stored record read
//   back, the outbox rows), against bare SQL doing the fewest statements the
//   same change needs in one transaction: per employee the stored evaluation
//   read, its upsert, its marks retired, five marks written, the audit row
//   and the outbox rows of the evaluation, its marks and the audit row.
//   The day written is a new day each iteration, at two database sizes (an
//   empty year and the full year), so the cost must not grow with the data.
// Goal: engine at most 1.5 x bare for both; a month's list within its goal.
// Printed after the runs: the ratios, the time per call, the peak memory and
// the size of the files. The databases are seeded by a child process and
// opened with the application's own connection and pool options.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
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
using fb::kDevice;
using fb::kTenant;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kEmployees = 1'000;
constexpr int kCategories = 5;
constexpr int kSmallDays = 0;
constexpr int kLargeDays = 365;

fs::path file_of(int days) {
  return fb::bench_dir() / ("evaluations-" + std::to_string(days) + ".db");
}

std::string day_text(int n) {
  // Days counted from 2025-01-01 (n in 0..729).
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 2025;
  while (n >= 365) {
    n -= 365;
    ++year;
  }
  int month = 0;
  while (n >= kMonthDays[month]) n -= kMonthDays[month++];
  char out[48];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", year, month + 1, n + 1);
  return out;
}

struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> employees;
  std::vector<std::string> categories;
  int next_day = kLargeDays + 1;  // days written by the runs, past the seeded year

  explicit World(int days) {
    fb::seed_file_in_child(
        file_of(days), [&](db::Pool& seeding) { seed(seeding, days); }, "the evaluations");
    pool = fb::open_app_pool(file_of(days));
    for (const auto& row : pool->fetch_all("SELECT id FROM employees ORDER BY code"))
      employees.push_back(row.text("id"));
    for (const auto& row :
         pool->fetch_all("SELECT id FROM evaluation_categories ORDER BY sort_order"))
      categories.push_back(row.text("id"));
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  static void seed(db::Pool& pool, int days) {
    fb::seed_owner(pool, "evaluation%");
    auto tx = pool.begin();
    for (int c = 0; c < kCategories; ++c) {
      tx.execute(
          "INSERT INTO evaluation_categories (id, tenant_id, name, max_marks, sort_order, "
          "is_active, version, created_at, updated_at) VALUES ($1, $2, $3, '10', $4, 1, 0, "
          "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
          {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(kTenant),
           db::Value::text("Category " + std::to_string(c)), db::Value::i64(c)});
    }
    tx.execute(
        "INSERT INTO evaluation_grade_bands (id, tenant_id, label, min_score, max_score, "
        "bonus_percentage, sort_order, version, created_at, updated_at) VALUES ($1, $2, 'A', "
        "'40', NULL, '5', 0, 0, '2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00')",
        texts({Uuid::now_v7().to_string(), kTenant}));
    for (int e = 0; e < kEmployees; ++e) {
      char code[32];
      std::snprintf(code, sizeof code, "EMP-%05d", e);
      tx.execute(
          "INSERT INTO employees (id, tenant_id, code, full_name, status, pay_type, base_rate) "
          "VALUES ($1, $2, $3, $3, 'active', 'monthly', '30000')",
          texts({Uuid::now_v7().to_string(), kTenant, code}));
    }
    // A year of daily evaluations, set-based: one per employee and day, five marks each.
    tx.execute("CREATE TEMP TABLE bench_days (day TEXT)");
    for (int d = 0; d < days; ++d)
      tx.execute("INSERT INTO bench_days (day) VALUES ($1)", texts({day_text(d)}));
    tx.execute(
        "INSERT INTO employee_evaluations (id, tenant_id, employee_id, period_start, period_end, "
        "working_days, evaluator_user_id, total_score, grade_label_snapshot, bonus_percentage, "
        "bonus_amount, version, created_at, updated_at) SELECT " +
            std::string(fb::kSqlUuid) +
            ", e.tenant_id, e.id, d.day, d.day, '26.0000', $2, '35', 'Unranked', '0', '0', 0, "
            "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM employees e CROSS "
            "JOIN bench_days d WHERE e.tenant_id = $1",
        texts({kTenant, kUser}));
    tx.execute(
        "INSERT INTO employee_evaluation_marks (id, tenant_id, evaluation_id, category_id, "
        "category_label_snapshot, max_marks_snapshot, marks_awarded, daily_results_json, "
        "version, created_at, updated_at) SELECT " +
            std::string(fb::kSqlUuid) +
            ", v.tenant_id, v.id, c.id, c.name, '10', '7', '[]', 0, "
            "'2025-01-01T00:00:00+00:00', '2025-01-01T00:00:00+00:00' FROM employee_evaluations "
            "v CROSS JOIN evaluation_categories c WHERE v.tenant_id = $1 AND c.tenant_id = $1",
        texts({kTenant}));
    tx.execute("DROP TABLE bench_days");
    tx.commit();
  }

  json day_request(const std::string& day) const {
    json entries = json::array();
    for (const auto& e : employees) {
      json marks = json::array();
      for (const auto& c : categories) marks.push_back({{"categoryId", c}, {"marksAwarded", "8"}});
      entries.push_back(
          {{"employeeId", e}, {"periodStart", day}, {"periodEnd", day}, {"marks", marks}});
    }
    return {{"req", {{"periodStart", day}, {"periodEnd", day}, {"entries", entries}}}};
  }
};

World& world(int days) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& w = worlds[days];
  if (!w) w = std::make_unique<World>(days);
  return *w;
}

const json kMonth = {{"query", {{"periodStart", "2025-06-01"}, {"periodEnd", "2025-06-30"}}}};

void list_engine(benchmark::State& s) {
  auto& w = world(kLargeDays);
  const std::string payload = kMonth.dump();
  std::size_t bytes = 0;
  for (auto _ : s) bytes = w.engine->call("hr_list_evaluations", payload).size();
  s.counters["reply_kib"] = static_cast<double>(bytes) / 1024.0;
}

void list_bare(benchmark::State& s) {
  auto& w = world(kLargeDays);
  for (auto _ : s) {
    auto conn = w.pool->acquire();
    benchmark::DoNotOptimize(conn.fetch_all(
        "SELECT * FROM employee_evaluations WHERE tenant_id = $1 AND deleted_at IS NULL AND "
        "period_start <= $3 AND period_end >= $2 ORDER BY employee_id, period_start DESC",
        texts({kTenant, "2025-06-01", "2025-06-30"})));
    benchmark::DoNotOptimize(conn.fetch_all(
        "SELECT m.* FROM employee_evaluations e JOIN employee_evaluation_marks m ON m.tenant_id "
        "= e.tenant_id AND m.evaluation_id = e.id AND m.deleted_at IS NULL WHERE e.tenant_id = "
        "$1 AND e.deleted_at IS NULL AND e.period_start <= $3 AND e.period_end >= $2",
        texts({kTenant, "2025-06-01", "2025-06-30"})));
  }
}

void bulk_engine(benchmark::State& s, int days) {
  auto& w = world(days);
  for (auto _ : s) {
    s.PauseTiming();
    const std::string payload = w.day_request(day_text(w.next_day++)).dump();
    s.ResumeTiming();
    w.engine->call("hr_bulk_upsert_evaluation_day", payload);
  }
}

// Per employee: the employee read (its base rate), the stored evaluation and
// its marks read (what the save merges), the upsert, the marks retired, five
// marks, the audit row, seven outbox rows (evaluation, five marks, audit);
// one transaction for the day.
constexpr int kBulkStatementsPerEmployee = 3 + 1 + 1 + kCategories + 1 + (2 + kCategories);
void bulk_bare(benchmark::State& s, int days) {
  auto& w = world(days);
  for (auto _ : s) {
    const std::string day = day_text(w.next_day++);
    auto tx = w.pool->begin();
    for (const auto& e : w.employees) {
      benchmark::DoNotOptimize(tx.fetch_optional(
          "SELECT * FROM employees WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
          texts({kTenant, e})));
      benchmark::DoNotOptimize(tx.fetch_all(
          "SELECT m.* FROM employee_evaluations v JOIN employee_evaluation_marks m ON "
          "m.tenant_id = v.tenant_id AND m.evaluation_id = v.id WHERE v.tenant_id = $1 AND "
          "v.employee_id = $2 AND v.period_start = $3 AND v.period_end = $3",
          texts({kTenant, e, day})));
      benchmark::DoNotOptimize(tx.fetch_optional(
          "SELECT * FROM employee_evaluations WHERE tenant_id = $1 AND employee_id = $2 AND "
          "period_start = $3 AND period_end = $3 AND deleted_at IS NULL",
          texts({kTenant, e, day})));
      const auto id = tx.fetch_one(
                            "INSERT INTO employee_evaluations (id, tenant_id, employee_id, "
                            "period_start, period_end, working_days, evaluator_user_id, "
                            "total_score, grade_label_snapshot, bonus_percentage, bonus_amount, "
                            "version, created_at, updated_at) VALUES ($1, $2, $3, $4, $4, "
                            "'26.0000', $5, '40', 'A', '5', '1500', 0, $6, $6) ON CONFLICT "
                            "(tenant_id, employee_id, period_start, period_end) DO UPDATE SET "
                            "total_score = excluded.total_score RETURNING id",
                            texts({Uuid::now_v7().to_string(), kTenant, e, day, kUser,
                                   "2026-03-01T00:00:00+00:00"}))
                          .text("id");
      tx.execute(
          "UPDATE employee_evaluation_marks SET deleted_at = $3, updated_at = $3, version = "
          "version + 1 WHERE tenant_id = $1 AND evaluation_id = $2 AND deleted_at IS NULL",
          texts({kTenant, id, "2026-03-01T00:00:00+00:00"}));
      for (const auto& c : w.categories) {
        tx.execute(
            "INSERT INTO employee_evaluation_marks (id, tenant_id, evaluation_id, category_id, "
            "category_label_snapshot, max_marks_snapshot, marks_awarded, daily_results_json, "
            "version, created_at, updated_at) VALUES ($1, $2, $3, $4, 'C', '10', '8', '[]', 0, "
            "$5, $5) ON CONFLICT (tenant_id, evaluation_id, category_id) DO UPDATE SET "
            "marks_awarded = excluded.marks_awarded, deleted_at = NULL",
            texts({Uuid::now_v7().to_string(), kTenant, id, c, "2026-03-01T00:00:00+00:00"}));
      }
      const std::string audit = Uuid::now_v7().to_string();
      tx.execute(
          "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
          "success, performed_at, version, created_at) VALUES ($1, $2, $3, "
          "'evaluation:bulk_upsert_day', 'employee_evaluation', $4, 1, "
          "'2026-03-01T00:00:00+00:00', 0, '2026-03-01T00:00:00+00:00')",
          texts({audit, kTenant, kUser, id}));
      std::vector<std::pair<const char*, std::string>> rows{{"employee_evaluations", id},
                                                            {"audit_logs", audit}};
      for (int m = 0; m < kCategories; ++m)
        rows.emplace_back("employee_evaluation_marks", id + "-" + std::to_string(m));
      for (const auto& [table, record] : rows) {
        tx.execute(
            "INSERT INTO sync_outbox (id, tenant_id, table_name, record_id, action, "
            "base_version, data_json, status, device_id, user_id, created_at, updated_at) VALUES "
            "($1, $2, $3, $4, 'create', 0, '{}', 'pending', $5, $6, "
            "'2026-03-01T00:00:00+00:00', '2026-03-01T00:00:00+00:00') ON CONFLICT (tenant_id, "
            "table_name, record_id) DO UPDATE SET data_json = excluded.data_json",
            texts({Uuid::now_v7().to_string(), kTenant, table, record, kDevice, kUser}));
      }
    }
    tx.commit();
  }
}

const bool registered = [] {
  benchmark::RegisterBenchmark("list/bare", &list_bare)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
  benchmark::RegisterBenchmark("list/engine", &list_engine)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
  for (int days : {kSmallDays, kLargeDays}) {
    for (const auto& [name, fn] :
         {std::pair{"bulk/bare/", &bulk_bare}, std::pair{"bulk/engine/", &bulk_engine}}) {
      benchmark::RegisterBenchmark((std::string(name) + std::to_string(days)).c_str(), fn, days)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(5);
    }
  }
  return true;
}();

void summary(const fb::Times& times) {
  std::printf("\nwall time per call (goal: engine at most 1.50 x bare; no growth with size):\n");
  if (times.count("list/engine") != 0 && times.count("list/bare") != 0) {
    std::printf(
        "list of one month (%d employees, 5 marks each): engine %8.2f ms  bare %8.2f ms  "
        "ratio %.2f\n",
        kEmployees, times.at("list/engine") * 1e3, times.at("list/bare") * 1e3,
        times.at("list/engine") / times.at("list/bare"));
  }
  for (int days : {kSmallDays, kLargeDays}) {
    const std::string e = "bulk/engine/" + std::to_string(days);
    const std::string b = "bulk/bare/" + std::to_string(days);
    if (times.count(e) == 0 || times.count(b) == 0) continue;
    std::printf(
        "bulk day of %d employees, %3d days stored: engine %8.2f ms  bare %8.2f ms  "
        "ratio %.2f\n",
        kEmployees, days, times.at(e) * 1e3, times.at(b) * 1e3, times.at(e) / times.at(b));
  }
  std::printf("floor of the bulk day: %d statements per employee, 1 transaction\n",
              kBulkStatementsPerEmployee);
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  for (int days : {kSmallDays, kLargeDays}) {
    if (fs::exists(file_of(days)))
      std::printf("database, %3d days: %.1f MiB\n", days, fb::database_mib(file_of(days)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return fb::run_main("evaluation", argc, argv, summary);
}
