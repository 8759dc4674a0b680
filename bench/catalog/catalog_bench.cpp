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
//    an outbox row for each of them (update: the product row, the audit row,
//    the product's waiting outbox row merged and the audit row's outbox row;
//    audit rows are synchronised rows, so every command sends its own). The
//    floor writes what the engine writes: audit states and outbox payloads of
//    the engine's sizes, the columns the engine's update sets, and a merged
//    outbox row under a new id, as the queue merges it.
//    Goal: the engine within 1.5 x its floor.
// 2. catalog_list_products on 100,000 seeded products, each with its unit
//    profile: with no filter (what the products page asks for; goal under
//    500 ms and a peak resident memory under 150 MiB while it runs) and with
//    a search that matches 25 of them (goal under 5 ms), each through the
//    engine and as the bare statement of the same rows, stepped with
//    nothing kept (for the search: the LIKE scan and the indexed statement).
//
// Before the runs the program prints each list reply's size and digest (two
// builds that answer the same bytes print the same digest) and the peak
// resident memory of one call. Times are wall-clock per call (the engine runs
// each call on its worker pool). The writes take turns with their floors and
// the list and search runs with their bare statements, several rounds
// (rounds.hpp), and are reported as the medians of the rounds and of the
// rounds' ratios, with the CPU per call and the load average; each write
// round counts its statements per call. After the runs the program prints
// the statements, transactions and pages written of single calls, counted by
// a statement trace on every connection of the pool (FV_BENCH_SQL=1 lists
// them).
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "bench_support.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "rounds.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using fb::digest;
using fb::kDevice;
using fb::kTenant;
using fb::kUnit;
using fb::kUser;
using fb::status_mib;
using fb::texts;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kSeeded = 100'000;
constexpr int kMatching = 25;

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

// With FV_BENCH_SQL set, the statements of each counted call are listed.
std::atomic<bool>& listing() {
  static std::atomic<bool> on{false};
  return on;
}

// Every connection the pool opened, for the pages each call writes.
std::mutex& handles_mutex() {
  static std::mutex m;
  return m;
}
std::set<sqlite3*>& handles() {
  static std::set<sqlite3*> h;
  return h;
}

// Pages the pool's connections have written to the file (its log) so far.
std::int64_t pages_written() {
  std::lock_guard lock(handles_mutex());
  std::int64_t total = 0;
  for (sqlite3* h : handles()) {
    int current = 0;
    int high = 0;
    if (sqlite3_db_status(h, SQLITE_DBSTATUS_CACHE_WRITE, &current, &high, 0) == SQLITE_OK)
      total += current;
  }
  return total;
}

int count_statement(unsigned, void*, void* stmt, void*) {
  counts().statements.fetch_add(1, std::memory_order_relaxed);
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (listing().load(std::memory_order_relaxed) && sql != nullptr) std::printf("    %.110s\n", sql);
  if (sql != nullptr && std::string_view(sql).rfind("BEGIN", 0) == 0)
    counts().transactions.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

// The application's pool on `path`: its connection and pool options, each
// connection traced for the counts above.
std::shared_ptr<db::Pool> open_app_pool(const fs::path& path) {
  return fb::open_app_pool(path, [](db::SqliteConnection& conn) {
    sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_STMT, count_statement, nullptr);
    std::lock_guard lock(handles_mutex());
    handles().insert(conn.handle());
  });
}

// The fixed identifier of seeded product `i`.
std::string seeded_id(int i) {
  char text[37];
  std::snprintf(text, sizeof text, "0190f5a2-6c1e-7a3b-8c4d-%012d", i);
  return text;
}

// One migrated file with a signed-in owner holding every product permission,
// 100,000 products (25 of them named "... Zebra ...") and an engine.
struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  json product;  // a product the update benchmarks change

  World(int seeded, const char* name) {
    const fs::path file = fb::bench_dir() / name;
    // The catalogue is migrated and seeded by a child process, so that this
    // process holds what the application holds after its start (the file
    // opened, the schema read), not what writing 200,000 rows left behind.
    fb::seed_in_child(
        [&] {
          pool = open_app_pool(file);
          fb::migrate(*pool);
          seed(seeded);
          pool->close();
        },
        "the catalogue");
    pool = open_app_pool(file);
    // What the application runs at every start (idempotent here).
    fb::create_desktop_indexes(*pool);
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  void seed(int seeded) {
    // The owner holds every permission, as a workspace's owner does.
    fb::seed_owner(*pool, "%");
    // Every product with its unit profile (stock, purchase and sales unit the
    // piece), as every product the application creates has one. Identifiers
    // are fixed so that two builds answer the same list byte for byte.
    auto tx = pool->begin();
    for (int i = 0; i < seeded; ++i) {
      const bool match = i % (seeded / kMatching) == 7;
      const std::string n = std::to_string(i);
      const std::string id = seeded_id(i);
      tx.execute(
          "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price, attributes, "
          "status, version, "
          "created_at, updated_at) VALUES ($1, $2, $3, $4, '10', '15', '{}', 'active', 0, "
          "'2026-01-01T00:00:00Z', "
          "'2026-01-01T00:00:00Z')",
          texts({id, kTenant, "SEED-" + n, (match ? "Zebra crossing " : "Item ") + n}));
      tx.execute(
          "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
          "default_purchase_unit_id, default_sales_unit_id, version, created_at, updated_at) "
          "VALUES ($1, $2, $3, $3, $3, 0, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
          texts({id, kTenant, kUnit}));
    }
    tx.commit();
  }

  // One call with its payload given as JSON text; returns the reply text.
  std::string call(const std::string& name, const std::string& payload_text) {
    return engine->call(name, payload_text);
  }
};

// Benchmark functions run several times (the library sizes its batches), so
// every SKU comes from one counter for the whole program.
std::int64_t next_number() {
  static std::int64_t n = 0;
  return n++;
}

World& world() {
  static World w(kSeeded, "catalog.db");
  return w;
}
// The writes again on a catalogue of 1,000: their cost does not grow with the
// products they never touch.
constexpr int kSmallSeeded = 1'000;
World& small_world() {
  static World w(kSmallSeeded, "catalog-small.db");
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
// row and the four outbox rows.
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
// A waiting row merged as the queue merges it: the new content under a new
// id (the change id the server keys its replay check on), pending again.
constexpr const char* kMergeOutbox =
    "UPDATE sync_outbox SET id = $1, device_id = $2, user_id = $3, action = 'create', "
    "base_version = 0, data_json = $4, status = 'pending', attempt_count = 0, next_attempt_at = "
    "NULL, last_error_code = NULL, last_error_message = NULL, server_data_json = NULL, updated_at "
    "= $5 WHERE tenant_id = $6 AND table_name = $7 AND record_id = $8";

// The texts the floor writes, of the sizes the engine writes them: a
// product's record as the audit row's states hold it, and each row as its
// outbox payload holds it (every column, the audit row's with both states).
const std::string kState =
    R"({"id":"01a28f45-f3e7-70a9-a52e-2649909abb8a","tenantId":"0190f5a2-6c1e-7a3b-9c4d-5e6f70819203",)"
    R"("sku":"BENCH-0","name":"Bench bolt 0","status":"draft","uom":{"stockUnitId":)"
    R"("0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1","stockUom":"PC","purchaseUom":"PC","salesUom":"PC"},)"
    R"("costPrice":"12.5","sellPrice":"20","commissionRuleId":null,"attributes":{},"version":0,)"
    R"("createdAt":"2026-06-01T10:00:00.123456Z","updatedAt":"2026-06-01T10:00:00.123456Z"})";
const std::string kProductRow =
    R"({"attribute_template_id":null,"attributes":{},"barcode":null,"commission_rule_id":null,)"
    R"("cost_price":"12.5000","created_at":"2026-06-01T10:00:00.123456+00:00","deleted_at":null,)"
    R"("description":null,"id":"01a28f45-f3e7-70a9-a52e-2649909abb8a","low_stock_threshold":null,)"
    R"("name":"Bench bolt 0","sell_price":"20.0000","sku":"BENCH-0","status":"draft","tenant_id":)"
    R"("0190f5a2-6c1e-7a3b-9c4d-5e6f70819203","updated_at":"2026-06-01T10:00:00.123456+00:00",)"
    R"("version":0,"weight_value":null})";
const std::string kProfileRow =
    R"({"created_at":"2026-06-01T10:00:00.123456+00:00","default_loose_unit_id":null,)"
    R"("default_purchase_unit_id":"0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1","default_reporting_unit_id":)"
    R"(null,"default_sales_unit_id":"0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1","deleted_at":null,)"
    R"("product_id":"01a28f45-f3e7-70a9-a52e-2649909abb8a","stock_unit_id":)"
    R"("0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1","tenant_id":"0190f5a2-6c1e-7a3b-9c4d-5e6f70819203",)"
    R"("updated_at":"2026-06-01T10:00:00.123456+00:00","version":0})";
const std::string kEdgeRow =
    R"({"created_at":"2026-06-01T10:00:00.123456+00:00","deleted_at":null,"id":)"
    R"("01a28f45-f3e7-70a9-a52e-2649909abb8b","is_loose":0,"is_purchase":1,"is_reporting":1,)"
    R"("is_sales":1,"is_stock":1,"product_id":"01a28f45-f3e7-70a9-a52e-2649909abb8a","sort_order":0,)"
    R"("tenant_id":"0190f5a2-6c1e-7a3b-9c4d-5e6f70819203","to_stock_factor":"1","unit_id":)"
    R"("0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1","updated_at":"2026-06-01T10:00:00.123456+00:00",)"
    R"("version":0})";
std::string audit_row(const std::string& action, const std::string& before) {
  return R"({"action":")" + action + R"(","after_state":)" + kState + R"(,"before_state":)" +
         before +
         R"(,"created_at":"2026-06-01T10:00:00.123456+00:00","error_message":null,"id":)"
         R"("01a28f45-f3e7-70a9-a52e-2649909abb8c","ip_address":null,"metadata":null,)"
         R"("performed_at":"2026-06-01T10:00:00.123456+00:00","resource_id":)"
         R"("01a28f45-f3e7-70a9-a52e-2649909abb8a","resource_type":"product","success":1,)"
         R"("tenant_id":"0190f5a2-6c1e-7a3b-9c4d-5e6f70819203","user_agent":null,"user_id":)"
         R"("0190f5a2-6c1e-7a3b-9c4d-5e6f70819204","version":0})";
}
const std::string kCreateAuditRow = audit_row("product:create", "null");
const std::string kUpdateAuditRow = audit_row("product:update", kState);

db::Values outbox_row(const std::string& table, const std::string& id, const char* action,
                      const std::string& payload, const std::string& now) {
  return {db::Value::text(Uuid::now_v7().to_string()),
          db::Value::text(kTenant),
          db::Value::text(kDevice),
          db::Value::text(kUser),
          db::Value::text(table),
          db::Value::text(id),
          db::Value::text(action),
          db::Value::i64(0),
          db::Value::text(payload),
          db::Value::text(now)};
}

void create_at_floor(db::Pool& pool, std::int64_t n) {
  const std::string id = Uuid::now_v7().to_string();
  const std::string edge = Uuid::now_v7().to_string();
  const std::string audit = Uuid::now_v7().to_string();
  const std::string now = "2026-06-01T10:00:00.123456+00:00";
  auto tx = pool.begin();
  tx.execute(kInsertProduct, texts({id, kTenant, "FLOOR-" + std::to_string(n),
                                    "Floor bolt " + std::to_string(n), now}));
  tx.execute(kInsertProfile, texts({id, kTenant, kUnit, now}));
  tx.execute(kInsertEdge, texts({edge, kTenant, id, kUnit, now}));
  tx.execute(kAudit, {db::Value::text(audit), db::Value::text(kTenant), db::Value::text(kUser),
                      db::Value::text("product:create"), db::Value::text(id), db::Value::null(),
                      db::Value::text(kState), db::Value::text(now)});
  tx.execute(kInsertOutbox, outbox_row("products", id, "create", kProductRow, now));
  tx.execute(kInsertOutbox, outbox_row("product_uom_profile", id, "create", kProfileRow, now));
  tx.execute(kInsertOutbox, outbox_row("product_uom_edge", edge, "create", kEdgeRow, now));
  tx.execute(kInsertOutbox, outbox_row("audit_logs", audit, "create", kCreateAuditRow, now));
  tx.commit();
}

// The statements of each measured call by this program's trace (triggers and
// the search index's own statements included), as the run's "statements".
class StatementCounter {
 public:
  void start() { at_ = counts().statements.load(); }
  void stop() {
    total_ += counts().statements.load() - at_;
    ++calls_;
  }
  void report(benchmark::State& state) const {
    if (calls_ > 0)
      state.counters["statements"] = static_cast<double>(total_) / static_cast<double>(calls_);
  }

 private:
  std::int64_t at_ = 0;
  std::int64_t total_ = 0;
  std::int64_t calls_ = 0;
};

void create_engine(benchmark::State& state, World& w) {
  StatementCounter counted;
  for (auto _ : state) {
    const std::string payload = create_payload(next_number());
    const fb::CallCpu cpu;
    counted.start();
    benchmark::DoNotOptimize(w.call("catalog_create_product", payload));
    counted.stop();
  }
  counted.report(state);
}

void create_floor(benchmark::State& state, World& w) {
  StatementCounter counted;
  for (auto _ : state) {
    const fb::CallCpu cpu;
    counted.start();
    create_at_floor(*w.pool, next_number());
    counted.stop();
  }
  counted.report(state);
}

void update_engine(benchmark::State& state, World& w) {
  const json created = json::parse(w.call("catalog_create_product", create_payload(next_number())));
  const std::string id = created["id"];
  std::int64_t version = 0;
  StatementCounter counted;
  for (auto _ : state) {
    const std::string payload = update_payload(id, version++);
    const fb::CallCpu cpu;
    counted.start();
    benchmark::DoNotOptimize(w.call("catalog_update_product", payload));
    counted.stop();
  }
  counted.report(state);
}

// The product row, the audit row, the product's waiting outbox row merged and
// the audit row's own outbox row, each with the texts the engine writes.
void update_at_floor(db::Pool& pool, const std::string& id, std::int64_t version) {
  const std::string now = "2026-06-01T10:00:00.123456+00:00";
  const std::string audit = Uuid::now_v7().to_string();
  auto tx = pool.begin();
  tx.execute(
      "UPDATE products SET updated_at = $1, version = version + 1, name = $2, sell_price = $3, "
      "low_stock_threshold = NULL, weight_value = NULL WHERE tenant_id = $4 AND id = $5 AND "
      "version = $6 AND deleted_at IS NULL",
      {db::Value::text(now), db::Value::text("Renamed " + std::to_string(version)),
       db::Value::text("21.0000"), db::Value::text(kTenant), db::Value::text(id),
       db::Value::i64(version)});
  tx.execute(kAudit, {db::Value::text(audit), db::Value::text(kTenant), db::Value::text(kUser),
                      db::Value::text("product:update"), db::Value::text(id),
                      db::Value::text(kState), db::Value::text(kState), db::Value::text(now)});
  tx.execute(kMergeOutbox, texts({Uuid::now_v7().to_string(), kDevice, kUser, kProductRow, now,
                                  kTenant, "products", id}));
  tx.execute(kInsertOutbox, outbox_row("audit_logs", audit, "create", kUpdateAuditRow, now));
  tx.commit();
}

void update_floor(benchmark::State& state, World& w) {
  const json created = json::parse(w.call("catalog_create_product", create_payload(next_number())));
  const std::string id = created["id"];
  std::int64_t version = 0;
  StatementCounter counted;
  for (auto _ : state) {
    const fb::CallCpu cpu;
    counted.start();
    update_at_floor(*w.pool, id, version++);
    counted.stop();
  }
  counted.report(state);
}

// The reply's rows as the bare statements read them, stepped on one pooled
// connection with the engine's own API: every column of every row touched,
// nothing kept. $1 is the tenant; the search adds its LIKE pattern ($2) and,
// for the index, the quoted search text ($3). The products come with their
// live profile's three unit ids, whose codes are the tenant's units read
// once (kBareUnits) before the rows.
constexpr const char* kBareUnits = "SELECT id, code FROM unit_catalog WHERE tenant_id = ?1";
constexpr const char* kBareColumns =
    "SELECT p.*, prof.stock_unit_id AS uom_stock_unit_id, prof.default_purchase_unit_id AS "
    "uom_purchase_unit_id, prof.default_sales_unit_id AS uom_sales_unit_id FROM products p LEFT "
    "JOIN product_uom_profile prof ON prof.product_id = p.id AND prof.tenant_id = ?1 AND "
    "prof.deleted_at IS NULL WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL";
// The unfiltered list reads the tenant's live profiles in one walk of their
// index, then the products alone in name order; the joined statement (a
// profile seek per product) is stepped as well, for comparison.
constexpr const char* kBareProfiles =
    "SELECT product_id, stock_unit_id, default_purchase_unit_id, default_sales_unit_id FROM "
    "product_uom_profile WHERE tenant_id = ?1 AND deleted_at IS NULL";
constexpr const char* kBareList =
    "SELECT p.* FROM products p WHERE p.tenant_id = ?1 AND p.deleted_at IS NULL ORDER BY p.name, "
    "p.rowid";
const std::string kBareJoined = std::string(kBareColumns) + " ORDER BY p.name, p.rowid";
const std::string kBareLike = std::string(kBareColumns) +
                              " AND (p.sku LIKE ?2 ESCAPE '\\' OR p.name LIKE ?2 ESCAPE '\\') "
                              "ORDER BY p.name, p.rowid";
const std::string kBareIndexed =
    std::string(kBareColumns)
        .replace(std::string(kBareColumns).find("FROM products p"), 15,
                 "FROM products_search CROSS JOIN products p ON p.rowid = products_search.rowid") +
    " AND (p.sku LIKE ?2 ESCAPE '\\' OR p.name LIKE ?2 ESCAPE '\\') AND products_search MATCH ?3 "
    "ORDER BY p.name, p.rowid";

std::size_t step_bare(db::Pool& pool, const std::string& sql,
                      std::initializer_list<std::string> params) {
  auto conn = pool.acquire();
  sqlite3* h = dynamic_cast<db::SqliteConnection&>(conn.raw()).handle();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(h, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(h));
  int i = 1;
  for (const auto& p : params)
    sqlite3_bind_text(stmt, i++, p.data(), static_cast<int>(p.size()), nullptr);
  std::size_t rows = 0;
  std::size_t bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      sqlite3_column_text(stmt, c);
      bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
    }
  }
  sqlite3_finalize(stmt);
  benchmark::DoNotOptimize(bytes);
  return rows;
}

constexpr const char* kListAll = R"({"filter":{}})";
constexpr const char* kSearch = R"({"filter":{"search":"zebra"}})";

// Every listed record opens with its id.
std::size_t count_records(const std::string& reply) {
  std::size_t n = 0;
  for (auto at = reply.find(R"({"id":")"); at != std::string::npos;
       at = reply.find(R"({"id":")", at + 1))
    ++n;
  return n;
}

std::size_t engine_call(const char* payload) {
  return count_records(world().call("catalog_list_products", payload));
}

std::size_t list_at_floor() {
  step_bare(*world().pool, kBareUnits, {kTenant});
  step_bare(*world().pool, kBareProfiles, {kTenant});
  return step_bare(*world().pool, kBareList, {kTenant});
}

bool has_search_index() {
  return world()
      .pool
      ->fetch_optional(
          "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'products_search'")
      .has_value();
}

// The list and search runs, engine and bare statements in turns (rounds.hpp).
// They are registered first, so that they read exactly the seeded catalogue.
constexpr int kListRounds = 7;
const bool lists_registered = [] {
  std::vector<fb::Side> sides;
  const auto add = [&](const char* name, std::function<std::size_t()> body,
                       bool needs_index = false) {
    sides.push_back({name, [body, needs_index](const std::string& round) {
                       return fb::register_round(
                                  round,
                                  [body, needs_index](benchmark::State& state) {
                                    if (needs_index && !has_search_index()) {
                                      state.SkipWithError("no search index in this build");
                                      return;
                                    }
                                    std::size_t rows = 0;
                                    for (auto _ : state) {
                                      const fb::CallCpu cpu;
                                      rows = body();
                                    }
                                    state.counters["rows"] = static_cast<double>(rows);
                                  })
                           ->UseRealTime()
                           ->Unit(benchmark::kMillisecond)
                           ->MinTime(0.3);
                     }});
  };
  add("list/bare", list_at_floor);
  add("list/engine", [] { return engine_call(kListAll); });
  add("list/bare_joined", [] {
    step_bare(*world().pool, kBareUnits, {kTenant});
    return step_bare(*world().pool, kBareJoined, {kTenant});
  });
  add(
      "search/bare_indexed",
      [] {
        step_bare(*world().pool, kBareUnits, {kTenant});
        return step_bare(*world().pool, kBareIndexed, {kTenant, "%zebra%", "\"zebra\""});
      },
      true);
  add("search/engine", [] { return engine_call(kSearch); });
  add("search/bare_like", [] {
    step_bare(*world().pool, kBareUnits, {kTenant});
    return step_bare(*world().pool, kBareLike, {kTenant, "%zebra%"});
  });
  fb::register_rounds(sides, kListRounds);
  return true;
}();

// The writes, floor and engine in turns, round after round, on both
// catalogues: "create/floor/round:00", ..., "update/engine/1k/round:00".
constexpr int kWriteRounds = 7;
const bool writes_registered = [] {
  std::vector<fb::Side> sides;
  for (const auto& [suffix, which] : {std::pair{"", &world}, std::pair{"/1k", &small_world}}) {
    for (const auto& [name, fn] :
         {std::pair{"create/floor", &create_floor}, std::pair{"create/engine", &create_engine},
          std::pair{"update/floor", &update_floor}, std::pair{"update/engine", &update_engine}}) {
      sides.push_back({std::string(name) + suffix, [fn, which](const std::string& run) {
                         return fb::register_round(
                                    run, [fn, which](benchmark::State& s) { fn(s, which()); })
                             ->UseRealTime()
                             ->Unit(benchmark::kMicrosecond)
                             ->MinTime(0.3);
                       }});
    }
  }
  fb::register_rounds(sides, kWriteRounds);
  return true;
}();

void summary(const fb::Times& times) {
  std::printf(
      "\nwrites, median of %d rounds (goal: engine at most "
      "1.50 x floor, the same with 1,000 and 100,000 products); %s at the end:\n",
      kWriteRounds, fb::load_average().c_str());
  fb::print_pair(times, "catalog_create_product, 100k", "create/engine", "create/floor");
  fb::print_pair(times, "catalog_create_product,   1k", "create/engine/1k", "create/floor/1k");
  fb::print_pair(times, "catalog_update_product, 100k", "update/engine", "update/floor");
  fb::print_pair(times, "catalog_update_product,   1k", "update/engine/1k", "update/floor/1k");
  for (const char* what : {"create", "update"}) {
    const auto large = fb::round_times(times, std::string(what) + "/engine");
    const auto small = fb::round_times(times, std::string(what) + "/engine/1k");
    if (!large.empty() && !small.empty())
      std::printf("catalog_%s_product (engine), 100,000 / 1,000 products: %.3f (goal: about 1)\n",
                  what, fb::median(large) / fb::median(small));
  }
  std::printf(
      "\nlists, median of %d rounds (goal: no filter under 500 ms, search of 25 under 5 ms); %s "
      "at the end:\n",
      kListRounds, fb::load_average().c_str());
  fb::print_pair(times, "catalog_list_products, no filter        ", "list/engine", "list/bare");
  fb::print_pair(times, "the same, against the joined statement  ", "list/engine",
                 "list/bare_joined");
  fb::print_pair(times, "search of 25, against the indexed search", "search/engine",
                 "search/bare_indexed");
  fb::print_pair(times, "search of 25, against the LIKE scan     ", "search/engine",
                 "search/bare_like");
  auto goal = [&](const char* what, const char* run, double goal_ms) {
    const auto rounds = fb::round_times(times, run);
    if (rounds.empty()) return;
    const double v = fb::median(rounds) * 1e3;
    std::printf("%-44s %8.2f ms  (goal < %.0f ms: %s)\n", what, v, goal_ms,
                v < goal_ms ? "met" : "MISSED");
  };
  goal("list, no filter (engine)", "list/engine", 500);
  goal("search of 25 (engine)", "search/engine", 5);
}

}  // namespace

// Statements and transactions of one call, counted by the trace.
void print_counts(const char* what, const std::function<void()>& run) {
  auto& c = counts();
  const auto s0 = c.statements.load();
  const auto t0 = c.transactions.load();
  const auto p0 = pages_written();
  listing() = std::getenv("FV_BENCH_SQL") != nullptr;
  run();
  listing() = false;
  std::printf("%-44s %3lld statements, %lld transaction(s), %lld pages written\n", what,
              static_cast<long long>(c.statements.load() - s0),
              static_cast<long long>(c.transactions.load() - t0),
              static_cast<long long>(pages_written() - p0));
}

void print_statement_counts() {
  auto& w = world();
  std::printf("\nper command (all statements the connections step, BEGIN and COMMIT included):\n");
  std::string id;
  print_counts("catalog_create_product (engine)", [&] {
    id = json::parse(w.call("catalog_create_product", create_payload(next_number())))["id"];
  });
  for (std::int64_t version = 0; version < 3; ++version)
    print_counts("catalog_update_product (engine)",
                 [&] { w.call("catalog_update_product", update_payload(id, version)); });
  const std::string floor_id =
      json::parse(w.call("catalog_create_product", create_payload(next_number())))["id"];
  for (std::int64_t version = 0; version < 3; ++version)
    print_counts("update floor", [&] { update_at_floor(*w.pool, floor_id, version); });
  print_counts("create floor", [&] { create_at_floor(*w.pool, next_number()); });
}

// The peak resident memory while one call runs, measured first, on the
// process as it is after opening the database: the peak is reset before the
// call (clear_refs 5). Then the reply sizes and digests.
void print_reply_and_memory() {
  // Both catalogues are made before any runs: each is seeded by a forked
  // child, and a child forked while another world's threads work (its
  // checkpointer after the writes, say) can inherit a lock of the engine
  // taken and wait for it forever.
  small_world();
  auto& w = world();
  std::printf("seeded: %d products, each with its unit profile\n", kSeeded);
  auto peak_of = [&](const char* what, const std::function<void()>& run) {
    fb::reset_peak();
    const double before = status_mib("VmRSS");
    run();
    std::printf("%-44s peak %7.1f MiB resident (%.1f MiB before the call)\n", what,
                status_mib("VmHWM"), before);
  };
  peak_of("list, no filter (bare statements)", [&] { list_at_floor(); });
  peak_of("list, no filter (engine)", [&] { w.call("catalog_list_products", kListAll); });
  for (const char* payload : {kListAll, kSearch}) {
    const std::string reply = w.call("catalog_list_products", payload);
    std::printf("reply to %-32s %7zu records, %9zu bytes, digest %016llx\n", payload,
                count_records(reply), reply.size(), static_cast<unsigned long long>(digest(reply)));
  }
  std::printf("\n");
}

int main(int argc, char** argv) {
  fb::RunOptions options;
  options.before = print_reply_and_memory;
  options.after = print_statement_counts;
  return fb::run_main("catalog", argc, argv, summary, options);
}
