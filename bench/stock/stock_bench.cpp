// Cost of posting a manual adjustment, and whether it grows with the ledger.
//
// inv_create_adjustment through the engine (JSON argument text parsed,
// dispatched, context and branch scope read, unit factor read, permission
// checked, the transaction with the snapshot read, the ledger entry, the
// snapshot write, the adjustment row and its read-back, the audit row, the
// change capture of the ledger entry and the adjustment into the outbox, the
// commit, the reply written) against the same SQL statements run directly on
// the same SQLCipher file through the SQL access layer. Two files: a ledger of
// 10,000 rows (20 products x 5 locations x 100 entries) and one of 1,000,000
// rows (2,000 products x 5 locations x 100 entries), both opened exactly as
// the application opens its own (desktop::state::sql_connection_options).
// Goals: the engine at most 1.5 x the bare statements, and the time per
// adjustment the same on both ledgers (posting reads the snapshot, never the
// ledger).
//
// Times are wall-clock per call. The ratios, the times at both sizes and the
// peak memory are printed after the runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desktop/commands/command_table.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/state/db/encryption.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "migrations/script_runner.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"

namespace cmd = ferrovane::desktop::commands;
namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kLocations = 5;
constexpr int kEntriesPerPair = 100;
const std::string kTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
const std::string kUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";
const std::string kUnit = "0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1";
const std::string kDevice = "0190f5a2-6c1e-4a3b-9c4d-5e6f708193d1";

fs::path bench_dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("fv-stock-bench-" + std::to_string(::getpid()));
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

// A UUID text made by SQLite from random bytes (version 4 layout), drawn
// afresh for every row.
constexpr const char* kSqlUuid =
    "(lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || "
    "substr(lower(hex(randomblob(2))), 2) || '-8' || substr(lower(hex(randomblob(2))), 2) || "
    "'-' || lower(hex(randomblob(6))))";

// One migrated file with a signed-in owner, `products` products in PC at five
// locations, each pair with 100 ledger entries and its snapshot, and an engine.
struct World {
  std::shared_ptr<db::Pool> pool;
  std::shared_ptr<cmd::CommandState> state;
  std::unique_ptr<cmd::Engine> engine;
  std::vector<std::string> products;
  std::vector<std::string> locations;
  std::size_t next = 0;

  explicit World(int product_count) {
    const db::SqliteOptions options = ferrovane::desktop::state::sql_connection_options(
        bench_dir() / ("stock-" + std::to_string(product_count) + ".db"), std::string(64, 'd'));
    pool = db::open_sqlite_pool(options, {});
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
    seed(product_count);
    engine = std::make_unique<cmd::Engine>(cmd::command_table(),
                                           cmd::EngineServices{[this] { return state; }}, 2);
  }
  ~World() {
    engine->join();
    pool->close();
  }

  void seed(int product_count) {
    pool->execute(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, status_changed_at) VALUES ($1, $1, 'Acme', 'acme', 'PKR', "
        "'Asia/Karachi', 'en', '{}', 'active', '2025-01-01T00:00:00Z')",
        texts({kTenant}));
    pool->execute(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, "
        "$2, 'o@x.pk', 'x', 'Olive Owner', 'active')",
        texts({kUser, kTenant}));
    pool->execute(
        "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
        "'count', 'PC', 'Piece')",
        texts({kUnit, kTenant}));
    pool->execute(
        "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
        "full_name, role, roles_json, permissions_json, all_locations, access_token_expires_at, "
        "created_at, updated_at) VALUES ($3, $1, 'Acme', $2, 'o@x.pk', 'Olive Owner', 'owner', "
        "'[]', '[]', 1, '2030-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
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
        "lower(hex(randomblob(16))), $1, $2, id FROM permissions WHERE code LIKE 'inventory:%'",
        texts({kTenant, role}));
    auto tx = pool->begin();
    for (int l = 0; l < kLocations; ++l) {
      locations.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO locations (id, tenant_id, name, code, location_type, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $3, 'store', 0, '2026-01-01T00:00:00Z', "
          "'2026-01-01T00:00:00Z')",
          texts({locations.back(), kTenant, "L" + std::to_string(l)}));
    }
    for (int i = 0; i < product_count; ++i) {
      products.push_back(Uuid::now_v7().to_string());
      const std::string& p = products.back();
      tx.execute(
          "INSERT INTO products (id, tenant_id, sku, name, attributes, status, version, "
          "created_at, updated_at) VALUES ($1, $2, $3, $3, '{}', 'active', 0, "
          "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
          texts({p, kTenant, "SKU-" + std::to_string(i)}));
      tx.execute(
          "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
          "default_purchase_unit_id, default_sales_unit_id) VALUES ($1, $2, $3, $3, $3)",
          texts({p, kTenant, kUnit}));
      tx.execute(
          "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, "
          "is_stock, is_sales) VALUES ($1, $2, $3, $4, '1', 1, 1)",
          texts({Uuid::now_v7().to_string(), kTenant, p, kUnit}));
    }
    // 100 receipts of 1 per product and location, then the snapshots at 100.
    tx.execute(
        std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
            std::to_string(kEntriesPerPair) +
            ") INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, "
            "movement_type, quantity, performed_by, performed_at, version, created_at, "
            "updated_at) SELECT " +
            kSqlUuid +
            ", p.tenant_id, p.id, l.id, 'receipt', '1', $1, '2026-01-01T00:00:00Z', 0, "
            "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations "
            "l CROSS JOIN n",
        texts({kUser}));
    tx.execute(std::string("INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, "
                           "quantity_on_hand, version, created_at, updated_at) SELECT ") +
               kSqlUuid +
               ", p.tenant_id, p.id, l.id, '100', 0, '2026-01-01T00:00:00Z', "
               "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations l");
    tx.commit();
    pool->execute("ANALYZE");
  }

  std::int64_t ledger_rows() {
    return pool->fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger").i64("n");
  }

  // The next (product, location) pair, round robin.
  std::pair<std::string, std::string> pair() {
    const std::size_t at = next++;
    return {products[at % products.size()], locations[(at / products.size()) % kLocations]};
  }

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

World& small_world() {
  static World w(20);
  return w;
}
World& large_world() {
  static World w(2'000);
  return w;
}

// Alternating add and remove of 1 keeps every stock near where it started.
const char* type_for(std::int64_t n) {
  return n % 2 == 0 ? "add" : "remove";
}

void engine_run(benchmark::State& state, World& (*world)()) {
  World& w = world();
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto [product, location] = w.pair();
    benchmark::DoNotOptimize(w.call("inv_create_adjustment",
                                    R"({"req":{"productId":")" + product + R"(","locationId":")" +
                                        location + R"(","adjustmentType":")" + type_for(n++) +
                                        R"(","quantity":"1","unitId":")" + kUnit +
                                        R"(","auditNote":"bench"}})"));
  }
  state.counters["ledger_rows"] = static_cast<double>(w.ledger_rows());
  state.SetItemsProcessed(state.iterations());
}

void read_context(db::Pool& pool) {
  pool.fetch_optional(
      "SELECT device_id, tenant_id, tenant_name, user_id, email, full_name, role, roles_json, "
      "permissions_json, all_locations, default_location_id, access_token_expires_at, "
      "created_at, updated_at FROM user_profile_cache WHERE device_id = $1",
      texts({kDevice}));
}

constexpr const char* kAudit =
    "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
    "before_state, after_state, metadata, ip_address, user_agent, request_id, success, "
    "error_message, performed_at, version, created_at) VALUES ($1, $2, $3, 'inventory:adjust', "
    "'manual_adjustment', $4, NULL, $5, NULL, NULL, NULL, NULL, 1, NULL, $6, 0, $6)";

constexpr const char* kInsertOutbox =
    "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, action, "
    "base_version, data_json, status, attempt_count, created_at, updated_at) VALUES ($1, $2, $3, "
    "$4, $5, $6, 'create', 0, $7, 'pending', 0, $8, $8)";

// One changed row into the outbox: its stored form as the payload.
void capture_row(db::Transaction& tx, const char* table, const std::string& id,
                 const std::string& now) {
  const auto row =
      tx.fetch_optional(std::string("SELECT * FROM ") + table + " WHERE id = $1", texts({id}));
  benchmark::DoNotOptimize(row);
  tx.execute(kInsertOutbox, texts({Uuid::now_v7().to_string(), kTenant, kDevice, kUser, table, id,
                                   R"({"id":"x"})", now}));
}

void bare_run(benchmark::State& state, World& (*world)()) {
  World& w = world();
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto [product, location] = w.pair();
    const bool add = n++ % 2 == 0;
    // The frame: context, branch scope, the unit factor, the permission.
    read_context(*w.pool);
    read_context(*w.pool);
    benchmark::DoNotOptimize(w.pool->fetch_optional(
        "SELECT to_stock_factor FROM product_uom_edge WHERE tenant_id = $1 AND product_id = $2 "
        "AND unit_id = $3 AND deleted_at IS NULL",
        texts({kTenant, product, kUnit})));
    w.pool->fetch_all(
        "SELECT DISTINCT p.code FROM permissions p INNER JOIN role_permissions rp ON "
        "rp.permission_id = p.id INNER JOIN user_roles ur ON ur.role_id = rp.role_id WHERE "
        "ur.tenant_id = $1 AND ur.user_id = $2 AND rp.tenant_id = $3 AND ur.deleted_at IS NULL "
        "AND rp.deleted_at IS NULL AND p.deleted_at IS NULL",
        texts({kTenant, kUser, kTenant}));
    const std::string now = "2026-06-01T10:00:00.123456+00:00";
    const std::string adjustment = Uuid::now_v7().to_string();
    const std::string entry = Uuid::now_v7().to_string();
    auto tx = w.pool->begin();
    const auto on_hand = tx.fetch_optional(
        "SELECT quantity_on_hand FROM stock_snapshots WHERE tenant_id = $1 AND product_id = $2 "
        "AND location_id = $3",
        texts({kTenant, product, location}));
    const std::string balance = on_hand->text("quantity_on_hand") == "100" && add ? "101" : "100";
    tx.execute(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, reference_id, transfer_id, notes, performed_by, "
        "performed_at, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, NULL, "
        "'adjustment', $7, NULL, 'bench', $8, $9, 0, $9, $9)",
        texts({entry, kTenant, product, location, add ? "adjustment_in" : "adjustment_out",
               add ? "1" : "-1", adjustment, kUser, now}));
    tx.execute(
        "UPDATE stock_snapshots SET quantity_on_hand = $4, last_ledger_entry_id = $5, "
        "last_recalculated_at = $6, version = version + 1, updated_at = $6 WHERE tenant_id = $1 "
        "AND product_id = $2 AND location_id = $3",
        texts({kTenant, product, location, balance, entry, now}));
    tx.execute(
        "INSERT INTO manual_adjustments (id, tenant_id, product_id, location_id, "
        "adjustment_type, unit_id, stock_quantity, audit_note, balance_after, ledger_entry_id, "
        "performed_by, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, '1', "
        "'bench', $7, $8, $9, 0, $10, $10)",
        texts({adjustment, kTenant, product, location, add ? "add" : "remove", kUnit, balance,
               entry, kUser, now}));
    benchmark::DoNotOptimize(tx.fetch_optional(
        "SELECT a.*, p.name as product_name, p.sku, loc.name as location_name, u.name as "
        "unit_name FROM manual_adjustments a JOIN products p ON p.id = a.product_id AND "
        "p.tenant_id = a.tenant_id JOIN locations loc ON loc.id = a.location_id AND "
        "loc.tenant_id = a.tenant_id JOIN unit_catalog u ON u.id = a.unit_id AND u.tenant_id = "
        "a.tenant_id WHERE a.tenant_id = $1 AND a.id = $2 AND a.deleted_at IS NULL",
        texts({kTenant, adjustment})));
    tx.execute(kAudit, texts({Uuid::now_v7().to_string(), kTenant, kUser, adjustment,
                              R"({"id":"x","stockQuantity":"1"})", now}));
    capture_row(tx, "inventory_ledger", entry, now);
    capture_row(tx, "manual_adjustments", adjustment, now);
    tx.commit();
  }
  state.counters["ledger_rows"] = static_cast<double>(w.ledger_rows());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(bare_run, small, &small_world)
    ->Name("adjust/bare/10k")
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(engine_run, small, &small_world)
    ->Name("adjust/engine/10k")
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(bare_run, large, &large_world)
    ->Name("adjust/bare/1M")
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK_CAPTURE(engine_run, large, &large_world)
    ->Name("adjust/engine/1M")
    ->UseRealTime()
    ->MinTime(2.0);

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
      if (has(a) && has(b)) std::printf("%-52s %.3f\n", what, per_call_[a] / per_call_[b]);
    };
    std::printf(
        "\nratios (wall time per call; goal: engine at most 1.50 x bare, and the same "
        "time on both ledgers):\n");
    ratio("inv_create_adjustment, 10,000 ledger rows: engine / bare", "adjust/engine/10k",
          "adjust/bare/10k");
    ratio("inv_create_adjustment, 1,000,000 ledger rows: engine / bare", "adjust/engine/1M",
          "adjust/bare/1M");
    ratio("inv_create_adjustment: 1,000,000 rows / 10,000 rows", "adjust/engine/1M",
          "adjust/engine/10k");
    for (const char* name : {"adjust/engine/10k", "adjust/engine/1M"}) {
      if (has(name)) std::printf("%-52s %.1f us per call\n", name, per_call_[name] * 1e6);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-52s %.1f MiB\n", "peak memory (resident)",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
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
  // The two files on disk, and their write-ahead logs, as the runs left them.
  const auto mib = [](const fs::path& path) {
    std::error_code size_error;
    const auto bytes = fs::file_size(path, size_error);
    return size_error ? 0.0 : static_cast<double>(bytes) / (1024.0 * 1024.0);
  };
  for (const auto& [rows, products] : {std::pair{"10,000", 20}, std::pair{"1,000,000", 2'000}}) {
    const fs::path file = bench_dir() / ("stock-" + std::to_string(products) + ".db");
    if (!fs::exists(file)) continue;
    std::printf("database with %-9s ledger rows               %.1f MiB (log %.1f MiB)\n", rows,
                mib(file), mib(file.string() + "-wal"));
  }
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
  return 0;
}
