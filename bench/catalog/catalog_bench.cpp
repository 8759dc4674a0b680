// Cost of the product write commands against the least work they could do,
// on a database opened exactly as the application opens its own
// (desktop::state::sql_connection_options: SQLCipher key, WAL, synchronous
// NORMAL, foreign keys).
//
// 1. catalog_create_product and catalog_update_product through the engine
//    (JSON argument text parsed, dispatched, context and permission read, the
//    use case, the change capture inside the same transaction, reply text)
//    against a floor that runs only the statements a create (or update)
//    cannot do without, each one prepared statement, in one transaction: the
//    product row, its default unit profile and stock edge, the audit row and
//    the outbox rows (update: the product row, the audit row, one outbox row).
//    Goal: the engine within 1.5 x its floor.
// 2. catalog_list_products with a search that matches 25 of 100,000 seeded
//    products, through the engine and as the bare statement.
//
// Times are wall-clock per call (the engine runs each call on its worker
// pool). After the runs the program prints the ratios, the absolute time per
// call, and the SQL statements and transactions per command, counted by a
// statement trace on every connection of the pool.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "desktop/commands/command_table.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/state/db/encryption.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "migrations/script_runner.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"

namespace cmd = ferrovane::desktop::commands;
namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kSeeded = 100'000;
constexpr int kMatching = 25;
const std::string kTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
const std::string kUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";
const std::string kUnit = "0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1";
const std::string kDevice = "0190f5a2-6c1e-4a3b-9c4d-5e6f708193d1";

fs::path bench_dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("fv-catalog-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Statements run on the pool's connections (every statement the engine
// steps, scripts such as BEGIN and COMMIT included), and transactions begun.
struct Counts {
  std::atomic<std::int64_t> statements{0};
  std::atomic<std::int64_t> transactions{0};
};
Counts& counts() {
  static Counts c;
  return c;
}

int count_statement(unsigned, void*, void* stmt, void*) {
  counts().statements.fetch_add(1, std::memory_order_relaxed);
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql != nullptr && std::string_view(sql).rfind("BEGIN", 0) == 0)
    counts().transactions.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// The application's pool on `path`: its connection and pool options, each
// connection traced for the counts above.
std::shared_ptr<db::Pool> open_app_pool(const fs::path& path) {
  const db::SqliteOptions options =
      ferrovane::desktop::state::sql_connection_options(path, std::string(64, 'd'));
  return db::Pool::create(
      db::BackendKind::Sqlite,
      [options]() -> std::unique_ptr<db::Connection> {
        auto conn = db::SqliteConnection::open(options);
        sqlite3_trace_v2(conn->handle(), SQLITE_TRACE_STMT, count_statement, nullptr);
        return conn;
      },
      ferrovane::desktop::state::sql_pool_options());
}

db::Values texts(std::initializer_list<std::string> values) {
  db::Values out;
  for (const auto& v : values) out.push_back(db::Value::text(v));
  return out;
}

// One migrated file with a signed-in owner holding every product permission,
// 100,000 products (25 of them named "... Zebra ...") and an engine.
struct World {
  std::shared_ptr<db::Pool> pool;
  std::shared_ptr<cmd::CommandState> state;
  std::unique_ptr<cmd::Engine> engine;
  json product;  // a product the update benchmarks change

  World() {
    pool = open_app_pool(bench_dir() / "catalog.db");
    ferrovane::migrations::apply_pending_migrations(*pool, ferrovane::migrations::migrations());
    {
      auto conn = pool->acquire();
      ferrovane::migrations::run_script_migrations(
          conn, ferrovane::migrations::local::kLocalRecordTable,
          ferrovane::migrations::local::desktop_local_migrations());
    }
    state = std::make_shared<cmd::CommandState>();
    state->device_id_file = bench_dir() / "device_id";
    state->device_id = kDevice;
    state->db = pool;
    std::ofstream(state->device_id_file) << kDevice << "\n";
    seed();
    engine = std::make_unique<cmd::Engine>(cmd::command_table(),
                                           cmd::EngineServices{[this] { return state; }}, 2);
  }
  ~World() {
    engine->join();
    pool->close();
  }

  void seed() {
    pool->execute(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, "
        "status_changed_at) VALUES ($1, $1, 'Acme', 'acme', 'PKR', 'Asia/Karachi', 'en', '{}', "
        "'active', "
        "'2025-01-01T00:00:00Z')",
        texts({kTenant}));
    pool->execute(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, "
        "$2, "
        "'o@x.pk', 'x', 'Olive Owner', 'active')",
        texts({kUser, kTenant}));
    pool->execute(
        "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
        "'count', "
        "'PC', 'Piece')",
        texts({kUnit, kTenant}));
    pool->execute(
        "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
        "full_name, role, "
        "roles_json, permissions_json, all_locations, access_token_expires_at, created_at, "
        "updated_at) VALUES "
        "($3, $1, 'Acme', $2, 'o@x.pk', 'Olive Owner', 'owner', '[]', '[]', 1, "
        "'2030-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        texts({kTenant, kUser, kDevice}));
    const std::string role = Uuid::new_v4().to_string();
    pool->execute(
        "INSERT INTO roles (id, tenant_id, name, slug, is_system) VALUES ($1, $2, 'Owner', "
        "'owner', 1)",
        texts({role, kTenant}));
    pool->execute(
        "INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES ($1, $2, $3, $4)",
        texts({Uuid::new_v4().to_string(), kTenant, kUser, role}));
    pool->execute(
        "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) SELECT "
        "lower(hex(randomblob(16))), $1, "
        "$2, id FROM permissions WHERE code LIKE 'product:%'",
        texts({kTenant, role}));
    auto tx = pool->begin();
    for (int i = 0; i < kSeeded; ++i) {
      const bool match = i % (kSeeded / kMatching) == 7;
      const std::string n = std::to_string(i);
      tx.execute(
          "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price, attributes, "
          "status, version, "
          "created_at, updated_at) VALUES ($1, $2, $3, $4, '10', '15', '{}', 'active', 0, "
          "'2026-01-01T00:00:00Z', "
          "'2026-01-01T00:00:00Z')",
          texts({Uuid::now_v7().to_string(), kTenant, "SEED-" + n,
                 (match ? "Zebra crossing " : "Item ") + n}));
    }
    tx.commit();
  }

  // One call with its payload given as JSON text; returns the reply text.
  std::string call(const std::string& name, const std::string& payload_text) {
    std::mutex m;
    std::condition_variable done;
    bool answered = false;
    bool ok = false;
    std::string reply;
    cmd::Call c{name, json::parse(payload_text), "main",
                cmd::Reply([&](bool good, std::string text) {
                  std::lock_guard lock(m);
                  ok = good;
                  reply = std::move(text);
                  answered = true;
                  done.notify_all();
                })};
    engine->invoke_dispatcher(std::move(c));
    std::unique_lock lock(m);
    done.wait(lock, [&] { return answered; });
    if (!ok) throw std::runtime_error(name + " failed: " + reply);
    return reply;
  }
};

// Benchmark functions run several times (the library sizes its batches), so
// every SKU comes from one counter for the whole program.
std::int64_t next_number() {
  static std::int64_t n = 0;
  return n++;
}

World& world() {
  static World w;
  return w;
}

std::string update_payload(const std::string& id, std::int64_t version) {
  return R"({"id":")" + id + R"(","req":{"name":"Renamed )" + std::to_string(version) +
         R"(","sellPrice":"21","version":)" + std::to_string(version) + "}}";
}

std::string create_payload(std::int64_t n) {
  return R"({"req":{"sku":"BENCH-)" + std::to_string(n) + R"(","name":"Bench bolt )" +
         std::to_string(n) + R"(","uom":{"stockUnitId":")" + kUnit +
         R"(","stockUom":"PC","purchaseUom":"PC","salesUom":"PC"},"costPrice":"12.5","sellPrice":"20"}})";
}

// The statements a create cannot do without, each prepared once, in one
// transaction: the product, its default unit profile and stock edge, the audit
// row and the three outbox rows.
constexpr const char* kInsertProduct =
    "INSERT INTO products (id, tenant_id, sku, name, status, attributes, cost_price, sell_price, "
    "version, created_at, updated_at) VALUES ($1, $2, $3, $4, 'draft', '{}', '12.5000', "
    "'20.0000', 0, $5, $5)";
constexpr const char* kInsertProfile =
    "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
    "default_purchase_unit_id, default_sales_unit_id, version, created_at, updated_at) VALUES "
    "($1, $2, $3, $3, $3, 0, $4, $4)";
constexpr const char* kInsertEdge =
    "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, is_stock, "
    "is_sales, is_purchase, is_loose, is_reporting, sort_order, version, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, '1', 1, 1, 1, 0, 1, 0, 0, $5, $5)";
constexpr const char* kAudit =
    "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
    "before_state, after_state, success, performed_at, version, created_at) VALUES ($1, $2, $3, "
    "$4, 'product', $5, $6, $7, 1, $8, 0, $8)";
constexpr const char* kInsertOutbox =
    "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, action, "
    "base_version, data_json, status, attempt_count, created_at, updated_at) VALUES ($1, $2, $3, "
    "$4, $5, $6, $7, $8, $9, 'pending', 0, $10, $10)";
constexpr const char* kMergeOutbox =
    "UPDATE sync_outbox SET data_json = $1, updated_at = $2 WHERE tenant_id = $3 AND table_name = "
    "$4 AND record_id = $5";
const std::string kState = R"({"name":"Bench bolt","sku":"BENCH","version":0})";

db::Values outbox_row(const std::string& table, const std::string& id, const char* action,
                      const std::string& now) {
  return {db::Value::text(Uuid::now_v7().to_string()),
          db::Value::text(kTenant),
          db::Value::text(kDevice),
          db::Value::text(kUser),
          db::Value::text(table),
          db::Value::text(id),
          db::Value::text(action),
          db::Value::i64(0),
          db::Value::text(kState),
          db::Value::text(now)};
}

void create_at_floor(db::Pool& pool, std::int64_t n) {
  const std::string id = Uuid::now_v7().to_string();
  const std::string edge = Uuid::now_v7().to_string();
  const std::string now = "2026-06-01T10:00:00.123456+00:00";
  auto tx = pool.begin();
  tx.execute(kInsertProduct, texts({id, kTenant, "FLOOR-" + std::to_string(n),
                                    "Floor bolt " + std::to_string(n), now}));
  tx.execute(kInsertProfile, texts({id, kTenant, kUnit, now}));
  tx.execute(kInsertEdge, texts({edge, kTenant, id, kUnit, now}));
  tx.execute(kAudit,
             {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(kTenant),
              db::Value::text(kUser), db::Value::text("product:create"), db::Value::text(id),
              db::Value::null(), db::Value::text(kState), db::Value::text(now)});
  tx.execute(kInsertOutbox, outbox_row("products", id, "create", now));
  tx.execute(kInsertOutbox, outbox_row("product_uom_profile", id, "create", now));
  tx.execute(kInsertOutbox, outbox_row("product_uom_edge", edge, "create", now));
  tx.commit();
}

void create_engine(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state)
    benchmark::DoNotOptimize(w.call("catalog_create_product", create_payload(next_number())));
  state.SetItemsProcessed(state.iterations());
}

void create_floor(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) create_at_floor(*w.pool, next_number());
  state.SetItemsProcessed(state.iterations());
}

void update_engine(benchmark::State& state) {
  auto& w = world();
  const json created = json::parse(w.call("catalog_create_product", create_payload(next_number())));
  const std::string id = created["id"];
  std::int64_t version = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.call("catalog_update_product", update_payload(id, version)));
    ++version;
  }
  state.SetItemsProcessed(state.iterations());
}

// The product row, the audit row and its waiting outbox row.
void update_floor(benchmark::State& state) {
  auto& w = world();
  const json created = json::parse(w.call("catalog_create_product", create_payload(next_number())));
  const std::string id = created["id"];
  std::int64_t version = 0;
  for (auto _ : state) {
    const std::string now = "2026-06-01T10:00:00.123456+00:00";
    auto tx = w.pool->begin();
    tx.execute(
        "UPDATE products SET updated_at = $1, version = version + 1, name = $2, sell_price = $3 "
        "WHERE tenant_id = $4 AND id = $5 AND version = $6 AND deleted_at IS NULL",
        {db::Value::text(now), db::Value::text("Renamed " + std::to_string(version)),
         db::Value::text("21.0000"), db::Value::text(kTenant), db::Value::text(id),
         db::Value::i64(version)});
    tx.execute(kAudit,
               {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(kTenant),
                db::Value::text(kUser), db::Value::text("product:update"), db::Value::text(id),
                db::Value::text(kState), db::Value::text(kState), db::Value::text(now)});
    tx.execute(kMergeOutbox, texts({kState, now, kTenant, "products", id}));
    tx.commit();
    ++version;
  }
  state.SetItemsProcessed(state.iterations());
}

void list_engine(benchmark::State& state) {
  auto& w = world();
  std::size_t rows = 0;
  for (auto _ : state) {
    const std::string reply = w.call("catalog_list_products", R"({"filter":{"search":"zebra"}})");
    rows = json::parse(reply).size();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations());
}

void list_bare(benchmark::State& state) {
  auto& w = world();
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = w.pool
               ->fetch_all(
                   "SELECT * FROM products WHERE tenant_id = $1 AND deleted_at IS NULL AND (sku "
                   "LIKE $2 "
                   "ESCAPE '\\' OR name LIKE $2 ESCAPE '\\') ORDER BY name ASC",
                   texts({kTenant, "%zebra%"}))
               .size();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(create_floor)->Name("create/floor")->UseRealTime()->MinTime(2.0);
BENCHMARK(create_engine)->Name("create/engine")->UseRealTime()->MinTime(2.0);
BENCHMARK(update_floor)->Name("update/floor")->UseRealTime()->MinTime(2.0);
BENCHMARK(update_engine)->Name("update/engine")->UseRealTime()->MinTime(2.0);
BENCHMARK(list_bare)->Name("list/bare")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(list_engine)->Name("list/engine")->UseRealTime()->Unit(benchmark::kMillisecond);

// Remembers each run's wall time per call so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.iterations > 0) {
        per_call_[r.run_name.function_name] =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto has = [&](const std::string& a) { return per_call_.count(a) != 0; };
    auto ratio = [&](const char* what, const std::string& a, const std::string& b, double goal) {
      if (!has(a) || !has(b)) return;
      const double r = per_call_[a] / per_call_[b];
      std::printf("%-44s %6.3f  (goal <= %.2f: %s)\n", what, r, goal, r <= goal ? "met" : "MISSED");
    };
    std::printf("\nratios (wall time per call):\n");
    ratio("catalog_create_product: engine / floor", "create/engine", "create/floor", 1.5);
    ratio("catalog_update_product: engine / floor", "update/engine", "update/floor", 1.5);
    ratio("catalog_list_products: engine / bare", "list/engine", "list/bare", 2.0);
    std::printf("\nper call:\n");
    for (const char* name : {"create/engine", "create/floor", "update/engine", "update/floor"}) {
      if (has(name)) std::printf("%-44s %8.1f us\n", name, per_call_[name] * 1e6);
    }
    if (has("list/engine")) {
      std::printf("catalog_list_products, 25 of %d products: %.2f ms per call\n", kSeeded,
                  per_call_["list/engine"] * 1e3);
    }
  }

 private:
  std::map<std::string, double> per_call_;  // seconds
};

}  // namespace

// Statements and transactions of one call, counted by the trace.
void print_counts(const char* what, const std::function<void()>& run) {
  auto& c = counts();
  const auto s0 = c.statements.load();
  const auto t0 = c.transactions.load();
  run();
  std::printf("%-44s %3lld statements, %lld transaction(s)\n", what,
              static_cast<long long>(c.statements.load() - s0),
              static_cast<long long>(c.transactions.load() - t0));
}

void print_statement_counts() {
  auto& w = world();
  std::printf("\nper command (all statements the connections step, BEGIN and COMMIT included):\n");
  std::string id;
  print_counts("catalog_create_product (engine)", [&] {
    id = json::parse(w.call("catalog_create_product", create_payload(next_number())))["id"];
  });
  print_counts("catalog_update_product (engine)",
               [&] { w.call("catalog_update_product", update_payload(id, 0)); });
  print_counts("create floor", [&] { create_at_floor(*w.pool, next_number()); });
}

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_statement_counts();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
  return 0;
}
