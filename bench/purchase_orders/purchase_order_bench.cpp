// Cost of receiving a purchase order and of the purchase-order list.
//
// Receiving: a confirmed order of 200 lines (200 products, placed outside the
// timing) received in full in one call: 200 receipt entries with their
// snapshots, the lines and the order written, the audit row and the outbox
// rows of the order, its lines and the new entries. Through the engine (JSON
// argument text parsed, dispatched, context and permission, the statements,
// the change capture, the reply written) against a floor of the statements
// the receipt cannot do without, in one transaction. Two files: a ledger of
// 10,000 rows (500 products x 20 entries) and one of 1,000,000 rows (2,000
// products x 500 entries), seeded by a child process and opened exactly as
// the application opens its own; the order touches the same 200 products in
// both.
//
// The list: trading_list_purchase_orders over 50,000 orders of 2 lines each
// (on the large file) against its two statements stepped row by row; and the
// page's reads of it: a window of it (the first and one 500 pages deep) and
// the list's figures (trading_purchase_order_figures).
//
// Goals: the engine at most 1.5 x the floor, and the receipt as fast on both
// ledgers. The receipt's sides take turns, five rounds (rounds.hpp). Printed
// after the runs: the medians of the rounds and of their ratios with the CPU
// per call, the time per line, the list's figures, the reply size, the peak
// memory and the size of both files. With FV_BENCH_PROFILE=1 each side's third
// receipt at each size also prints its statements and the pages its commit
// wrote, by table and index.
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
using fb::kLocation;
using fb::kSqlUuid;
using fb::kTenant;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kLines = 200;
const std::string kNow = "2026-06-01T10:00:00.123456+00:00";

struct Size {
  int products;
  int entries_per_product;
  int listed_orders;
  const char* file;
  const char* tag;
};
constexpr Size kSmall{500, 20, 0, "purchase-10k.db", "10k"};
constexpr Size kLarge{2'000, 500, 50'000, "purchase-1M.db", "1M"};

struct World {
  fs::path file;
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> products;  // the first kLines, in order
  std::string supplier;

  explicit World(const Size& size) : file(fb::bench_dir() / size.file) {
    fb::seed_file_in_child(
        file, [&](db::Pool& seeding) { seed(seeding, size); }, "the purchase orders' ledger");
    pool = fb::open_app_pool(file);
    for (const auto& row :
         pool->fetch_all("SELECT id FROM products ORDER BY sku LIMIT $1", {db::Value::i64(kLines)}))
      products.push_back(row.text("id"));
    supplier = pool->fetch_one("SELECT id FROM suppliers LIMIT 1").text("id");
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  static void seed(db::Pool& pool, const Size& size) {
    fb::seed_owner(pool, "%");
    fb::seed_location(pool);
    auto tx = pool.begin();
    tx.execute(
        "INSERT INTO suppliers (id, tenant_id, code, name, created_at, updated_at) VALUES ($1, "
        "$2, 'SUP-1', 'Karachi Mills', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        texts({Uuid::now_v7().to_string(), kTenant}));
    for (int i = 0; i < size.products; ++i) {
      const std::string p = Uuid::now_v7().to_string();
      char sku[16];
      std::snprintf(sku, sizeof sku, "SKU-%05d", i);
      fb::seed_product(tx, p, sku, "10");
    }
    tx.execute(
        std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
            std::to_string(size.entries_per_product) +
            ") INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, "
            "movement_type, quantity, unit_cost, performed_by, performed_at, version, "
            "created_at, updated_at) SELECT " +
            kSqlUuid +
            ", p.tenant_id, p.id, $2, 'receipt', '1', '10', $1, strftime('%Y-%m-%dT%H:%M:%SZ', "
            "'2025-09-01', '+' || n.i || ' hours'), 0, '2026-01-01T00:00:00Z', "
            "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN n",
        texts({kUser, kLocation}));
    tx.execute(std::string("INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, "
                           "quantity_on_hand, version, created_at, updated_at) SELECT ") +
                   kSqlUuid +
                   ", p.tenant_id, p.id, $1, $2, 0, '2026-01-01T00:00:00Z', "
                   "'2026-01-01T00:00:00Z' FROM products p",
               texts({kLocation, std::to_string(size.entries_per_product)}));
    if (size.listed_orders > 0) {
      tx.execute(
          std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
              std::to_string(size.listed_orders) +
              ") INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, location_id, "
              "status, order_date, subtotal, total_amount, created_by, version, created_at, "
              "updated_at) SELECT " +
              kSqlUuid +
              ", $1, 'PO-2025-' || printf('%06d', i), (SELECT id FROM suppliers LIMIT 1), $2, "
              "'received', '2025-06-01', '20.0000', '20.0000', $3, 2, "
              "strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || i || ' minutes'), "
              "strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || i || ' minutes') FROM n",
          texts({kTenant, kLocation, kUser}));
      tx.execute(std::string("INSERT INTO purchase_order_items (id, tenant_id, po_id, product_id, "
                             "stock_quantity, received_quantity, unit_price, line_total, "
                             "version, created_at, updated_at) SELECT ") +
                     kSqlUuid +
                     ", o.tenant_id, o.id, p.id, '1.0000', '1.0000', '10.0000', '10.0000', 1, "
                     "o.created_at, o.created_at FROM purchase_orders o CROSS JOIN (SELECT id "
                     "FROM products ORDER BY sku LIMIT 2) p",
                 {});
    }
    tx.commit();
  }

  // A confirmed order of one of every first kLines products (2 each at 10).
  std::string place_order() {
    const std::string id = Uuid::now_v7().to_string();
    auto tx = pool->begin();
    tx.execute(
        "INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, location_id, status, "
        "order_date, subtotal, total_amount, created_by, confirmed_by, confirmed_at, version, "
        "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, 'confirmed', '2026-06-01', "
        "'4000.0000', '4000.0000', $6, $6, $7, 1, $7, $7)",
        texts({id, kTenant, "PO-B-" + id, supplier, kLocation, kUser, kNow}));
    int n = 0;
    for (const auto& product : products) {
      char created[48];
      std::snprintf(created, sizeof created, "2026-06-01T10:00:00.%06d+00:00", n++);
      tx.execute(
          "INSERT INTO purchase_order_items (id, tenant_id, po_id, product_id, stock_quantity, "
          "received_quantity, unit_price, line_total, version, created_at, updated_at) VALUES "
          "($1, $2, $3, $4, '2.0000', '0.0000', '10.0000', '20.0000', 1, $5, $5)",
          texts({Uuid::now_v7().to_string(), kTenant, id, product, created}));
    }
    tx.commit();
    return id;
  }

  std::int64_t ledger_rows() {
    return pool->fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger").i64("n");
  }
};

World& small_world() {
  static World w(kSmall);
  return w;
}
World& large_world() {
  static World w(kLarge);
  return w;
}

// ---- the receipt ------------------------------------------------------------

// The statements a full receipt cannot do without: the order and its lines
// read, the entries' identities looked up, the lines' snapshots read in one
// statement, the entries written in one multi-row statement, per line the
// snapshot and the line written, then the header, the audit row and the
// outbox rows in one statement.
//
// A receipt's entry takes the identity its line and quantities derive (the
// same receipt made on two devices apart brings the goods in once), a name
// hash that falls anywhere in the ledger's id-keyed indexes, so the floor
// takes those identities too: with time-ordered ones, its 200 entries shared
// a few leaves of the ledger's two id indexes (11 pages written at 10,000
// ledger rows) where any sound receipt writes about 270. Written a row a
// statement, with those identities, the floor took more CPU than the
// receipt itself (80-100 ms a call against 67-81). Its entries are made at
// the moment of the call, as the receipt's are: dated on a day before the
// receipts of the rounds before, each entry had the kept sums of the days
// after it to carry, and the floor grew from 31 to 121 ms over five rounds.
void receive_floor(World& w, const std::string& order) {
  const std::string now = fb::now_text();
  auto tx = w.pool->begin();
  benchmark::DoNotOptimize(tx.fetch_one(
      "SELECT * FROM purchase_orders WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
      texts({kTenant, order})));
  const auto lines = tx.fetch_all(
      "SELECT id, product_id FROM purchase_order_items WHERE tenant_id = $1 AND po_id = $2 AND "
      "deleted_at IS NULL ORDER BY created_at, id",
      texts({kTenant, order}));
  std::vector<std::string> purposes;
  for (const auto& line : lines)
    purposes.push_back(ferrovane::persistence::schema::purchase_receipt_purpose(
        Uuid::parse(line.text("id")).value(), "0.0000", "2.0000"));
  const auto slots = ferrovane::persistence::schema::computed_row_slots(
      tx, "inventory_ledger", Uuid::parse(kTenant).value(), purposes);
  // "$n" for the values about to be bound.
  const auto placeholder = [](const db::Values& values) {
    return "$" + std::to_string(values.size() + 1);
  };
  db::Values snapshots = texts({kTenant, kLocation});
  std::string products;
  for (const auto& line : lines) {
    products += (products.empty() ? "" : ", ") + placeholder(snapshots);
    snapshots.push_back(db::Value::text(line.text("product_id")));
  }
  benchmark::DoNotOptimize(
      tx.fetch_all("SELECT product_id, quantity_on_hand FROM stock_snapshots WHERE tenant_id = $1 "
                   "AND location_id = $2 AND product_id IN (" +
                       products + ")",
                   snapshots));
  std::vector<std::string> entries;
  db::Values ledger = texts({kTenant, kLocation, order, kUser, now});
  std::string rows;
  for (const auto& line : lines) {
    entries.push_back(slots[entries.size()].id.to_string());
    rows += (rows.empty() ? "(" : ", (") + placeholder(ledger) + ", $1, ";
    ledger.push_back(db::Value::text(entries.back()));
    rows += placeholder(ledger) +
            ", $2, 'receipt', '2.0000', '10.0000', 'purchase_order', $3, 'PO receipt', $4, $5, 0, "
            "$5, $5)";
    ledger.push_back(db::Value::text(line.text("product_id")));
  }
  tx.execute(
      "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
      "quantity, unit_cost, reference_type, reference_id, notes, performed_by, performed_at, "
      "version, created_at, updated_at) VALUES " +
          rows,
      ledger);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    tx.execute(
        "UPDATE stock_snapshots SET quantity_on_hand = '22.0000', last_ledger_entry_id = $4, "
        "last_recalculated_at = $5, version = version + 1, updated_at = $5 WHERE tenant_id = $1 "
        "AND product_id = $2 AND location_id = $3",
        texts({kTenant, lines[i].text("product_id"), kLocation, entries[i], now}));
    tx.execute(
        "UPDATE purchase_order_items SET received_quantity = '2.0000', version = version + 1, "
        "updated_at = $3 WHERE tenant_id = $1 AND id = $2",
        texts({kTenant, lines[i].text("id"), now}));
  }
  tx.execute(
      "UPDATE purchase_orders SET status = 'received', received_date = '2026-06-01', "
      "received_by = $3, version = version + 1, updated_at = $4 WHERE tenant_id = $1 AND id = $2",
      texts({kTenant, order, kUser, now}));
  tx.execute(
      "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
      "before_state, after_state, success, performed_at, version, created_at) VALUES ($1, $2, "
      "$3, 'po:receive', 'purchase_order', $4, NULL, '{\"id\":\"x\"}', 1, $5, 0, $5)",
      texts({Uuid::now_v7().to_string(), kTenant, kUser, order, now}));
  // The outbox rows of the order, its lines and the entries.
  db::Values outbox = texts({kTenant, kDevice, kUser, now});
  std::string changes;
  const auto change = [&](const char* table, const std::string& id) {
    changes += (changes.empty() ? "(" : ", (") + placeholder(outbox) + ", $1, $2, $3, ";
    outbox.push_back(db::Value::text(Uuid::now_v7().to_string()));
    changes += placeholder(outbox) + ", ";
    outbox.push_back(db::Value::text(table));
    changes += placeholder(outbox) + ", 'update', 1, '{\"id\":\"x\"}', 'pending', 0, $4, $4)";
    outbox.push_back(db::Value::text(id));
  };
  change("purchase_orders", order);
  for (const auto& line : lines) change("purchase_order_items", line.text("id"));
  for (const auto& entry : entries) change("inventory_ledger", entry);
  tx.execute(
      "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, action, "
      "base_version, data_json, status, attempt_count, created_at, updated_at) VALUES " +
          changes,
      outbox);
  tx.commit();
}

// FV_BENCH_PROFILE=1: the statements of each side's third receipt at each
// size, with the pages each read and wrote, printed as it ends.
int& receipts_of(World& (*world)(), bool engine) {
  static int counts[2][2] = {};
  return counts[world == &large_world ? 1 : 0][engine ? 1 : 0];
}

void receive_run(benchmark::State& state, World& (*world)(), bool engine) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    const std::string order = w.place_order();
    json items = json::array();
    if (engine) {
      const json read =
          json::parse(w.engine->call("trading_get_purchase_order", json{{"id", order}}.dump()));
      for (const auto& item : read["items"])
        items.push_back({{"itemId", item["id"]}, {"quantity", item["quantity"]}});
    }
    const std::string payload = json{{"id", order}, {"req", {{"items", items}}}}.dump();
    const bool profiled = fb::profiling_enabled() && ++receipts_of(world, engine) == 3;
    state.ResumeTiming();
    fb::LogMark mark;
    if (profiled) {
      mark = fb::log_mark(w.file);
      fb::profile_start();
    }
    {
      const fb::CallCpu cpu;
      if (engine) {
        benchmark::DoNotOptimize(w.engine->call("trading_receive_purchase_order", payload));
      } else {
        receive_floor(w, order);
      }
    }
    if (profiled) {
      state.PauseTiming();
      std::printf("the %s's receipt on %s ledger rows:\n", engine ? "engine" : "floor",
                  world == &large_world ? "1M" : "10k");
      fb::print_profile(40);
      fb::print_log_pages(*w.pool, w.file, mark);
      state.ResumeTiming();
    }
  }
  state.counters["ledger_rows"] = static_cast<double>(w.ledger_rows());
  state.SetItemsProcessed(state.iterations() * kLines);
}

// ---- the list -----------------------------------------------------------------

double g_list_peak = 0;
double g_list_high = 0;  // the high-water mark itself, from the list's start
std::size_t g_reply_bytes = 0;

void list_engine(benchmark::State& state) {
  World& w = large_world();
  const std::string args = json{{"filter", {{"page", 1}, {"pageSize", 50}}}}.dump();
  fb::reset_peak();
  const double before = fb::status_mib("VmRSS");
  // The reply is taken in pieces, as the bridge takes it, and never held whole.
  for (auto _ : state)
    g_reply_bytes = w.engine->call_in_pieces(
        "trading_list_purchase_orders", args,
        [](std::string_view piece) { benchmark::DoNotOptimize(piece.data()); });
  g_list_high = fb::status_mib("VmHWM");
  g_list_peak = g_list_high - before;
  state.counters["reply_bytes"] = static_cast<double>(g_reply_bytes);
}

// The headers with their paid amounts and creators, and every live line of
// them, each row stepped.
void list_floor(benchmark::State& state) {
  World& w = large_world();
  const db::Values values = texts({kTenant});
  for (auto _ : state) {
    benchmark::DoNotOptimize(w.pool->fetch_all(
        "SELECT p.*, COALESCE(creator.full_name, upc.full_name) AS creator_name, (SELECT "
        "group_concat(ta.amount) FROM transaction_allocations ta JOIN transactions t ON "
        "t.tenant_id = ta.tenant_id AND t.id = ta.transaction_id WHERE ta.tenant_id = "
        "p.tenant_id AND ta.applies_to_type = 'purchase_order' AND ta.applies_to_id = p.id AND "
        "ta.deleted_at IS NULL AND t.deleted_at IS NULL AND t.status = 'posted') AS "
        "allocated_amounts FROM purchase_orders p LEFT JOIN users creator ON creator.id = "
        "p.created_by AND creator.tenant_id = p.tenant_id LEFT JOIN user_profile_cache upc ON "
        "upc.user_id = p.created_by AND upc.tenant_id = p.tenant_id WHERE p.tenant_id = $1 AND "
        "p.deleted_at IS NULL ORDER BY p.updated_at DESC, p.id DESC",
        values));
    // The lines in the list's order, as the list steps them.
    benchmark::DoNotOptimize(w.pool->fetch_all(
        "SELECT i.* FROM purchase_orders p CROSS JOIN purchase_order_items i ON i.tenant_id = "
        "p.tenant_id AND i.po_id = p.id WHERE p.tenant_id = $1 AND p.deleted_at IS NULL AND "
        "i.deleted_at IS NULL ORDER BY p.updated_at DESC, p.id DESC, i.created_at, i.id",
        values));
  }
}

// What the purchase orders page asks for: the first window of the list (51
// orders, as usePagedList reads a page of 50), a window 500 pages deep, and
// the list's figures over every order, each through the engine.
void list_window(benchmark::State& state, std::uint32_t offset) {
  World& w = large_world();
  const std::string args =
      json{{"filter", {{"page", 1}, {"pageSize", 50}, {"limit", 51}, {"offset", offset}}}}.dump();
  for (auto _ : state)
    benchmark::DoNotOptimize(w.engine->call("trading_list_purchase_orders", args));
  if (fb::profiling_enabled()) {
    std::printf("a window of the list %u orders deep:\n", offset);
    fb::profile_start();
    benchmark::DoNotOptimize(w.engine->call("trading_list_purchase_orders", args));
    fb::print_profile(12);
  }
}

void list_figures(benchmark::State& state) {
  World& w = large_world();
  const std::string args = json{{"filter", {{"page", 1}, {"pageSize", 50}}}}.dump();
  for (auto _ : state)
    benchmark::DoNotOptimize(w.engine->call("trading_purchase_order_figures", args));
}

constexpr int kRounds = 5;

// The receipt's floor and engine at each size in turns, round after round
// (rounds.hpp), named "receive200/engine/10k/round:00" and so on.
const bool registered = [] {
  std::vector<fb::Side> sides;
  for (const auto& [size, world] :
       {std::pair{"10k", &small_world}, std::pair{"1M", &large_world}}) {
    for (const auto& [side, engine] : {std::pair{"floor", false}, std::pair{"engine", true}}) {
      sides.push_back(
          {std::string("receive200/") + side + "/" + size, [world, engine](const std::string& run) {
             return fb::register_round(run,
                                       [world, engine](auto& s) { receive_run(s, world, engine); })
                 ->UseRealTime()
                 ->Unit(benchmark::kMillisecond)
                 ->MinTime(0.5);
           }});
    }
  }
  fb::register_rounds(sides, kRounds);
  return true;
}();
// The engine's list first: its peak is measured from a process that has not
// yet held the floor's rows (nor filled its connections' page caches with them).
BENCHMARK(list_engine)->Name("list50k/engine")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(list_floor)->Name("list50k/floor")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(list_window, first, 0)
    ->Name("list50k/window/first")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(list_window, deep, 24'950)
    ->Name("list50k/window/page500")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(list_figures)->Name("list50k/figures")->UseRealTime()->Unit(benchmark::kMillisecond);

void summary(const fb::Times& per_call) {
  auto has = [&](const std::string& a) { return per_call.count(a) != 0; };
  std::printf(
      "\nreceiving a %d-line order in full, per call, median of %d rounds (goals: engine at "
      "most 1.50 x floor, the same time on both ledgers); %s at the end:\n",
      kLines, kRounds, fb::load_average().c_str());
  for (const char* size : {"10k", "1M"}) {
    fb::print_pair(per_call, std::string(size) + " ledger rows",
                   std::string("receive200/engine/") + size,
                   std::string("receive200/floor/") + size);
  }
  const auto small = fb::round_times(per_call, "receive200/engine/10k");
  const auto large = fb::round_times(per_call, "receive200/engine/1M");
  if (!small.empty() && !large.empty()) {
    std::printf("1,000,000 / 10,000 ledger rows (engine) %.3f; engine %.1f us per line at 10k\n",
                fb::median(large) / fb::median(small), fb::median(small) * 1e6 / kLines);
  }
  if (has("list50k/engine") && has("list50k/floor")) {
    std::printf(
        "list of %d orders: engine %.1f ms  floor %.1f ms  engine / floor %.3f  reply %.1f MiB  "
        "memory added by one call %.1f MiB\n",
        kLarge.listed_orders, per_call.at("list50k/engine") * 1e3,
        per_call.at("list50k/floor") * 1e3,
        per_call.at("list50k/engine") / per_call.at("list50k/floor"),
        static_cast<double>(g_reply_bytes) / (1024.0 * 1024.0), g_list_peak);
    std::printf(
        "list peak resident memory %.1f MiB (%.1f MiB over the resident before it); goal: under "
        "150 MiB: %s\n",
        g_list_high, g_list_peak, g_list_high < 150 ? "met" : "MISSED");
  }
  if (has("list50k/window/first") && has("list50k/figures") && has("list50k/window/page500")) {
    std::printf(
        "the page's reads of %d orders: a window of 51 %.1f ms, 500 pages deep %.1f ms, the "
        "figures %.1f ms\n",
        kLarge.listed_orders, per_call.at("list50k/window/first") * 1e3,
        per_call.at("list50k/window/page500") * 1e3, per_call.at("list50k/figures") * 1e3);
  }
  std::printf("peak memory (resident): %.1f MiB\n", fb::peak_resident_mib());
}

}  // namespace

int main(int argc, char** argv) {
  fb::RunOptions options;
  options.after = [] {
    for (const auto& size : {kSmall, kLarge}) {
      const fs::path file = fb::bench_dir() / size.file;
      if (!fs::exists(file)) continue;
      std::printf("database %-16s %.1f MiB (log %.1f MiB)\n", size.file, fb::file_mib(file),
                  fb::file_mib(file.string() + "-wal"));
    }
  };
  return fb::run_main("purchase-orders", argc, argv, summary, options);
}
