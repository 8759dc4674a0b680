// Cost of the two stock documents, and whether it grows with the ledger.
//
// A transfer of 500 lines (created, shipped and received: 1,000 ledger
// entries and their snapshots) and a stock take of 500 lines (created with
// every line counted one off the quantity on hand, begun and completed: 500
// corrections), each through the engine (JSON argument text parsed,
// dispatched, context, branch scope and permission read, the statements,
// the change capture into the outbox, the reply written) against a floor of
// the statements they cannot do without, each in its one transaction per
// command. Two files: a ledger of 10,000 rows (500 products x 5 locations x 4
// entries) and one of 1,000,000 rows (2,000 products x 5 locations x 100
// entries), seeded by a child process and opened exactly as the application
// opens its own. The documents touch the same 500 products in both.
//
// Goals: the engine at most 1.5 x the floor, and the same time on both
// ledgers (posting reads snapshots, never the ledger). The floors and the
// engine of both ledgers run in turns, several rounds of a few documents
// each (rounds.hpp). Printed after the runs: the medians of the rounds and
// of their ratios, the CPU per document, the peak memory and the size of
// both files. The list of stock takes (every take with all its lines) is
// taken in pieces, as the bridge takes it, so the peak is the engine's own
// and not that of the whole reply.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "persistence/db/page_memo.hpp"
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
using nlohmann::json;

namespace {

constexpr int kLocations = 5;
constexpr int kLines = 500;
const std::string kNow = "2026-06-01T10:00:00.123456+00:00";

struct Size {
  int products;
  int entries_per_pair;
  int listed_takes;  // completed stock takes of kLines lines at the fifth location
  const char* file;
  const char* tag;
};
constexpr Size kSmall{500, 4, 0, "documents-10k.db", "10k"};
constexpr Size kLarge{2'000, 100, 1'000, "documents-1M.db", "1M"};

// A migrated file with the owner holding every permission, the products (in
// pieces) at five locations, each pair with its ledger entries and snapshot,
// and an engine.
struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> products;  // the first kLines, in order
  std::vector<std::string> locations;
  int on_hand = 0;  // of every product at every location after seeding

  explicit World(const Size& size) : on_hand(size.entries_per_pair) {
    const fs::path file = fb::bench_dir() / size.file;
    fb::seed_file_in_child(
        file, [&](db::Pool& seeding) { seed(seeding, size); }, "the stock documents' ledger");
    pool = fb::open_app_pool(file);
    for (const auto& row : pool->fetch_all("SELECT id FROM locations ORDER BY code"))
      locations.push_back(row.text("id"));
    for (const auto& row :
         pool->fetch_all("SELECT id FROM products ORDER BY sku LIMIT $1", {db::Value::i64(kLines)}))
      products.push_back(row.text("id"));
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  static void seed(db::Pool& pool, const Size& size) {
    fb::seed_owner(pool, "%");
    auto tx = pool.begin();
    for (int l = 0; l < kLocations; ++l) {
      tx.execute(
          "INSERT INTO locations (id, tenant_id, name, code, location_type, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $3, 'store', 0, '2026-01-01T00:00:00Z', "
          "'2026-01-01T00:00:00Z')",
          texts({Uuid::now_v7().to_string(), kTenant, "L" + std::to_string(l)}));
    }
    for (int i = 0; i < size.products; ++i) {
      const std::string p = Uuid::now_v7().to_string();
      char sku[16];
      std::snprintf(sku, sizeof sku, "SKU-%05d", i);
      fb::seed_product(tx, p, sku, "10");
    }
    // Receipts of 1 per product, location and day, then the snapshots.
    tx.execute(
        std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
            std::to_string(size.entries_per_pair) +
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
                   ", p.tenant_id, p.id, l.id, $1, 0, '2026-01-01T00:00:00Z', "
                   "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations l",
               texts({std::to_string(size.entries_per_pair)}));
    if (size.listed_takes > 0) {
      const std::string at = tx.fetch_one("SELECT id FROM locations WHERE code = 'L4'").text("id");
      tx.execute(
          std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
              std::to_string(size.listed_takes) +
              ") INSERT INTO stock_takes (id, tenant_id, stock_take_number, name, location_id, "
              "status, initiated_by, initiated_at, completed_at, completed_by, version, "
              "created_at, updated_at) SELECT " +
              kSqlUuid +
              ", $1, 'SKT-2025-' || printf('%05d', i), 'Count ' || i, $2, 'completed', $3, "
              "strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || i || ' hours'), "
              "strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || i || ' hours'), $3, 2, "
              "strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || i || ' hours'), "
              "strftime('%Y-%m-%dT%H:%M:%SZ', '2025-01-01', '+' || i || ' hours') FROM n",
          texts({kTenant, at, kUser}));
      tx.execute(std::string("INSERT INTO stock_take_items (id, tenant_id, stock_take_id, "
                             "product_id, system_quantity, counted_quantity, discrepancy, "
                             "version, created_at, updated_at) SELECT ") +
                     kSqlUuid +
                     ", t.tenant_id, t.id, p.id, '100', '99', '-1', 1, t.created_at, "
                     "t.created_at FROM stock_takes t CROSS JOIN (SELECT id FROM products "
                     "ORDER BY sku LIMIT $2) p WHERE t.location_id = $1",
                 {db::Value::text(at), db::Value::i64(kLines)});
    }
    tx.commit();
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

// ---- the floors -----------------------------------------------------------

constexpr const char* kSequence =
    "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, $2, 2026, "
    "1) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE SET last_seq = "
    "document_sequences.last_seq + 1";
constexpr const char* kAudit =
    "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
    "before_state, after_state, success, performed_at, version, created_at) VALUES ($1, $2, $3, "
    "$4, $5, $6, NULL, '{\"id\":\"x\"}', 1, $7, 0, $7)";
constexpr const char* kOutbox =
    "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, action, "
    "base_version, data_json, status, attempt_count, created_at, updated_at) VALUES ($1, $2, $3, "
    "$4, $5, $6, 'create', 0, '{\"id\":\"x\"}', 'pending', 0, $7, $7) ON CONFLICT (tenant_id, "
    "table_name, record_id) DO UPDATE SET data_json = excluded.data_json, updated_at = "
    "excluded.updated_at";

void audit(db::Transaction& tx, const char* action, const char* type, const std::string& id) {
  tx.execute(kAudit, texts({Uuid::now_v7().to_string(), kTenant, kUser, action, type, id, kNow}));
}

void outbox(db::Transaction& tx, const char* table, const std::string& id) {
  tx.execute(kOutbox,
             texts({Uuid::now_v7().to_string(), kTenant, kDevice, kUser, table, id, kNow}));
}

// One movement: the snapshot read, the ledger row, the snapshot written.
std::string post(db::Transaction& tx, const std::string& product, const std::string& location,
                 const char* type, const std::string& quantity, const char* reference_column,
                 const std::string& reference) {
  const auto row = tx.fetch_optional(
      "SELECT quantity_on_hand FROM stock_snapshots WHERE tenant_id = $1 AND product_id = $2 AND "
      "location_id = $3",
      texts({kTenant, product, location}));
  benchmark::DoNotOptimize(row);
  const std::string entry = Uuid::now_v7().to_string();
  tx.execute(std::string("INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, "
                         "movement_type, quantity, ") +
                 reference_column +
                 ", performed_by, performed_at, version, created_at, updated_at) VALUES ($1, $2, "
                 "$3, $4, $5, $6, $7, $8, $9, 0, $9, $9)",
             texts({entry, kTenant, product, location, type, quantity, reference, kUser, kNow}));
  tx.execute(
      "UPDATE stock_snapshots SET quantity_on_hand = $4, last_ledger_entry_id = $5, "
      "last_recalculated_at = $6, version = version + 1, updated_at = $6 WHERE tenant_id = $1 "
      "AND product_id = $2 AND location_id = $3",
      texts({kTenant, product, location, "7", entry, kNow}));
  return entry;
}

void transfer_floor(World& w, const std::string& from, const std::string& to) {
  const std::string id = Uuid::now_v7().to_string();
  std::vector<std::string> lines;
  {
    auto tx = w.pool->begin();
    tx.execute(kSequence, texts({kTenant, "bench_transfer"}));
    tx.execute(
        "INSERT INTO stock_transfers (id, tenant_id, transfer_number, status, from_location_id, "
        "to_location_id, initiated_by, initiated_at, version, created_at, updated_at) VALUES ($1, "
        "$2, $3, 'draft', $4, $5, $6, $7, 0, $7, $7)",
        texts({id, kTenant, "ST-" + id, from, to, kUser, kNow}));
    for (const auto& product : w.products) {
      lines.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO stock_transfer_items (id, tenant_id, transfer_id, product_id, unit_id, "
          "stock_quantity, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, '1', 0, "
          "$6, $6)",
          texts({lines.back(), kTenant, id, product, kUnit, kNow}));
    }
    audit(tx, "stock_transfer:create", "stock_transfer", id);
    outbox(tx, "stock_transfers", id);
    outbox(tx, "audit_logs", id);
    for (const auto& line : lines) outbox(tx, "stock_transfer_items", line);
    tx.commit();
  }
  for (const bool receiving : {false, true}) {
    auto tx = w.pool->begin();
    tx.execute(
        "UPDATE stock_transfers SET status = $3, updated_at = $4, version = version + 1 WHERE "
        "tenant_id = $1 AND id = $2",
        texts({kTenant, id, receiving ? "received" : "in_transit", kNow}));
    if (receiving) {
      tx.execute(
          "UPDATE stock_transfer_items SET received_quantity = stock_quantity, updated_at = $3, "
          "version = version + 1 WHERE tenant_id = $1 AND transfer_id = $2",
          texts({kTenant, id, kNow}));
    }
    for (const auto& product : w.products) {
      const std::string entry =
          post(tx, product, receiving ? to : from, receiving ? "transfer_in" : "transfer_out",
               receiving ? "1" : "-1", "transfer_id", id);
      outbox(tx, "inventory_ledger", entry);
      if (receiving) outbox(tx, "stock_transfer_items", entry);
    }
    audit(tx, receiving ? "stock_transfer:receive" : "stock_transfer:dispatch", "stock_transfer",
          id);
    outbox(tx, "stock_transfers", id);
    outbox(tx, "audit_logs", id);
    tx.commit();
  }
}

void stock_take_floor(World& w, const std::string& location, int counted) {
  const std::string id = Uuid::now_v7().to_string();
  {
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(tx.fetch_all(
        "SELECT s.product_id, s.quantity_on_hand FROM stock_snapshots s WHERE s.tenant_id = $1 "
        "AND s.location_id = $2 AND s.deleted_at IS NULL",
        texts({kTenant, location})));
    tx.execute(kSequence, texts({kTenant, "bench_stock_take"}));
    tx.execute(
        "INSERT INTO stock_takes (id, tenant_id, stock_take_number, name, location_id, status, "
        "initiated_by, initiated_at, version, created_at, updated_at) VALUES ($1, $2, $3, 'Bench', "
        "$4, 'draft', $5, $6, 0, $6, $6)",
        texts({id, kTenant, "SKT-" + id, location, kUser, kNow}));
    for (const auto& product : w.products) {
      const std::string line = Uuid::now_v7().to_string();
      tx.execute(
          "INSERT INTO stock_take_items (id, tenant_id, stock_take_id, product_id, "
          "system_quantity, counted_quantity, discrepancy, version, created_at, updated_at) "
          "VALUES ($1, $2, $3, $4, '4', $5, '1', 0, $6, $6)",
          texts({line, kTenant, id, product, std::to_string(counted), kNow}));
      outbox(tx, "stock_take_items", line);
    }
    audit(tx, "stock_take:create", "stock_take", id);
    outbox(tx, "stock_takes", id);
    outbox(tx, "audit_logs", id);
    tx.commit();
  }
  {
    auto tx = w.pool->begin();
    tx.execute(
        "UPDATE stock_takes SET status = 'in_progress', updated_at = $3, version = version + 1 "
        "WHERE tenant_id = $1 AND id = $2",
        texts({kTenant, id, kNow}));
    audit(tx, "stock_take:begin", "stock_take", id);
    outbox(tx, "stock_takes", id);
    outbox(tx, "audit_logs", id);
    tx.commit();
  }
  {
    auto tx = w.pool->begin();
    tx.execute(
        "UPDATE stock_takes SET status = 'completed', completed_at = $3, completed_by = $4, "
        "updated_at = $3, version = version + 1 WHERE tenant_id = $1 AND id = $2",
        texts({kTenant, id, kNow, kUser}));
    for (const auto& product : w.products) {
      outbox(tx, "inventory_ledger",
             post(tx, product, location, "correction", "1", "reference_id", id));
    }
    audit(tx, "stock_take:complete", "stock_take", id);
    outbox(tx, "stock_takes", id);
    outbox(tx, "audit_logs", id);
    tx.commit();
  }
}

// ---- the engine -----------------------------------------------------------

void transfer_engine(World& w, const std::string& from, const std::string& to) {
  json lines = json::array();
  for (const auto& product : w.products)
    lines.push_back({{"productId", product}, {"unitId", kUnit}, {"quantity", "1"}});
  const json made = json::parse(w.engine->call(
      "inv_create_transfer",
      json{{"req", {{"fromLocationId", from}, {"toLocationId", to}, {"lineItems", lines}}}}
          .dump()));
  const std::string id = json{{"id", made["id"]}}.dump();
  benchmark::DoNotOptimize(w.engine->call("inv_dispatch_transfer", id));
  benchmark::DoNotOptimize(w.engine->call("inv_receive_transfer", id));
}

void stock_take_engine(World& w, const std::string& location, int counted) {
  json lines = json::array();
  for (const auto& product : w.products)
    lines.push_back({{"productId", product}, {"countedQuantity", std::to_string(counted)}});
  const json made = json::parse(w.engine->call(
      "inv_create_stock_take",
      json{{"req", {{"name", "Bench"}, {"locationId", location}, {"lines", lines}}}}.dump()));
  const std::string id = json{{"id", made["id"]}}.dump();
  benchmark::DoNotOptimize(w.engine->call("inv_begin_stock_take", id));
  benchmark::DoNotOptimize(w.engine->call("inv_complete_stock_take", id));
}

// Pages each side reads from the file and writes per document, from the
// process's page functions: every page read from the file is checked and
// decrypted, every page written gets a tag, so decryptions count the reads
// and the tags beyond them the writes. The checkpointer copies frames as they
// are and counts in neither.
struct PageCount {
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  std::uint64_t documents = 0;
};
std::map<std::string, PageCount>& page_counts() {
  static std::map<std::string, PageCount> counts;
  return counts;
}

class DocumentPages {
 public:
  explicit DocumentPages(std::string side) : side_(std::move(side)), at_(db::page_memo_stats()) {}
  ~DocumentPages() {
    const auto now = db::page_memo_stats();
    const std::uint64_t read =
        (now.decrypt_hits + now.decrypt_misses) - (at_.decrypt_hits + at_.decrypt_misses);
    const std::uint64_t tags = (now.mac_hits + now.mac_misses) - (at_.mac_hits + at_.mac_misses);
    PageCount& c = page_counts()[side_];
    c.read += read;
    c.written += tags > read ? tags - read : 0;
    ++c.documents;
  }
  DocumentPages(const DocumentPages&) = delete;
  DocumentPages& operator=(const DocumentPages&) = delete;

 private:
  std::string side_;
  db::PageMemoStats at_;
};

std::string side_name(const char* document, World& (*world)(), bool engine) {
  return std::string(document) + (engine ? "/engine/" : "/floor/") +
         (world == &small_world ? "10k" : "1M");
}

// Transfers go back and forth between the first two locations, so the stock
// stays where it started.
void transfer_run(benchmark::State& state, World& (*world)(), bool engine) {
  World& w = world();
  std::int64_t n = 0;
  for (auto _ : state) {
    const bool back = n++ % 2 == 1;
    const std::string& from = w.locations[back ? 1 : 0];
    const std::string& to = w.locations[back ? 0 : 1];
    const fb::CallCpu cpu;
    const DocumentPages pages(side_name("transfer", world, engine));
    engine ? transfer_engine(w, from, to) : transfer_floor(w, from, to);
  }
  state.counters["ledger_rows"] = static_cast<double>(w.ledger_rows());
  state.SetItemsProcessed(state.iterations() * kLines);
}

// Stock takes of the third location count every line one above, then one
// below, what it holds, so every line is corrected and the stock comes back.
void stock_take_run(benchmark::State& state, World& (*world)(), bool engine) {
  World& w = world();
  static std::int64_t n = 0;  // across the library's repeated runs, so no count repeats
  const std::string& location = w.locations[2];
  for (auto _ : state) {
    const int counted = w.on_hand + (n++ % 2 == 0 ? 1 : 0);
    const fb::CallCpu cpu;
    const DocumentPages pages(side_name("stock_take", world, engine));
    engine ? stock_take_engine(w, location, counted) : stock_take_floor(w, location, counted);
  }
  state.counters["ledger_rows"] = static_cast<double>(w.ledger_rows());
  state.SetItemsProcessed(state.iterations() * kLines);
}

// ---- the list of stock takes --------------------------------------------------

// Peak resident memory that one list call adds, in MiB, and its reply's size.
double g_list_peak = 0;
std::size_t g_list_bytes = 0;

void list_engine(benchmark::State& state) {
  World& w = large_world();
  const std::string args = json{{"locationId", w.locations[4]}}.dump();
  fb::reset_peak();
  const double before = fb::status_mib("VmRSS");
  std::size_t bytes = 0;
  // Taken in pieces, as the bridge takes it: the reply is never held whole.
  for (auto _ : state) {
    bytes = w.engine->call_in_pieces("inv_list_stock_takes", args, [](std::string_view piece) {
      benchmark::DoNotOptimize(piece);
    });
  }
  g_list_peak = fb::status_mib("VmHWM") - before;
  g_list_bytes = bytes;
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

// The statements of the list, every row stepped and none held: the stock
// takes, then the lines of each through the index of its lines.
void list_floor(benchmark::State& state) {
  World& w = large_world();
  const db::Values values = texts({kTenant, w.locations[4]});
  for (auto _ : state) {
    const auto takes = w.pool->fetch_all(
        "SELECT t.*, loc.name as location_name FROM stock_takes t JOIN locations loc ON loc.id = "
        "t.location_id AND loc.tenant_id = t.tenant_id WHERE t.tenant_id = $1 AND t.deleted_at "
        "IS NULL AND t.location_id = $2 ORDER BY t.created_at DESC, t.id DESC",
        values);
    std::size_t lines = 0;
    for (const auto& take : takes) {
      db::for_each_row(
          *w.pool,
          "SELECT i.*, p.name as product_name, p.sku, e.to_stock_factor FROM stock_take_items i "
          "JOIN products p ON p.id = i.product_id AND p.tenant_id = i.tenant_id LEFT JOIN "
          "product_uom_edge e ON e.tenant_id = i.tenant_id AND e.product_id = i.product_id AND "
          "e.unit_id = i.counted_unit_id AND e.deleted_at IS NULL WHERE i.tenant_id = $1 AND "
          "i.stock_take_id = $2 AND i.deleted_at IS NULL ORDER BY i.created_at, i.id",
          texts({kTenant, take.text("id")}), [&](const db::Row&) { ++lines; });
    }
    benchmark::DoNotOptimize(lines);
  }
}

BENCHMARK(list_floor)->Name("list/floor/1M")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(list_engine)->Name("list/engine/1M")->UseRealTime()->Unit(benchmark::kMillisecond);

// The documents in turns: each round runs every side (floor and engine, of
// both ledgers) a few documents each, so a change of the machine's load
// falls on all of them alike.
constexpr int kRounds = 5;
constexpr int kDocumentsPerRound = 2;

const bool registered = [] {
  std::vector<fb::Side> sides;
  for (const auto& [document, fn] :
       {std::pair{"transfer", &transfer_run}, std::pair{"stock_take", &stock_take_run}}) {
    for (const auto& [tag, world] :
         {std::pair{"10k", &small_world}, std::pair{"1M", &large_world}}) {
      for (const bool engine : {false, true}) {
        const auto run = fn;
        const auto w = world;
        sides.push_back({std::string(document) + (engine ? "/engine/" : "/floor/") + tag,
                         [run, w, engine](const std::string& round) {
                           return fb::register_round(
                                      round,
                                      [run, w, engine](benchmark::State& s) { run(s, w, engine); })
                               ->UseRealTime()
                               ->Unit(benchmark::kMillisecond)
                               ->Iterations(kDocumentsPerRound);
                         }});
      }
    }
  }
  fb::register_rounds(sides, kRounds);
  return true;
}();

void summary(const fb::Times& per_call) {
  auto has = [&](const std::string& a) { return per_call.count(a) != 0; };
  std::printf(
      "\n%d-line documents (wall time per document, median of the rounds; goals: engine at most "
      "1.50 x floor, the same time on both ledgers):\n",
      kLines);
  for (const char* document : {"transfer", "stock_take"}) {
    for (const char* size : {"10k", "1M"}) {
      char label[48];
      std::snprintf(label, sizeof label, "%-10s %-3s", document, size);
      fb::print_pair(per_call, label, std::string(document) + "/engine/" + size,
                     std::string(document) + "/floor/" + size);
    }
    const auto large = fb::round_times(per_call, std::string(document) + "/engine/1M");
    const auto small = fb::round_times(per_call, std::string(document) + "/engine/10k");
    if (!large.empty() && !small.empty()) {
      std::printf("%-10s 1,000,000 / 10,000 ledger rows (engine medians) %.3f\n", document,
                  fb::median(large) / fb::median(small));
    }
  }
  std::printf(
      "pages per document, read from the file / written (both sides' page functions; the "
      "ledger's indexes by product take one page per line once they outgrow the cache):\n");
  for (const auto& [side, c] : page_counts()) {
    if (c.documents == 0) continue;
    std::printf("  %-22s %7.0f / %7.0f\n", side.c_str(),
                static_cast<double>(c.read) / static_cast<double>(c.documents),
                static_cast<double>(c.written) / static_cast<double>(c.documents));
  }
  std::printf("%s at the end\n", fb::load_average().c_str());
  std::printf(
      "transfer: created, shipped and received; stock take: created with its counts, "
      "begun and completed\n");
  const std::string list_engine = "list/engine/1M";
  const std::string list_floor = "list/floor/1M";
  if (has(list_engine) && has(list_floor)) {
    std::printf(
        "inv_list_stock_takes, %d stock takes of %d lines: engine %.1f ms  floor %.1f ms  engine "
        "/ floor %.3f; reply %.1f MiB, peak memory added by one call %.1f MiB\n",
        kLarge.listed_takes, kLines, per_call.at(list_engine) * 1e3, per_call.at(list_floor) * 1e3,
        per_call.at(list_engine) / per_call.at(list_floor),
        static_cast<double>(g_list_bytes) / (1024.0 * 1024.0), g_list_peak);
  }
  sqlite3_int64 engine_now = 0;
  sqlite3_int64 engine_peak = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &engine_now, &engine_peak, 0);
  std::printf(
      "peak memory (resident): %.1f MiB; of it the database engine's heap at most %.1f MiB "
      "(page caches, statements), the page memo %.1f MiB\n",
      fb::peak_resident_mib(), static_cast<double>(engine_peak) / (1024.0 * 1024.0),
      static_cast<double>(db::page_memo_stats().bytes) / (1024.0 * 1024.0));
  fb::print_memory_at_peak();
}

}  // namespace

int main(int argc, char** argv) {
  fb::start_memory_sampler();
  fb::RunOptions options;
  options.after = [] {
    for (const auto& size : {kSmall, kLarge}) {
      const fs::path file = fb::bench_dir() / size.file;
      if (!fs::exists(file)) continue;
      std::printf("database %-16s %.1f MiB (log %.1f MiB)\n", size.file, fb::file_mib(file),
                  fb::file_mib(file.string() + "-wal"));
    }
  };
  return fb::run_main("stock-documents", argc, argv, summary, options);
}
