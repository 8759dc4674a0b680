// Cost of the command engine on the product commands.
//
// 1. catalog_create_product and catalog_update_product through the engine
//    (JSON argument text parsed, dispatched, run, reply text received)
//    against the same SQL statements run directly on the same SQLCipher file
//    through the SQL access layer: the context read, the permission lookup,
//    the transaction, the row write, the read-back, the product's default unit
//    profile and stock edge (create), the audit row, the commit, and after it
//    the change outbox: each changed row's snapshot and its queued change, and
//    the scans for child rows. The device id is a UUID, so the outbox really
//    queues (with any other id the engine would drop the changes).
//    Goal: the engine costs less than twice the bare statements.
// 2. catalog_list_products with a search that matches 25 of 100,000 seeded
//    products, through the engine and as the bare statement.
//
// Times are wall-clock per call (the engine runs each call on its worker
// pool). The ratios and the list time are printed after the runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "desktop/commands/command_table.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/sync/outbox_enqueue/snapshot.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "migrations/script_runner.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/local/sync_outbox/queue.hpp"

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
    db::SqliteOptions o;
    o.path = bench_dir() / "catalog.db";
    o.key_hex = std::string(64, 'd');
    pool = db::open_sqlite_pool(o, {});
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

std::string create_payload(std::int64_t n) {
  return R"({"req":{"sku":"BENCH-)" + std::to_string(n) + R"(","name":"Bench bolt )" +
         std::to_string(n) + R"(","uom":{"stockUnitId":")" + kUnit +
         R"(","stockUom":"PC","purchaseUom":"PC","salesUom":"PC"},"costPrice":"12.5","sellPrice":"20"}})";
}

// The signed-in user's context, read by the frame and by each queued change.
void read_context(db::Pool& pool) {
  pool.fetch_optional(
      "SELECT device_id, tenant_id, tenant_name, user_id, email, full_name, role, roles_json, "
      "permissions_json, "
      "all_locations, default_location_id, access_token_expires_at, created_at, updated_at "
      "FROM user_profile_cache WHERE device_id = $1",
      texts({kDevice}));
}

// The statements of one command's frame before its use case writes.
void context_and_permission(db::Pool& pool) {
  read_context(pool);
  pool.fetch_all(
      "SELECT DISTINCT p.code FROM permissions p INNER JOIN role_permissions rp ON "
      "rp.permission_id = p.id "
      "INNER JOIN user_roles ur ON ur.role_id = rp.role_id WHERE ur.tenant_id = $1 AND ur.user_id "
      "= $2 AND "
      "rp.tenant_id = $3 AND ur.deleted_at IS NULL AND rp.deleted_at IS NULL AND p.deleted_at IS "
      "NULL",
      texts({kTenant, kUser, kTenant}));
}

constexpr const char* kFind =
    "SELECT * FROM products WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
constexpr const char* kAudit =
    "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
    "before_state, "
    "after_state, metadata, ip_address, user_agent, request_id, success, error_message, "
    "performed_at, version, "
    "created_at) VALUES ($1, $2, $3, $4, 'product', $5, $6, $7, NULL, NULL, NULL, NULL, 1, NULL, "
    "$8, 0, $8)";
const std::string kState = R"({"name":"Bench bolt","sku":"BENCH","version":0})";

namespace outbox = ferrovane::persistence::local::sync_outbox;

// One changed row into the outbox after the commit: its snapshot, the
// context, the coalescing queue's statements.
void queue_row(db::Pool& pool, std::string_view table, const std::string& id,
               outbox::OutboxAction action, std::int64_t base) {
  auto snapshot = ferrovane::desktop::sync::outbox_enqueue::row_snapshot_json(pool, table, id);
  read_context(pool);
  outbox::enqueue(
      outbox::OutboxChange{snapshot ? std::optional<std::string>(snapshot->dump()) : std::nullopt,
                           std::string(table), Uuid::parse(kTenant).value(),
                           Uuid::parse(kDevice).value(), Uuid::parse(kUser).value(),
                           Uuid::parse(id).value(), base, action},
      pool, false);
}

// The scan for a product's rows in a child table.
void scan_children(db::Pool& pool, const char* table, const std::string& product_id) {
  benchmark::DoNotOptimize(
      pool.fetch_all(std::string("SELECT id, version FROM ") + table + " WHERE product_id = $1",
                     texts({product_id})));
}

void create_engine(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state)
    benchmark::DoNotOptimize(w.call("catalog_create_product", create_payload(next_number())));
  state.SetItemsProcessed(state.iterations());
}

void create_bare(benchmark::State& state) {
  auto& w = world();
  for (auto _ : state) {
    const std::int64_t n = next_number();
    context_and_permission(*w.pool);
    const std::string id = Uuid::now_v7().to_string();
    const std::string now = "2026-06-01T10:00:00.123456+00:00";
    auto tx = w.pool->begin();
    tx.execute(
        "INSERT INTO products (id, tenant_id, sku, name, description, barcode, status, "
        "attribute_template_id, "
        "attributes, cost_price, sell_price, commission_rule_id, low_stock_threshold, "
        "weight_value, version, "
        "created_at, updated_at) VALUES ($1, $2, $3, $4, NULL, NULL, 'draft', NULL, '{}', '12.5', "
        "'20', NULL, NULL, "
        "NULL, 0, $5, $5)",
        texts({id, kTenant, "BARE-" + std::to_string(n), "Bare bolt " + std::to_string(n), now}));
    benchmark::DoNotOptimize(tx.fetch_optional(kFind, texts({kTenant, id})));
    // The default unit profile: every role in the stock unit, one stock edge.
    tx.execute(
        "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
        "default_purchase_unit_id, "
        "default_sales_unit_id, default_loose_unit_id, default_price_unit_id, version, created_at, "
        "updated_at) "
        "VALUES ($1, $2, $3, $3, $3, NULL, NULL, 0, $4, $4) ON CONFLICT (tenant_id, product_id) DO "
        "UPDATE SET "
        "stock_unit_id = excluded.stock_unit_id, updated_at = excluded.updated_at, "
        "version = product_uom_profile.version + 1",
        texts({id, kTenant, kUnit, now}));
    benchmark::DoNotOptimize(tx.fetch_optional(
        "SELECT * FROM product_uom_profile WHERE tenant_id = $1 AND product_id = $2",
        texts({kTenant, id})));
    const std::string edge = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, "
        "is_stock, is_sales, "
        "is_purchase, is_loose, is_reporting, sort_order, version, created_at, updated_at) VALUES "
        "($1, $2, $3, $4, "
        "'1', 1, 1, 1, 0, 1, 0, 0, $5, $5) ON CONFLICT (product_id, unit_id) DO UPDATE SET "
        "updated_at = excluded.updated_at, version = product_uom_edge.version + 1, deleted_at = "
        "NULL",
        texts({edge, kTenant, id, kUnit, now}));
    benchmark::DoNotOptimize(
        tx.fetch_optional("SELECT e.*, u.code AS unit_code FROM product_uom_edge AS e INNER JOIN "
                          "unit_catalog AS u ON u.tenant_id = "
                          "e.tenant_id AND u.id = e.unit_id WHERE e.tenant_id = $1 AND "
                          "e.product_id = $2 AND e.unit_id = $3",
                          texts({kTenant, id, kUnit})));
    tx.execute(kAudit,
               {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(kTenant),
                db::Value::text(kUser), db::Value::text("product:create"), db::Value::text(id),
                db::Value::null(), db::Value::text(kState), db::Value::text(now)});
    tx.commit();
    // After the commit: the product, its profile and edge, the scans for its other rows.
    queue_row(*w.pool, "products", id, outbox::OutboxAction::Create, 0);
    queue_row(*w.pool, "product_uom_profile", id, outbox::OutboxAction::Create, 0);
    scan_children(*w.pool, "product_uom_edge", id);
    queue_row(*w.pool, "product_uom_edge", edge, outbox::OutboxAction::Create, 0);
    scan_children(*w.pool, "product_uom_cascade_group", id);
    scan_children(*w.pool, "product_prices", id);
    scan_children(*w.pool, "product_recipe_items", id);
  }
  state.SetItemsProcessed(state.iterations());
}

void update_engine(benchmark::State& state) {
  auto& w = world();
  const json created = json::parse(w.call("catalog_create_product", create_payload(next_number())));
  const std::string id = created["id"];
  std::int64_t version = 0;
  for (auto _ : state) {
    const std::string payload = R"({"id":")" + id + R"(","req":{"name":"Renamed )" +
                                std::to_string(version) + R"(","sellPrice":"21","version":)" +
                                std::to_string(version) + "}}";
    benchmark::DoNotOptimize(w.call("catalog_update_product", payload));
    ++version;
  }
  state.SetItemsProcessed(state.iterations());
}

void update_bare(benchmark::State& state) {
  auto& w = world();
  const json created = json::parse(w.call("catalog_create_product", create_payload(next_number())));
  const std::string id = created["id"];
  std::int64_t version = 0;
  for (auto _ : state) {
    context_and_permission(*w.pool);
    benchmark::DoNotOptimize(w.pool->fetch_optional(kFind, texts({kTenant, id})));
    const std::string now = "2026-06-01T10:00:00.123456+00:00";
    auto tx = w.pool->begin();
    tx.execute(
        "UPDATE products SET updated_at = $1, version = version + $2, name = $3, sell_price = $4, "
        "low_stock_threshold = $5, weight_value = $6 WHERE tenant_id = $7 AND id = $8 AND version "
        "= $9 AND "
        "deleted_at IS NULL",
        {db::Value::text(now), db::Value::i64(1),
         db::Value::text("Renamed " + std::to_string(version)), db::Value::text("21"),
         db::Value::null(), db::Value::null(), db::Value::text(kTenant), db::Value::text(id),
         db::Value::i64(version)});
    benchmark::DoNotOptimize(tx.fetch_optional(kFind, texts({kTenant, id})));
    tx.execute(kAudit,
               {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(kTenant),
                db::Value::text(kUser), db::Value::text("product:update"), db::Value::text(id),
                db::Value::text(kState), db::Value::text(kState), db::Value::text(now)});
    tx.commit();
    queue_row(*w.pool, "products", id, outbox::OutboxAction::Update, version);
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
    context_and_permission(*w.pool);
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

BENCHMARK(create_bare)->Name("create/bare")->UseRealTime()->MinTime(2.0);
BENCHMARK(create_engine)->Name("create/engine")->UseRealTime()->MinTime(2.0);
BENCHMARK(update_bare)->Name("update/bare")->UseRealTime()->MinTime(2.0);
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
    auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
      if (has(a) && has(b)) std::printf("%-46s %.3f\n", what, per_call_[a] / per_call_[b]);
    };
    std::printf("\nratios (wall time per call; goal: engine under 2.00 x bare):\n");
    ratio("catalog_create_product: engine / bare", "create/engine", "create/bare");
    ratio("catalog_update_product: engine / bare", "update/engine", "update/bare");
    ratio("catalog_list_products: engine / bare", "list/engine", "list/bare");
    if (has("list/engine")) {
      std::printf("catalog_list_products, 25 of %d products: %.2f ms per call\n", kSeeded,
                  per_call_["list/engine"] * 1e3);
    }
  }

 private:
  std::map<std::string, double> per_call_;  // seconds
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
  return 0;
}
