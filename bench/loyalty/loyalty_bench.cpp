// The loyalty programme at the size of a large customer base: 50,000
// customers with about 2,000,000 points ledger entries, and the same at a
// tenth of the size (5,000 customers, about 220,000 entries).
//
// Three calls through the engine (JSON argument text parsed, dispatched,
// context, permission, the reads and writes, the change capture, the reply
// text) against bare SQL on the same file in the same run:
//   - a customer's balance (customer_programs_points_get_balance) against the
//     one aggregate statement that adds the customer's points exactly;
//   - a customer's entries (customer_programs_points_list_for_customer, about
//     40 rows) against the one statement that reads them in the list's order;
//   - an expiry batch (customer_programs_points_expire) that expires one earn
//     entry of each of 1,000 customers (a new day each call) against the
//     fewest statements the same change needs: the due entries, the entries
//     of their customers, the expiry rows in one multi-row insert, the audit
//     row, and the outbox rows of both set-based; one transaction. Both
//     sides take what is left of each entry first in first out with the same
//     domain function.
// Beside them the settings read (customer_programs_loyalty_get_settings
// against its one statement): the smallest read of the area, whose
// difference is what the engine adds to any read.
// The balance and the settings are quick reads: the engine answers them on
// the thread that calls while a connection is free, as the program does on
// the bridge's I/O thread. Beside them the same calls started as tasks of the
// runtime like every other command ("task": what the hand-over to a worker
// and back would cost them). Beside the list, a task as every list, its
// floor run as a task of the engine's runtime and timed on its worker
// ("worker"), and the same call through an engine whose tasks run on the
// calling thread ("calling"): engine minus calling is what running the
// command on a runtime worker costs (the hand-over there and back, and the
// worker's core, on this shared machine at times a slower one than the
// caller's: worker against bare tells which), calling minus bare what the
// command's own work adds to its statements.
// Goal: engine at most 1.5 x bare for each, and no growth from the small to
// the large database (the other customers' entries are rows the calls never
// touch). Engine and bare run in turns, several rounds (rounds.hpp); the
// summary prints the medians of the wall and CPU time per call at both sizes
// with their ratios, the load average, the statements of each floor, the
// peak memory and the file sizes. The databases are seeded by a child
// process and opened with the application's own connection and pool options.
//
// --kept-db DIR: the databases live in DIR (seeded there when missing) and
// stay after the run, for measuring before and after a change on the same
// files. The expiry batches of a run stay in them: a later run's batches
// then find those days' entries expired already, so take the expiry figures
// from freshly seeded files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "application/rbac/check_permission.hpp"
#include "bench_support.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "domain/customer_programs/loyalty.hpp"
#include "domain/shared/business_date.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/utils/multi_row.hpp"
#include "rounds.hpp"

namespace capture = ferrovane::desktop::sync::change_capture;
namespace db = ferrovane::persistence::db;
namespace dcp = ferrovane::domain::customer_programs;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using fb::kDevice;
using fb::kTenant;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Decimal;
using ferrovane::domain::shared::Uuid;

namespace {

constexpr int kBatchCustomers = 1'000;  // each with one earn entry due every day
constexpr int kBatchDays = 60;
constexpr int kEntriesPerCustomer = 40;
constexpr int kSmall = 5'000;
constexpr int kLarge = 50'000;
constexpr const char* kStamp = "2029-01-01T00:00:00Z";

fs::path g_kept_dir;  // --kept-db

fs::path file_of(int customers) {
  return (g_kept_dir.empty() ? fb::bench_dir() : g_kept_dir) /
         ("loyalty-" + std::to_string(customers) + ".db");
}

std::string day_after(int n) {
  const auto first = std::chrono::sys_days(std::chrono::year_month_day(
      std::chrono::year(2030), std::chrono::January, std::chrono::day(1)));
  return ferrovane::domain::shared::BusinessDate(first + std::chrono::days(n)).to_text();
}

struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::unique_ptr<fb::EngineHost> calling;  // its tasks run on the calling thread
  std::unique_ptr<fb::EngineHost> tasks;    // the quick reads started as tasks too
  std::vector<std::string> readers;         // customers whose balance and list are read
  int next_day = 0;                         // the next as-of day, shared by both sides
  std::size_t next_reader = 0;

  explicit World(int customers) {
    if (g_kept_dir.empty() || !fs::exists(file_of(customers)))
      fb::seed_file_in_child(
          file_of(customers), [&](db::Pool& seeding) { seed(seeding, customers); },
          "the points ledger");
    pool = fb::open_app_pool(file_of(customers));
    for (const auto& row : pool->fetch_all(
             "SELECT id FROM customers WHERE code LIKE 'C-%' ORDER BY code LIMIT 200", {}))
      readers.push_back(row.text("id"));
    engine = std::make_unique<fb::EngineHost>(pool);
    calling = std::make_unique<fb::EngineHost>(pool, fb::TaskPlace::CallingThread);
    tasks = std::make_unique<fb::EngineHost>(pool, fb::TaskPlace::RuntimeEveryCommand);
  }
  ~World() {
    tasks.reset();
    calling.reset();
    engine.reset();
    pool->close();
  }

  static void seed(db::Pool& pool, int customers) {
    fb::seed_owner(pool, "loyalty:%");
    // Ids in the order the rows are written (the table's keys then grow at
    // their end), the entries a few thousand customers per transaction.
    pool.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $2) "
        "INSERT INTO customers (id, tenant_id, code, name) SELECT printf('%08x-0000-4000-8000-"
        "000000000000', i), $1, CASE WHEN i <= $3 THEN 'B-' ELSE 'C-' END || printf('%06d', i), "
        "'Customer ' || i FROM n",
        {db::Value::text(kTenant), db::Value::i64(customers), db::Value::i64(kBatchCustomers)});
    constexpr int kPerTransaction = 5'000;
    for (int first = 1; first <= customers; first += kPerTransaction) {
      auto tx = pool.begin();
      const db::Values range{db::Value::text(kTenant),  db::Value::text(kUser),
                             db::Value::i64(first),     db::Value::i64(first + kPerTransaction - 1),
                             db::Value::text(kStamp),   db::Value::i64(kEntriesPerCustomer),
                             db::Value::i64(kBatchDays)};
      // The other customers: earned points (half of them without expiry,
      // the rest due long after the runs), redemptions and adjustments.
      tx.execute(
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $6) "
          "INSERT INTO customer_points_ledger (id, tenant_id, customer_id, entry_date, points, "
          "entry_type, expires_at, created_by, version, created_at, updated_at) SELECT "
          "printf('%08x-%04x-4000-8000-000000000001', c.rowid, n.i), $1, c.id, date('2024-01-01', "
          "'+' || ((c.rowid * 7 + n.i * 13) % 700) || ' days'), CASE WHEN n.i % 5 = 4 THEN -3.5 "
          "WHEN n.i % 20 = 7 THEN -1 ELSE 10 END, CASE WHEN n.i % 5 = 4 THEN 'redeem' WHEN n.i % "
          "20 = 7 THEN 'adjust' ELSE 'earn' END, CASE WHEN n.i % 5 <> 4 AND n.i % 20 <> 7 AND n.i "
          "% 2 = 0 THEN '2099-12-31' END, $2, 0, $5, $5 FROM customers c CROSS JOIN n WHERE "
          "c.rowid BETWEEN $3 AND $4 AND c.code LIKE 'C-%' ORDER BY c.rowid, n.i",
          range);
      // The batch's customers: one earn entry due each day of the runs.
      tx.execute(
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $7) "
          "INSERT INTO customer_points_ledger (id, tenant_id, customer_id, entry_date, points, "
          "entry_type, expires_at, created_by, version, created_at, updated_at) SELECT "
          "printf('%08x-%04x-4000-8000-000000000002', c.rowid, n.i), $1, c.id, '2029-01-01', 10, "
          "'earn', date('2030-01-01', '+' || n.i || ' days'), $2, 0, $5, $5 FROM customers c "
          "CROSS JOIN n WHERE c.rowid BETWEEN $3 AND $4 AND c.code LIKE 'B-%' ORDER BY c.rowid, "
          "n.i",
          range);
      tx.commit();
    }
  }

  const std::string& reader() { return readers[next_reader++ % readers.size()]; }
};

World& world(int customers) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& w = worlds[customers];
  if (!w) w = std::make_unique<World>(customers);
  return *w;
}

std::string customer_payload(const std::string& id) {
  return std::string(R"({"customerId":")") + id + "\"}";
}

// --- balance ---------------------------------------------------------------

// The engine the side calls: the program's, the one that starts even the
// quick reads as tasks, or the one that runs every task on the calling thread.
enum class Host { Program, Tasks, Calling };
fb::EngineHost& host(World& w, Host which) {
  return which == Host::Calling ? *w.calling : which == Host::Tasks ? *w.tasks : *w.engine;
}

void balance_call(benchmark::State& s, int customers, Host which) {
  auto& w = world(customers);
  for (auto _ : s) {
    const std::string payload = customer_payload(w.reader());
    fb::CallCpu cpu;
    benchmark::DoNotOptimize(host(w, which).call("customer_programs_points_get_balance", payload));
  }
}
void balance_engine(benchmark::State& s, int customers) {
  balance_call(s, customers, Host::Program);
}
void balance_task(benchmark::State& s, int customers) {
  balance_call(s, customers, Host::Tasks);
}

const std::string kBalanceSql =
    "SELECT COALESCE(SUM(CAST(ROUND(points * 10000) AS INTEGER)), 0) AS scaled FROM "
    "customer_points_ledger WHERE tenant_id = $1 AND customer_id = $2 AND deleted_at IS NULL";

// What every command reads before its own statements: the session of this
// device and the user's permission.
void read_floor_context(db::Pool& pool) {
  fb::read_session(pool);
  ferrovane::application::rbac::check(pool, Uuid::parse(kTenant).value(),
                                      Uuid::parse(kUser).value(), "loyalty:read");
}

// The floor of a side run as a task of the program's runtime, timed on its
// worker from the task's start to its end ("worker"): the same statements on
// the thread and core that run the engine's commands, the hand-over there
// and back left out. The engine's calls of the next round go to the same
// worker (the one that went idle last).
void on_worker(benchmark::State& s, World& w, const std::function<void()>& floor) {
  for (auto _ : s) {
    fb::CallCpu cpu;
    s.SetIterationTime(w.engine->time_on_worker(floor));
  }
}

void balance_floor(World& w, const std::string& id) {
  read_floor_context(*w.pool);
  benchmark::DoNotOptimize(w.pool->fetch_one(kBalanceSql, texts({kTenant, id})).i64("scaled"));
}
void balance_bare(benchmark::State& s, int customers) {
  auto& w = world(customers);
  for (auto _ : s) {
    const std::string& id = w.reader();
    fb::CallCpu cpu;
    balance_floor(w, id);
  }
}

// The smallest read of the area: the settings (one statement after the
// session and permission reads). Engine minus bare is what the engine adds
// to any read: the argument text, the frame and its spans, the reply text
// (and, as a task, the hand-over to a worker and back).
void settings_call(benchmark::State& s, int customers, Host which) {
  auto& w = world(customers);
  for (auto _ : s) {
    fb::CallCpu cpu;
    benchmark::DoNotOptimize(host(w, which).call("customer_programs_loyalty_get_settings", "{}"));
  }
}
void settings_engine(benchmark::State& s, int customers) {
  settings_call(s, customers, Host::Program);
}
void settings_task(benchmark::State& s, int customers) {
  settings_call(s, customers, Host::Tasks);
}

void settings_floor(World& w) {
  static const std::string sql =
      "SELECT * FROM loyalty_program_settings WHERE tenant_id = $1 AND deleted_at IS NULL LIMIT 1";
  read_floor_context(*w.pool);
  benchmark::DoNotOptimize(w.pool->fetch_optional(sql, texts({kTenant})).has_value());
}
void settings_bare(benchmark::State& s, int customers) {
  auto& w = world(customers);
  for (auto _ : s) {
    fb::CallCpu cpu;
    settings_floor(w);
  }
}

// --- list ------------------------------------------------------------------

std::size_t g_list_bytes = 0;
void list_call(benchmark::State& s, int customers, Host which) {
  auto& w = world(customers);
  for (auto _ : s) {
    const std::string payload = customer_payload(w.reader());
    fb::CallCpu cpu;
    g_list_bytes =
        host(w, which).call("customer_programs_points_list_for_customer", payload).size();
  }
}
void list_engine(benchmark::State& s, int customers) {
  list_call(s, customers, Host::Program);
}
void list_calling(benchmark::State& s, int customers) {
  list_call(s, customers, Host::Calling);
}

const std::string kListSql =
    "SELECT * FROM customer_points_ledger WHERE tenant_id = $1 AND customer_id = $2 AND "
    "deleted_at IS NULL ORDER BY entry_date DESC, id DESC";

void list_floor(World& w, const std::string& id) {
  read_floor_context(*w.pool);
  std::size_t n = 0;
  for (const auto& row : w.pool->fetch_all(kListSql, texts({kTenant, id})))
    n += row.text("id").size();
  benchmark::DoNotOptimize(n);
}
void list_bare(benchmark::State& s, int customers) {
  auto& w = world(customers);
  for (auto _ : s) {
    const std::string& id = w.reader();
    fb::CallCpu cpu;
    list_floor(w, id);
  }
}
void list_worker(benchmark::State& s, int customers) {
  auto& w = world(customers);
  on_worker(s, w, [&w] { list_floor(w, w.reader()); });
}

// --- expiry batch ----------------------------------------------------------

std::uint64_t g_expired = 0;
void expire_engine(benchmark::State& s, int customers) {
  auto& w = world(customers);
  fb::StatementCounter counted;
  for (auto _ : s) {
    const std::string payload = std::string(R"({"asOf":")") + day_after(w.next_day++) + "\"}";
    counted.start();
    {
      fb::CallCpu cpu;
      g_expired = std::stoull(w.engine->call("customer_programs_points_expire", payload));
    }
    counted.stop();
  }
  counted.report(s);
}

std::string expire_outbox_sql(db::Pool& pool, const std::string& table, const std::string& where) {
  return "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, "
         "action, base_version, data_json, status, created_at, updated_at) SELECT " +
         std::string(fb::kSqlUuid) + ", tenant_id, '" + kDevice + "', '" + kUser + "', '" + table +
         "', id, 'create', 0, " + capture::snapshot_object(pool, table).value() +
         ", 'pending', $2, "
         "$2 FROM " +
         table + " WHERE tenant_id = $1 AND " + where +
         " ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE SET data_json = "
         "excluded.data_json, updated_at = excluded.updated_at";
}

int g_expire_statements = 0;
void expire_bare(benchmark::State& s, int customers) {
  auto& w = world(customers);
  static const std::string due_sql =
      "SELECT id, customer_id FROM customer_points_ledger WHERE tenant_id = $1 AND entry_type = "
      "'earn' AND expires_at IS NOT NULL AND expires_at <= $2 AND deleted_at IS NULL";
  static const std::string audit_sql =
      "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, metadata, success, "
      "performed_at, version, created_at) VALUES ($1, $2, $3, 'loyalty:expire_points_batch', "
      "'customer_points_ledger', $4, 1, $5, 0, $5)";
  const std::string rows_outbox = expire_outbox_sql(
      *w.pool, "customer_points_ledger",
      "entry_type = 'expire' AND entry_date = $3 AND created_at = $2 AND deleted_at IS NULL");
  const std::string audit_outbox = expire_outbox_sql(*w.pool, "audit_logs", "id = $3");
  fb::StatementCounter counted;
  int call = 0;
  for (auto _ : s) {
    const std::string as_of = day_after(w.next_day++);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "2031-01-01T00:00:%02d.%06dZ", call / 1000000 % 60,
                  call % 1000000);
    ++call;
    counted.start();
    fb::CallCpu cpu;
    int statements = 0;
    auto tx = w.pool->begin();
    std::vector<std::string> order;
    std::unordered_map<std::string, bool> due;
    {
      std::unordered_map<std::string, bool> seen;
      for (const auto& row : tx.fetch_all(due_sql, texts({kTenant, as_of}))) {
        due[row.text("id")] = true;
        if (seen.emplace(row.text("customer_id"), true).second)
          order.push_back(row.text("customer_id"));
      }
      ++statements;
    }
    std::unordered_map<std::string, std::vector<dcp::points_ledger::LedgerMove>> moves;
    ferrovane::persistence::utils::in_id_chunks(
        order.size(), [&](std::size_t first, std::size_t count) {
          db::Values values{db::Value::text(kTenant)};
          for (std::size_t i = first; i < first + count; ++i)
            values.push_back(db::Value::text(order[i]));
          for (const auto& row : tx.fetch_all(
                   "SELECT id, customer_id, entry_type, points, reference_type, reference_id FROM "
                   "customer_points_ledger WHERE tenant_id = $1 AND customer_id IN (" +
                       ferrovane::persistence::utils::placeholder_list(2, count) +
                       ") AND deleted_at IS NULL ORDER BY customer_id, entry_date, created_at, id",
                   values)) {
            dcp::points_ledger::LedgerMove m;
            m.id = db::uuid_column(row, "id");
            m.type = dcp::points_entry_type_from_stored(row.text("entry_type"));
            m.points = db::decimal_column(row, "points");
            if (m.type == dcp::PointsEntryType::Expire)
              m.expired_earn = db::optional_uuid_column(row, "reference_id");
            moves[row.text("customer_id")].push_back(std::move(m));
          }
          ++statements;
        });
    std::string insert =
        "INSERT INTO customer_points_ledger (id, tenant_id, customer_id, entry_date, points, "
        "entry_type, reference_type, reference_id, created_by, version, created_at, updated_at) "
        "VALUES ";
    db::Values values;
    std::size_t rows = 0;
    for (const auto& customer : order) {
      const auto& list = moves[customer];
      Decimal balance;
      for (const auto& m : list) balance += m.points;
      for (const auto& lot : dcp::points_ledger::earn_rests(list)) {
        if (!(balance > Decimal{})) break;
        if (!due.contains(lot.id.to_string()) || !(lot.rest > Decimal{})) continue;
        const Decimal amount = lot.rest < balance ? lot.rest : balance;
        balance -= amount;
        const std::size_t b = rows * 8;
        auto p = [&](std::size_t i) { return "$" + std::to_string(b + i); };
        insert += (rows > 0 ? ", (" : "(") + p(1) + ", " + p(2) + ", " + p(3) + ", " + p(4) + ", " +
                  p(5) + ", 'expire', 'loyalty_earn', " + p(6) + ", " + p(7) + ", 0, " + p(8) +
                  ", " + p(8) + ")";
        values.push_back(db::Value::text(Uuid::now_v7().to_string()));
        values.push_back(db::Value::text(kTenant));
        values.push_back(db::Value::text(customer));
        values.push_back(db::Value::text(as_of));
        values.push_back(db::Value::decimal(Decimal::rescale(-amount, 4)));
        values.push_back(db::Value::text(lot.id.to_string()));
        values.push_back(db::Value::text(kUser));
        values.push_back(db::Value::text(stamp));
        ++rows;
      }
    }
    if (rows > 0) {
      tx.execute(insert, values);
      ++statements;
    }
    const std::string audit_id = Uuid::now_v7().to_string();
    tx.execute(audit_sql, texts({audit_id, kTenant, kUser,
                                 "{\"as_of\":\"" + as_of +
                                     "\",\"rows_inserted\":" + std::to_string(rows) + "}",
                                 stamp}));
    tx.execute(rows_outbox, texts({kTenant, stamp, as_of}));
    tx.execute(audit_outbox, texts({kTenant, stamp, audit_id}));
    statements += 3;
    tx.commit();
    counted.stop();
    g_expire_statements = statements;
    benchmark::DoNotOptimize(rows);
  }
  counted.report(s);
}

// An empty task's round trip through the engine's runtime: the hand-over
// there and back alone.
void handover_empty(benchmark::State& s, int customers) {
  auto& w = world(customers);
  for (auto _ : s) {
    fb::CallCpu cpu;
    benchmark::DoNotOptimize(w.engine->time_on_worker([] {}));
  }
}

constexpr int kRounds = 5;

const bool registered = [] {
  std::vector<fb::Side> sides;
  for (int customers : {kSmall, kLarge}) {
    for (const auto& [name, fn] :
         {std::pair{"balance/bare/", &balance_bare}, std::pair{"balance/engine/", &balance_engine},
          std::pair{"balance/task/", &balance_task}, std::pair{"list/bare/", &list_bare},
          std::pair{"list/worker/", &list_worker}, std::pair{"list/engine/", &list_engine},
          std::pair{"list/calling/", &list_calling}, std::pair{"expire/bare/", &expire_bare},
          std::pair{"expire/engine/", &expire_engine}, std::pair{"settings/bare/", &settings_bare},
          std::pair{"settings/engine/", &settings_engine},
          std::pair{"settings/task/", &settings_task},
          std::pair{"handover/empty/", &handover_empty}}) {
      const bool expire = std::string(name).starts_with("expire");
      const bool manual = std::string(name).find("/worker/") != std::string::npos;
      sides.push_back({name + std::to_string(customers),
                       [fn, customers, expire, manual](const std::string& run) {
                         auto* b = fb::register_round(
                             run, [fn, customers](auto& s) { fn(s, customers); });
                         if (manual)
                           b->UseManualTime();
                         else
                           b->UseRealTime();
                         b->Unit(benchmark::kMicrosecond);
                         // Each batch takes a new day: a few calls a round.
                         return expire ? b->Iterations(3) : b->MinTime(0.2);
                       }});
    }
  }
  fb::register_rounds(sides, kRounds);
  return true;
}();

// Prints the pair `engine_side` / `floor_side` of each read at both sizes.
void print_pairs(const fb::Times& times, std::initializer_list<const char*> reads,
                 const char* engine_side, const char* floor_side) {
  for (const char* what : reads) {
    for (int customers : {kSmall, kLarge}) {
      char label[64];
      std::snprintf(label, sizeof label, "%-7s %6d customers", what, customers);
      const std::string size = "/" + std::to_string(customers);
      fb::print_pair(times, label, what + ("/" + std::string(engine_side)) + size,
                     what + ("/" + std::string(floor_side)) + size);
    }
  }
}

void summary(const fb::Times& times) {
  std::printf(
      "\nper call (goal: engine at most 1.50 x bare; no growth from %d to %d customers); %s at the "
      "end:\n",
      kSmall, kLarge, fb::load_average().c_str());
  print_pairs(times, {"balance", "list", "expire", "settings"}, "engine", "bare");
  std::printf(
      "the quick reads (balance, settings; answered above on the calling thread while a "
      "connection is free) started as tasks of the engine's runtime like other commands (not a "
      "goal figure: this minus the engine above is the hand-over to a worker and back):\n");
  print_pairs(times, {"balance", "settings"}, "task", "bare");
  std::printf(
      "the list against the same floor run as a task of the engine's runtime, timed on its "
      "worker (not a goal figure: the statements on the thread and core that run the command, "
      "so a worker's core slower than the bench's shows here as a lower ratio than above, and "
      "what is left over this floor is the hand-over and the command's own work):\n");
  print_pairs(times, {"list"}, "engine", "worker");
  std::printf(
      "the list through an engine that runs its tasks on the calling thread (not a goal "
      "figure: engine minus this is the runtime's hand-over and the worker's core):\n");
  print_pairs(times, {"list"}, "calling", "bare");
  for (int customers : {kSmall, kLarge}) {
    const auto empty = fb::round_times(times, "handover/empty/" + std::to_string(customers));
    if (!empty.empty())
      std::printf(
          "an empty task's round trip through the engine's runtime (the hand-over there and "
          "back alone), %6d customers: %.2f us (%zu rounds)\n",
          customers, fb::median(empty) * 1e6, empty.size());
  }
  std::printf(
      "floors (each after the session and permission reads every command makes): balance 1 "
      "aggregate statement; list 1 statement (%zu reply bytes by the engine); "
      "an expiry batch of %llu entries %d statements (the due entries, their customers' entries, "
      "one multi-row insert, the audit row, the outbox rows of each table) in 1 transaction\n",
      g_list_bytes, static_cast<unsigned long long>(g_expired), g_expire_statements);
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  for (int customers : {kSmall, kLarge}) {
    if (fs::exists(file_of(customers))) {
      std::printf("database, %6d customers: %.1f MiB, %lld ledger entries\n", customers,
                  fb::database_mib(file_of(customers)),
                  static_cast<long long>(
                      world(customers)
                          .pool->fetch_one("SELECT COUNT(*) AS n FROM customer_points_ledger", {})
                          .i64("n")));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--kept-db") {
      g_kept_dir = argv[i + 1];
      fs::create_directories(g_kept_dir);
    }
  return fb::run_main("loyalty", argc, argv, summary);
}
