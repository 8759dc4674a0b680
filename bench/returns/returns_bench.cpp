// Damage-case completion against the minimum statements it needs, and
// whether it grows with the stock ledger.
//
// Two files opened exactly as the application opens its database, each with
// a signed-in owner and products in pieces at five locations: one with a
// ledger of 10,000 rows (20 products x 5 locations x 100 entries) and one of
// 1,000,000 rows (2,000 products x 5 locations x 100 entries), every pair
// with its snapshot, the desktop's indexes and ANALYZE as start-up leaves
// them.
//
// returns_complete_damage_case on a 20-line in-house draft (drafted outside
// the timed part): the engine against the bare statements of a completion
// (the context and permission reads, the case with its lines and history,
// the snapshots of its 20 pairs, one multi-row ledger insert, 20 snapshot
// updates, the status, the history row, the case read back, the audit row,
// and each changed row read and written into the outbox). Goals: the engine
// at most 1.5 x bare, and the same time on both ledgers.
//
// Times are wall-clock per call. The ratios, the times at both sizes and the
// peak memory are printed after the runs.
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
using fb::kDevice;
using fb::kSqlUuid;
using fb::kTenant;
using fb::kUnit;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Uuid;

namespace {

constexpr int kLocations = 5;
constexpr int kEntriesPerPair = 100;
constexpr int kLines = 20;

struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> products;
  std::vector<std::string> locations;
  std::size_t next = 0;

  explicit World(int product_count) {
    pool =
        fb::open_app_pool(fb::bench_dir() / ("returns-" + std::to_string(product_count) + ".db"));
    fb::migrate(*pool, false);
    seed(product_count);
    fb::create_desktop_indexes(*pool);
    pool->execute("ANALYZE");
    fb::checkpoint(*pool);
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  void seed(int product_count) {
    fb::seed_owner(*pool, "damage_case:%");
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
      fb::seed_product(tx, products.back(), "SKU-" + std::to_string(i));
    }
    tx.execute(
        std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
            std::to_string(kEntriesPerPair) +
            ") INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, "
            "movement_type, quantity, performed_by, performed_at, version, created_at, "
            "updated_at) SELECT " +
            kSqlUuid +
            ", p.tenant_id, p.id, l.id, 'receipt', '1', $1, strftime('%Y-%m-%dT%H:%M:%SZ', "
            "'2025-09-01', '+' || n.i || ' days'), 0, '2026-01-01T00:00:00Z', "
            "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations l CROSS JOIN n",
        texts({kUser}));
    tx.execute(std::string("INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, "
                           "quantity_on_hand, version, created_at, updated_at) SELECT ") +
               kSqlUuid +
               ", p.tenant_id, p.id, l.id, '100', 0, '2026-01-01T00:00:00Z', "
               "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations l");
    tx.commit();
  }

  std::int64_t ledger_rows() {
    return pool->fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger").i64("n");
  }

  // The next 20 products and a location, round robin, so that no pair runs low.
  std::pair<std::vector<std::string>, std::string> batch() {
    const std::size_t at = next++;
    std::vector<std::string> out;
    for (int k = 0; k < kLines; ++k)
      out.push_back(products[(at * kLines + static_cast<std::size_t>(k)) % products.size()]);
    return {out, locations[at % kLocations]};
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

void engine_complete(benchmark::State& state, World& (*world)()) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    const auto [products, location] = w.batch();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& p : products)
      items.push_back({{"productId", p}, {"unitId", kUnit}, {"stockQuantity", "1"}});
    const auto draft = nlohmann::json::parse(
        w.engine->call("returns_create_damage_case", nlohmann::json{{"req",
                                                                     {{"kind", "in_house"},
                                                                      {"locationId", location},
                                                                      {"damageDate", "2026-06-01"},
                                                                      {"items", items}}}}
                                                         .dump()));
    const std::string payload = nlohmann::json{{"id", draft["id"]}}.dump();
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.engine->call("returns_complete_damage_case", payload));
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

// A draft case of the products at the location, written directly.
std::string bare_draft(db::Pool& pool, const std::vector<std::string>& products,
                       const std::string& location) {
  const std::string id = Uuid::now_v7().to_string();
  auto tx = pool.begin();
  tx.execute(
      "INSERT INTO damage_cases (id, tenant_id, dc_number, kind, location_id, status, "
      "damage_date, version, created_at, updated_at) VALUES ($1, $2, 'DC-' || $1, 'in_house', $3, "
      "'draft', '2026-06-01', 0, '2026-06-01T10:00:00Z', '2026-06-01T10:00:00Z')",
      texts({id, kTenant, location}));
  for (const auto& p : products) {
    tx.execute(
        "INSERT INTO damage_case_items (id, tenant_id, damage_case_id, product_id, unit_id, "
        "stock_quantity, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, '1.0000', 0, "
        "'2026-06-01T10:00:00Z', '2026-06-01T10:00:00Z')",
        texts({Uuid::now_v7().to_string(), kTenant, id, p, kUnit}));
  }
  tx.commit();
  return id;
}

void read_case(db::Transaction& tx, const std::string& id) {
  benchmark::DoNotOptimize(tx.fetch_optional(
      "SELECT dc.*, l.code, l.name FROM damage_cases dc LEFT JOIN locations l ON l.tenant_id = "
      "dc.tenant_id AND l.id = dc.location_id WHERE dc.tenant_id = $1 AND dc.id = $2 AND "
      "dc.deleted_at IS NULL",
      texts({kTenant, id})));
  benchmark::DoNotOptimize(tx.fetch_all(
      "SELECT i.*, p.name, p.sku FROM damage_case_items i LEFT JOIN products p ON p.tenant_id = "
      "i.tenant_id AND p.id = i.product_id WHERE i.tenant_id = $1 AND i.damage_case_id = $2 AND "
      "i.deleted_at IS NULL ORDER BY i.created_at, i.id",
      texts({kTenant, id})));
  benchmark::DoNotOptimize(
      tx.fetch_all("SELECT * FROM damage_case_activity WHERE tenant_id = $1 AND damage_case_id = "
                   "$2 ORDER BY occurred_at DESC",
                   texts({kTenant, id})));
}

void bare_complete(benchmark::State& state, World& (*world)()) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    const auto [products, location] = w.batch();
    const std::string id = bare_draft(*w.pool, products, location);
    state.ResumeTiming();

    read_context(*w.pool);
    w.pool->fetch_all(
        "SELECT DISTINCT p.code FROM permissions p INNER JOIN role_permissions rp ON "
        "rp.permission_id = p.id INNER JOIN user_roles ur ON ur.role_id = rp.role_id WHERE "
        "ur.tenant_id = $1 AND ur.user_id = $2 AND rp.tenant_id = $3 AND ur.deleted_at IS NULL "
        "AND rp.deleted_at IS NULL AND p.deleted_at IS NULL",
        texts({kTenant, kUser, kTenant}));
    const std::string now = "2026-06-01T10:00:00.123456+00:00";
    auto tx = w.pool->begin();
    read_case(tx, id);
    // The snapshots of the 20 pairs, then the ledger rows in one statement.
    std::string in;
    db::Values values = texts({kTenant, location});
    for (const auto& p : products) {
      values.push_back(db::Value::text(p));
      in += (in.empty() ? "$" : ", $") + std::to_string(values.size());
    }
    benchmark::DoNotOptimize(tx.fetch_all(
        "SELECT product_id, quantity_on_hand FROM stock_snapshots WHERE tenant_id = $1 AND "
        "location_id = $2 AND product_id IN (" +
            in + ")",
        values));
    std::string rows;
    db::Values ledger;
    std::vector<std::string> entries;
    for (const auto& p : products) {
      entries.push_back(Uuid::now_v7().to_string());
      const std::size_t base = ledger.size();
      for (const auto& v : {entries.back(), kTenant, p, location, id, kUser, now})
        ledger.push_back(db::Value::text(v));
      auto ph = [&](std::size_t k) { return "$" + std::to_string(base + k); };
      rows += std::string(rows.empty() ? "" : ", ") + "(" + ph(1) + ", " + ph(2) + ", " + ph(3) +
              ", " + ph(4) + ", 'damage', '-1.0000', 'damage_case', " + ph(5) +
              ", 'Damage case', " + ph(6) + ", " + ph(7) + ", 0, " + ph(7) + ", " + ph(7) + ")";
    }
    tx.execute(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, reference_type, reference_id, notes, performed_by, performed_at, version, "
        "created_at, updated_at) VALUES " +
            rows,
        ledger);
    for (std::size_t k = 0; k < products.size(); ++k) {
      tx.execute(
          "UPDATE stock_snapshots SET quantity_on_hand = '99.0000', last_ledger_entry_id = $4, "
          "last_recalculated_at = $5, version = version + 1, updated_at = $5 WHERE tenant_id = $1 "
          "AND product_id = $2 AND location_id = $3",
          texts({kTenant, products[k], location, entries[k], now}));
    }
    tx.execute(
        "UPDATE damage_cases SET status = 'completed', version = 1, updated_at = $3 WHERE "
        "tenant_id = $1 AND id = $2 AND version = 0",
        texts({kTenant, id, now}));
    const std::string activity = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO damage_case_activity (id, tenant_id, damage_case_id, action, actor_id, "
        "actor_name, occurred_at, version, created_at, updated_at) VALUES ($1, $2, $3, "
        "'completed', $4, 'Owner', $5, 0, $5, $5)",
        texts({activity, kTenant, id, kUser, now}));
    read_case(tx, id);
    const std::string audit = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
        "before_state, after_state, success, performed_at, version, created_at) VALUES ($1, $2, "
        "$3, 'damage_case:complete', 'damage_case', $4, $5, $5, 1, $6, 0, $6)",
        texts({audit, kTenant, kUser, id, R"({"id":"x","status":"completed"})", now}));
    for (const auto& e : entries) capture_row(tx, "inventory_ledger", e, now);
    capture_row(tx, "damage_case_activity", activity, now);
    capture_row(tx, "damage_cases", id, now);
    capture_row(tx, "audit_logs", audit, now);
    tx.commit();
  }
  state.counters["ledger_rows"] = static_cast<double>(w.ledger_rows());
  state.SetItemsProcessed(state.iterations());
}

#define FV_PAIR(tag, world)                            \
  BENCHMARK_CAPTURE(bare_complete, tag, world)         \
      ->Name(std::string("complete20/bare/") + #tag)   \
      ->UseRealTime()                                  \
      ->MinTime(2.0);                                  \
  BENCHMARK_CAPTURE(engine_complete, tag, world)       \
      ->Name(std::string("complete20/engine/") + #tag) \
      ->UseRealTime()                                  \
      ->MinTime(2.0)

FV_PAIR(10k, &small_world);
FV_PAIR(1M, &large_world);

void summary(const fb::Times& per_call) {
  auto has = [&](const std::string& a) { return per_call.count(a) != 0; };
  std::printf(
      "\nreturns_complete_damage_case, 20 lines (goal: engine at most 1.50 x bare, the same "
      "time on both ledgers):\n");
  for (const char* size : {"10k", "1M"}) {
    const std::string engine = std::string("complete20/engine/") + size;
    const std::string bare = std::string("complete20/bare/") + size;
    if (!has(engine) || !has(bare)) continue;
    std::printf("ledger %-4s engine %8.2f ms  bare %8.2f ms  ratio %.3f\n", size,
                per_call.at(engine) * 1e3, per_call.at(bare) * 1e3,
                per_call.at(engine) / per_call.at(bare));
  }
  if (has("complete20/engine/1M") && has("complete20/engine/10k")) {
    std::printf("engine, 1,000,000 rows / 10,000 rows               %.3f\n",
                per_call.at("complete20/engine/1M") / per_call.at("complete20/engine/10k"));
  }
  std::printf("%-52s %.1f MiB\n", "peak memory (resident)", fb::peak_resident_mib());
}

}  // namespace

int main(int argc, char** argv) {
  fb::RunOptions options;
  options.after = [] {
    for (const auto& [rows, products] : {std::pair{"10,000", 20}, std::pair{"1,000,000", 2'000}}) {
      const fs::path file = fb::bench_dir() / ("returns-" + std::to_string(products) + ".db");
      if (!fs::exists(file)) continue;
      std::printf("database with %-9s ledger rows               %.1f MiB (log %.1f MiB)\n", rows,
                  fb::file_mib(file), fb::file_mib(file.string() + "-wal"));
    }
  };
  return fb::run_main("returns", argc, argv, summary, options);
}
