// Cost of posting a manual adjustment and of the stock overview and stock
// ledger reads, and whether they grow with the ledger.
//
// Every command runs through the engine (JSON argument text parsed,
// dispatched, context and branch scope read, permission checked, the
// statements, the reply written) against the same SQL statements run
// directly on the same SQLCipher file through the SQL access layer. Two
// files: a ledger of 10,000 rows (20 products x 5 locations x 100 entries,
// 100 snapshots) and one of 1,000,000 rows (2,000 products x 5 locations x
// 100 entries, spread over 100 days, and 100,000 snapshots), both opened
// exactly as the application opens its own
// (desktop::state::sql_connection_options) and given the desktop's own
// indexes, as start-up does.
//
// inv_create_adjustment: the transaction with the snapshot read, the ledger
// entry, the snapshot write, the adjustment row and its read-back, the audit
// row, the change capture into the outbox, the commit. Goals: the engine at
// most 1.5 x the bare statements, and the same time on both ledgers (posting
// reads the snapshot, never the ledger).
//
// inv_list_ledger_page (page 1 and page 2,000 at sizes 25 and 100, with a
// product search and a date range), inv_get_ledger_summary (same filter) and
// inv_list_snapshots (every snapshot of the tenant): goals the engine at most
// 1.5 x the bare statements, a ledger page under 50 ms and the summary under
// 100 ms at 1,000,000 rows. The bare page and summary are the statements the
// desktop needs with its kept entry counts (the check that they serve, the
// total or the day a deep page starts on, the page from that day, its units
// and balances): a count that walks every matching entry is not a floor but
// the cost the counts remove. The snapshot list's reply is taken in pieces,
// as the bridge takes it (its digest comes from one more call, untimed); the
// peak memory that one inv_list_snapshots call adds is printed.
//
// Times are wall-clock per call. Each pair's sides take turns, five rounds
// (rounds.hpp); the medians of the rounds and of their ratios, the times at
// both sizes, the load average and the peak memory are printed after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "domain/shared/business_date.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/transaction.hpp"
#include "rounds.hpp"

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
// One migrated file with a signed-in owner, `products` products in PC at five
// locations, each pair with 100 ledger entries and its snapshot, and an engine.
struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> products;
  std::vector<std::string> locations;
  std::size_t next = 0;

  // `product_count` products with ledger entries, and snapshot-only products
  // up to `snapshot_count` snapshots in all.
  // With FV_BENCH_KEEP_DIR set, the files are kept in that folder and a file
  // already there is used as it is (for repeated runs while profiling; the
  // adjustment runs change it).
  World(int product_count, int snapshot_count) {
    const char* keep = std::getenv("FV_BENCH_KEEP_DIR");
    const fs::path file = (keep != nullptr ? fs::path(keep) : fb::bench_dir()) /
                          ("stock-" + std::to_string(product_count) + ".db");
    const bool seeded = keep != nullptr && fs::exists(file);
    pool = fb::open_app_pool(file);
    if (seeded) {
      for (const auto& row : pool->fetch_all("SELECT id FROM locations ORDER BY rowid"))
        locations.push_back(row.text("id"));
      for (const auto& row :
           pool->fetch_all("SELECT id FROM products WHERE sku LIKE 'SKU-%' ORDER BY rowid"))
        products.push_back(row.text("id"));
    } else {
      fb::migrate(*pool, false);
      seed(product_count, snapshot_count);
      fb::create_desktop_indexes(*pool);
      pool->execute("ANALYZE");
      // The seeding's write-ahead log folded into the file, as a running
      // application's checkpoints keep it.
      fb::checkpoint(*pool);
    }
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  void seed(int product_count, int snapshot_count) {
    fb::seed_owner(*pool, "inventory:%");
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
            ", p.tenant_id, p.id, l.id, 'receipt', '1', $1, strftime('%Y-%m-%dT%H:%M:%SZ', "
            "'2025-09-01', '+' || n.i || ' days'), 0, '2026-01-01T00:00:00Z', "
            "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations l CROSS JOIN n",
        texts({kUser}));
    tx.execute(std::string("INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, "
                           "quantity_on_hand, version, created_at, updated_at) SELECT ") +
               kSqlUuid +
               ", p.tenant_id, p.id, l.id, '100', 0, '2026-01-01T00:00:00Z', "
               "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations l");
    // Products that only have snapshots (no ledger entries), up to the count.
    const int extra = snapshot_count / kLocations - product_count;
    if (extra > 0) {
      tx.execute(
          std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
              std::to_string(extra) +
              ") INSERT INTO products (id, tenant_id, sku, name, attributes, status, version, "
              "created_at, updated_at) SELECT " +
              kSqlUuid +
              ", $1, 'SNAP-' || i, 'Stocked ' || i, '{}', 'active', 0, '2026-01-01T00:00:00Z', "
              "'2026-01-01T00:00:00Z' FROM n",
          texts({kTenant}));
      tx.execute(std::string("INSERT INTO stock_snapshots (id, tenant_id, product_id, "
                             "location_id, quantity_on_hand, version, created_at, updated_at) "
                             "SELECT ") +
                 kSqlUuid +
                 ", p.tenant_id, p.id, l.id, '7.25', 0, '2026-01-01T00:00:00Z', "
                 "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations l WHERE p.sku "
                 "LIKE 'SNAP-%'");
    }
    tx.commit();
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
    return engine->call(name, payload_text);
  }
};

World& small_world() {
  static World w(20, 100);
  return w;
}
World& large_world() {
  static World w(2'000, 100'000);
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
    const fb::CallCpu cpu;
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
    const fb::CallCpu cpu;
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

// ---- the stock overview and stock ledger reads ----------------------------

// The ledger filter of the page and summary runs: a product text that about
// half of the products match ("SKU-1", "SKU-10".."SKU-1999") and a range of
// days that about three quarters of the entries fall in.
constexpr const char* kSearch = "SKU-1";
constexpr const char* kFrom = "2025-09-15";
constexpr const char* kTo = "2025-11-30";

std::string filter_args() {
  return std::string(R"("search":")") + kSearch + R"(","dateFrom":")" + kFrom + R"(","dateTo":")" +
         kTo + R"(")";
}

// With FV_BENCH_PROFILE=1, the statements of the last measured call of each
// read, by the read's name, and the file it ran on.
struct ReadProfile {
  std::vector<fb::ProfiledStatement> statements;
  World* world = nullptr;
};
std::map<std::string, ReadProfile>& read_profiles() {
  static std::map<std::string, ReadProfile> m;
  return m;
}
void profile_begin() {
  if (fb::profiling_enabled()) fb::profile_start();
}
void profile_end(const std::string& read, World& w) {
  if (!fb::profiling_enabled()) return;
  fb::profile_stop();
  read_profiles()[read] = {fb::profiled_statements(), &w};
}

// "page2000x100/bare/1M" and the like.
std::string read_name(const char* read, bool engine, World& w, int page = 0, int size = 0) {
  std::string name = read;
  if (page > 0) name += std::to_string(page) + "x" + std::to_string(size);
  return name + (engine ? "/engine/" : "/bare/") + (w.products.size() < 1000 ? "10k" : "1M");
}

// Each profiled read statement by statement, the most virtual machine steps
// first, with the plan of those that did a noticeable share of the work.
void print_read_profiles() {
  for (const auto& [name, profile] : read_profiles()) {
    std::uint64_t steps = 0;
    std::uint64_t calls = 0;
    for (const auto& row : profile.statements) {
      steps += row.vm_steps;
      calls += row.calls;
    }
    std::printf("\nprofile of %s (one call): %llu statements, %llu steps\n", name.c_str(),
                static_cast<unsigned long long>(calls), static_cast<unsigned long long>(steps));
    for (const auto& row : profile.statements) {
      std::string text = row.sql.substr(0, 160);
      std::printf("  %4llu x %5.0f ms %9llu steps %6llu misses  %s\n",
                  static_cast<unsigned long long>(row.calls),
                  static_cast<double>(row.nanoseconds) / 1e6,
                  static_cast<unsigned long long>(row.vm_steps),
                  static_cast<unsigned long long>(row.cache_misses), text.c_str());
      if (row.vm_steps * 20 < steps || row.expanded.empty()) continue;
      try {
        for (const auto& plan :
             profile.world->pool->fetch_all("EXPLAIN QUERY PLAN " + row.expanded))
          std::printf("        | %s\n", plan.text("detail").c_str());
      } catch (const std::exception& e) {
        std::printf("        | (no plan: %s)\n", e.what());
      }
    }
  }
}

void engine_page(benchmark::State& state, World& (*world)(), int page, int size) {
  World& w = world();
  const std::string args = "{" + filter_args() + R"(,"page":)" + std::to_string(page) +
                           R"(,"pageSize":)" + std::to_string(size) + "}";
  for (auto _ : state) {
    const fb::CallCpu cpu;
    profile_begin();
    benchmark::DoNotOptimize(w.call("inv_list_ledger_page", args));
    profile_end(read_name("page", true, w, page, size), w);
  }
  state.SetItemsProcessed(state.iterations());
}

void engine_summary(benchmark::State& state, World& (*world)()) {
  World& w = world();
  const std::string args = "{" + filter_args() + "}";
  for (auto _ : state) {
    const fb::CallCpu cpu;
    benchmark::DoNotOptimize(w.call("inv_get_ledger_summary", args));
  }
  state.SetItemsProcessed(state.iterations());
}

// Peak resident memory above the level before a run, in MiB, per benchmark.
std::map<std::string, double>& peak_growth() {
  static std::map<std::string, double> m;
  return m;
}

// The digest of each list's reply (the same in two builds: the same text).
std::map<std::string, std::uint64_t>& reply_digests() {
  static std::map<std::string, std::uint64_t> m;
  return m;
}

void engine_snapshots(benchmark::State& state, World& (*world)()) {
  World& w = world();
  // The high-water mark starts again here, so what it reaches is one call's peak.
  fb::reset_peak();
  const double before = fb::status_mib("VmRSS");
  std::size_t bytes = 0;
  // The reply is taken in pieces, as the bridge takes it, and never held whole.
  for (auto _ : state) {
    const fb::CallCpu cpu;
    profile_begin();
    bytes = w.engine->call_in_pieces("inv_list_snapshots", "{}", [](std::string_view piece) {
      benchmark::DoNotOptimize(piece.data());
    });
    profile_end(read_name("snapshots", true, w), w);
  }
  // The digest of one more reply, outside the timing.
  std::uint64_t digest = fb::kDigestStart;
  w.engine->call_in_pieces("inv_list_snapshots", "{}",
                           [&](std::string_view piece) { digest = fb::digest(piece, digest); });
  const char* size = world == &large_world ? "inv_list_snapshots, 100,000 snapshots"
                                           : "inv_list_snapshots, 100 snapshots";
  peak_growth()[size] = fb::status_mib("VmHWM") - before;
  reply_digests()[size] = digest;
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations());
}

// The frame every read runs in: the context and the branch scope (two reads
// of the profile) and the user's permission codes.
void bare_frame(db::Pool& pool) {
  read_context(pool);
  read_context(pool);
  pool.fetch_all(
      "SELECT DISTINCT p.code FROM permissions p INNER JOIN role_permissions rp ON "
      "rp.permission_id = p.id INNER JOIN user_roles ur ON ur.role_id = rp.role_id WHERE "
      "ur.tenant_id = $1 AND ur.user_id = $2 AND rp.tenant_id = $3 AND ur.deleted_at IS NULL "
      "AND rp.deleted_at IS NULL AND p.deleted_at IS NULL",
      texts({kTenant, kUser, kTenant}));
}

constexpr const char* kShownFrom = "FROM inventory_ledger l ";
// The page's filter (a product text) between the start of the day `$4` names
// and the end of the day `$5` names. The kept counts serve, so every
// location and user that a live entry names was found present, and the
// products are the ones the counts were chosen from (kCountsHead's
// `chosen`; values from $4: the two days, the page size and the offset).
constexpr const char* kCountedDays =
    "WHERE l.tenant_id = $1 AND l.deleted_at IS NULL AND +l.product_id IN (SELECT id FROM "
    "chosen) AND datetime(l.performed_at) >= datetime($4) AND datetime(l.performed_at) < "
    "datetime($5, '+1 day')";
constexpr const char* kNewest =
    " ORDER BY datetime(l.performed_at) DESC, datetime(l.created_at) DESC, l.id DESC";
constexpr const char* kOldest =
    " ORDER BY datetime(l.performed_at) ASC, datetime(l.created_at) ASC, l.id ASC";

// The display columns of an entry: product, location, user, stock unit and
// the numbers of the documents it refers to.
constexpr const char* kDisplay =
    " SELECT l.*, p.name as product_name, p.sku as product_sku, loc.name as location_name, "
    "u.full_name as performer_name, uc.symbol as unit_symbol, st.transfer_number as "
    "transfer_number, skt.stock_take_number as skt_number, po.po_number as po_number, "
    "so.so_number as so_number, sr.sr_number as sr_number, pr.pr_number as pr_number, "
    "dc.dc_number as dc_number, prod.production_number as production_number, "
    "dl.delivery_number as delivery_number, dl_so.so_number as dl_so_number, COALESCE(soc.name, "
    "dl_soc.name) as customer_name, COALESCE(prod.production_number, st.transfer_number, "
    "po.po_number, so.so_number, sr.sr_number, pr.pr_number, dc.dc_number, "
    "skt.stock_take_number, dl.delivery_number, CASE WHEN l.reference_type = 'adjustment' THEN "
    "'Manual Adjustment' END) as reference_label FROM ledger_with_balance l JOIN products p ON "
    "p.tenant_id = l.tenant_id AND p.id = l.product_id JOIN locations loc ON loc.tenant_id = "
    "l.tenant_id AND loc.id = l.location_id JOIN users u ON u.tenant_id = l.tenant_id AND u.id = "
    "l.performed_by LEFT JOIN product_uom_profile pup ON pup.tenant_id = l.tenant_id AND "
    "pup.product_id = l.product_id LEFT JOIN unit_catalog uc ON uc.tenant_id = l.tenant_id AND "
    "uc.id = pup.stock_unit_id LEFT JOIN stock_transfers st ON st.tenant_id = l.tenant_id AND "
    "st.id = l.transfer_id LEFT JOIN purchase_orders po ON po.tenant_id = l.tenant_id AND po.id = "
    "l.reference_id AND l.reference_type = 'purchase_order' LEFT JOIN sales_orders so ON "
    "so.tenant_id = l.tenant_id AND so.id = l.reference_id AND l.reference_type = 'sales_order' "
    "LEFT JOIN sales_returns sr ON sr.tenant_id = l.tenant_id AND sr.id = l.reference_id AND "
    "l.reference_type = 'sales_return' LEFT JOIN purchase_returns pr ON pr.tenant_id = "
    "l.tenant_id AND pr.id = l.reference_id AND l.reference_type = 'purchase_return' LEFT JOIN "
    "damage_cases dc ON dc.tenant_id = l.tenant_id AND dc.id = l.reference_id AND "
    "l.reference_type = 'damage_case' LEFT JOIN production_orders prod ON prod.tenant_id = "
    "l.tenant_id AND prod.id = l.reference_id AND l.reference_type = 'production_order' LEFT "
    "JOIN stock_takes skt ON skt.tenant_id = l.tenant_id AND skt.id = l.reference_id AND "
    "l.reference_type = 'stock_take' LEFT JOIN deliveries dl ON dl.tenant_id = l.tenant_id AND "
    "dl.id = l.reference_id AND l.reference_type = 'delivery' LEFT JOIN sales_orders dl_so ON "
    "dl_so.tenant_id = dl.tenant_id AND dl_so.id = dl.sales_order_id LEFT JOIN customers soc ON "
    "soc.tenant_id = so.tenant_id AND soc.id = so.customer_id LEFT JOIN customers dl_soc ON "
    "dl_soc.tenant_id = dl_so.tenant_id AND dl_soc.id = dl_so.customer_id";

// The unit maps: profiles, unit edges and cascade groups (of `only`, when
// given, a list of placeholders from $2).
void bare_units(db::Pool& pool, const std::string& only, const db::Values& values) {
  benchmark::DoNotOptimize(
      pool.fetch_all("SELECT pup.product_id, pup.stock_unit_id FROM product_uom_profile pup WHERE "
                     "pup.tenant_id = $1 AND pup.deleted_at IS NULL" +
                         (only.empty() ? "" : " AND pup.product_id IN (" + only + ")"),
                     values));
  benchmark::DoNotOptimize(pool.fetch_all(
      "SELECT e.product_id, e.unit_id, uc.code, uc.name, uc.symbol, e.to_stock_factor, "
      "e.is_stock, e.sort_order FROM product_uom_edge e JOIN unit_catalog uc ON uc.tenant_id = "
      "e.tenant_id AND uc.id = e.unit_id WHERE e.tenant_id = $1 AND e.deleted_at IS NULL" +
          (only.empty() ? "" : " AND e.product_id IN (" + only + ")"),
      values));
  benchmark::DoNotOptimize(
      pool.fetch_all("SELECT g.id, g.product_id, g.label, g.unit_ids, g.sort_order FROM "
                     "product_uom_cascade_group g WHERE g.tenant_id = $1 AND g.deleted_at IS NULL" +
                         (only.empty() ? "" : " AND g.product_id IN (" + only + ")") +
                         " ORDER BY g.sort_order, datetime(g.created_at)",
                     values));
}

// "$2,$3,..." for the texts, and the values with the tenant first.
std::pair<std::string, db::Values> id_list(const std::set<std::string>& ids) {
  std::string list;
  db::Values values = texts({kTenant});
  for (const auto& id : ids) {
    if (!list.empty()) list += ",";
    values.push_back(db::Value::text(id));
    list += "$" + std::to_string(values.size());
  }
  return {list, values};
}

// The kept counts of the filter's products and range (the desktop's entry
// counts per month, with the same per day of the month): the matching
// products chosen once from the trigram index, the months September to
// November, September cut to its days from the 15th. Values: tenant, the
// LIKE pattern, the trigram phrase.
constexpr const char* kCountsHead =
    "WITH chosen(id) AS MATERIALIZED (SELECT p.id FROM products_search CROSS JOIN products p ON "
    "p.rowid = products_search.rowid WHERE p.tenant_id = $1 AND (LOWER(p.name) LIKE LOWER($2) "
    "ESCAPE '!' OR LOWER(p.sku) LIKE LOWER($2) ESCAPE '!') AND products_search MATCH $3) ";
constexpr const char* kCountsWhere =
    " FROM local_ledger_month_counts WHERE tenant_id = $1 AND location_id = '' AND product_id IN "
    "(SELECT id FROM chosen) AND month >= '2025-09' AND month <= '2025-11'";

std::string day_column(int d) {
  return (d < 10 ? "d0" : "d") + std::to_string(d);
}

// The entries of a month row inside the range.
std::string in_range() {
  std::string out = "CASE WHEN month = '2025-09' THEN (";
  for (int d = 15; d <= 31; ++d) out += (d > 15 ? " + " : "") + day_column(d);
  return out + ") ELSE n END";
}

db::Values counts_values() {
  return texts({kTenant, std::string("%") + kSearch + "%", std::string("\"") + kSearch + "\""});
}

// Whether the counts serve: the workspace's zone (its dates are its business
// days, as the counts keep them), the kept tables present, the tenant not
// noted for a change of zone since they were made, and no live entry naming
// a missing location or user (a walk of the distinct ids each).
void bare_counts_check(db::Pool& pool) {
  benchmark::DoNotOptimize(
      pool.fetch_optional("SELECT timezone FROM tenants WHERE id = $1", texts({kTenant})));
  benchmark::DoNotOptimize(pool.fetch_one(
      "SELECT COALESCE(SUM(name = $1), 0) AS counts, COALESCE(SUM(name = $2), 0) AS search, "
      "COALESCE(SUM(name = $3), 0) AS stale FROM sqlite_master WHERE type = 'table' AND name IN "
      "($1, $2, $3)",
      texts({"local_ledger_month_counts", "products_search", "local_ledger_month_counts_stale"})));
  benchmark::DoNotOptimize(pool.fetch_optional(
      "SELECT 1 AS stale FROM local_ledger_month_counts_stale WHERE tenant_id = $1",
      texts({kTenant})));
  for (const auto& [column, table] :
       {std::pair{"location_id", "locations"}, std::pair{"performed_by", "users"}}) {
    const std::string c(column);
    benchmark::DoNotOptimize(pool.fetch_optional(
        "WITH RECURSIVE used(id) AS (SELECT (SELECT MIN(l." + c +
            ") FROM inventory_ledger l WHERE l.tenant_id = $1 AND l.deleted_at IS NULL) UNION "
            "ALL SELECT (SELECT MIN(l." +
            c + ") FROM inventory_ledger l WHERE l.tenant_id = $1 AND l.deleted_at IS NULL AND l." +
            c +
            " > used.id) FROM used WHERE used.id IS NOT NULL) SELECT used.id FROM used WHERE "
            "used.id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " +
            table + " r WHERE r.tenant_id = $1 AND r.id = used.id) LIMIT 1",
        texts({kTenant})));
  }
}

void bare_page(benchmark::State& state, World& (*world)(), int page, int size) {
  World& w = world();
  const std::int64_t offset = static_cast<std::int64_t>(size) * (page - 1);
  for (auto _ : state) {
    const fb::CallCpu cpu;
    profile_begin();
    bare_frame(*w.pool);
    bare_counts_check(*w.pool);
    // The total, and for a deep page the day its first entry is on: the
    // months newest first with their entries per day, the days of the one
    // holding it walked down.
    std::int64_t skip = offset;
    std::string day = kTo;
    std::int64_t day_n = 0;
    if (offset == 0) {
      benchmark::DoNotOptimize(w.pool->fetch_one(std::string(kCountsHead) + "SELECT COALESCE(SUM(" +
                                                     in_range() + "), 0) AS total" + kCountsWhere,
                                                 counts_values()));
    } else {
      std::string sums;
      for (int d = 1; d <= 31; ++d) sums += ", SUM(" + day_column(d) + ") AS " + day_column(d);
      bool found = false;
      for (const auto& row :
           w.pool->fetch_all(std::string(kCountsHead) + "SELECT month, SUM(n) AS n" + sums +
                                 kCountsWhere + " GROUP BY month ORDER BY month DESC",
                             counts_values())) {
        const std::string month = row.text("month");
        const int first = month == "2025-09" ? 15 : 1;
        std::int64_t n = 0;
        for (int d = first; d <= 31; ++d) n += row.i64(day_column(d));
        if (found) continue;
        if (skip >= n) {
          skip -= n;
          continue;
        }
        found = true;
        for (int d = 31; d >= first; --d) {
          const std::int64_t on_day = row.i64(day_column(d));
          if (skip < on_day) {
            day = month + (d < 10 ? "-0" : "-") + std::to_string(d);
            day_n = on_day;
            break;
          }
          skip -= on_day;
        }
      }
    }
    // The page from that day down; past the middle of its day, the rest of
    // the day oldest first and then the newest entries of the days before.
    const auto walk = [&](const std::string& first, const std::string& last, const char* order,
                          std::int64_t limit, std::int64_t at) {
      db::Values paged = counts_values();
      // The workspace's days: Karachi's, from 19:00 UTC the day before.
      paged.push_back(db::Value::text(first + "T00:00:00+05:00"));
      paged.push_back(db::Value::text(last + "T00:00:00+05:00"));
      paged.push_back(db::Value::i64(limit));
      paged.push_back(db::Value::i64(at));
      return w.pool->fetch_all(std::string(kCountsHead) +
                                   ", ledger_with_balance AS (SELECT l.*, l.quantity AS "
                                   "balance_after " +
                                   kShownFrom + kCountedDays + order + " LIMIT $6 OFFSET $7)" +
                                   kDisplay + kNewest,
                               paged);
    };
    std::vector<db::Row> rows;
    if (day_n > 0 && skip * 2 > day_n) {
      const std::int64_t take = std::min<std::int64_t>(size, day_n - skip);
      rows = walk(day, day, kOldest, take, day_n - skip - take);
      if (take < size) {
        const std::string before =
            ferrovane::domain::shared::BusinessDate::parse(day).value().add_days(-1).to_text();
        for (auto& row : walk(kFrom, before, kNewest, size - take, 0)) rows.push_back(row);
      }
    } else {
      rows = walk(kFrom, day, kNewest, size, skip);
    }
    if (rows.empty()) {
      profile_end(read_name("page", false, w, page, size), w);
      continue;
    }
    std::set<std::string> products;
    std::set<std::string> entries;
    for (const auto& row : rows) {
      products.insert(row.text("product_id"));
      entries.insert(row.text("id"));
    }
    const auto [product_list, product_values] = id_list(products);
    bare_units(*w.pool, product_list, product_values);
    // The balances: the histories of the entries' products and locations
    // with the keys of their order, each history put in order apart.
    const auto [entry_list, entry_values] = id_list(entries);
    std::map<std::pair<std::string, std::string>, std::vector<std::array<std::string, 4>>>
        histories;
    db::for_each_row(
        *w.pool,
        "SELECT l.id, l.product_id, l.location_id, l.quantity, datetime(l.performed_at) AS "
        "performed, datetime(l.created_at) AS made FROM inventory_ledger l WHERE l.tenant_id = $1 "
        "AND l.deleted_at IS NULL AND (l.product_id, l.location_id) IN (SELECT "
        "selected.product_id, selected.location_id FROM inventory_ledger selected WHERE "
        "selected.tenant_id = $1 AND selected.id IN (" +
            entry_list + "))",
        entry_values, [&](const db::Row& row) {
          histories[{row.text("product_id"), row.text("location_id")}].push_back(
              {row.text("performed"), row.text("made"), row.text("id"), row.text("quantity")});
        });
    for (auto& [place, history] : histories) std::sort(history.begin(), history.end());
    benchmark::DoNotOptimize(histories.size());
    profile_end(read_name("page", false, w, page, size), w);
  }
  state.SetItemsProcessed(state.iterations());
}

void bare_summary(benchmark::State& state, World& (*world)()) {
  World& w = world();
  for (auto _ : state) {
    const fb::CallCpu cpu;
    bare_frame(*w.pool);
    bare_counts_check(*w.pool);
    benchmark::DoNotOptimize(w.pool->fetch_all(
        std::string(kCountsHead) + "SELECT product_id, quantity, SUM(" + in_range() + ") AS n" +
            kCountsWhere + " GROUP BY product_id, quantity",
        counts_values()));
  }
  state.SetItemsProcessed(state.iterations());
}

// The statements the whole list needs: the frame, the unit maps, the open
// reservations, the tenant's locations and its products' stock unit symbols
// (each read once), then the products in name order with their snapshots,
// every row stepped.
void bare_snapshots(benchmark::State& state, World& (*world)()) {
  World& w = world();
  for (auto _ : state) {
    const fb::CallCpu cpu;
    profile_begin();
    bare_frame(*w.pool);
    bare_units(*w.pool, "", texts({kTenant}));
    benchmark::DoNotOptimize(w.pool->fetch_all(
        "SELECT soi.product_id, so.location_id, soi.stock_quantity, soi.shipped_stock_quantity "
        "FROM sales_order_items soi JOIN sales_orders so ON so.tenant_id = soi.tenant_id AND "
        "so.id = soi.so_id WHERE soi.tenant_id = $1 AND so.status = 'confirmed' AND "
        "so.deleted_at IS NULL AND soi.deleted_at IS NULL AND soi.product_id IS NOT NULL",
        texts({kTenant})));
    std::size_t rows = 0;
    const auto step = [&](const db::Row&) { ++rows; };
    db::for_each_row(*w.pool, "SELECT id, name, location_type FROM locations WHERE tenant_id = $1",
                     texts({kTenant}), step);
    db::for_each_row(*w.pool,
                     "SELECT pup.product_id, uc.symbol FROM product_uom_profile pup JOIN "
                     "unit_catalog uc ON uc.tenant_id = pup.tenant_id AND uc.id = "
                     "pup.stock_unit_id WHERE pup.tenant_id = $1 AND pup.deleted_at IS NULL",
                     texts({kTenant}), step);
    db::for_each_row(
        *w.pool,
        "SELECT s.id, s.product_id, s.location_id, s.quantity_on_hand, s.updated_at, p.name AS "
        "product_name, p.sku, p.low_stock_threshold FROM products p CROSS JOIN stock_snapshots s "
        "ON s.tenant_id = p.tenant_id AND s.product_id = p.id WHERE p.tenant_id = $1 AND "
        "s.deleted_at IS NULL ORDER BY p.name ASC",
        texts({kTenant}), step);
    benchmark::DoNotOptimize(rows);
    profile_end(read_name("snapshots", false, w), w);
  }
  state.SetItemsProcessed(state.iterations());
}

constexpr int kRounds = 5;

// Every pair's bare and engine side in turns, round after round (rounds.hpp),
// named "adjust/engine/10k/round:00" and so on.
const bool registered = [] {
  using Body = std::function<void(benchmark::State&)>;
  std::vector<fb::Side> sides;
  auto pair = [&](const std::string& name, const char* size, Body bare, Body engine,
                  double min_time) {
    for (const auto& [side, body] : {std::pair{"/bare/", bare}, std::pair{"/engine/", engine}}) {
      sides.push_back({name + side + size, [body, min_time](const std::string& run) {
                         return fb::register_round(run, body)->UseRealTime()->MinTime(min_time);
                       }});
    }
  };
  for (const auto& [size, world] : {std::pair{"10k", &small_world}, std::pair{"1M", &large_world}})
    pair(
        "adjust", size, [world](auto& s) { bare_run(s, world); },
        [world](auto& s) { engine_run(s, world); }, 0.5);
  auto page = [&](const char* size, World& (*world)(), int number, int rows) {
    pair(
        "page" + std::to_string(number) + "x" + std::to_string(rows), size,
        [=](auto& s) { bare_page(s, world, number, rows); },
        [=](auto& s) { engine_page(s, world, number, rows); }, 0.3);
  };
  page("10k", &small_world, 1, 25);
  page("1M", &large_world, 1, 25);
  page("1M", &large_world, 2000, 25);
  page("1M", &large_world, 1, 100);
  page("1M", &large_world, 2000, 100);
  for (const auto& [size, world] : {std::pair{"10k", &small_world}, std::pair{"1M", &large_world}})
    pair(
        "summary", size, [world](auto& s) { bare_summary(s, world); },
        [world](auto& s) { engine_summary(s, world); }, 0.3);
  for (const auto& [size, world] : {std::pair{"10k", &small_world}, std::pair{"1M", &large_world}})
    pair(
        "snapshots", size, [world](auto& s) { bare_snapshots(s, world); },
        [world](auto& s) { engine_snapshots(s, world); }, 0.3);
  fb::register_rounds(sides, kRounds);
  return true;
}();

void summary(const fb::Times& times) {
  std::printf(
      "\nper call, median of %d rounds (goal: engine at most 1.50 x bare, the adjustment the "
      "same on both ledgers, a ledger page under 50 ms and the summary under 100 ms at "
      "1,000,000 rows); %s at the end:\n",
      kRounds, fb::load_average().c_str());
  for (const char* read :
       {"adjust", "page1x25", "page2000x25", "page1x100", "page2000x100", "summary", "snapshots"}) {
    for (const char* size : {"10k", "1M"}) {
      char label[48];
      std::snprintf(label, sizeof label, "%-13s %-3s", read, size);
      fb::print_pair(times, label, std::string(read) + "/engine/" + size,
                     std::string(read) + "/bare/" + size);
    }
  }
  const auto small = fb::round_times(times, "adjust/engine/10k");
  const auto large = fb::round_times(times, "adjust/engine/1M");
  if (!small.empty() && !large.empty())
    std::printf("inv_create_adjustment (engine), 1,000,000 / 10,000 ledger rows: %.3f\n",
                fb::median(large) / fb::median(small));
  for (const auto& [name, digest] : reply_digests()) {
    std::printf("%-52s %016llx\n", ("reply digest, " + name).c_str(),
                static_cast<unsigned long long>(digest));
  }
  for (const auto& [name, mib] : peak_growth()) {
    std::printf("%-52s %.1f MiB\n", ("peak memory added by one call, " + name).c_str(), mib);
  }
  std::printf("%-52s %.1f MiB\n", "peak memory (resident)", fb::peak_resident_mib());
  print_read_profiles();
}

}  // namespace

int main(int argc, char** argv) {
  fb::RunOptions options;
  // The two files on disk, and their write-ahead logs, as the runs left them.
  options.after = [] {
    for (const auto& [rows, products] : {std::pair{"10,000", 20}, std::pair{"1,000,000", 2'000}}) {
      const fs::path file = fb::bench_dir() / ("stock-" + std::to_string(products) + ".db");
      if (!fs::exists(file)) continue;
      std::printf("database with %-9s ledger rows               %.1f MiB (log %.1f MiB)\n", rows,
                  fb::file_mib(file), fb::file_mib(file.string() + "-wal"));
    }
  };
  return fb::run_main("stock", argc, argv, summary, options);
}
