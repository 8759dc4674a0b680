// Employee evaluations at a year of daily scorecards: 1,000 employees x 365
// days, each evaluation with 5 marks (365,000 evaluations, 1,825,000 mark
// rows).
//
// - list: hr_list_evaluations for one month (about 30,000 evaluations with
//   their marks) through the engine, against the bare statements that read
//   the same rows (the evaluations of the month and their live marks).
// - bulk day: hr_bulk_upsert_evaluation_day of 1,000 employees with 5 marks
//   each, through the engine (permission, the scheme read once, the
//   employees, the stored evaluations of the day, scoring, the upserts, marks
//   retired and written again, the stored records read back, the audit rows,
//   the outbox rows), against bare SQL doing the fewest statements the same
//   change needs in one transaction: the employees read by id (500 a
//   statement), the day's stored evaluations looked for, the evaluations in
//   multi-row upserts returning their ids, their marks retired and the new
//   marks in multi-row inserts, the stored rows read back, the audit rows
//   (each with the evaluation and its marks as its after state) and the
//   outbox rows of the three tables (each with its row as stored) set-based.
//   The day written is a new day each iteration, at two database sizes (an
//   empty year and the full year), so the cost must not grow with the data.
// Goal: engine at most 1.5 x bare for both; a month's list within its goal.
// Engine and bare run in turns, several rounds (rounds.hpp). Printed after
// the runs: the medians of the wall and CPU time per call and their ratios,
// the load average, the peak memory and the size of the files. The databases
// are seeded by a child process and opened with the application's own
// connection and pool options.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "rounds.hpp"

namespace capture = ferrovane::desktop::sync::change_capture;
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

// The month list's peak resident memory (the high-water mark from its first
// call), the resident memory before it and the reply's size.
double g_list_peak = 0;
double g_list_before = 0;
std::size_t g_list_reply = 0;

void list_engine(benchmark::State& s) {
  auto& w = world(kLargeDays);
  const std::string payload = kMonth.dump();
  std::size_t bytes = 0;
  // The rounds before held their rows (the bare reads, the bulk saves):
  // their freed heap goes back first.
  fb::trim_heap();
  fb::reset_peak();
  const double before = fb::status_mib("VmRSS");
  for (auto _ : s) {
    fb::CallCpu cpu;
    // The reply is taken in pieces, as the bridge takes it, and never held whole.
    bytes = w.engine->call_in_pieces("hr_list_evaluations", payload, [](std::string_view piece) {
      benchmark::DoNotOptimize(piece.data());
    });
  }
  // The round that grew the most, with the resident memory before it.
  const double peak = fb::status_mib("VmHWM");
  if (peak - before > g_list_peak - g_list_before) {
    g_list_peak = peak;
    g_list_before = before;
  }
  g_list_reply = bytes;
  s.counters["reply_kib"] = static_cast<double>(bytes) / 1024.0;
}

// The floor of the list: the month's evaluations found by the period index
// and sorted, and their live marks found by evaluation, every column read.
// The walk starts the longest period kept before the month (the reads need
// a bound on both sides to read the month alone), and the rows are read in
// the order they lie in the file, as the repository's are.
const std::string kFound =
    "WITH earliest (day) AS (SELECT COALESCE(date($2, '-' || (SELECT CAST(julianday(period_end) "
    "- julianday(period_start) AS INTEGER) FROM employee_evaluations WHERE tenant_id = $1 AND "
    "deleted_at IS NULL ORDER BY julianday(period_end) - julianday(period_start) DESC LIMIT 1) "
    "|| ' days'), '')), found AS MATERIALIZED (SELECT rowid AS at FROM employee_evaluations "
    "WHERE tenant_id = $1 AND deleted_at IS NULL AND period_start >= (SELECT day FROM earliest) "
    "AND period_start <= $3 AND period_end >= $2 ORDER BY rowid LIMIT -1) ";
const std::string kListSql =
    kFound +
    ", listed AS MATERIALIZED (SELECT e.* FROM found f CROSS JOIN employee_evaluations e ON "
    "e.rowid = f.at) SELECT * FROM listed ORDER BY employee_id, period_start DESC";
const std::string kListMarksSql =
    kFound +
    ", ids AS MATERIALIZED (SELECT e.id FROM found f CROSS JOIN employee_evaluations e ON "
    "e.rowid = f.at ORDER BY e.id LIMIT -1), marked AS MATERIALIZED (SELECT m.rowid AS at FROM ids "
    "i "
    "CROSS JOIN employee_evaluation_marks m WHERE m.tenant_id = $1 AND m.evaluation_id = i.id "
    "AND m.deleted_at IS NULL ORDER BY m.rowid LIMIT -1) SELECT m.* FROM marked k CROSS JOIN "
    "employee_evaluation_marks m ON m.rowid = k.at";

void list_bare(benchmark::State& s) {
  auto& w = world(kLargeDays);
  for (auto _ : s) {
    fb::CallCpu cpu;
    auto conn = w.pool->acquire();
    benchmark::DoNotOptimize(
        conn.fetch_all(kListSql, texts({kTenant, "2025-06-01", "2025-06-30"})));
    benchmark::DoNotOptimize(
        conn.fetch_all(kListMarksSql, texts({kTenant, "2025-06-01", "2025-06-30"})));
  }
}

void bulk_engine(benchmark::State& s, int days) {
  auto& w = world(days);
  for (auto _ : s) {
    s.PauseTiming();
    const std::string payload = w.day_request(day_text(w.next_day++)).dump();
    s.ResumeTiming();
    fb::CallCpu cpu;
    w.engine->call("hr_bulk_upsert_evaluation_day", payload);
  }
}

// The outbox rows of `table`'s rows matched by `where` ($1 the tenant, $2
// the day), each with the row as stored as its payload (the snapshot the
// change capture reads): one statement per table.
std::string outbox_sql(db::Pool& pool, const std::string& table, const std::string& where) {
  return "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, "
         "action, base_version, data_json, status, created_at, updated_at) SELECT " +
         std::string(fb::kSqlUuid) + ", tenant_id, '" + kDevice + "', '" + kUser + "', '" + table +
         "', id, 'create', 0, " + capture::snapshot_object(pool, table).value() +
         ", 'pending', '2026-03-01T00:00:00+00:00', '2026-03-01T00:00:00+00:00' FROM " + table +
         " WHERE tenant_id = $1 AND " + where +
         " ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE SET data_json = "
         "excluded.data_json, updated_at = excluded.updated_at";
}

// "$<from>, $<from + 1>, ..." for `n` values.
std::string placeholders(std::size_t from, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += (i > 0 ? ", $" : "$") + std::to_string(from + i);
  return out;
}

// Rows a statement, as the repositories write them.
constexpr std::size_t kEvaluationsPerInsert = 50;
constexpr std::size_t kMarksPerInsert = 100;
constexpr std::size_t kIdsPerRead = 500;

const std::string kAt = "2026-03-01T00:00:00+00:00";
int g_bulk_statements = 0;

void bulk_bare(benchmark::State& s, int days) {
  auto& w = world(days);
  const std::string day_evaluations =
      "SELECT id FROM employee_evaluations WHERE tenant_id = $1 AND period_start = $2 AND "
      "period_end = $2 AND deleted_at IS NULL";
  const std::string audit =
      "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
      "after_state, success, performed_at, version, created_at) SELECT " +
      std::string(fb::kSqlUuid) + ", v.tenant_id, '" + kUser +
      "', 'evaluation:bulk_upsert_day', 'employee_evaluation', v.id, json_object('id', v.id, "
      "'tenantId', v.tenant_id, 'employeeId', v.employee_id, 'periodStart', v.period_start, "
      "'periodEnd', v.period_end, 'workingDays', v.working_days, 'evaluatorUserId', "
      "v.evaluator_user_id, 'totalScore', v.total_score, 'gradeLabelSnapshot', "
      "v.grade_label_snapshot, 'bonusPercentage', v.bonus_percentage, 'bonusAmount', "
      "v.bonus_amount, 'version', v.version, 'createdAt', v.created_at, 'updatedAt', "
      "v.updated_at, 'marks', (SELECT json_group_array(json_object('categoryId', m.category_id, "
      "'categoryLabelSnapshot', m.category_label_snapshot, 'maxMarksSnapshot', "
      "m.max_marks_snapshot, 'marksAwarded', m.marks_awarded, 'dailyResults', "
      "json(m.daily_results_json))) FROM employee_evaluation_marks m WHERE m.tenant_id = "
      "v.tenant_id AND m.evaluation_id = v.id AND m.deleted_at IS NULL)), 1, '" +
      kAt + "', 0, '" + kAt +
      "' FROM employee_evaluations v WHERE v.tenant_id = $1 AND v.period_start = $2 AND "
      "v.period_end = $2 AND v.deleted_at IS NULL";
  const std::string of_day = "period_start = $2 AND period_end = $2 AND deleted_at IS NULL";
  const std::vector<std::string> outbox = {
      outbox_sql(*w.pool, "employee_evaluations", of_day),
      outbox_sql(*w.pool, "employee_evaluation_marks",
                 "evaluation_id IN (" + day_evaluations + ")"),
      outbox_sql(*w.pool, "audit_logs", "resource_id IN (" + day_evaluations + ")")};
  for (auto _ : s) {
    const std::string day = day_text(w.next_day++);
    fb::CallCpu cpu;
    int statements = 0;
    auto tx = w.pool->begin();
    const auto& staff = w.employees;
    // The employees (base rate, working days) and the day's stored evaluations.
    for (std::size_t first = 0; first < staff.size(); first += kIdsPerRead) {
      const std::size_t n = std::min(kIdsPerRead, staff.size() - first);
      db::Values values{db::Value::text(kTenant)};
      for (std::size_t i = 0; i < n; ++i) values.push_back(db::Value::text(staff[first + i]));
      benchmark::DoNotOptimize(
          tx.fetch_all("SELECT * FROM employees WHERE tenant_id = $1 AND id "
                       "IN (" +
                           placeholders(2, n) + ") AND deleted_at IS NULL",
                       values));
      ++statements;
    }
    benchmark::DoNotOptimize(tx.fetch_all(day_evaluations, texts({kTenant, day})));
    ++statements;
    // The evaluations, returning the ids they keep.
    std::vector<std::string> ids;
    for (std::size_t first = 0; first < staff.size(); first += kEvaluationsPerInsert) {
      const std::size_t n = std::min(kEvaluationsPerInsert, staff.size() - first);
      std::string rows;
      db::Values values{db::Value::text(kTenant), db::Value::text(day), db::Value::text(kUser),
                        db::Value::text(kAt)};
      for (std::size_t r = 0; r < n; ++r) {
        const std::string a = "$" + std::to_string(5 + 2 * r);
        const std::string e = "$" + std::to_string(6 + 2 * r);
        rows += (r > 0 ? ", (" : "(") + a + ", $1, " + e +
                ", $2, $2, '26.0000', $3, '40', 'A', '5', '1500', 0, $4, $4)";
        values.push_back(db::Value::text(Uuid::now_v7().to_string()));
        values.push_back(db::Value::text(staff[first + r]));
      }
      for (const auto& row : tx.fetch_all(
               "INSERT INTO employee_evaluations (id, tenant_id, employee_id, period_start, "
               "period_end, working_days, evaluator_user_id, total_score, grade_label_snapshot, "
               "bonus_percentage, bonus_amount, version, created_at, updated_at) VALUES " +
                   rows +
                   " ON CONFLICT (tenant_id, employee_id, period_start, period_end) DO UPDATE "
                   "SET total_score = excluded.total_score, version = "
                   "employee_evaluations.version + 1 RETURNING id, employee_id",
               values))
        ids.push_back(row.text("id"));
      ++statements;
    }
    // Their live marks retired, the new marks written.
    for (std::size_t first = 0; first < ids.size(); first += kIdsPerRead) {
      const std::size_t n = std::min(kIdsPerRead, ids.size() - first);
      db::Values values{db::Value::text(kTenant), db::Value::text(kAt)};
      for (std::size_t i = 0; i < n; ++i) values.push_back(db::Value::text(ids[first + i]));
      tx.execute(
          "UPDATE employee_evaluation_marks SET deleted_at = $2, updated_at = $2, version = "
          "version + 1 WHERE tenant_id = $1 AND evaluation_id IN (" +
              placeholders(3, n) + ") AND deleted_at IS NULL",
          values);
      ++statements;
    }
    const std::size_t marks = ids.size() * w.categories.size();
    for (std::size_t first = 0; first < marks; first += kMarksPerInsert) {
      const std::size_t n = std::min(kMarksPerInsert, marks - first);
      std::string rows;
      db::Values values{db::Value::text(kTenant), db::Value::text(kAt)};
      for (std::size_t r = 0; r < n; ++r) {
        const std::size_t k = first + r;
        const std::size_t b = 3 + 3 * r;
        rows += (r > 0 ? ", ($" : "($") + std::to_string(b) + ", $1, $" + std::to_string(b + 1) +
                ", $" + std::to_string(b + 2) + ", 'C', '10', '8', '[]', 0, $2, $2)";
        values.push_back(db::Value::text(Uuid::now_v7().to_string()));
        values.push_back(db::Value::text(ids[k / w.categories.size()]));
        values.push_back(db::Value::text(w.categories[k % w.categories.size()]));
      }
      tx.execute(
          "INSERT INTO employee_evaluation_marks (id, tenant_id, evaluation_id, category_id, "
          "category_label_snapshot, max_marks_snapshot, marks_awarded, daily_results_json, "
          "version, created_at, updated_at) VALUES " +
              rows +
              " ON CONFLICT (tenant_id, evaluation_id, category_id) DO UPDATE SET marks_awarded = "
              "excluded.marks_awarded, deleted_at = NULL",
          values);
      ++statements;
    }
    // The stored rows read back for the answer.
    for (std::size_t first = 0; first < ids.size(); first += kIdsPerRead) {
      const std::size_t n = std::min(kIdsPerRead, ids.size() - first);
      db::Values values{db::Value::text(kTenant)};
      for (std::size_t i = 0; i < n; ++i) values.push_back(db::Value::text(ids[first + i]));
      benchmark::DoNotOptimize(
          tx.fetch_all("SELECT * FROM employee_evaluations WHERE tenant_id = "
                       "$1 AND id IN (" +
                           placeholders(2, n) + ") AND deleted_at IS NULL",
                       values));
      benchmark::DoNotOptimize(
          tx.fetch_all("SELECT * FROM employee_evaluation_marks WHERE "
                       "tenant_id = $1 AND evaluation_id IN (" +
                           placeholders(2, n) + ") AND deleted_at IS NULL",
                       values));
      statements += 2;
    }
    tx.execute(audit, texts({kTenant, day}));
    ++statements;
    for (const auto& sql : outbox) {
      tx.execute(sql, texts({kTenant, day}));
      ++statements;
    }
    tx.commit();
    g_bulk_statements = statements;
  }
}

constexpr int kRounds = 5;

const bool registered = [] {
  std::vector<fb::Side> sides;
  for (const auto& [name, fn] :
       {std::pair{"list/bare", &list_bare}, std::pair{"list/engine", &list_engine}}) {
    sides.push_back({name, [fn](const std::string& run) {
                       return fb::register_round(run, [fn](auto& s) { fn(s); })
                           ->UseRealTime()
                           ->Unit(benchmark::kMillisecond)
                           ->MinTime(0.5);
                     }});
  }
  for (int days : {kSmallDays, kLargeDays}) {
    for (const auto& [name, fn] :
         {std::pair{"bulk/bare/", &bulk_bare}, std::pair{"bulk/engine/", &bulk_engine}}) {
      sides.push_back({name + std::to_string(days), [fn, days](const std::string& run) {
                         // Each call writes a new day: a few calls a round.
                         return fb::register_round(run, [fn, days](auto& s) { fn(s, days); })
                             ->UseRealTime()
                             ->Unit(benchmark::kMillisecond)
                             ->Iterations(2);
                       }});
    }
  }
  fb::register_rounds(sides, kRounds);
  return true;
}();

void summary(const fb::Times& times) {
  std::printf(
      "\nper call (goal: engine at most 1.50 x bare; no growth with size); %s at the end:\n",
      fb::load_average().c_str());
  char label[96];
  std::snprintf(label, sizeof label, "list of one month (%d employees, 5 marks each)", kEmployees);
  fb::print_pair(times, label, "list/engine", "list/bare");
  for (int days : {kSmallDays, kLargeDays}) {
    std::snprintf(label, sizeof label, "bulk day of %d employees, %3d days stored", kEmployees,
                  days);
    fb::print_pair(times, label, "bulk/engine/" + std::to_string(days),
                   "bulk/bare/" + std::to_string(days));
  }
  std::printf("floor of the bulk day: %d statements, 1 transaction\n", g_bulk_statements);
  if (times.count(fb::round_name("list/bare", 0)) != 0) {
    auto& w = world(kLargeDays);
    for (const auto* sql : {&kListSql, &kListMarksSql}) {
      std::printf("plan of a list statement:\n");
      for (const auto& row : w.pool->fetch_all("EXPLAIN QUERY PLAN " + *sql,
                                               texts({kTenant, "2025-06-01", "2025-06-30"})))
        std::printf("  %s\n", row.text("detail").c_str());
    }
  }
  if (g_list_peak > 0)
    std::printf(
        "hr_list_evaluations for a month: reply %.1f MiB, peak resident memory %.1f MiB (%.1f MiB "
        "over the %.1f MiB before it); goal: under 150 MiB: %s\n",
        static_cast<double>(g_list_reply) / 1048576.0, g_list_peak, g_list_peak - g_list_before,
        g_list_before, g_list_peak < 150 ? "met" : "MISSED");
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
