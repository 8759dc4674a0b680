// Cost of saving and posting a production order, and of listing orders, and
// whether posting grows with the inputs' history.
//
// Every command runs through the engine (JSON argument text parsed,
// dispatched, context and branch scope read, permissions checked, the
// statements, the change capture, the reply written) against the statements
// it needs run directly on the same SQLCipher file. Two files, seeded by a
// child process, opened exactly as the application opens its own (its
// connection and pool options) and given the desktop's own indexes and
// tables, as start-up does: 20 input
// products with 1,000 inbound ledger rows each, and 20 with 100,000 each
// (2,000,000 rows); each file also holds 1,000 orders of 20 lines.
//
// create_and_post_production_order with 20 inputs: the order and its lines,
// the number, per input the unit factor, the inbound cost (kept per product,
// so one row is read whatever the history), the snapshot, the ledger entry
// and the kept sums, the output likewise, the order and lines written back,
// two audit rows, the change capture. The bare side's movements take the
// identities a posting derives for them (a name hash, which falls anywhere
// in the ledger's id indexes: 51 pages written a posting against 8 with
// time-ordered ones). Goals: engine at most 1.5 x bare, and the same time on
// both files.
//
// list_production_orders of 1,000 orders of 20 lines: two statements, not
// one per order. Goal: engine at most 1.5 x the two statements plus the
// reply. Peak memory and the size of both files are printed. Engine and bare
// run in turns, five rounds of each (rounds.hpp); the medians of the rounds
// and of their ratios are printed, with the CPU per call. With
// FV_BENCH_PROFILE=1 each side's third posting at each size also prints its
// statements and the pages its commit wrote, by table and index.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/schema/computed_rows.hpp"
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
using nlohmann::json;

namespace {

constexpr int kInputs = 20;
constexpr int kOrders = 1'000;

fs::path file_of(int history) {
  return fb::bench_dir() / ("production-" + std::to_string(history) + ".db");
}

// A migrated file, seeded by a child process, with the owner holding the
// production permissions, 20 inputs and an output in pieces at one location,
// `history` receipts per input, 1,000 drafts of 20 lines, and an engine.
struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> inputs;
  std::string output;
  std::string location;
  std::string request;  // create_and_post_production_order's arguments

  explicit World(int history) {
    fb::seed_file_in_child(
        file_of(history), [&](db::Pool& seeding) { seed(seeding, history); },
        "the production orders");
    pool = fb::open_app_pool(file_of(history));
    location = pool->fetch_one("SELECT id FROM locations WHERE code = 'PLANT'").text("id");
    for (const auto& row : pool->fetch_all("SELECT id, sku FROM products ORDER BY id")) {
      if (row.text("sku") == "SKU-" + std::to_string(kInputs)) {
        output = row.text("id");
      } else {
        inputs.push_back(row.text("id"));
      }
    }
    engine = std::make_unique<fb::EngineHost>(pool);
    json lines = json::array();
    for (const auto& p : inputs) {
      lines.push_back(
          {{"lineKind", "input"}, {"productId", p}, {"unitId", kUnit}, {"stockQuantity", "1"}});
    }
    lines.push_back({{"lineKind", "charge"}, {"label", "Labour"}, {"amount", "100"}});
    request = json{{"req",
                    {{"locationId", location},
                     {"productionDate", "2026-06-01"},
                     {"outputProductId", output},
                     {"outputUnitId", kUnit},
                     {"outputQuantity", "2"},
                     {"lineItems", lines}}}}
                  .dump();
    // The first posting adds each input's history up once and keeps it.
    call("create_and_post_production_order", request);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  static void seed(db::Pool& pool, int history) {
    fb::seed_owner(pool, "production:%");
    auto tx = pool.begin();
    const std::string location = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO locations (id, tenant_id, name, code, location_type, version, created_at, "
        "updated_at) VALUES ($1, $2, 'Plant', 'PLANT', 'store', 0, '2026-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z')",
        texts({location, kTenant}));
    std::string output;
    for (int i = 0; i <= kInputs; ++i) {
      const std::string p = Uuid::now_v7().to_string();
      if (i == kInputs) output = p;
      fb::seed_product(tx, p, "SKU-" + std::to_string(i));
    }
    // `history` receipts per input at costs 1.00 to 9.99.
    tx.execute(
        std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
            std::to_string(history) +
            ") INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, "
            "movement_type, quantity, unit_cost, performed_by, performed_at, version, "
            "created_at, updated_at) SELECT " +
            kSqlUuid +
            ", p.tenant_id, p.id, $2, 'receipt', '3', printf('%d.%02d', 1 + n.i % 9, n.i % 100), "
            "$1, '2026-01-01T00:00:00Z', 0, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM "
            "products p CROSS JOIN n WHERE p.sku <> 'SKU-" +
            std::to_string(kInputs) + "'",
        texts({kUser, location}));
    tx.execute(std::string("INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, "
                           "quantity_on_hand, version, created_at, updated_at) SELECT ") +
                   kSqlUuid +
                   ", p.tenant_id, p.id, $2, CAST(3 * $1 AS TEXT), 0, '2026-01-01T00:00:00Z', "
                   "'2026-01-01T00:00:00Z' FROM products p",
               {db::Value::i64(history), db::Value::text(location)});
    // 1,000 drafts of 20 lines for the list.
    tx.execute(
        std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
            std::to_string(kOrders) +
            ") INSERT INTO production_orders (id, tenant_id, production_number, location_id, "
            "production_date, output_product_id, output_unit_id, output_quantity, status, "
            "created_by, version, created_at, updated_at) SELECT " +
            kSqlUuid +
            ", $1, 'SEED-' || n.i, $2, '2026-05-01', $3, $4, '5', 'draft', $5, 0, "
            "strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' || n.i || ' minutes'), "
            "strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' || n.i || ' minutes') FROM n",
        texts({kTenant, location, output, kUnit, kUser}));
    tx.execute(
        "INSERT INTO production_order_items (id, tenant_id, production_order_id, line_kind, "
        "sort_order, product_id, unit_id, stock_quantity, version, created_at, updated_at) "
        "SELECT " +
            std::string(kSqlUuid) +
            ", o.tenant_id, o.id, 'input', CAST(substr(p.sku, 5) AS INTEGER), p.id, $2, '1.5', "
            "0, o.created_at, o.created_at FROM production_orders o CROSS JOIN products p WHERE "
            "o.tenant_id = $1 AND p.sku <> 'SKU-" +
            std::to_string(kInputs) + "'",
        texts({kTenant, kUnit}));
    tx.commit();
  }

  std::int64_t ledger_rows() {
    return pool->fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger").i64("n");
  }

  std::string call(const std::string& name, const std::string& payload_text) {
    return engine->call(name, payload_text);
  }
};

World& small_world() {
  static World w(1'000);
  return w;
}
World& large_world() {
  static World w(100'000);
  return w;
}

// FV_BENCH_PROFILE=1: the statements of each side's third posting at each
// size and the pages its commit wrote, by table and index, printed as it ends.
class Profiled {
 public:
  Profiled(World& (*world)(), bool engine) : world_(world), engine_(engine) {
    static int counts[2][2] = {};
    on_ = fb::profiling_enabled() && ++counts[world == &large_world ? 1 : 0][engine ? 1 : 0] == 3;
    if (!on_) return;
    mark_ = fb::log_mark(file_of(history()));
    fb::profile_start();
  }
  ~Profiled() {
    if (!on_) return;
    std::printf("the %s's posting, %d inbound rows per input:\n", engine_ ? "engine" : "bare",
                history());
    fb::print_profile(40);
    fb::print_log_pages(*world_().pool, file_of(history()), mark_);
  }
  Profiled(const Profiled&) = delete;
  Profiled& operator=(const Profiled&) = delete;

 private:
  int history() const { return world_ == &large_world ? 100'000 : 1'000; }
  World& (*world_)();
  bool engine_;
  bool on_ = false;
  fb::LogMark mark_;
};

void engine_post(benchmark::State& state, World& (*world)()) {
  World& w = world();
  for (auto _ : state) {
    const Profiled profiled(world, true);
    const fb::CallCpu cpu;
    benchmark::DoNotOptimize(w.call("create_and_post_production_order", w.request));
  }
  state.counters["ledger_rows"] = static_cast<double>(w.ledger_rows());
  state.SetItemsProcessed(state.iterations());
}

constexpr const char* kOutbox =
    "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, action, "
    "base_version, data_json, status, attempt_count, created_at, updated_at) VALUES ($1, $2, $3, "
    "$4, $5, $6, 'create', 0, $7, 'pending', 0, $8, $8)";

constexpr const char* kAudit =
    "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
    "before_state, after_state, metadata, ip_address, user_agent, request_id, success, "
    "error_message, performed_at, version, created_at) VALUES ($1, $2, $3, $4, "
    "'production_order', $5, NULL, $6, NULL, NULL, NULL, NULL, 1, NULL, $7, 0, $7)";

void capture(db::Transaction& tx, const char* table, const std::string& id,
             const std::string& now) {
  benchmark::DoNotOptimize(
      tx.fetch_optional(std::string("SELECT * FROM ") + table + " WHERE id = $1", texts({id})));
  tx.execute(kOutbox, texts({Uuid::now_v7().to_string(), kTenant, kDevice, kUser, table, id,
                             R"({"id":"x"})", now}));
}

// One movement: snapshot read, ledger row, snapshot write, and for the output
// its kept inbound sums carried forward.
void bare_move(db::Transaction& tx, const std::string& order, const std::string& product,
               const std::string& location, const char* type, const char* quantity,
               const std::string& now, const std::string& entry,
               std::vector<std::string>& entries) {
  const auto on_hand = tx.fetch_optional(
      "SELECT quantity_on_hand FROM stock_snapshots WHERE tenant_id = $1 AND product_id = $2 AND "
      "location_id = $3",
      texts({kTenant, product, location}));
  benchmark::DoNotOptimize(on_hand);
  entries.push_back(entry);
  tx.execute(
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, unit_cost, reference_type, reference_id, transfer_id, notes, performed_by, "
      "performed_at, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, '1.0000', "
      "'production_order', $7, NULL, 'Production', $8, $9, 0, $9, $9)",
      texts({entry, kTenant, product, location, type, quantity, order, kUser, now}));
  tx.execute(
      "UPDATE stock_snapshots SET quantity_on_hand = $4, last_ledger_entry_id = $5, "
      "last_recalculated_at = $6, version = version + 1, updated_at = $6 WHERE tenant_id = $1 "
      "AND product_id = $2 AND location_id = $3",
      texts({kTenant, product, location, "100", entry, now}));
}

void bare_post(benchmark::State& state, World& (*world)()) {
  World& w = world();
  std::int64_t n = 0;
  for (auto _ : state) {
    const Profiled profiled(world, false);
    const fb::CallCpu cpu;
    // The frame: context twice, the permissions.
    for (int i = 0; i < 2; ++i) {
      w.pool->fetch_optional("SELECT * FROM user_profile_cache WHERE device_id = $1",
                             texts({kDevice}));
    }
    w.pool->fetch_all(
        "SELECT DISTINCT p.code FROM permissions p INNER JOIN role_permissions rp ON "
        "rp.permission_id = p.id INNER JOIN user_roles ur ON ur.role_id = rp.role_id WHERE "
        "ur.tenant_id = $1 AND ur.user_id = $2 AND rp.tenant_id = $3 AND ur.deleted_at IS NULL "
        "AND rp.deleted_at IS NULL AND p.deleted_at IS NULL",
        texts({kTenant, kUser, kTenant}));
    // Made at the moment of the call, as the posting's entries are: dated before
    // the postings of the rounds before, each entry had the kept sums of the
    // later days to carry.
    const std::string now = fb::now_text();
    const std::string order = Uuid::now_v7().to_string();
    auto tx = w.pool->begin();
    std::vector<std::string> items;
    std::vector<std::string> entries;
    tx.execute(
        "INSERT INTO production_orders (id, tenant_id, production_number, location_id, "
        "production_date, output_product_id, output_unit_id, output_quantity, status, created_by, "
        "version, created_at, updated_at) VALUES ($1, $2, $3, $4, '2026-06-01', $5, $6, '2', "
        "'draft', $7, 0, $8, $8)",
        texts({order, kTenant, "BARE-" + std::to_string(n++) + "-" + order, w.location, w.output,
               kUnit, kUser, now}));
    for (int i = 0; i < kInputs; ++i) {
      items.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO production_order_items (id, tenant_id, production_order_id, line_kind, "
          "sort_order, product_id, unit_id, stock_quantity, version, created_at, updated_at) "
          "VALUES ($1, $2, $3, 'input', $4, $5, $6, '1', 0, $7, $7)",
          {db::Value::text(items.back()), db::Value::text(kTenant), db::Value::text(order),
           db::Value::i64(i), db::Value::text(w.inputs[static_cast<std::size_t>(i)]),
           db::Value::text(kUnit), db::Value::text(now)});
    }
    // Each movement takes the identity what it is for derives (an input
    // line, the output), as a posting must so that two devices posting the
    // order apart move the goods once: looked up together, in one statement.
    std::vector<std::string> purposes;
    namespace schema = ferrovane::persistence::schema;
    for (const auto& item : items)
      purposes.push_back(schema::stock_movement_purpose(schema::StockEvent::ProductionInput,
                                                        Uuid::parse(item).value()));
    purposes.push_back(schema::stock_movement_purpose(schema::StockEvent::ProductionOutput,
                                                      Uuid::parse(order).value()));
    const auto slots =
        schema::computed_row_slots(tx, "inventory_ledger", Uuid::parse(kTenant).value(), purposes);
    std::size_t input = 0;
    for (const auto& p : w.inputs) {
      benchmark::DoNotOptimize(tx.fetch_optional(
          "SELECT to_stock_factor FROM product_uom_edge WHERE tenant_id = $1 AND product_id = $2 "
          "AND unit_id = $3 AND deleted_at IS NULL",
          texts({kTenant, p, kUnit})));
      benchmark::DoNotOptimize(tx.fetch_optional(
          "SELECT quantity, value FROM local_inbound_costs WHERE tenant_id = $1 AND product_id = "
          "$2",
          texts({kTenant, p})));
      bare_move(tx, order, p, w.location, "production_out", "-1", now,
                slots[input++].id.to_string(), entries);
    }
    bare_move(tx, order, w.output, w.location, "production_in", "2", now,
              slots.back().id.to_string(), entries);
    tx.execute(
        "UPDATE production_orders SET status = 'posted', material_cost = '20', unit_cost = '10', "
        "posted_at = $3, version = version + 1, updated_at = $3 WHERE tenant_id = $1 AND id = $2",
        texts({kTenant, order, now}));
    for (const auto& item : items) {
      tx.execute(
          "UPDATE production_order_items SET unit_cost = '1', version = version + 1, updated_at = "
          "$3 WHERE tenant_id = $1 AND id = $2",
          texts({kTenant, item, now}));
    }
    benchmark::DoNotOptimize(tx.fetch_all(
        "SELECT * FROM production_order_items WHERE tenant_id = $1 AND production_order_id = $2",
        texts({kTenant, order})));
    for (const char* action : {"production:create", "production:post"}) {
      tx.execute(kAudit, texts({Uuid::now_v7().to_string(), kTenant, kUser, action, order,
                                R"({"id":"x"})", now}));
    }
    for (const auto& item : items) capture(tx, "production_order_items", item, now);
    for (const auto& entry : entries) capture(tx, "inventory_ledger", entry, now);
    capture(tx, "production_orders", order, now);
    tx.commit();
  }
  state.counters["ledger_rows"] = static_cast<double>(w.ledger_rows());
  state.SetItemsProcessed(state.iterations());
}

// Listing reads every order of the file (1,000 seeded plus those posted).
void engine_list(benchmark::State& state, World& (*world)()) {
  World& w = world();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const fb::CallCpu cpu;
    const std::string reply = w.call("list_production_orders", "{}");
    bytes = reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_kib"] = static_cast<double>(bytes) / 1024.0;
}

void bare_list(benchmark::State& state, World& (*world)()) {
  World& w = world();
  for (auto _ : state) {
    const fb::CallCpu cpu;
    w.pool->fetch_optional("SELECT * FROM user_profile_cache WHERE device_id = $1",
                           texts({kDevice}));
    auto orders = w.pool->fetch_all(
        "SELECT o.*, l.name AS location_name, p.name AS output_product_name, p.sku AS "
        "output_product_sku, uc.name AS output_unit_name, u.full_name AS created_by_name FROM "
        "production_orders o JOIN locations l ON l.tenant_id=o.tenant_id AND l.id=o.location_id "
        "JOIN products p ON p.tenant_id=o.tenant_id AND p.id=o.output_product_id JOIN "
        "unit_catalog uc ON uc.tenant_id=o.tenant_id AND uc.id=o.output_unit_id LEFT JOIN users "
        "u ON u.tenant_id=o.tenant_id AND u.id=o.created_by WHERE o.tenant_id=$1 AND "
        "o.deleted_at IS NULL ORDER BY o.updated_at DESC, o.id DESC",
        texts({kTenant}));
    auto lines = w.pool->fetch_all(
        "SELECT i.*, p.name AS product_name, p.sku AS sku, u.name AS unit_name FROM "
        "production_order_items i JOIN production_orders o ON o.tenant_id=i.tenant_id AND "
        "o.id=i.production_order_id AND o.deleted_at IS NULL LEFT JOIN products p ON "
        "p.tenant_id=i.tenant_id AND p.id=i.product_id LEFT JOIN unit_catalog u ON "
        "u.tenant_id=i.tenant_id AND u.id=i.unit_id WHERE i.tenant_id=$1 AND i.deleted_at IS "
        "NULL ORDER BY i.sort_order, i.id",
        texts({kTenant}));
    // The reply: every cell of both written once.
    std::string reply;
    for (const auto* rows : {&orders, &lines}) {
      for (const auto& row : *rows) {
        for (const char* c : {"id", "tenant_id", "product_id", "stock_quantity", "created_at"}) {
          if (row.has_column(c) && !row.is_null(c)) reply += row.text(c);
        }
      }
    }
    benchmark::DoNotOptimize(reply);
  }
}

// Engine and bare in turns: each round runs every side a short while, so a
// change of the machine's load (the disk of another process, a busy core)
// falls on both sides of a pair alike.
constexpr int kRounds = 5;

const bool registered = [] {
  using Body = void (*)(benchmark::State&, World & (*)());
  struct Pair {
    const char* name;
    const char* tag;
    World& (*world)();
    Body bare;
    Body engine;
    double seconds;
  };
  std::vector<fb::Side> sides;
  for (const Pair& p : {Pair{"post", "1k", &small_world, &bare_post, &engine_post, 0.4},
                        Pair{"post", "100k", &large_world, &bare_post, &engine_post, 0.4},
                        Pair{"list", "1k", &small_world, &bare_list, &engine_list, 0.2}}) {
    for (const bool engine : {false, true}) {
      sides.push_back({std::string(p.name) + (engine ? "/engine/" : "/bare/") + p.tag,
                       [p, engine](const std::string& round) {
                         return fb::register_round(round,
                                                   [p, engine](benchmark::State& s) {
                                                     (engine ? p.engine : p.bare)(s, p.world);
                                                   })
                             ->UseRealTime()
                             ->MinTime(p.seconds);
                       }});
    }
  }
  fb::register_rounds(sides, kRounds);
  return true;
}();

void summary(const fb::Times& times) {
  std::printf(
      "\nratios (wall time per call, median of the rounds and of their ratios; goal: engine at "
      "most 1.50 x bare); %s at the end:\n",
      fb::load_average().c_str());
  for (const auto& [read, size] :
       {std::pair{"post", "1k"}, std::pair{"post", "100k"}, std::pair{"list", "1k"}}) {
    char label[24];
    std::snprintf(label, sizeof label, "%-6s %-5s", read, size);
    fb::print_pair(times, label, std::string(read) + "/engine/" + size,
                   std::string(read) + "/bare/" + size);
  }
  const auto large = fb::round_times(times, "post/engine/100k");
  const auto small = fb::round_times(times, "post/engine/1k");
  if (!large.empty() && !small.empty()) {
    std::printf("%-52s %.3f (goal: about 1)\n", "posting: 100,000 inbound rows per input / 1,000",
                fb::median(large) / fb::median(small));
  }
  std::printf("%-52s %.1f MiB\n", "peak memory (resident)", fb::peak_resident_mib());
  for (int history : {1'000, 100'000}) {
    if (fs::exists(file_of(history))) {
      std::printf("database, %7d inbound rows per input %15.1f MiB\n", history,
                  fb::database_mib(file_of(history)));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  return fb::run_main("production", argc, argv, summary);
}
