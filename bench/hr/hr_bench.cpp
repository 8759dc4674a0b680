// Attendance at the size of a year: 1,000 employees, each with one row a day.
//
// Two calls the attendance page makes, through the engine (JSON argument text
// parsed, dispatched, context, permission, the reads and writes, the change
// capture, the reply text) against bare SQL on the same file in the same run:
//   - the monthly summary (hr_attendance_summary over one month, 31,000 rows,
//     summed exactly) against the one grouped statement SQLite would answer
//     with floating-point sums, walking each employee's days as the engine
//     does; goal: at most 1.5 x bare and under 50 ms;
//   - a whole day of 1,000 employees (hr_bulk_upsert_attendance_day, a new
//     day each call) against the fewest statements the same change needs:
//     the rows in multi-row upserts returning what each kept, the audit rows
//     (each with the row written as its after state) and the outbox rows of
//     both tables (each with its row as stored) set-based; one transaction.
//     Goal: at most 1.5 x bare.
// Each runs over a month of rows (31 days) and a year (365 days, with the
// audit rows of every day): the cost must not grow with rows the call does not
// touch. Engine and bare run in turns, several rounds (rounds.hpp); printed
// after the runs: the medians of the wall time and the CPU time per call at
// both sizes and their ratios, the load average, the statements per floor,
// the peak memory, the size of both files. The databases are seeded by a
// child process and opened with the application's own connection and pool
// options.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "domain/shared/business_date.hpp"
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
constexpr int kMonth = 31;
constexpr int kYear = 365;

fs::path file_of(int days) {
  return fb::bench_dir() / ("attendance-" + std::to_string(days) + ".db");
}

// 1 January of `base_year` plus `n` days, as "YYYY-MM-DD".
std::string day_text(int base_year, int n) {
  const auto first = std::chrono::sys_days(std::chrono::year_month_day(
      std::chrono::year(base_year), std::chrono::January, std::chrono::day(1)));
  return ferrovane::domain::shared::BusinessDate(first + std::chrono::days(n)).to_text();
}

struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> employees;
  int next_engine_day = 0;
  int next_bare_day = 0;

  explicit World(int days) {
    fb::seed_file_in_child(
        file_of(days), [&](db::Pool& seeding) { seed(seeding, days); }, "the attendance");
    pool = fb::open_app_pool(file_of(days));
    for (const auto& row : pool->fetch_all("SELECT id FROM employees ORDER BY code", {}))
      employees.push_back(row.text("id"));
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  static void seed(db::Pool& pool, int days) {
    fb::seed_owner(pool, "attendance:%");
    auto tx = pool.begin();
    for (int i = 0; i < kEmployees; ++i) {
      tx.execute(
          "INSERT INTO employees (id, tenant_id, code, full_name, status, pay_type, version, "
          "created_at, updated_at) VALUES ($1, $2, $3, $4, 'active', 'monthly', 0, "
          "'2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z')",
          texts({Uuid::now_v7().to_string(), kTenant, "EMP-" + std::to_string(100000 + i),
                 "Employee " + std::to_string(i)}));
    }
    // Every employee every day, written a day at a time as the day grid
    // writes them (so a month's rows lie together, as they do in use):
    // mostly present with hours, some half days, absences, leave and days
    // off; and each row's audit row.
    tx.execute(
        "WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n + 1 < $2) "
        "INSERT INTO employee_attendance (id, tenant_id, employee_id, attendance_date, status, "
        "check_in, check_out, hours_worked, overtime_hours, version, created_at, updated_at) "
        "SELECT " +
            std::string(fb::kSqlUuid) +
            ", $1, e.id, date('2025-01-01', '+' || d.n || ' days'), "
            "CASE (abs(random()) % 20) WHEN 0 THEN 'absent' WHEN 1 THEN 'leave' WHEN 2 THEN "
            "'half_day' WHEN 3 THEN 'off' ELSE 'present' END, '09:00', '17:30', '8.5', "
            "CASE WHEN abs(random()) % 5 = 0 THEN '1.25' END, 0, '2025-01-01T00:00:00Z', "
            "'2025-01-01T00:00:00Z' FROM d CROSS JOIN employees e",
        {db::Value::text(kTenant), db::Value::i64(days)});
    tx.execute(
        "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
        "success, performed_at, version, created_at) SELECT " +
            std::string(fb::kSqlUuid) +
            ", tenant_id, $1, 'attendance:bulk_upsert_day', 'attendance', id, 1, created_at, 1, "
            "created_at FROM employee_attendance",
        texts({kUser}));
    tx.commit();
  }

  json day_payload(const std::string& date) const {
    json entries = json::array();
    for (const auto& id : employees) {
      entries.push_back({{"employeeId", id},
                         {"attendanceDate", date},
                         {"status", "present"},
                         {"checkIn", "09:00"},
                         {"checkOut", "17:30"},
                         {"hoursWorked", "8.5"}});
    }
    return {{"req", {{"attendanceDate", date}, {"entries", entries}}}};
  }
};

World& world(int days) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& w = worlds[days];
  if (!w) w = std::make_unique<World>(days);
  return *w;
}

const json kJanuary = {{"query", {{"startDate", "2025-01-01"}, {"endDate", "2025-01-31"}}}};

void summary_engine(benchmark::State& s, int days) {
  auto& w = world(days);
  const std::string payload = kJanuary.dump();
  std::size_t bytes = 0;
  for (auto _ : s) {
    fb::CallCpu cpu;
    bytes = w.engine->call("hr_attendance_summary", payload).size();
  }
  s.counters["reply_bytes"] = static_cast<double>(bytes);
}

// The floor: one grouped statement walking the employees and each one's days
// of the period by employee and date, as the engine reads them; SQLite's own
// sums.
const std::string kSummarySql =
    "SELECT e.id AS employee_id, SUM(CASE WHEN a.status = 'present' THEN 1.0 WHEN a.status = "
    "'half_day' THEN 0.5 ELSE 0.0 END) AS present_days, SUM(CASE WHEN a.status = 'absent' "
    "THEN 1.0 WHEN a.status = 'half_day' THEN 0.5 ELSE 0.0 END) AS absent_days, SUM(CASE WHEN "
    "a.status = 'leave' THEN 1.0 ELSE 0.0 END) AS leave_days, SUM(CASE WHEN a.status IN "
    "('present', 'half_day') THEN COALESCE(a.hours_worked, 0.0) ELSE 0.0 END) AS total_hours, "
    "SUM(CASE WHEN a.status IN ('present', 'half_day') THEN COALESCE(a.overtime_hours, 0.0) "
    "ELSE 0.0 END) AS overtime_hours FROM employees e CROSS JOIN employee_attendance a WHERE "
    "e.tenant_id = $1 AND a.tenant_id = $1 AND a.employee_id = e.id AND a.attendance_date >= "
    "$2 AND a.attendance_date <= $3 AND a.deleted_at IS NULL GROUP BY e.id";

void summary_bare(benchmark::State& s, int days) {
  auto& w = world(days);
  const std::string& sql = kSummarySql;
  for (auto _ : s) {
    fb::CallCpu cpu;
    double total = 0;
    for (const auto& row : w.pool->fetch_all(sql, texts({kTenant, "2025-01-01", "2025-01-31"})))
      total += row.real("total_hours");
    benchmark::DoNotOptimize(total);
  }
}

void bulk_engine(benchmark::State& s, int days) {
  auto& w = world(days);
  fb::StatementCounter counted;
  for (auto _ : s) {
    s.PauseTiming();
    const std::string payload = w.day_payload(day_text(2030, w.next_engine_day++)).dump();
    s.ResumeTiming();
    counted.start();
    {
      fb::CallCpu cpu;
      w.engine->call("hr_bulk_upsert_attendance_day", payload);
    }
    counted.stop();
  }
  counted.report(s);
}

// The outbox rows of `table`'s rows matched by `where` ($1 the tenant, $2
// the day), each with the row as stored as its payload (the snapshot the
// change capture reads): one statement per table.
std::string outbox_sql(db::Pool& pool, const std::string& table, const std::string& where) {
  return "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, "
         "action, base_version, data_json, status, created_at, updated_at) SELECT " +
         std::string(fb::kSqlUuid) + ", tenant_id, '" + kDevice + "', '" + kUser + "', '" + table +
         "', id, 'create', 0, " + capture::snapshot_object(pool, table).value() +
         ", 'pending', '2030-01-01T00:00:00Z', '2030-01-01T00:00:00Z' FROM " + table +
         " WHERE tenant_id = $1 AND " + where +
         " ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE SET data_json = "
         "excluded.data_json, updated_at = excluded.updated_at";
}

// Rows per multi-row upsert of the floor, as the repository writes them.
constexpr std::size_t kRowsPerInsert = 100;

// The floor of a day: the rows in multi-row upserts returning the kept id and
// creation time of each, the audit rows (each with the row written as its
// after state) and the outbox rows of both tables (each with its row as
// stored), one set-based statement each; one transaction.
int g_bulk_statements = 0;
void bulk_bare(benchmark::State& s, int days) {
  auto& w = world(days);
  static const std::string head =
      "INSERT INTO employee_attendance (id, tenant_id, employee_id, attendance_date, status, "
      "check_in, check_out, hours_worked, overtime_hours, notes, version, created_at, "
      "updated_at) VALUES ";
  static const std::string tail =
      " ON CONFLICT (tenant_id, employee_id, attendance_date) DO UPDATE SET status = "
      "excluded.status, check_in = excluded.check_in, check_out = excluded.check_out, "
      "hours_worked = excluded.hours_worked, overtime_hours = excluded.overtime_hours, notes = "
      "excluded.notes, updated_at = excluded.updated_at, deleted_at = NULL, version = "
      "employee_attendance.version + 1 RETURNING id, employee_id, attendance_date, created_at";
  static const std::string audit =
      "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
      "after_state, success, performed_at, version, created_at) SELECT " +
      std::string(fb::kSqlUuid) +
      ", tenant_id, $3, 'attendance:bulk_upsert_day', 'attendance', id, json_object('id', id, "
      "'tenantId', tenant_id, 'employeeId', employee_id, 'attendanceDate', attendance_date, "
      "'status', status, 'checkIn', check_in, 'checkOut', check_out, 'hoursWorked', "
      "CAST(hours_worked AS TEXT), 'overtimeHours', CAST(overtime_hours AS TEXT), 'notes', notes, "
      "'createdAt', created_at, 'updatedAt', updated_at), 1, updated_at, 0, updated_at FROM "
      "employee_attendance WHERE tenant_id = $1 AND attendance_date = $2";
  const std::string rows_outbox =
      outbox_sql(*w.pool, "employee_attendance", "attendance_date = $2");
  const std::string audit_outbox =
      outbox_sql(*w.pool, "audit_logs",
                 "resource_id IN (SELECT id FROM employee_attendance WHERE tenant_id = $1 AND "
                 "attendance_date = $2)");
  fb::StatementCounter counted;
  for (auto _ : s) {
    const std::string date = day_text(2040, w.next_bare_day++);
    counted.start();
    fb::CallCpu cpu;
    int statements = 0;
    auto tx = w.pool->begin();
    std::size_t kept = 0;
    for (std::size_t first = 0; first < w.employees.size(); first += kRowsPerInsert) {
      const std::size_t n = std::min(kRowsPerInsert, w.employees.size() - first);
      std::string sql = head;
      db::Values values;
      values.reserve(n * 6);
      for (std::size_t r = 0; r < n; ++r) {
        const std::size_t b = r * 6;
        auto p = [&](std::size_t i) { return "$" + std::to_string(b + i); };
        sql += (r > 0 ? ", (" : "(") + p(1) + ", " + p(2) + ", " + p(3) + ", " + p(4) +
               ", 'present', '09:00', '17:30', " + p(5) + ", NULL, NULL, 0, " + p(6) + ", " + p(6) +
               ")";
        values.push_back(db::Value::text(Uuid::now_v7().to_string()));
        values.push_back(db::Value::text(kTenant));
        values.push_back(db::Value::text(w.employees[first + r]));
        values.push_back(db::Value::text(date));
        values.push_back(db::Value::text("8.5"));
        values.push_back(db::Value::text("2030-01-01T00:00:00Z"));
      }
      kept += tx.fetch_all(sql + tail, values).size();
      ++statements;
    }
    benchmark::DoNotOptimize(kept);
    for (const std::string* sql : {&audit, &rows_outbox, &audit_outbox}) {
      tx.execute(*sql, texts({kTenant, date, kUser}));
      ++statements;
    }
    tx.commit();
    counted.stop();
    g_bulk_statements = statements;
  }
  counted.report(s);
}

constexpr int kRounds = 7;

const bool registered = [] {
  std::vector<fb::Side> sides;
  for (int days : {kMonth, kYear}) {
    for (const auto& [name, fn] :
         {std::pair{"summary/bare/", &summary_bare}, std::pair{"summary/engine/", &summary_engine},
          std::pair{"bulk/bare/", &bulk_bare}, std::pair{"bulk/engine/", &bulk_engine}}) {
      const bool bulk = std::string(name).starts_with("bulk");
      sides.push_back({name + std::to_string(days), [fn, days, bulk](const std::string& run) {
                         auto* b = fb::register_round(run, [fn, days](auto& s) { fn(s, days); })
                                       ->UseRealTime()
                                       ->Unit(benchmark::kMillisecond);
                         // Each call writes a new day: a few calls a round.
                         return bulk ? b->Iterations(3) : b->MinTime(0.3);
                       }});
    }
  }
  fb::register_rounds(sides, kRounds);
  return true;
}();

void summary(const fb::Times& times) {
  std::printf(
      "\nper call, %d employees (goal: engine at most 1.50 x bare, summary under 50 ms; no "
      "growth with size); %s at the end:\n",
      kEmployees, fb::load_average().c_str());
  for (const char* what : {"summary", "bulk"}) {
    for (int days : {kMonth, kYear}) {
      char label[64];
      std::snprintf(label, sizeof label, "%-7s %3d days of rows", what, days);
      fb::print_pair(times, label, std::string(what) + "/engine/" + std::to_string(days),
                     std::string(what) + "/bare/" + std::to_string(days));
    }
  }
  std::printf(
      "floors: summary 1 grouped statement over %d rows, employee by employee; a day %d statements "
      "(upserts of %zu "
      "rows, the audit rows, the outbox rows of each table) in 1 transaction\n",
      kEmployees * kMonth, g_bulk_statements, kRowsPerInsert);
  if (times.count(fb::round_name("summary/bare/" + std::to_string(kYear), 0)) != 0) {
    std::printf("plan of the summary's floor:\n");
    for (const auto& row : world(kYear).pool->fetch_all(
             "EXPLAIN QUERY PLAN " + kSummarySql, texts({kTenant, "2025-01-01", "2025-01-31"})))
      std::printf("  %s\n", row.text("detail").c_str());
  }
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  for (int days : {kMonth, kYear}) {
    if (fs::exists(file_of(days)))
      std::printf("database, %3d days of rows: %.1f MiB\n", days, fb::database_mib(file_of(days)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return fb::run_main("hr", argc, argv, summary);
}
