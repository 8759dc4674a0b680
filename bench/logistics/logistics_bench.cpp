// Deliveries at 50,000 orders of 4 lines, each order with one planned
// delivery of its 4 lines (50,000 deliveries, 200,000 delivery lines), and
// at 1,000 orders for the size comparison.
//
// - create: logistics_create_delivery of the rest of one order (4 lines).
// - full update: logistics_update_delivery_full of a stored delivery with
//   its 4 lines sent again.
// - list: the first page (50 deliveries, newest first) of
//   logistics_list_deliveries.
// - dispatch: logistics_dispatch_delivery of a planned 20-line delivery of a
//   confirmed order at one of 5 locations, on a ledger of 10,000 and of
//   1,000,000 rows (2,000 products).
//
// Each command runs against bare SQL doing the fewest statements the same
// change needs, writing what the command writes: the command's frame (the
// device's user context and the user's permission codes), the reads its
// checks need, its rows, its audit row with the state the command puts in
// it, one set-based outbox statement per changed table carrying each row's
// stored form (the payload the capture reads), and the rows the reply shows
// read back. Stock snapshots stay on the device, so neither side sends them.
//
// Measurement: the engine call and its bare counterpart alternate within one
// run (the engine first in even rounds, the bare SQL first in odd ones),
// each timed alone, its preparation outside the time; a figure is the
// median per call over the rounds, with the load average before and after
// the run. Each side also prints its statements per call, and the outbox
// rows and bytes and audit bytes of its last call, so that the bare side can
// be held to what the engine writes. With FV_BENCH_TRACE set in the
// environment, every statement is timed as well (this slows both sides): the
// summary then lists per side each statement's count and time per call and
// its query plan.
//
// The writes run at two database sizes: the cost must not grow with
// deliveries they never touch (the guard reads one order's deliveries by the
// desktop's index, never the tenant's items), nor the dispatch with the
// ledger. Goals: engine at most 1.5 x bare; the list's first page under
// 50 ms; the full update within 1.5 x release 8d47f4f's (kPreviousFullUpdate).
// Printed after the runs: ratios, times per call, peak memory and the
// database sizes.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/inventory/inbound_cost.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using fb::kDevice;
using fb::kLocation;
using fb::kTenant;
using fb::kUnit;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kSmall = 1'000;
constexpr int kLarge = 50'000;
constexpr int kLines = 4;
constexpr int kPage = 50;
const std::string kStamp = "2026-03-01T00:00:00+00:00";

fs::path file_of(int orders) {
  return fb::bench_dir() / ("logistics-" + std::to_string(orders) + ".db");
}

// ---- statements: counted always, timed on request -------------------------

std::atomic<std::uint64_t> g_statements{0};
std::atomic<bool> g_timing{false};

struct StatementTime {
  std::uint64_t count = 0;
  double us = 0;
  std::string plan;
};
std::mutex g_timed_mutex;
std::map<std::string, StatementTime> g_timed;  // the call being timed, by statement text

bool trace_wanted() {
  static const bool wanted = std::getenv("FV_BENCH_TRACE") != nullptr;
  return wanted;
}

int on_trace(unsigned type, void*, void* p, void* x) {
  if (type == SQLITE_TRACE_STMT) {
    // A trigger's program is reported too, as a comment naming the trigger:
    // only the statements themselves are counted.
    const char* sql = static_cast<const char*>(x);
    if (sql != nullptr && sql[0] == '-' && sql[1] == '-') return 0;
    g_statements.fetch_add(1, std::memory_order_relaxed);
  } else if (type == SQLITE_TRACE_PROFILE && g_timing.load(std::memory_order_relaxed)) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
    const auto ns = *static_cast<sqlite3_int64*>(x);
    std::lock_guard lock(g_timed_mutex);
    auto& t = g_timed[sql != nullptr ? sql : "?"];
    ++t.count;
    t.us += static_cast<double>(ns) / 1e3;
  }
  return 0;
}

// The application's pool, each connection counting (and on request timing)
// its statements.
std::shared_ptr<db::Pool> open_pool(const fs::path& path) {
  return fb::open_app_pool(path, [](db::SqliteConnection& c) {
    const unsigned mask = SQLITE_TRACE_STMT | (trace_wanted() ? SQLITE_TRACE_PROFILE : 0u);
    sqlite3_trace_v2(c.handle(), mask, on_trace, nullptr);
  });
}

// The query plan of `sql` on a connection of `pool`, one step a line.
std::string plan_of(db::Pool& pool, const std::string& sql) {
  if (sql.starts_with("BEGIN") || sql.starts_with("COMMIT") || sql.starts_with("ROLLBACK") ||
      sql.starts_with("SAVEPOINT") || sql.starts_with("RELEASE")) {
    return {};
  }
  auto conn = pool.acquire();
  auto* raw = dynamic_cast<db::SqliteConnection*>(&conn.raw());
  if (raw == nullptr) return {};
  sqlite3_stmt* stmt = nullptr;
  const std::string explain = "EXPLAIN QUERY PLAN " + sql;
  if (sqlite3_prepare_v2(raw->handle(), explain.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::string out = std::string("      (no plan: ") + sqlite3_errmsg(raw->handle()) + ")\n";
    sqlite3_finalize(stmt);
    return out;
  }
  std::string out;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* detail = sqlite3_column_text(stmt, 3);
    out += "      " + std::string(detail != nullptr ? reinterpret_cast<const char*>(detail) : "") +
           "\n";
  }
  sqlite3_finalize(stmt);
  return out;
}

// Seeding runs in a child process, which inherits the timing core it was
// started on; with FV_BENCH_SEED_CPUS ("0-8") the child moves to those
// cores, so that the timing core's lock is held for the measured calls.
void seed_on_seed_cpus() {
  const char* cpus = std::getenv("FV_BENCH_SEED_CPUS");
  if (cpus == nullptr) return;
  int first = 0;
  int last = 0;
  if (std::sscanf(cpus, "%d-%d", &first, &last) != 2 || first < 0 || last < first) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c = first; c <= last && c < CPU_SETSIZE; ++c) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// ---- engine and bare interleaved --------------------------------------------

// What one call wrote beside its rows, by the rows the outbox and the audit
// log gained.
struct Written {
  std::int64_t outbox_rows = 0;
  std::int64_t outbox_bytes = 0;
  std::int64_t audit_bytes = 0;
};

std::pair<std::int64_t, std::int64_t> marks(db::Pool& pool) {
  return {pool.fetch_one("SELECT COALESCE(MAX(rowid), 0) AS n FROM sync_outbox").i64("n"),
          pool.fetch_one("SELECT COALESCE(MAX(rowid), 0) AS n FROM audit_logs").i64("n")};
}

Written written_since(db::Pool& pool, std::pair<std::int64_t, std::int64_t> at) {
  const auto o = pool.fetch_one(
      "SELECT COUNT(*) AS n, COALESCE(SUM(LENGTH(data_json)), 0) AS bytes FROM sync_outbox "
      "WHERE rowid > $1",
      {db::Value::i64(at.first)});
  const auto a = pool.fetch_one(
      "SELECT COALESCE(SUM(LENGTH(before_state)), 0) + COALESCE(SUM(LENGTH(after_state)), 0) "
      "AS bytes FROM audit_logs WHERE rowid > $1",
      {db::Value::i64(at.second)});
  return {o.i64("n"), o.i64("bytes"), a.i64("bytes")};
}

struct Side {
  std::vector<double> ms;
  std::uint64_t statements = 0;
  Written last;
  std::map<std::string, StatementTime> timed;

  double median() const {
    if (ms.empty()) return 0;
    auto sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
  double per_call() const {
    return ms.empty() ? 0 : static_cast<double>(statements) / static_cast<double>(ms.size());
  }
};

struct Pair {
  Side engine;
  Side bare;
  double load_before = 0;
  double load_after = 0;
};

std::map<std::string, Pair>& pairs() {
  static std::map<std::string, Pair> all;
  return all;
}

// The timed part of one call; its preparation returns it.
using Timed = std::function<void()>;
using Prepare = std::function<Timed()>;

// One round per iteration: the engine call and the bare call, the order
// alternating, each prepared untimed, then timed alone.
void interleave(benchmark::State& s, db::Pool& pool, const std::string& name, const Prepare& engine,
                const Prepare& bare) {
  Pair& pair = pairs()[name];
  pair = Pair{};
  pair.load_before = load_average();
  std::size_t round = 0;
  for (auto _ : s) {
    double total = 0;
    for (int k = 0; k < 2; ++k) {
      const bool engine_turn = (k == 0) == (round % 2 == 0);
      Side& side = engine_turn ? pair.engine : pair.bare;
      const Timed call = (engine_turn ? engine : bare)();
      const auto at = marks(pool);
      const auto counted = g_statements.load();
      g_timing = trace_wanted();
      const auto start = std::chrono::steady_clock::now();
      call();
      const auto stop = std::chrono::steady_clock::now();
      g_timing = false;
      side.statements += g_statements.load() - counted;
      const double ms = std::chrono::duration<double, std::milli>(stop - start).count();
      side.ms.push_back(ms);
      total += ms;
      side.last = written_since(pool, at);
      if (trace_wanted()) {
        std::lock_guard lock(g_timed_mutex);
        for (auto& [sql, t] : g_timed) {
          auto& kept = side.timed[sql];
          kept.count += t.count;
          kept.us += t.us;
        }
        g_timed.clear();
      }
    }
    ++round;
    s.SetIterationTime(total / 1e3);
  }
  pair.load_after = load_average();
  if (trace_wanted()) {
    for (Side* side : {&pair.engine, &pair.bare})
      for (auto& [sql, t] : side->timed) t.plan = plan_of(pool, sql);
  }
  s.counters["engine_ms"] = pair.engine.median();
  s.counters["bare_ms"] = pair.bare.median();
  s.counters["ratio"] = pair.bare.median() > 0 ? pair.engine.median() / pair.bare.median() : 0;
  s.counters["engine_stmts"] = pair.engine.per_call();
  s.counters["bare_stmts"] = pair.bare.per_call();
}

// ---- the bare statements ------------------------------------------------------

// The frame of a command: the device's user context and the user's
// permission codes.
void bare_frame(db::Pool& pool) {
  benchmark::DoNotOptimize(pool.fetch_optional(
      "SELECT device_id, tenant_id, tenant_name, user_id, email, full_name, role, roles_json, "
      "permissions_json, all_locations, default_location_id, access_token_expires_at, "
      "created_at, updated_at FROM user_profile_cache WHERE device_id = $1",
      texts({kDevice})));
  benchmark::DoNotOptimize(pool.fetch_all(
      "SELECT DISTINCT p.code FROM permissions p INNER JOIN role_permissions rp ON "
      "rp.permission_id = p.id INNER JOIN user_roles ur ON ur.role_id = rp.role_id WHERE "
      "ur.tenant_id = $1 AND ur.user_id = $2 AND rp.tenant_id = $3 AND ur.deleted_at IS NULL "
      "AND rp.deleted_at IS NULL AND p.deleted_at IS NULL",
      texts({kTenant, kUser, kTenant})));
}

// The json_object(...) of a table's stored form, as the capture reads it.
const std::string& payload_of(db::Executor& tx, const std::string& table) {
  static std::map<std::string, std::string> built;
  auto it = built.find(table);
  if (it == built.end()) {
    it = built.emplace(table, *ferrovane::desktop::sync::change_capture::snapshot_object(tx, table))
             .first;
  }
  return it->second;
}

// The outbox rows of the rows of `table` that `where` (over the table as t,
// with `values`) picks, in one statement: each row's stored form as its
// payload; `action` and `base` are SQL over the row (a row the call made is
// a create on 0, a changed one an update on the version before).
void outbox_rows(db::Executor& tx, const std::string& table, const std::string& where,
                 const db::Values& values, const std::string& action = "'create'",
                 const std::string& base = "0") {
  tx.execute(
      "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, action, "
      "base_version, data_json, status, attempt_count, created_at, updated_at) SELECT " +
          std::string(fb::kSqlUuid) + ", t.tenant_id, '" + kDevice + "', '" + kUser + "', '" +
          table + "', t.id, " + action + ", " + base + ", " + payload_of(tx, table) +
          ", 'pending', 0, '" + kStamp + "', '" + kStamp + "' FROM " + table + " AS t WHERE " +
          where +
          " ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE SET data_json = "
          "excluded.data_json, updated_at = excluded.updated_at",
      values);
}

// A row as a JSON object, column by column.
json row_object(const db::Row& row) {
  json out = json::object();
  for (std::size_t i = 0; i < row.size(); ++i) {
    const db::Cell& c = row.cell(i);
    auto& member = out[row.column_name(i)];
    switch (c.storage) {
      case db::Storage::Null:
        member = nullptr;
        break;
      case db::Storage::Integer:
        member = c.integer;
        break;
      case db::Storage::Real:
        member = c.real;
        break;
      default:
        member = c.text;
    }
  }
  return out;
}

// The delivery as the reply shows it: its header with the customer, order,
// driver and location, its lines with their names and weight factors, and
// its history.
struct ReadBack {
  std::optional<db::Row> header;
  std::vector<db::Row> lines;
  std::vector<db::Row> history;

  // The delivery's own columns, as an edit's audit row holds them.
  json own() const {
    json out = header ? row_object(*header) : json::object();
    for (const char* joined : {"customer_name", "customer_code", "customer_phone", "so_number",
                               "driver_name", "location_code", "location_name"}) {
      out.erase(joined);
    }
    return out;
  }
  std::string row() const { return own().dump(); }
  // The delivery with its lines beside it, as a creation's audit row holds
  // them.
  std::string record() const {
    json out = own();
    auto& items = out["lineItems"] = json::array();
    for (const auto& l : lines) {
      auto line = row_object(l);
      for (const char* joined : {"product_name", "sku", "unit_code", "weight_value"})
        line.erase(joined);
      items.push_back(std::move(line));
    }
    return out.dump();
  }
};

ReadBack read_delivery(db::Executor& tx, const std::string& id, bool history = true) {
  ReadBack back;
  back.header = tx.fetch_optional(
      "SELECT d.*, c.name AS customer_name, c.code AS customer_code, c.phone AS customer_phone, "
      "so.so_number, drv.name AS driver_name, loc.code AS location_code, loc.name AS "
      "location_name FROM deliveries d LEFT JOIN customers c ON c.tenant_id = d.tenant_id AND "
      "c.id = d.customer_id LEFT JOIN sales_orders so ON so.tenant_id = d.tenant_id AND so.id = "
      "d.sales_order_id LEFT JOIN drivers drv ON drv.tenant_id = d.tenant_id AND drv.id = "
      "d.driver_id LEFT JOIN locations loc ON loc.tenant_id = d.tenant_id AND loc.id = "
      "d.from_location_id WHERE d.tenant_id = $1 AND d.id = $2 AND d.deleted_at IS NULL",
      texts({kTenant, id}));
  back.lines = tx.fetch_all(
      "SELECT di.*, p.name AS product_name, p.sku, u.code AS unit_code, p.weight_value FROM "
      "delivery_items di LEFT JOIN products p ON p.tenant_id = di.tenant_id AND p.id = "
      "di.product_id LEFT JOIN unit_catalog u ON u.tenant_id = di.tenant_id AND u.id = "
      "di.unit_id WHERE di.tenant_id = $1 AND di.delivery_id = $2 AND di.deleted_at IS NULL "
      "ORDER BY di.created_at, di.id",
      texts({kTenant, id}));
  if (history) {
    back.history = tx.fetch_all(
        "SELECT * FROM delivery_activity WHERE tenant_id = $1 AND delivery_id = $2 ORDER BY "
        "occurred_at DESC, id DESC",
        texts({kTenant, id}));
  }
  return back;
}

// The audit row of one call, its state as the command writes it; returns its id.
std::string audit_row(db::Executor& tx, const std::string& action, const std::string& id,
                      const std::string& after) {
  std::string audit = Uuid::now_v7().to_string();
  tx.execute(
      "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
      "after_state, success, performed_at, version, created_at) VALUES ($1, $2, $3, $4, "
      "'delivery', $5, $6, 1, $7, 0, $7)",
      texts({audit, kTenant, kUser, action, id, after, kStamp}));
  return audit;
}

// The order and its lines, and the lines of its deliveries (the guard).
void read_order(db::Executor& tx, const std::string& order) {
  benchmark::DoNotOptimize(
      tx.fetch_optional("SELECT id, customer_id, status FROM sales_orders WHERE tenant_id = $1 "
                        "AND id = $2 AND deleted_at IS NULL",
                        texts({kTenant, order})));
  benchmark::DoNotOptimize(
      tx.fetch_all("SELECT id, product_id, stock_quantity FROM sales_order_items WHERE tenant_id "
                   "= $1 AND so_id = $2 AND deleted_at IS NULL ORDER BY created_at, id",
                   texts({kTenant, order})));
  benchmark::DoNotOptimize(tx.fetch_all(
      "SELECT d.id, d.status, di.sales_order_item_id, di.stock_quantity FROM deliveries d JOIN "
      "delivery_items di ON di.delivery_id = d.id AND di.deleted_at IS NULL WHERE d.tenant_id = "
      "$1 AND d.sales_order_id = $2 AND d.deleted_at IS NULL",
      texts({kTenant, order})));
}

struct Order {
  std::string id;
  std::string customer;
  std::vector<std::pair<std::string, std::string>> lines;  // (line id, product id)
};

struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<Order> orders;            // every order, by so_number
  std::vector<std::string> deliveries;  // the seeded delivery of each order, same order
  std::size_t next_create = 0;          // orders whose rest the create runs take, from the end
  std::size_t next_update = 0;

  explicit World(int n) {
    fb::seed_file_in_child(
        file_of(n), [&](db::Pool& seeding) { seed(seeding, n); }, "the deliveries");
    pool = open_pool(file_of(n));
    std::map<std::string, std::size_t> at;
    for (const auto& row : pool->fetch_all(
             "SELECT id, customer_id FROM sales_orders WHERE tenant_id = $1 ORDER BY so_number",
             texts({kTenant}))) {
      at[row.text("id")] = orders.size();
      orders.push_back({row.text("id"), row.text("customer_id"), {}});
    }
    for (const auto& row : pool->fetch_all(
             "SELECT id, so_id, product_id FROM sales_order_items WHERE tenant_id = $1 ORDER BY "
             "so_id, product_id",
             texts({kTenant}))) {
      orders[at.at(row.text("so_id"))].lines.emplace_back(row.text("id"), row.text("product_id"));
    }
    deliveries.resize(orders.size());
    for (const auto& row : pool->fetch_all(
             "SELECT id, sales_order_id FROM deliveries WHERE tenant_id = $1", texts({kTenant}))) {
      deliveries[at.at(row.text("sales_order_id"))] = row.text("id");
    }
    next_create = orders.size();
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  // 1,000 customers, 4 products, `n` confirmed orders of 4 lines of 2 pieces,
  // and per order one planned delivery carrying 1 piece of each line.
  static void seed(db::Pool& pool, int n) {
    seed_on_seed_cpus();
    fb::seed_owner(pool, "delivery:%");
    fb::seed_location(pool);
    auto tx = pool.begin();
    for (int p = 0; p < kLines; ++p) {
      fb::seed_product(tx, Uuid::now_v7().to_string(), "P-" + std::to_string(p));
    }
    tx.execute("UPDATE products SET weight_value = '2.5' WHERE tenant_id = $1", texts({kTenant}));
    for (int c = 0; c < 1'000; ++c) {
      tx.execute(
          "INSERT INTO customers (id, tenant_id, code, name, phone, created_at, updated_at) "
          "VALUES ($1, $2, $3, $4, '03001234567', $5, $5)",
          texts({Uuid::now_v7().to_string(), kTenant, "CUS-" + std::to_string(100000 + c),
                 "Customer " + std::to_string(c), kStamp}));
    }
    // The customers numbered 0..999, so that order i goes to customer i % 1000.
    tx.execute("CREATE TEMP TABLE bench_customers (k INTEGER PRIMARY KEY, id TEXT NOT NULL)");
    tx.execute(
        "INSERT INTO bench_customers (k, id) SELECT row_number() OVER (ORDER BY code) - 1, id "
        "FROM customers WHERE tenant_id = $1",
        texts({kTenant}));
    tx.execute(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, total_amount, created_by, created_at, updated_at) WITH RECURSIVE "
        "n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $4 - 1) SELECT " +
            std::string(fb::kSqlUuid) +
            ", $1, printf('SO-2026-%06d', n.i), c.id, $2, 'confirmed', '2026-03-01', '80.0000', "
            "'80.0000', $3, printf('2026-03-01T%02d:%02d:%02d.%06dZ', n.i / 3600 % 24, n.i / 60 % "
            "60, n.i % 60, n.i), printf('2026-03-01T%02d:%02d:%02d.%06dZ', n.i / 3600 % 24, n.i / "
            "60 % 60, n.i % 60, n.i) FROM n JOIN bench_customers c ON c.k = n.i % 1000",
        {db::Value::text(kTenant), db::Value::text(kLocation), db::Value::text(kUser),
         db::Value::i64(n)});
    tx.execute("DROP TABLE bench_customers");
    tx.execute(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "bill_reference, stock_quantity, unit_price, line_total, created_at, updated_at) SELECT " +
            std::string(fb::kSqlUuid) +
            ", s.tenant_id, s.id, p.id, $2, 'B-1', '2.0000', '10.0000', '20.0000', s.created_at, "
            "s.created_at FROM sales_orders s CROSS JOIN products p WHERE s.tenant_id = $1 AND "
            "p.tenant_id = $1",
        texts({kTenant, kUnit}));
    // Each order's delivery takes the order's rowid: the lines find their
    // delivery by it, with no index on the order id needed yet.
    tx.execute(
        "INSERT INTO deliveries (rowid, id, tenant_id, delivery_number, sales_order_id, "
        "customer_id, from_location_id, status, version, created_at, updated_at) SELECT s.rowid, " +
            std::string(fb::kSqlUuid) +
            ", s.tenant_id, 'DLV-S-' || substr(s.so_number, 9), s.id, s.customer_id, "
            "s.location_id, 'planned', 0, s.created_at, s.created_at FROM sales_orders s WHERE "
            "s.tenant_id = $1",
        texts({kTenant}));
    tx.execute(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity, version, created_at, "
        "updated_at) SELECT " +
            std::string(fb::kSqlUuid) +
            ", d.tenant_id, d.id, i.product_id, $2, i.id, '1.0000', '0.0000', 0, d.created_at, "
            "d.created_at FROM sales_order_items i JOIN sales_orders s ON s.id = i.so_id JOIN "
            "deliveries d ON d.rowid = s.rowid WHERE i.tenant_id = $1",
        texts({kTenant, kUnit}));
    tx.commit();
  }

  json items_of(const Order& o) const {
    json items = json::array();
    for (const auto& [line, product] : o.lines) {
      items.push_back({{"productId", product},
                       {"unitId", kUnit},
                       {"salesOrderItemId", line},
                       {"stockQuantity", "1"}});
    }
    return items;
  }
  const Order& take_for_create() { return orders.at(--next_create); }
  std::size_t take_for_update() { return next_update++ % (orders.size() / 2); }
};

World& world(int n) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& w = worlds[n];
  if (!w) w = std::make_unique<World>(n);
  return *w;
}

void insert_items(db::Executor& tx, const std::string& delivery, const Order& o) {
  std::string sql =
      "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
      "sales_order_item_id, stock_quantity, delivered_quantity, version, created_at, updated_at) "
      "VALUES ";
  db::Values values;
  for (std::size_t i = 0; i < o.lines.size(); ++i) {
    const auto n = i * 6;
    if (i > 0) sql.append(", ");
    sql.append("(");
    for (std::size_t k = 1; k <= 6; ++k) sql.append("$").append(std::to_string(n + k)).append(", ");
    sql.append("'1.0000', '0', 0, '").append(kStamp).append("', '").append(kStamp).append("')");
    for (const auto& v : {Uuid::now_v7().to_string(), kTenant, delivery, o.lines[i].second, kUnit,
                          o.lines[i].first}) {
      values.push_back(db::Value::text(v));
    }
  }
  tx.execute(sql, values);
}

// ---- create -------------------------------------------------------------------

Timed create_engine(World& w) {
  const Order& o = w.take_for_create();
  auto payload = std::make_shared<std::string>(json{
      {"req",
       {{"salesOrderId", o.id},
        {"customerId", o.customer},
        {"fromLocationId", kLocation},
        {"items", w.items_of(o)}}}}.dump());
  return [&w, payload] { w.engine->call("logistics_create_delivery", *payload); };
}

// The frame; the order, its lines and its deliveries' lines; the number;
// the delivery and its lines; the delivery read back as the reply shows it
// (a new delivery has no history); the audit row holding it; the outbox rows
// of the delivery, its lines and the audit row.
Timed create_bare(World& w) {
  const Order& o = w.take_for_create();
  return [&w, &o] {
    bare_frame(*w.pool);
    auto tx = w.pool->begin();
    read_order(tx, o.id);
    const auto seq = tx.fetch_one(
        "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, "
        "'delivery', 2026, 1) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE SET last_seq = "
        "document_sequences.last_seq + 1 RETURNING last_seq",
        texts({kTenant}));
    const std::string id = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, status, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, "
        "$6, 'planned', 0, $7, $7)",
        texts({id, kTenant, "DLV-B-" + std::to_string(seq.i64("last_seq")), o.id, o.customer,
               kLocation, kStamp}));
    insert_items(tx, id, o);
    const auto back = read_delivery(tx, id, false);
    const std::string audit = audit_row(tx, "delivery:create", id, back.record());
    outbox_rows(tx, "deliveries", "t.id = $1", texts({id}));
    outbox_rows(tx, "delivery_items", "t.tenant_id = $1 AND t.delivery_id = $2",
                texts({kTenant, id}));
    outbox_rows(tx, "audit_logs", "t.id = $1", texts({audit}));
    tx.commit();
  };
}

// ---- full update ----------------------------------------------------------------

Timed update_engine(World& w) {
  const auto i = w.take_for_update();
  auto payload = std::make_shared<std::string>(json{
      {"req",
       {{"id", w.deliveries[i]},
        {"fromLocationId", kLocation},
        {"reference", "R-" + std::to_string(i)},
        {"items", w.items_of(w.orders[i])}}}}.dump());
  return [&w, payload] { w.engine->call("logistics_update_delivery_full", *payload); };
}

// The frame; the delivery; the order, its lines and its deliveries' lines;
// the delivery row, its lines retired and written again; the delivery read
// back (with its history); the audit row holding its row; the outbox rows
// of the delivery, its retired and new lines and the audit row.
Timed update_bare(World& w) {
  const auto i = w.take_for_update();
  return [&w, i] {
    const std::string& id = w.deliveries[i];
    bare_frame(*w.pool);
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(tx.fetch_optional(
        "SELECT * FROM deliveries WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
        texts({kTenant, id})));
    read_order(tx, w.orders[i].id);
    tx.execute(
        "UPDATE deliveries SET reference = $3, version = version + 1, updated_at = $4 WHERE "
        "tenant_id = $1 AND id = $2",
        texts({kTenant, id, "R-" + std::to_string(i), kStamp}));
    tx.execute(
        "UPDATE delivery_items SET deleted_at = $3, version = version + 1, updated_at = $3 WHERE "
        "tenant_id = $1 AND delivery_id = $2 AND deleted_at IS NULL",
        texts({kTenant, id, kStamp}));
    insert_items(tx, id, w.orders[i]);
    const auto back = read_delivery(tx, id);
    const std::string audit = audit_row(tx, "delivery:update_full", id, back.row());
    outbox_rows(tx, "deliveries", "t.id = $1", texts({id}), "'update'", "t.version - 1");
    outbox_rows(tx, "delivery_items",
                "t.tenant_id = $1 AND t.delivery_id = $2 AND t.updated_at = $3",
                texts({kTenant, id, kStamp}),
                "CASE WHEN t.deleted_at IS NULL THEN 'create' ELSE 'update' END",
                "CASE WHEN t.deleted_at IS NULL THEN 0 ELSE t.version - 1 END");
    outbox_rows(tx, "audit_logs", "t.id = $1", texts({audit}));
    tx.commit();
  };
}

// ---- the list -------------------------------------------------------------------

Timed list_engine(World& w) {
  return [&w] {
    benchmark::DoNotOptimize(
        w.engine->call("logistics_list_deliveries", json{{"limit", kPage}}.dump()));
  };
}

// The frame, the page with the names the reply shows, and its lines with
// theirs in one statement.
Timed list_bare(World& w) {
  return [&w] {
    bare_frame(*w.pool);
    auto conn = w.pool->acquire();
    const auto page = conn.fetch_all(
        "SELECT d.*, c.name AS customer_name, c.code AS customer_code, c.phone AS "
        "customer_phone, so.so_number, drv.name AS driver_name, drv.phone AS driver_phone, "
        "drv.status AS driver_status, loc.code AS location_code, loc.name AS location_name FROM "
        "deliveries d LEFT JOIN customers c ON c.tenant_id = d.tenant_id AND c.id = d.customer_id "
        "LEFT JOIN sales_orders so ON so.tenant_id = d.tenant_id AND so.id = d.sales_order_id "
        "LEFT JOIN drivers drv ON drv.tenant_id = d.tenant_id AND drv.id = d.driver_id LEFT JOIN "
        "locations loc ON loc.tenant_id = d.tenant_id AND loc.id = d.from_location_id WHERE "
        "d.tenant_id = $1 AND d.deleted_at IS NULL ORDER BY d.created_at DESC, d.id DESC LIMIT 50",
        texts({kTenant}));
    std::string in;
    db::Values ids{db::Value::text(kTenant)};
    for (const auto& row : page) {
      if (!in.empty()) in.append(", ");
      ids.push_back(db::Value::text(row.text("id")));
      in.append("$").append(std::to_string(ids.size()));
    }
    // The lines in their order with their names, their unit and what their
    // weight is worked out from (the product's weight, its stock unit's
    // factor).
    std::string items =
        "SELECT di.*, p.name AS product_name, p.sku, u.code AS unit_code, p.weight_value, "
        "su.dimension_kind, su.base_factor FROM delivery_items di LEFT JOIN products p ON "
        "p.tenant_id = di.tenant_id AND p.id = di.product_id LEFT JOIN unit_catalog u ON "
        "u.tenant_id = di.tenant_id AND u.id = di.unit_id LEFT JOIN product_uom_profile pup ON "
        "pup.tenant_id = di.tenant_id AND pup.product_id = di.product_id LEFT JOIN unit_catalog "
        "su ON su.tenant_id = di.tenant_id AND su.id = pup.stock_unit_id WHERE di.delivery_id IN "
        "(";
    items.append(in).append(
        ") AND di.tenant_id = $1 AND di.deleted_at IS NULL ORDER BY di.created_at, di.id");
    benchmark::DoNotOptimize(conn.fetch_all(items, ids));
  };
}

// ---- dispatch on a large ledger ---------------------------------------------------

constexpr int kDispatchProducts = 2'000;
constexpr int kDispatchLocations = 5;
constexpr int kDispatchLines = 20;
const std::string kDriver = "0190f5a2-6c1e-7a3b-9c4d-5e6f708194d1";

fs::path ledger_file_of(int entries_per_pair) {
  return fb::bench_dir() / ("dispatch-" + std::to_string(entries_per_pair) + ".db");
}

// 2,000 products in pieces at 5 locations, each pair with its snapshot (100
// on hand) and `entries_per_pair` receipts in the ledger (1: 10,000 rows;
// 100: 1,000,000 rows), one customer and one driver. Each run gets a
// confirmed order of 20 lines of 1 piece at one location with its planned
// 20-line delivery, written directly outside the timed part.
struct LedgerWorld {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> products;
  std::vector<std::string> locations;
  std::string customer;
  std::size_t next = 0;

  explicit LedgerWorld(int entries_per_pair) {
    fb::seed_file_in_child(
        ledger_file_of(entries_per_pair),
        [&](db::Pool& seeding) { seed(seeding, entries_per_pair); }, "the ledger");
    fb::seed_in_child([&] { keep_inbound_sums(ledger_file_of(entries_per_pair)); },
                      "the kept inbound sums");
    pool = open_pool(ledger_file_of(entries_per_pair));
    for (const auto& row : pool->fetch_all(
             "SELECT id FROM products WHERE tenant_id = $1 ORDER BY sku", texts({kTenant}))) {
      products.push_back(row.text("id"));
    }
    for (const auto& row : pool->fetch_all(
             "SELECT id FROM locations WHERE tenant_id = $1 ORDER BY code", texts({kTenant}))) {
      locations.push_back(row.text("id"));
    }
    customer = pool->fetch_one("SELECT id FROM customers WHERE tenant_id = $1", texts({kTenant}))
                   .text("id");
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~LedgerWorld() {
    engine.reset();
    pool->close();
  }

  // The application keeps each product's inbound sums from its first
  // posting on; the receipts went in set-based, so they are added up here
  // once, product by product, as those first postings would.
  static void keep_inbound_sums(const fs::path& path) {
    seed_on_seed_cpus();
    auto pool = fb::open_app_pool(path);
    {
      auto tx = pool->begin();
      for (const auto& row :
           tx.fetch_all("SELECT id FROM products WHERE tenant_id = $1", texts({kTenant}))) {
        ferrovane::persistence::inventory::inbound_sums(tx, Uuid::parse(kTenant).value(),
                                                        Uuid::parse(row.text("id")).value());
      }
      tx.commit();
    }
    fb::checkpoint(*pool);
    pool->close();
  }

  static void seed(db::Pool& pool, int entries_per_pair) {
    seed_on_seed_cpus();
    fb::seed_owner(pool, "%");
    auto tx = pool.begin();
    for (int l = 0; l < kDispatchLocations; ++l) {
      tx.execute(
          "INSERT INTO locations (id, tenant_id, name, code, location_type, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $3, 'store', 0, '2026-01-01T00:00:00Z', "
          "'2026-01-01T00:00:00Z')",
          texts({Uuid::now_v7().to_string(), kTenant, "L" + std::to_string(l)}));
    }
    for (int i = 0; i < kDispatchProducts; ++i) {
      char sku[16];
      std::snprintf(sku, sizeof sku, "SKU-%05d", i);
      fb::seed_product(tx, Uuid::now_v7().to_string(), sku, "5");
    }
    tx.execute(
        std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
            std::to_string(entries_per_pair) +
            ") INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, "
            "movement_type, quantity, unit_cost, performed_by, performed_at, version, created_at, "
            "updated_at) SELECT " +
            fb::kSqlUuid +
            ", p.tenant_id, p.id, l.id, 'receipt', '1', '5', $1, strftime('%Y-%m-%dT%H:%M:%SZ', "
            "'2025-09-01', '+' || n.i || ' days'), 0, '2026-01-01T00:00:00Z', "
            "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations l CROSS JOIN n",
        texts({kUser}));
    tx.execute(std::string("INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, "
                           "quantity_on_hand, version, created_at, updated_at) SELECT ") +
               fb::kSqlUuid +
               ", p.tenant_id, p.id, l.id, '100', 0, '2026-01-01T00:00:00Z', "
               "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations l");
    tx.execute(
        "INSERT INTO customers (id, tenant_id, code, name, created_at, updated_at) VALUES ($1, "
        "$2, 'CUS-1', 'Amna Traders', $3, $3)",
        texts({Uuid::now_v7().to_string(), kTenant, kStamp}));
    tx.execute(
        "INSERT INTO drivers (id, tenant_id, code, name, status, version, created_at, "
        "updated_at) VALUES ($1, $2, 'DRV-1', 'Imran', 'active', 0, $3, $3)",
        texts({kDriver, kTenant, kStamp}));
    tx.commit();
  }

  std::int64_t ledger_rows() {
    return pool->fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger").i64("n");
  }

  struct Planned {
    std::string order;
    std::string delivery;
    std::string location;
    std::vector<std::string> lines;     // order line ids
    std::vector<std::string> products;  // same order
  };

  // A confirmed order of the next 20 products (round robin, so that no pair
  // runs low) at the next location, its snapshots reserving the pieces, and
  // its planned delivery with the driver.
  Planned plan() {
    const std::size_t at = next++;
    Planned p;
    p.order = Uuid::now_v7().to_string();
    p.delivery = Uuid::now_v7().to_string();
    p.location = locations[at % locations.size()];
    auto tx = pool->begin();
    const std::string number = std::to_string(at);
    tx.execute(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, total_amount, created_by, version, created_at, updated_at) VALUES "
        "($1, $2, $3, $4, $5, 'confirmed', '2026-03-01', '200.0000', '200.0000', $6, 1, $7, $7)",
        texts({p.order, kTenant, "SO-D-" + number, customer, p.location, kUser, kStamp}));
    tx.execute(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, driver_id, status, version, created_at, updated_at) VALUES ($1, $2, "
        "$3, $4, $5, $6, $7, 'planned', 0, $8, $8)",
        texts({p.delivery, kTenant, "DLV-D-" + number, p.order, customer, p.location, kDriver,
               kStamp}));
    for (int k = 0; k < kDispatchLines; ++k) {
      const std::string& product =
          products[(at * kDispatchLines + static_cast<std::size_t>(k)) % products.size()];
      p.products.push_back(product);
      p.lines.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
          "bill_reference, stock_quantity, unit_price, line_total, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $4, $5, 'B-1', '1.0000', '10.0000', '10.0000', 0, $6, "
          "$6)",
          texts({p.lines.back(), kTenant, p.order, product, kUnit, kStamp}));
      tx.execute(
          "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
          "sales_order_item_id, stock_quantity, delivered_quantity, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $4, $5, $6, '1.0000', '0.0000', 0, $7, $7)",
          texts({Uuid::now_v7().to_string(), kTenant, p.delivery, product, kUnit, p.lines.back(),
                 kStamp}));
      tx.execute(
          "UPDATE stock_snapshots SET quantity_reserved = '1.0000' WHERE tenant_id = $1 AND "
          "product_id = $2 AND location_id = $3",
          texts({kTenant, product, p.location}));
    }
    tx.commit();
    return p;
  }
};

LedgerWorld& ledger_world(int entries_per_pair) {
  static std::map<int, std::unique_ptr<LedgerWorld>> worlds;
  auto& w = worlds[entries_per_pair];
  if (!w) w = std::make_unique<LedgerWorld>(entries_per_pair);
  return *w;
}

Timed dispatch_engine(LedgerWorld& w) {
  const auto planned = w.plan();
  auto payload = std::make_shared<std::string>(json{{"id", planned.delivery}}.dump());
  return [&w, payload] {
    benchmark::DoNotOptimize(w.engine->call("logistics_dispatch_delivery", *payload));
  };
}

// Appends `ids` to `values` as texts; returns their placeholders ("$3, $4").
std::string appended(db::Values& values, const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    values.push_back(db::Value::text(id));
    out += (out.empty() ? "$" : ", $") + std::to_string(values.size());
  }
  return out;
}

// The fewest statements of a dispatch: the frame; the delivery with its
// lines; the order with its lines and its deliveries' lines (the guard); the
// products' kept inbound sums (their costs) and the pairs' snapshots in one
// statement each; the
// delivery row; the ledger rows in one statement; one snapshot write per
// pair (on hand and reserved together); the order and its 20 lines; the
// trail row; the delivery read back with its history; the audit row holding
// its row; and the outbox rows of the ledger rows (found by their ids), the
// order, its lines, the delivery, the trail row and the
// audit row, one statement each.
Timed dispatch_bare(LedgerWorld& w) {
  auto p = std::make_shared<LedgerWorld::Planned>(w.plan());
  return [&w, p] {
    bare_frame(*w.pool);
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(tx.fetch_optional(
        "SELECT * FROM deliveries WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
        texts({kTenant, p->delivery})));
    benchmark::DoNotOptimize(
        tx.fetch_all("SELECT * FROM delivery_items WHERE tenant_id = $1 AND delivery_id = $2 AND "
                     "deleted_at IS NULL",
                     texts({kTenant, p->delivery})));
    benchmark::DoNotOptimize(tx.fetch_optional(
        "SELECT * FROM sales_orders WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
        texts({kTenant, p->order})));
    read_order(tx, p->order);
    db::Values keyed = texts({kTenant, p->location});
    const std::string in = appended(keyed, p->products);
    db::Values products = texts({kTenant});
    const std::string of_products = appended(products, p->products);
    benchmark::DoNotOptimize(
        tx.fetch_all("SELECT product_id, quantity, value FROM local_inbound_costs WHERE "
                     "tenant_id = $1 AND product_id IN (" +
                         of_products + ")",
                     products));
    benchmark::DoNotOptimize(tx.fetch_all(
        "SELECT id, product_id, quantity_on_hand, quantity_reserved FROM "
        "stock_snapshots WHERE tenant_id = $1 AND location_id = $2 AND product_id IN (" +
            in + ")",
        keyed));
    tx.execute(
        "UPDATE deliveries SET status = 'dispatched', dispatched_at = $3, version = 1, "
        "updated_at = $3 WHERE tenant_id = $1 AND id = $2 AND version = 0",
        texts({kTenant, p->delivery, kStamp}));
    std::string rows;
    db::Values ledger;
    std::vector<std::string> entries;
    for (const auto& product : p->products) {
      entries.push_back(Uuid::now_v7().to_string());
      const std::size_t base = ledger.size();
      for (const auto& v : {entries.back(), kTenant, product, p->location, p->delivery, kUser})
        ledger.push_back(db::Value::text(v));
      auto ph = [&](std::size_t k) { return "$" + std::to_string(base + k); };
      rows += std::string(rows.empty() ? "" : ", ") + "(" + ph(1) + ", " + ph(2) + ", " + ph(3) +
              ", " + ph(4) + ", 'sale', '-1.0000', '5.0000', 'delivery', " + ph(5) +
              ", 'Delivery dispatch', " + ph(6) + ", '" + kStamp + "', 0, '" + kStamp + "', '" +
              kStamp + "')";
    }
    tx.execute(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, reference_id, notes, performed_by, performed_at, "
        "version, created_at, updated_at) VALUES " +
            rows,
        ledger);
    for (std::size_t k = 0; k < p->products.size(); ++k) {
      tx.execute(
          "UPDATE stock_snapshots SET quantity_on_hand = '99.0000', quantity_reserved = "
          "'0.0000', last_ledger_entry_id = $4, version = version + 1, updated_at = $5 WHERE "
          "tenant_id = $1 AND product_id = $2 AND location_id = $3",
          texts({kTenant, p->products[k], p->location, entries[k], kStamp}));
    }
    tx.execute(
        "UPDATE sales_orders SET version = version + 1, updated_at = $3 WHERE tenant_id = $1 AND "
        "id = $2 AND version = 1",
        texts({kTenant, p->order, kStamp}));
    for (const auto& line : p->lines) {
      tx.execute(
          "UPDATE sales_order_items SET shipped_quantity = '1.0000', shipped_stock_quantity = "
          "'1.0000', version = version + 1, updated_at = $3 WHERE tenant_id = $1 AND id = $2",
          texts({kTenant, line, kStamp}));
    }
    const std::string activity = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO delivery_activity (id, tenant_id, delivery_id, action, actor_id, "
        "actor_name, occurred_at, version, created_at, updated_at) VALUES ($1, $2, $3, "
        "'dispatched', $4, 'Owner', $5, 0, $5, $5)",
        texts({activity, kTenant, p->delivery, kUser, kStamp}));
    const auto back = read_delivery(tx, p->delivery);
    const std::string audit = audit_row(tx, "delivery:dispatch", p->delivery, back.row());
    // The ledger rows by the ids just given them, as the engine knows its
    // own. A search by their reference walked the whole ledger: the seeded
    // rows have none, so the index's statistics say one key holds them all.
    db::Values entry_ids;
    const std::string of_entries = appended(entry_ids, entries);
    outbox_rows(tx, "inventory_ledger", "t.id IN (" + of_entries + ")", entry_ids);
    outbox_rows(tx, "sales_orders", "t.id = $1", texts({p->order}), "'update'", "t.version - 1");
    outbox_rows(tx, "sales_order_items", "t.tenant_id = $1 AND t.so_id = $2",
                texts({kTenant, p->order}), "'update'", "t.version - 1");
    outbox_rows(tx, "deliveries", "t.id = $1", texts({p->delivery}), "'update'", "t.version - 1");
    outbox_rows(tx, "delivery_activity", "t.id = $1", texts({activity}));
    outbox_rows(tx, "audit_logs", "t.id = $1", texts({audit}));
    tx.commit();
  };
}

// ---- the runs and the summary -----------------------------------------------

const bool registered = [] {
  const auto add = [](const std::string& name, int rounds, auto run) {
    benchmark::RegisterBenchmark(name.c_str(), run)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(rounds);
  };
  add("list", 200, [](benchmark::State& s) {
    auto& w = world(kLarge);
    interleave(
        s, *w.pool, "list", [&] { return list_engine(w); }, [&] { return list_bare(w); });
  });
  for (int n : {kSmall, kLarge}) {
    const std::string size = std::to_string(n);
    add("create/" + size, 200, [n, size](benchmark::State& s) {
      auto& w = world(n);
      interleave(
          s, *w.pool, "create/" + size, [&] { return create_engine(w); },
          [&] { return create_bare(w); });
    });
    add("update_full/" + size, 200, [n, size](benchmark::State& s) {
      auto& w = world(n);
      interleave(
          s, *w.pool, "update_full/" + size, [&] { return update_engine(w); },
          [&] { return update_bare(w); });
    });
  }
  for (const auto& [label, entries] : {std::pair{"10k", 1}, std::pair{"1M", 100}}) {
    const std::string name = std::string("dispatch/") + label;
    add(name, 100, [name, entries = entries](benchmark::State& s) {
      auto& w = ledger_world(entries);
      interleave(
          s, *w.pool, name, [&] { return dispatch_engine(w); }, [&] { return dispatch_bare(w); });
    });
  }
  return true;
}();

void line(const std::string& what, const std::string& name) {
  const auto found = pairs().find(name);
  if (found == pairs().end()) return;
  const Pair& p = found->second;
  const double e = p.engine.median();
  const double b = p.bare.median();
  std::printf(
      "%-32s engine %7.3f ms  bare %7.3f ms  ratio %.2f  (median of %zu; statements %.1f / %.1f; "
      "outbox rows %lld / %lld, bytes %lld / %lld; audit bytes %lld / %lld; load %.1f -> %.1f)\n",
      what.c_str(), e, b, b > 0 ? e / b : 0.0, p.engine.ms.size(), p.engine.per_call(),
      p.bare.per_call(), static_cast<long long>(p.engine.last.outbox_rows),
      static_cast<long long>(p.bare.last.outbox_rows),
      static_cast<long long>(p.engine.last.outbox_bytes),
      static_cast<long long>(p.bare.last.outbox_bytes),
      static_cast<long long>(p.engine.last.audit_bytes),
      static_cast<long long>(p.bare.last.audit_bytes), p.load_before, p.load_after);
}

void trace(const std::string& name) {
  const auto found = pairs().find(name);
  if (found == pairs().end()) return;
  for (const auto& [label, side] :
       {std::pair{"engine", &found->second.engine}, std::pair{"bare", &found->second.bare}}) {
    if (side->timed.empty()) continue;
    const double calls = static_cast<double>(side->ms.size());
    std::vector<std::pair<std::string, StatementTime>> sorted(side->timed.begin(),
                                                              side->timed.end());
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.us > b.second.us; });
    double total = 0;
    for (const auto& [sql, t] : sorted) total += t.us;
    std::printf("\n%s, %s: %.1f us per call in statements\n", name.c_str(), label, total / calls);
    for (const auto& [sql, t] : sorted) {
      std::printf("  %6.2f x %8.1f us  %.220s\n%s", static_cast<double>(t.count) / calls,
                  t.us / calls, sql.c_str(), t.plan.c_str());
    }
  }
}

// The full update's engine median on release 8d47f4f, this program built on
// it and run on the development machine (15 cores) with `taskset -c 4,5`,
// alternating with this build on the same cores, three runs each, load
// average 5-19: the median of the three runs (1,000: 3.65 / 4.41 / 4.73 ms;
// 50,000: 6.21 / 6.15 / 4.86 ms). Goal: within 1.5 x of it.
const std::map<int, double> kPreviousFullUpdate{{kSmall, 4.414}, {kLarge, 6.146}};

void previous_line(int n) {
  const auto found = pairs().find("update_full/" + std::to_string(n));
  if (found == pairs().end()) return;
  const double now = found->second.engine.median();
  const double before = kPreviousFullUpdate.at(n);
  std::printf("full update, %d deliveries: now %.3f ms, release 8d47f4f %.3f ms, goal %.3f ms%s\n",
              n, now, before, 1.5 * before, now > 1.5 * before ? "  (missed)" : "");
}

void summary(const fb::Times&) {
  std::printf(
      "\nwall time per call, engine and bare interleaved (goals: engine at most 1.50 x bare; the "
      "list's first page under 50 ms; no growth with size):\n");
  line("list, first page of 50", "list");
  for (int n : {kSmall, kLarge}) {
    const std::string size = std::to_string(n);
    line("create, " + size + " deliveries", "create/" + size);
    line("full update, " + size + " deliveries", "update_full/" + size);
  }
  std::printf("\nthe full update beside the previous release's (goal: within 1.50 x):\n");
  for (int n : {kSmall, kLarge}) previous_line(n);
  std::printf(
      "\ndispatch of a 20-line delivery (goals: engine at most 1.50 x bare; the same time on "
      "both ledgers):\n");
  line("dispatch, 10,000 ledger rows", "dispatch/10k");
  line("dispatch, 1,000,000 ledger rows", "dispatch/1M");
  if (pairs().contains("dispatch/1M") && pairs().contains("dispatch/10k")) {
    std::printf(
        "dispatch, 1,000,000 / 10,000 ledger rows: engine %.2f, bare %.2f\n",
        pairs().at("dispatch/1M").engine.median() / pairs().at("dispatch/10k").engine.median(),
        pairs().at("dispatch/1M").bare.median() / pairs().at("dispatch/10k").bare.median());
  }
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  for (int n : {kSmall, kLarge}) {
    if (fs::exists(file_of(n)))
      std::printf("database, %6d orders: %.1f MiB\n", n, fb::database_mib(file_of(n)));
  }
  for (const auto& [rows, entries] : {std::pair{"10,000", 1}, std::pair{"1,000,000", 100}}) {
    if (fs::exists(ledger_file_of(entries)))
      std::printf("database, %s ledger rows: %.1f MiB\n", rows,
                  fb::database_mib(ledger_file_of(entries)));
  }
  if (trace_wanted()) {
    for (const auto& [name, pair] : pairs()) trace(name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return fb::run_main("logistics", argc, argv, summary);
}
