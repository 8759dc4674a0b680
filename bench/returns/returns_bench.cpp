// Damage-case completion and purchase-return closing against the minimum
// statements they need, and whether they grow with the stock ledger.
//
// Two files opened exactly as the application opens its database, each with
// a signed-in owner and products in pieces at five locations: one with a
// ledger of 10,000 rows (20 products x 5 locations x 100 entries) and 3,000
// money movements, and one of 1,000,000 rows (2,000 products x 5 locations x
// 100 entries) and 300,000 money movements, every pair with its snapshot,
// the desktop's indexes and ANALYZE as start-up leaves them.
//
// returns_complete_damage_case on a 20-line in-house draft (drafted outside
// the timed part): the engine against the bare statements of a completion
// (the context and permission reads, the case with its lines and history,
// the snapshots of its 20 pairs, one multi-row ledger insert, 20 snapshot
// updates, the status, the history row, the case read back, the audit row,
// and each changed row read and written into the outbox). Goals: the engine
// at most 1.5 x bare, and the same time on both ledgers.
//
// returns_close_purchase_return on an approved 20-line return of a received
// 200-line order (drafted and approved outside the timed part), against the
// bare statements of a close (the same reads, the check of what the 20
// order lines still hold, the ledger rows and snapshots, the status, history,
// audit and outbox rows); and returns_list_returnable_purchase_lines of the
// supplier against its two statements. Goals: engine at most 1.5 x bare, the
// close the same time on both ledgers.
//
// returns_complete_sales_return on an approved 20-line return of a
// delivered 200-line order of a customer with a salesman who earned on it
// (drafted and approved outside the timed part), on the same two files with
// 3,000 and 300,000 transactions beside their ledgers: the engine against
// the bare statements of a completion (the frame, the return with its lines
// and history, the snapshots of its 20 pairs, one multi-row ledger insert,
// 20 snapshot updates, the status, the credit note's lookup, number and
// insert, the history row, the 20 order lines with the order's salesmen and
// their entries, the clawback entry, the return read back, the audit row,
// and each changed row read and written into the outbox). Goals: the
// engine at most 1.5 x bare, and the same time on both files.
//
// Sales returns, on a third file: a customer with 5,000 delivered orders of
// 5 lines (25,000 shipped lines) and 2,000 returns.
// returns_list_returnable_sales_lines of the customer against its two
// statements in one read transaction; returns_create_sales_return of a 5-line return of one order
// against the statements a draft needs (the frame, what the order's five
// lines hold and already return, the number, the header, lines and history
// row, the read back, the audit row and the outbox rows); and
// returns_list_sales_returns of the customer (2,000 returns with their lines
// and history) against its three statements in one read transaction. Goals: engine at most 1.5 x
// bare; the draft's check reads the order's lines only, so its time does not
// follow the customer's history.
//
// The bare statements write what the commands write, in the fewest
// statements: each audit row holds the document's state with the fields its
// record shows, and the outbox rows (the changed rows' stored forms as the
// capture reads them, one read per table) go in with one insert. Every status
// move and draft prints the outbox rows and bytes and the audit bytes its
// last call added, engine and bare alike (the engine's document row of a
// draft made by the engine joins that draft's pending outbox row, so it
// counts one row fewer).
//
// Each figure calls its sides (engine and bare, on one file or on both
// ledgers) in turn for a number of rounds, each round starting one side
// later, so that a swing of the machine's load falls on every side alike
// (and every write starts on an empty write-ahead log);
// it prints each side's median wall time per call with the middle half of
// the calls, the statements per call (every connection's, the engine's
// workers included), the ratios of the medians, the load average and the
// figure's peak resident memory. Quote a run pinned to one core under its
// lock: build/bench/bench_returns --timing-core=11 seeds on the cores it was
// started on and measures each figure on core 11 alone under
// /work/timing-11.lock (or run it whole under flock /work/timing-11.lock
// taskset -c 11); the program says when it is not pinned.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/utils/doc_numbers.hpp"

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
constexpr int kOrderLines = 200;
const std::string kSupplier = "0190f5a2-6c1e-7a3b-9c4d-5e6f708192b1";
const std::string kOrder = "0190f5a2-6c1e-7a3b-9c4d-5e6f708192b2";
const std::string kBuyer = "0190f5a2-6c1e-7a3b-9c4d-5e6f708192b3";
const std::string kSale = "0190f5a2-6c1e-7a3b-9c4d-5e6f708192b4";
const std::string kSalesman = "0190f5a2-6c1e-7a3b-9c4d-5e6f708192b5";
const std::string kAssignment = "0190f5a2-6c1e-7a3b-9c4d-5e6f708192b6";
constexpr int kTransactionsPerProduct = 150;  // 3,000 and 300,000

struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> products;
  std::vector<std::string> locations;
  std::vector<std::string> order_lines;  // the received 200-line order of kSupplier
  std::vector<std::string> sale_lines;   // the delivered 200-line order of kBuyer
  std::size_t next = 0;
  std::size_t next_return = 0;
  std::size_t next_sales_return = 0;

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
    fb::seed_owner(*pool, "%");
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
    // A supplier and one received order of 200 lines at its first location.
    tx.execute(
        "INSERT INTO suppliers (id, tenant_id, code, name, version, created_at, updated_at) "
        "VALUES ($1, $2, 'SUP-1', 'Karachi Mills', 0, '2026-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z')",
        texts({kSupplier, kTenant}));
    tx.execute(
        "INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, location_id, status, "
        "order_date, total_amount, created_by, version, created_at, updated_at) VALUES ($1, $2, "
        "'PO-1', $3, $4, 'received', '2026-01-02', '1000', $5, 2, '2026-01-02T00:00:00Z', "
        "'2026-01-02T00:00:00Z')",
        texts({kOrder, kTenant, kSupplier, locations[0], kUser}));
    for (int k = 0; k < kOrderLines; ++k) {
      order_lines.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO purchase_order_items (id, tenant_id, po_id, product_id, unit_id, "
          "stock_quantity, received_quantity, damaged_quantity, unit_price, line_total, version, "
          "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, '1000000.0000', '1000000.0000', "
          "'0.0000', '5.0000', '5000000.0000', 2, '2026-01-02T00:00:00Z', "
          "'2026-01-02T00:00:00Z')",
          texts({order_lines.back(), kTenant, kOrder,
                 products[static_cast<std::size_t>(k) % products.size()], kUnit}));
    }
    // A customer with one delivered 200-line order at the first location,
    // a salesman on it at 10 % who has earned, and money movements of
    // other documents and parties (a third referencing other returns).
    tx.execute(
        "INSERT INTO customers (id, tenant_id, code, name, version, created_at, updated_at) "
        "VALUES ($1, $2, 'CUS-1', 'Bilal Traders', 0, '2026-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z')",
        texts({kBuyer, kTenant}));
    tx.execute(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, total_amount, created_by, version, created_at, updated_at) VALUES "
        "($1, $2, 'SO-1', $3, $4, 'confirmed', '2026-01-02', '1000000000.0000', "
        "'1000000000.0000', $5, 2, '2026-01-02T00:00:00Z', '2026-01-02T00:00:00Z')",
        texts({kSale, kTenant, kBuyer, locations[0], kUser}));
    for (int k = 0; k < kOrderLines; ++k) {
      sale_lines.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
          "bill_reference, stock_quantity, shipped_quantity, shipped_stock_quantity, unit_price, "
          "line_total, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, 'B-1', "
          "'1000000.0000', '1000000.0000', '1000000.0000', '5.0000', "
          "'5000000.0000', 2, '2026-01-02T00:00:00Z', '2026-01-02T00:00:00Z')",
          texts({sale_lines.back(), kTenant, kSale,
                 products[static_cast<std::size_t>(k) % products.size()], kUnit}));
    }
    tx.execute(
        "INSERT INTO employees (id, tenant_id, code, full_name) VALUES ($1, $2, 'EMP-1', "
        "'Saleem')",
        texts({kSalesman, kTenant}));
    tx.execute(
        "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, employee_id, "
        "commission_type, commission_value) VALUES ($1, $2, $3, $4, 'percentage', '10')",
        texts({kAssignment, kTenant, kSale, kSalesman}));
    tx.execute(
        "INSERT INTO commission_entries (id, tenant_id, sales_order_bill_salesmen_id, "
        "employee_id, sales_order_id, amount, entry_type, earned_at) VALUES ($1, $2, $3, $4, $5, "
        "'100000000.0000', 'earned', '2026-01-03T00:00:00Z')",
        texts({Uuid::now_v7().to_string(), kTenant, kAssignment, kSalesman, kSale}));
    tx.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $3) INSERT "
        "INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, party_id, "
        "amount, method, reference_type, reference_id, status, created_by, version, created_at, "
        "updated_at) SELECT " +
            std::string(kSqlUuid) +
            ", $1, 'TX-OLD-' || n.i, CASE n.i % 3 WHEN 0 THEN 'in' ELSE 'out' END, "
            "date('2025-01-01', '+' || (n.i % 365) || ' days'), 'customer', " +
            kSqlUuid +
            ", '10.0000', 'cash', CASE n.i % 3 WHEN 0 THEN 'sales_return' ELSE 'manual_charge' "
            "END, " +
            kSqlUuid + ", 'posted', $2, 0, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM n",
        {db::Value::text(kTenant), db::Value::text(kUser),
         db::Value::i64(static_cast<std::int64_t>(product_count) * kTransactionsPerProduct)});
    tx.commit();
  }

  // The next 20 order lines, round robin.
  std::vector<std::size_t> return_batch() {
    std::vector<std::size_t> out;
    const std::size_t at = next_return++;
    for (int k = 0; k < kLines; ++k)
      out.push_back((at * kLines + static_cast<std::size_t>(k)) % order_lines.size());
    return out;
  }

  // The next 20 sales order lines, round robin.
  std::vector<std::size_t> sales_return_batch() {
    std::vector<std::size_t> out;
    const std::size_t at = next_sales_return++;
    for (int k = 0; k < kLines; ++k)
      out.push_back((at * kLines + static_cast<std::size_t>(k)) % sale_lines.size());
    return out;
  }

  std::int64_t transactions() {
    return pool->fetch_one("SELECT COUNT(*) AS n FROM transactions").i64("n");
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

// What a call added to the outbox and the audit log: rows and bytes, so
// that the floor's payloads can be held to the engine's.
struct Added {
  std::int64_t outbox_rows = 0;
  std::int64_t outbox_bytes = 0;
  std::int64_t audit_bytes = 0;
};

// Where the outbox and the audit log stood before a call, then what the call
// added to them.
struct Written {
  std::int64_t outbox = 0;
  std::int64_t audit = 0;

  void mark(db::Pool& pool) {
    outbox = pool.fetch_one("SELECT COALESCE(MAX(rowid), 0) AS n FROM sync_outbox").i64("n");
    audit = pool.fetch_one("SELECT COALESCE(MAX(rowid), 0) AS n FROM audit_logs").i64("n");
  }
  Added count(db::Pool& pool) const {
    const auto o = pool.fetch_one(
        "SELECT COUNT(*) AS n, COALESCE(SUM(LENGTH(data_json)), 0) AS bytes FROM sync_outbox "
        "WHERE rowid > $1",
        {db::Value::i64(outbox)});
    const auto a = pool.fetch_one(
        "SELECT COALESCE(SUM(LENGTH(before_state)), 0) + COALESCE(SUM(LENGTH(after_state)), 0) "
        "AS bytes FROM audit_logs WHERE rowid > $1",
        {db::Value::i64(audit)});
    return {o.i64("n"), o.i64("bytes"), a.i64("bytes")};
  }
};

// One call of one side of a figure: the side does its untimed preparation,
// then times exactly the call through `time`, which also counts the
// statements every connection stepped meanwhile (the engine's workers
// included). A side may note what the call wrote and the reply's size.
struct Probe {
  double seconds = -1;
  std::uint64_t statements = 0;
  std::optional<Added> added;
  std::size_t reply_bytes = 0;

  template <class Call>
  void time(Call&& call) {
    const std::uint64_t before = fb::statements_stepped();
    const auto start = std::chrono::steady_clock::now();
    call();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    statements = fb::statements_stepped() - before;
  }
  // A write call: folds the write-ahead log into the file first, keeping
  // the log's file for the next writer to start over in (so that no call
  // pays for the pages of the calls before it when its commit crosses the
  // log's checkpoint threshold, which would land on engine and floor at
  // random), marks the outbox and audit log, times the call, and notes what
  // it added.
  template <class Call>
  void time_write(db::Pool& pool, Call&& call) {
    pool.fetch_all("PRAGMA wal_checkpoint(PASSIVE)");
    Written at;
    at.mark(pool);
    time(std::forward<Call>(call));
    added = at.count(pool);
  }
};

void engine_complete(Probe& probe, World& w) {
  {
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
    probe.time_write(*w.pool, [&] {
      benchmark::DoNotOptimize(w.engine->call("returns_complete_damage_case", payload));
    });
  }
}

void read_context(db::Pool& pool) {
  pool.fetch_optional(
      "SELECT device_id, tenant_id, tenant_name, user_id, email, full_name, role, roles_json, "
      "permissions_json, all_locations, default_location_id, access_token_expires_at, "
      "created_at, updated_at FROM user_profile_cache WHERE device_id = $1",
      texts({kDevice}));
}

// The changed rows of one call into the outbox in the fewest statements:
// each table's rows read as payloads (their stored form, as the capture
// reads them) in one statement, then every outbox row in one insert.
class Capture {
 public:
  void add(const std::string& table, const std::string& id) { rows_[table].push_back(id); }

  void write(db::Transaction& tx, const std::string& now) const {
    db::Values values;
    std::string rows;
    for (const auto& [table, ids] : rows_) {
      db::Values keys;
      std::string in;
      for (const auto& id : ids) {
        keys.push_back(db::Value::text(id));
        in += (in.empty() ? "$" : ", $") + std::to_string(keys.size());
      }
      std::map<std::string, std::string> payloads;
      for (const auto& r :
           tx.fetch_all("SELECT id, " + payload_object(tx, table) + " AS json_data FROM " + table +
                            " WHERE id IN (" + in + ")",
                        keys))
        payloads[r.text("id")] = r.text("json_data");
      for (const auto& id : ids) {
        const std::size_t base = values.size();
        for (const auto& v : {Uuid::now_v7().to_string(), kTenant, kDevice, kUser, table, id,
                              payloads.count(id) ? payloads[id] : std::string("{}"), now})
          values.push_back(db::Value::text(v));
        auto ph = [&](std::size_t k) { return "$" + std::to_string(base + k); };
        rows += std::string(rows.empty() ? "" : ", ") + "(" + ph(1) + ", " + ph(2) + ", " + ph(3) +
                ", " + ph(4) + ", " + ph(5) + ", " + ph(6) + ", 'create', 0, " + ph(7) +
                ", 'pending', 0, " + ph(8) + ", " + ph(8) + ")";
      }
    }
    if (rows.empty()) return;
    tx.execute(
        "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, "
        "action, base_version, data_json, status, attempt_count, created_at, updated_at) VALUES " +
            rows,
        values);
  }

 private:
  // The json_object(...) of every column of `table` (built once per table).
  static const std::string& payload_object(db::Transaction& tx, const std::string& table) {
    static std::map<std::string, std::string> built;
    auto it = built.find(table);
    if (it == built.end()) {
      it =
          built
              .emplace(table, *ferrovane::desktop::sync::change_capture::snapshot_object(tx, table))
              .first;
    }
    return it->second;
  }

  std::map<std::string, std::vector<std::string>> rows_;
};

// A row as a JSON object, column by column.
nlohmann::json row_object(const db::Row& row) {
  nlohmann::json out = nlohmann::json::object();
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

// A document read back (its header, lines and history, each with the
// fields the command's record of it shows, named as the record names them)
// and the state its audit row holds: the header with the lines and history
// beside it, as large as the command's own record.
struct ReadBack {
  std::optional<db::Row> header;
  std::vector<db::Row> lines;
  std::vector<db::Row> history;

  std::string state() const {
    nlohmann::json out = header ? row_object(*header) : nlohmann::json::object();
    auto& items = out["items"] = nlohmann::json::array();
    for (const auto& l : lines) items.push_back(row_object(l));
    auto& activity = out["activity"] = nlohmann::json::array();
    for (const auto& h : history) activity.push_back(row_object(h));
    return out.dump();
  }
};

// The frame of a command: the context and the user's permission codes.
void bare_frame(db::Pool& pool) {
  read_context(pool);
  pool.fetch_all(
      "SELECT DISTINCT p.code FROM permissions p INNER JOIN role_permissions rp ON "
      "rp.permission_id = p.id INNER JOIN user_roles ur ON ur.role_id = rp.role_id WHERE "
      "ur.tenant_id = $1 AND ur.user_id = $2 AND rp.tenant_id = $3 AND ur.deleted_at IS NULL "
      "AND rp.deleted_at IS NULL AND p.deleted_at IS NULL",
      texts({kTenant, kUser, kTenant}));
}

// One stock-out of 1 per product at the location for the document `id`:
// the snapshots of the pairs, the ledger rows in one statement, then one
// snapshot write per pair. Returns the ledger entries' ids.
struct StockOut {
  const char* movement;
  const char* reference_type;
  const char* notes;
  std::optional<std::string> unit_cost;
  const char* quantity = "-1.0000";
};
std::vector<std::string> bare_stock_out(db::Transaction& tx,
                                        const std::vector<std::string>& products,
                                        const std::string& location, const std::string& id,
                                        const StockOut& out, const std::string& now) {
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
  const std::string cost = out.unit_cost ? "'" + *out.unit_cost + "', " : "";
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
            ", " + ph(4) + ", '" + out.movement + "', '" + out.quantity + "', " + cost + "'" +
            out.reference_type + "', " + ph(5) + ", '" + out.notes + "', " + ph(6) + ", " + ph(7) +
            ", 0, " + ph(7) + ", " + ph(7) + ")";
  }
  tx.execute(std::string("INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, "
                         "movement_type, quantity, ") +
                 (out.unit_cost ? "unit_cost, " : "") +
                 "reference_type, reference_id, notes, performed_by, performed_at, version, "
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
  return entries;
}

// The audit row of a status move (the document's state before and after;
// after only for a new document) and the outbox rows of everything the move
// wrote: the ledger rows, the history row, the document, the audit row and
// what `capture` already holds.
void bare_audit_and_capture(db::Transaction& tx, const std::string& id, const char* action,
                            const char* resource_type, const char* table,
                            const char* activity_table, const std::string& activity,
                            const std::vector<std::string>& entries, const std::string& state,
                            const std::string& now, bool created = false, Capture capture = {}) {
  const std::string audit = Uuid::now_v7().to_string();
  tx.execute(std::string("INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, "
                         "resource_id, before_state, after_state, success, performed_at, version, "
                         "created_at) VALUES ($1, $2, $3, '") +
                 action + "', '" + resource_type + "', $4, " + (created ? "NULL" : "$5") +
                 ", $5, 1, $6, 0, $6)",
             texts({audit, kTenant, kUser, id, state, now}));
  for (const auto& e : entries) capture.add("inventory_ledger", e);
  capture.add(activity_table, activity);
  capture.add(table, id);
  capture.add("audit_logs", audit);
  capture.write(tx, now);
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

ReadBack read_case(db::Transaction& tx, const std::string& id) {
  ReadBack back;
  back.header = tx.fetch_optional(
      "SELECT dc.id, dc.tenant_id AS tenantId, dc.dc_number AS dcNumber, dc.kind, l.id AS "
      "locationId, l.code AS locationCode, l.name AS locationName, dc.purchase_order_id AS "
      "purchaseOrderId, dc.supplier_id AS supplierId, dc.status, dc.damage_date AS damageDate, "
      "dc.reason, dc.notes, dc.created_at AS createdAt, dc.updated_at AS updatedAt, dc.version "
      "FROM damage_cases dc LEFT JOIN locations l ON l.tenant_id = dc.tenant_id AND l.id = "
      "dc.location_id WHERE dc.tenant_id = $1 AND dc.id = $2 AND dc.deleted_at IS NULL",
      texts({kTenant, id}));
  back.lines = tx.fetch_all(
      "SELECT i.id, i.product_id AS productId, p.name AS productName, p.sku AS productSku, "
      "i.unit_id AS unitId, i.po_item_id AS poItemId, i.stock_quantity AS stockQuantity, "
      "i.unit_cost AS unitCost, i.notes FROM damage_case_items i LEFT JOIN products p ON "
      "p.tenant_id = i.tenant_id AND p.id = i.product_id WHERE i.tenant_id = $1 AND "
      "i.damage_case_id = $2 AND i.deleted_at IS NULL ORDER BY i.created_at, i.id",
      texts({kTenant, id}));
  back.history = tx.fetch_all(
      "SELECT id, action, actor_name AS actorName, occurred_at AS occurredAt, reason FROM "
      "damage_case_activity WHERE tenant_id = $1 AND damage_case_id = $2 ORDER BY occurred_at "
      "DESC",
      texts({kTenant, id}));
  return back;
}

void bare_complete(Probe& probe, World& w) {
  const auto [products, location] = w.batch();
  const std::string id = bare_draft(*w.pool, products, location);
  probe.time_write(*w.pool, [&] {
    bare_frame(*w.pool);
    const std::string now = "2026-06-01T10:00:00.123456+00:00";
    auto tx = w.pool->begin();
    read_case(tx, id);
    const auto entries = bare_stock_out(
        tx, products, location, id, {"damage", "damage_case", "Damage case", std::nullopt}, now);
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
    const std::string state_text = read_case(tx, id).state();
    bare_audit_and_capture(tx, id, "damage_case:complete", "damage_case", "damage_cases",
                           "damage_case_activity", activity, entries, state_text, now);
    tx.commit();
  });
}

// ---- purchase returns ------------------------------------------------------------

void engine_close(Probe& probe, World& w) {
  {
    nlohmann::json items = nlohmann::json::array();
    for (const std::size_t k : w.return_batch()) {
      items.push_back({{"purchaseOrderItemId", w.order_lines[k]},
                       {"productId", w.products[k % w.products.size()]},
                       {"unitId", kUnit},
                       {"stockQuantity", "1"},
                       {"unitCost", "5"}});
    }
    const auto draft = nlohmann::json::parse(w.engine->call(
        "returns_create_purchase_return", nlohmann::json{{"req",
                                                          {{"supplierId", kSupplier},
                                                           {"locationId", w.locations[0]},
                                                           {"returnDate", "2026-06-01"},
                                                           {"items", items}}}}
                                              .dump()));
    const std::string payload = nlohmann::json{{"id", draft["id"]}}.dump();
    w.engine->call("returns_approve_purchase_return", payload);
    probe.time_write(*w.pool, [&] {
      benchmark::DoNotOptimize(w.engine->call("returns_close_purchase_return", payload));
    });
  }
}

// An approved return of the order lines, written directly.
std::string bare_return(World& w, const std::vector<std::size_t>& lines) {
  const std::string id = Uuid::now_v7().to_string();
  auto tx = w.pool->begin();
  tx.execute(
      "INSERT INTO purchase_returns (id, tenant_id, pr_number, purchase_order_id, supplier_id, "
      "location_id, status, return_date, version, created_at, updated_at) VALUES ($1, $2, 'PR-' "
      "|| $1, $3, $4, $5, 'approved', '2026-06-01', 1, '2026-06-01T10:00:00Z', "
      "'2026-06-01T10:00:00Z')",
      texts({id, kTenant, kOrder, kSupplier, w.locations[0]}));
  for (const std::size_t k : lines) {
    tx.execute(
        "INSERT INTO purchase_return_items (id, tenant_id, purchase_return_id, product_id, "
        "purchase_order_item_id, unit_id, stock_quantity, unit_cost, version, created_at, "
        "updated_at) VALUES ($1, $2, $3, $4, $5, $6, '1.0000', '5.0000', 0, "
        "'2026-06-01T10:00:00Z', '2026-06-01T10:00:00Z')",
        texts({Uuid::now_v7().to_string(), kTenant, id, w.products[k % w.products.size()],
               w.order_lines[k], kUnit}));
  }
  tx.commit();
  return id;
}

ReadBack read_return(db::Transaction& tx, const std::string& id) {
  ReadBack back;
  back.header = tx.fetch_optional(
      "SELECT pr.id, pr.tenant_id AS tenantId, pr.pr_number AS prNumber, pr.purchase_order_id AS "
      "purchaseOrderId, po.po_number AS purchaseOrderNumber, s.id AS supplierId, s.code AS "
      "supplierCode, s.name AS supplierName, s.phone AS supplierPhone, l.id AS locationId, l.code "
      "AS locationCode, l.name AS locationName, pr.status, pr.return_date AS returnDate, "
      "pr.reason, pr.notes, pr.shipment_reference AS shipmentReference, pr.carrier, pr.created_at "
      "AS createdAt, pr.updated_at AS updatedAt, pr.version FROM purchase_returns pr LEFT JOIN "
      "suppliers s ON s.tenant_id = pr.tenant_id AND s.id = pr.supplier_id LEFT JOIN locations l "
      "ON l.tenant_id = pr.tenant_id AND l.id = pr.location_id LEFT JOIN purchase_orders po ON "
      "po.tenant_id = pr.tenant_id AND po.id = pr.purchase_order_id WHERE pr.tenant_id = $1 AND "
      "pr.id = $2 AND pr.deleted_at IS NULL",
      texts({kTenant, id}));
  back.lines = tx.fetch_all(
      "SELECT pri.id, pri.purchase_order_item_id AS purchaseOrderItemId, po.po_number AS "
      "sourceOrderNumber, pri.product_id AS productId, p.name AS productName, p.sku AS "
      "productSku, pri.unit_id AS unitId, pri.stock_quantity AS stockQuantity, pri.unit_cost AS "
      "unitCost, pri.notes FROM purchase_return_items pri LEFT JOIN purchase_order_items poi ON "
      "poi.tenant_id = pri.tenant_id AND poi.id = pri.purchase_order_item_id LEFT JOIN "
      "purchase_orders po ON po.tenant_id = poi.tenant_id AND po.id = poi.po_id LEFT JOIN "
      "products p ON p.tenant_id = pri.tenant_id AND p.id = pri.product_id WHERE pri.tenant_id = "
      "$1 AND pri.purchase_return_id = $2 AND pri.deleted_at IS NULL ORDER BY pri.created_at, "
      "pri.id",
      texts({kTenant, id}));
  back.history = tx.fetch_all(
      "SELECT id, action, actor_name AS actorName, occurred_at AS occurredAt, reason FROM "
      "purchase_return_activity WHERE tenant_id = $1 AND purchase_return_id = $2 ORDER BY "
      "occurred_at DESC",
      texts({kTenant, id}));
  return back;
}

void bare_close(Probe& probe, World& w) {
  const auto lines = w.return_batch();
  const std::string id = bare_return(w, lines);
  probe.time_write(*w.pool, [&] {
    bare_frame(*w.pool);
    const std::string now = "2026-06-01T10:00:00.123456+00:00";
    const std::string location = w.locations[0];
    auto tx = w.pool->begin();
    read_return(tx, id);
    // What the 20 order lines still hold.
    std::string in;
    db::Values values = texts({kTenant, kSupplier, id});
    for (const std::size_t k : lines) {
      values.push_back(db::Value::text(w.order_lines[k]));
      in += (in.empty() ? "$" : ", $") + std::to_string(values.size());
    }
    benchmark::DoNotOptimize(tx.fetch_all(
        "SELECT pri.purchase_order_item_id, pri.stock_quantity FROM purchase_return_items pri "
        "JOIN purchase_returns pr ON pr.tenant_id = pri.tenant_id AND pr.id = "
        "pri.purchase_return_id WHERE pri.tenant_id = $1 AND pr.supplier_id = $2 AND pr.id <> $3 "
        "AND pr.status <> 'cancelled' AND pr.deleted_at IS NULL AND pri.deleted_at IS NULL AND "
        "pri.purchase_order_item_id IN (" +
            in + ")",
        values));
    benchmark::DoNotOptimize(tx.fetch_all(
        "SELECT poi.id, poi.received_quantity, poi.damaged_quantity FROM purchase_order_items poi "
        "JOIN purchase_orders po ON po.tenant_id = poi.tenant_id AND po.id = poi.po_id WHERE "
        "poi.tenant_id = $1 AND po.supplier_id = $2 AND $3 IS NOT NULL AND poi.id IN (" +
            in + ")",
        values));
    std::vector<std::string> products;
    for (const std::size_t k : lines) products.push_back(w.products[k % w.products.size()]);
    const auto entries =
        bare_stock_out(tx, products, location, id,
                       {"return_out", "purchase_return", "Purchase return", "5.0000"}, now);
    tx.execute(
        "UPDATE purchase_returns SET status = 'completed', version = 2, updated_at = $3 WHERE "
        "tenant_id = $1 AND id = $2 AND version = 1",
        texts({kTenant, id, now}));
    const std::string activity = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO purchase_return_activity (id, tenant_id, purchase_return_id, action, "
        "actor_id, actor_name, occurred_at, version, created_at, updated_at) VALUES ($1, $2, $3, "
        "'completed', $4, 'Owner', $5, 0, $5, $5)",
        texts({activity, kTenant, id, kUser, now}));
    const std::string state_text = read_return(tx, id).state();
    bare_audit_and_capture(tx, id, "purchase_return:close", "purchase_return", "purchase_returns",
                           "purchase_return_activity", activity, entries, state_text, now);
    tx.commit();
  });
}

void engine_returnable(Probe& probe, World& w) {
  const std::string payload = nlohmann::json{{"supplierId", kSupplier}}.dump();
  probe.time([&] {
    probe.reply_bytes = w.engine->call("returns_list_returnable_purchase_lines", payload).size();
  });
}

void bare_returnable(Probe& probe, World& w) {
  probe.time([&] {
    bare_frame(*w.pool);
    benchmark::DoNotOptimize(w.pool->fetch_all(
        "SELECT pri.purchase_order_item_id, pri.stock_quantity FROM purchase_returns pr CROSS "
        "JOIN purchase_return_items pri ON pr.tenant_id = pri.tenant_id AND pr.id = "
        "pri.purchase_return_id WHERE pri.tenant_id = $1 AND pr.supplier_id = $2 AND pr.status "
        "<> 'cancelled' AND pr.deleted_at IS NULL AND pri.deleted_at IS NULL",
        texts({kTenant, kSupplier})));
    benchmark::DoNotOptimize(w.pool->fetch_all(
        "SELECT poi.id, po.id, po.po_number, po.order_date, poi.product_id, p.name, p.sku, "
        "poi.unit_id, poi.unit_price, poi.received_quantity, poi.damaged_quantity FROM "
        "purchase_order_items poi JOIN purchase_orders po ON po.tenant_id = poi.tenant_id AND "
        "po.id = poi.po_id LEFT JOIN products p ON p.tenant_id = poi.tenant_id AND p.id = "
        "poi.product_id WHERE poi.tenant_id = $1 AND po.supplier_id = $2 AND po.status <> "
        "'cancelled' AND po.deleted_at IS NULL AND poi.deleted_at IS NULL ORDER BY po.order_date "
        "DESC, po.po_number DESC, poi.id",
        texts({kTenant, kSupplier})));
  });
}

// ---- sales-return completion ---------------------------------------------------

void engine_complete_sales(Probe& probe, World& w) {
  {
    nlohmann::json items = nlohmann::json::array();
    for (const std::size_t k : w.sales_return_batch()) {
      items.push_back({{"salesOrderItemId", w.sale_lines[k]},
                       {"productId", w.products[k % w.products.size()]},
                       {"unitId", kUnit},
                       {"stockQuantity", "1"},
                       {"unitPrice", "5"},
                       {"condition", "good"},
                       {"restockAction", "restock"}});
    }
    const auto draft = nlohmann::json::parse(w.engine->call(
        "returns_create_sales_return", nlohmann::json{{"req",
                                                       {{"customerId", kBuyer},
                                                        {"locationId", w.locations[0]},
                                                        {"salesOrderId", kSale},
                                                        {"returnDate", "2026-06-01"},
                                                        {"items", items}}}}
                                           .dump()));
    const std::string payload = nlohmann::json{{"id", draft["id"]}}.dump();
    w.engine->call("returns_approve_sales_return", payload);
    std::string reply;
    probe.time_write(*w.pool,
                     [&] { reply = w.engine->call("returns_complete_sales_return", payload); });
    if (reply.find("\"status\":\"completed\"") == std::string::npos)
      throw std::runtime_error("a completion did not complete: " + reply);
  }
}

// An approved return of the order lines, written directly.
std::string bare_sales_return(World& w, const std::vector<std::size_t>& lines) {
  const std::string id = Uuid::now_v7().to_string();
  auto tx = w.pool->begin();
  tx.execute(
      "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, customer_id, "
      "location_id, status, return_date, refund_total, version, created_at, updated_at) VALUES "
      "($1, $2, 'SR-' || $1, $3, $4, $5, 'approved', '2026-06-01', '100.0000', 1, "
      "'2026-06-01T10:00:00Z', '2026-06-01T10:00:00Z')",
      texts({id, kTenant, kSale, kBuyer, w.locations[0]}));
  for (const std::size_t k : lines) {
    tx.execute(
        "INSERT INTO sales_return_items (id, tenant_id, sales_return_id, product_id, "
        "sales_order_item_id, unit_id, stock_quantity, unit_price, line_total, condition, "
        "restock_action, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, "
        "'1.0000', '5.0000', '5.0000', 'good', 'restock', 0, '2026-06-01T10:00:00Z', "
        "'2026-06-01T10:00:00Z')",
        texts({Uuid::now_v7().to_string(), kTenant, id, w.products[k % w.products.size()],
               w.sale_lines[k], kUnit}));
  }
  tx.commit();
  return id;
}

ReadBack read_sales_return(db::Transaction& tx, const std::string& id) {
  ReadBack back;
  back.header = tx.fetch_optional(
      "SELECT sr.id, sr.tenant_id AS tenantId, sr.sr_number AS srNumber, sr.sales_order_id AS "
      "salesOrderId, so.so_number AS salesOrderNumber, c.id AS customerId, c.code AS "
      "customerCode, c.name AS customerName, c.phone AS customerPhone, l.id AS locationId, l.code "
      "AS locationCode, l.name AS locationName, sr.status, sr.return_date AS returnDate, "
      "sr.reason, sr.notes, sr.refund_total AS refundTotal, sr.created_at AS createdAt, "
      "sr.updated_at AS updatedAt, sr.version FROM sales_returns sr LEFT JOIN customers c ON "
      "c.tenant_id = sr.tenant_id AND c.id = sr.customer_id LEFT JOIN locations l ON l.tenant_id "
      "= sr.tenant_id AND l.id = sr.location_id LEFT JOIN sales_orders so ON so.tenant_id = "
      "sr.tenant_id AND so.id = sr.sales_order_id WHERE sr.tenant_id = $1 AND sr.id = $2 AND "
      "sr.deleted_at IS NULL",
      texts({kTenant, id}));
  back.lines = tx.fetch_all(
      "SELECT sri.id, sri.sales_order_item_id AS salesOrderItemId, sri.product_id AS productId, "
      "soi.bill_reference AS billReference, so.so_number AS sourceOrderNumber, p.name AS "
      "productName, p.sku AS productSku, sri.unit_id AS unitId, sri.stock_quantity AS "
      "stockQuantity, sri.condition, sri.restock_action AS restockAction, sri.unit_price AS "
      "unitPrice, sri.line_total AS lineTotal, sri.notes FROM sales_return_items sri LEFT JOIN "
      "sales_order_items soi ON soi.tenant_id = sri.tenant_id AND soi.id = "
      "sri.sales_order_item_id LEFT JOIN sales_orders so ON so.tenant_id = soi.tenant_id AND "
      "so.id = soi.so_id LEFT JOIN products p ON p.tenant_id = sri.tenant_id AND p.id = "
      "sri.product_id WHERE sri.tenant_id = $1 AND sri.sales_return_id = $2 AND sri.deleted_at "
      "IS NULL ORDER BY sri.created_at, sri.id",
      texts({kTenant, id}));
  back.history = tx.fetch_all(
      "SELECT id, action, actor_name AS actorName, occurred_at AS occurredAt, reason FROM "
      "sales_return_activity WHERE tenant_id = $1 AND sales_return_id = $2 ORDER BY occurred_at "
      "DESC",
      texts({kTenant, id}));
  return back;
}

void bare_complete_sales(Probe& probe, World& w) {
  const ferrovane::domain::shared::SystemClock clock;
  {
    const auto lines = w.sales_return_batch();
    const std::string id = bare_sales_return(w, lines);
    std::vector<std::string> products;
    std::vector<std::string> order_lines;
    for (const std::size_t k : lines) {
      products.push_back(w.products[k % w.products.size()]);
      order_lines.push_back(w.sale_lines[k]);
    }
    probe.time_write(*w.pool, [&] {
      bare_frame(*w.pool);
      const std::string now = "2026-06-01T10:00:00.123456+00:00";
      auto tx = w.pool->begin();
      read_sales_return(tx, id);
      const auto entries = bare_stock_out(
          tx, products, w.locations[0], id,
          {"return_in", "sales_return", "Sales return", std::nullopt, "1.0000"}, now);
      tx.execute(
          "UPDATE sales_returns SET status = 'completed', version = 2, updated_at = $3 WHERE "
          "tenant_id = $1 AND id = $2 AND version = 1",
          texts({kTenant, id, now}));
      // The credit note: none yet, so one is numbered and written.
      benchmark::DoNotOptimize(tx.fetch_optional(
          "SELECT id FROM transactions WHERE tenant_id = $1 AND reference_type = 'sales_return' "
          "AND "
          "reference_id = $2 AND tx_type = 'in' AND status = 'posted' AND deleted_at IS NULL ORDER "
          "BY created_at, id LIMIT 1",
          texts({kTenant, id})));
      const std::string number = ferrovane::persistence::utils::next_document_number(
          tx, *Uuid::parse(kTenant), "transaction", clock);
      const std::string note = Uuid::now_v7().to_string();
      tx.execute(
          "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
          "party_id, location_id, amount, method, reference_type, reference_id, notes, status, "
          "created_by, version, created_at, updated_at) VALUES ($1, $2, $3, 'in', '2026-06-01', "
          "'customer', $4, $5, '100.0000', 'credit', 'sales_return', $6, 'Credit note', 'posted', "
          "$7, 0, $8, $8)",
          texts({note, kTenant, number, kBuyer, w.locations[0], id, kUser, now}));
      const std::string activity = Uuid::now_v7().to_string();
      tx.execute(
          "INSERT INTO sales_return_activity (id, tenant_id, sales_return_id, action, actor_id, "
          "actor_name, occurred_at, version, created_at, updated_at) VALUES ($1, $2, $3, "
          "'completed', $4, 'Owner', $5, 0, $5, $5)",
          texts({activity, kTenant, id, kUser, now}));
      // The commission given back: the returned lines, the order's salesmen
      // and what they earned, one clawback entry.
      db::Values values = texts({kTenant});
      std::string in;
      for (const auto& l : order_lines) {
        values.push_back(db::Value::text(l));
        in += (in.empty() ? "$" : ", $") + std::to_string(values.size());
      }
      benchmark::DoNotOptimize(tx.fetch_all(
          "SELECT id, product_id, unit_price, discount_rate, bill_reference FROM sales_order_items "
          "WHERE tenant_id = $1 AND id IN (" +
              in + ")",
          values));
      benchmark::DoNotOptimize(
          tx.fetch_all("SELECT * FROM sales_order_bill_salesmen WHERE tenant_id = $1 AND "
                       "sales_order_id = $2 AND deleted_at IS NULL",
                       texts({kTenant, kSale})));
      benchmark::DoNotOptimize(
          tx.fetch_all("SELECT * FROM commission_entries WHERE tenant_id = $1 AND sales_order_id = "
                       "$2 AND deleted_at IS NULL",
                       texts({kTenant, kSale})));
      const std::string clawback = Uuid::now_v7().to_string();
      tx.execute(
          "INSERT INTO commission_entries (id, tenant_id, sales_order_bill_salesmen_id, "
          "employee_id, sales_order_id, amount, entry_type, earned_at, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $4, $5, '10.0000', 'clawback', $6, 0, $6, $6)",
          texts({clawback, kTenant, kAssignment, kSalesman, kSale, now}));
      const std::string state_text = read_sales_return(tx, id).state();
      Capture more;
      more.add("transactions", note);
      more.add("commission_entries", clawback);
      bare_audit_and_capture(tx, id, "sales_return:complete", "sales_return", "sales_returns",
                             "sales_return_activity", activity, entries, state_text, now, false,
                             more);
      tx.commit();
    });
  }
}

// A customer with 5,000 delivered orders of 5 lines and 2,000 returns.
constexpr int kSalesOrders = 5'000;
constexpr int kSalesLinesPerOrder = 5;
constexpr int kSalesReturns = 2'000;
const std::string kCustomer = "0190f5a2-6c1e-7a3b-9c4d-5e6f708192c1";

struct SalesWorld {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::string location;
  int next_order = kSalesReturns;  // orders without a return yet

  SalesWorld() {
    pool = fb::open_app_pool(fb::bench_dir() / "sales-returns.db");
    fb::migrate(*pool, false);
    seed();
    fb::create_desktop_indexes(*pool);
    pool->execute("ANALYZE");
    fb::checkpoint(*pool);
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~SalesWorld() {
    engine.reset();
    pool->close();
  }

  void seed() {
    fb::seed_owner(*pool, "%");
    auto tx = pool->begin();
    location = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO locations (id, tenant_id, name, code, location_type, version, created_at, "
        "updated_at) VALUES ($1, $2, 'Shop', 'SHOP', 'store', 0, '2026-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z')",
        texts({location, kTenant}));
    for (int i = 0; i < kSalesLinesPerOrder; ++i)
      fb::seed_product(tx, Uuid::now_v7().to_string(), "SR-SKU-" + std::to_string(i));
    tx.execute(
        "INSERT INTO customers (id, tenant_id, code, name, version, created_at, updated_at) "
        "VALUES ($1, $2, 'CUS-1', 'Bilal Traders', 0, '2026-01-01T00:00:00Z', "
        "'2026-01-01T00:00:00Z')",
        texts({kCustomer, kTenant}));
    tx.execute(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, total_amount, created_by, created_at, updated_at) WITH RECURSIVE "
        "n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $5 - 1) SELECT " +
            std::string(kSqlUuid) +
            ", $1, printf('SO-2026-%06d', n.i), $2, $3, 'delivered', date('2025-01-01', '+' || "
            "(n.i / 20) || ' days'), '500.0000', '500.0000', $4, '2026-01-01T00:00:00Z', "
            "'2026-01-01T00:00:00Z' FROM n",
        {db::Value::text(kTenant), db::Value::text(kCustomer), db::Value::text(location),
         db::Value::text(kUser), db::Value::i64(kSalesOrders)});
    tx.execute(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "bill_reference, stock_quantity, shipped_quantity, shipped_stock_quantity, unit_price, "
        "line_total, created_at, updated_at) SELECT " +
            std::string(kSqlUuid) +
            ", s.tenant_id, s.id, p.id, $2, 'B-1', '10.0000', '10.0000', '10.0000', '10.0000', "
            "'100.0000', s.created_at, s.created_at FROM sales_orders s CROSS JOIN products p "
            "WHERE s.tenant_id = $1 AND p.tenant_id = $1",
        texts({kTenant, kUnit}));
    // One return of 1 on the first line of each of the first 2,000 orders,
    // draft, approved or completed in turn, each with its history row.
    tx.execute(
        "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, customer_id, "
        "location_id, status, return_date, refund_total, version, created_at, updated_at) SELECT "
        "'00000000-0000-7000-8000-' || printf('%012d', k), s.tenant_id, printf('SR-2026-%06d', "
        "k), s.id, s.customer_id, s.location_id, CASE k % 3 WHEN 0 THEN 'draft' WHEN 1 THEN "
        "'approved' ELSE 'completed' END, '2026-02-01', '10.0000', 0, printf('2026-02-01T00:%02d:"
        "%02d.%06dZ', k / 60 % 60, k % 60, k), '2026-02-01T00:00:00Z' FROM (SELECT s.*, "
        "CAST(substr(s.so_number, 9) AS INTEGER) AS k FROM sales_orders s WHERE s.tenant_id = $1) "
        "s WHERE s.k < $2",
        {db::Value::text(kTenant), db::Value::i64(kSalesReturns)});
    tx.execute(
        "INSERT INTO sales_return_items (id, tenant_id, sales_return_id, product_id, "
        "sales_order_item_id, unit_id, stock_quantity, unit_price, line_total, condition, "
        "restock_action, version, created_at, updated_at) SELECT " +
        std::string(kSqlUuid) +
        ", r.tenant_id, r.id, i.product_id, i.id, i.unit_id, '1.0000', '10.0000', '10.0000', "
        "'good', 'restock', 0, r.created_at, r.created_at FROM sales_returns r JOIN "
        "sales_order_items i ON i.tenant_id = r.tenant_id AND i.so_id = r.sales_order_id AND "
        "i.id = (SELECT MIN(id) FROM sales_order_items WHERE so_id = r.sales_order_id)");
    tx.execute(
        "INSERT INTO sales_return_activity (id, tenant_id, sales_return_id, action, actor_id, "
        "actor_name, occurred_at, version, created_at, updated_at) SELECT " +
            std::string(kSqlUuid) +
            ", tenant_id, id, 'created', $1, 'Owner', created_at, 0, created_at, created_at FROM "
            "sales_returns",
        texts({kUser}));
    tx.commit();
  }

  // The next order without a return, and its five lines.
  std::pair<std::string, std::vector<std::pair<std::string, std::string>>> fresh_order() {
    const std::string number = [&] {
      char text[32];
      std::snprintf(text, sizeof text, "SO-2026-%06d", next_order++);
      return std::string(text);
    }();
    const auto order =
        pool->fetch_one("SELECT id FROM sales_orders WHERE tenant_id = $1 AND so_number = $2",
                        texts({kTenant, number}));
    std::vector<std::pair<std::string, std::string>> lines;
    for (const auto& r : pool->fetch_all(
             "SELECT id, product_id FROM sales_order_items WHERE so_id = $1 ORDER BY id",
             texts({order.text("id")})))
      lines.emplace_back(r.text("id"), r.text("product_id"));
    return {order.text("id"), lines};
  }
};

SalesWorld& sales_world() {
  static SalesWorld w;
  return w;
}

constexpr const char* kSalesOrderLines =
    "SELECT soi.id AS order_item_id, so.id AS order_id, so.so_number AS order_number, "
    "CAST(so.order_date AS TEXT) AS order_date, soi.product_id, COALESCE(p.name, "
    "soi.custom_name, '') AS product_name, COALESCE(p.sku, '') AS product_sku, soi.unit_id, "
    "soi.bill_reference, soi.unit_price, soi.shipped_stock_quantity AS fulfilled_quantity FROM ";
constexpr const char* kSalesReturned =
    "SELECT sri.sales_order_item_id AS order_item_id, sri.stock_quantity FROM ";
constexpr const char* kSalesReturnedJoin =
    " CROSS JOIN sales_return_items sri ON sri.tenant_id = soi.tenant_id AND "
    "sri.sales_order_item_id = soi.id JOIN sales_returns sr ON sr.tenant_id = sri.tenant_id AND "
    "sr.id = sri.sales_return_id WHERE ";
constexpr const char* kSalesReturnedLive =
    " AND sr.id <> $3 AND sr.status <> 'cancelled' AND sr.deleted_at IS NULL AND sri.deleted_at "
    "IS NULL";
constexpr const char* kSalesLiveLines =
    "so.tenant_id = $1 AND so.customer_id = $2 AND so.status <> 'cancelled' AND so.deleted_at IS "
    "NULL AND soi.deleted_at IS NULL AND soi.product_id IS NOT NULL";
constexpr const char* kSalesProducts =
    " LEFT JOIN products p ON p.tenant_id = soi.tenant_id AND p.id = soi.product_id WHERE ";

void engine_returnable_sales(Probe& probe, SalesWorld& w) {
  const std::string payload = nlohmann::json{{"customerId", kCustomer}}.dump();
  probe.time([&] {
    probe.reply_bytes = w.engine->call("returns_list_returnable_sales_lines", payload).size();
  });
}

void bare_returnable_sales(Probe& probe, SalesWorld& w) {
  const std::string from =
      "sales_orders so CROSS JOIN sales_order_items soi ON soi.tenant_id = so.tenant_id AND "
      "soi.so_id = so.id";
  const std::string returned = std::string(kSalesReturned) + from + kSalesReturnedJoin +
                               kSalesLiveLines + kSalesReturnedLive;
  const std::string lines = std::string(kSalesOrderLines) + from + kSalesProducts +
                            kSalesLiveLines +
                            " ORDER BY so.order_date DESC, so.so_number DESC, soi.id";
  const db::Values values = texts({kTenant, kCustomer, Uuid{}.to_string()});
  probe.time([&] {
    bare_frame(*w.pool);
    // Both in one read transaction, as the command reads them, so that the
    // lines and what is returned of them are of one state of the file.
    auto tx = w.pool->begin(db::TransactionMode::Deferred);
    benchmark::DoNotOptimize(tx.fetch_all(returned, values));
    benchmark::DoNotOptimize(tx.fetch_all(lines, values));
    tx.commit();
  });
}

void engine_create_sales(Probe& probe, SalesWorld& w) {
  {
    const auto [order, lines] = w.fresh_order();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [line, product] : lines) {
      items.push_back({{"productId", product},
                       {"salesOrderItemId", line},
                       {"unitId", kUnit},
                       {"stockQuantity", "1"},
                       {"unitPrice", "10"},
                       {"condition", "good"},
                       {"restockAction", "restock"}});
    }
    const std::string payload = nlohmann::json{
        {"req",
         {{"customerId", kCustomer},
          {"locationId", w.location},
          {"salesOrderId", order},
          {"returnDate", "2026-03-01"},
          {"items", items}}}}.dump();
    probe.time_write(*w.pool, [&] {
      benchmark::DoNotOptimize(w.engine->call("returns_create_sales_return", payload));
    });
  }
}

void bare_create_sales(Probe& probe, SalesWorld& w) {
  const std::string scoped_from =
      "sales_order_items soi JOIN sales_orders so ON so.tenant_id = soi.tenant_id AND so.id = "
      "soi.so_id";
  const auto [order, lines] = w.fresh_order();
  probe.time_write(*w.pool, [&] {
    bare_frame(*w.pool);
    // The unit of each line and its factor.
    for (const auto& line : lines) {
      benchmark::DoNotOptimize(w.pool->fetch_optional(
          "SELECT to_stock_factor FROM product_uom_edge WHERE tenant_id = $1 AND product_id = $2 "
          "AND unit_id = $3 AND deleted_at IS NULL",
          texts({kTenant, line.second, kUnit})));
    }
    auto tx = w.pool->begin();
    const std::string now = "2026-03-01T00:00:00Z";
    db::Values values = texts({kTenant, kCustomer, Uuid{}.to_string()});
    std::string in;
    for (const auto& line : lines) {
      values.push_back(db::Value::text(line.first));
      in += (in.empty() ? "$" : ", $") + std::to_string(values.size());
    }
    values.push_back(db::Value::text(order));
    const std::string scope = std::string(kSalesLiveLines) + " AND (soi.id IN (" + in +
                              ") OR soi.so_id IN ($" + std::to_string(values.size()) + "))";
    benchmark::DoNotOptimize(tx.fetch_all(
        std::string(kSalesReturned) + scoped_from + kSalesReturnedJoin + scope + kSalesReturnedLive,
        values));
    benchmark::DoNotOptimize(
        tx.fetch_all(std::string(kSalesOrderLines) + scoped_from + kSalesProducts + scope, values));
    const std::string id = Uuid::now_v7().to_string();
    const std::string number = ferrovane::persistence::utils::next_document_number(
        tx, *Uuid::parse(kTenant), "sales_return", ferrovane::domain::shared::SystemClock{});
    tx.execute(
        "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, customer_id, "
        "location_id, status, return_date, refund_total, version, created_at, updated_at) VALUES "
        "($1, $2, $3, $4, $5, $6, 'draft', '2026-03-01', '50.0000', 0, $7, $7)",
        texts({id, kTenant, number, order, kCustomer, w.location, now}));
    std::string rows;
    db::Values line_values;
    std::vector<std::string> line_ids;
    for (const auto& [line, product] : lines) {
      line_ids.push_back(Uuid::now_v7().to_string());
      const std::size_t base = line_values.size();
      for (const auto& v : {line_ids.back(), kTenant, id, product, line, kUnit, now})
        line_values.push_back(db::Value::text(v));
      auto ph = [&](std::size_t k) { return "$" + std::to_string(base + k); };
      rows += std::string(rows.empty() ? "" : ", ") + "(" + ph(1) + ", " + ph(2) + ", " + ph(3) +
              ", " + ph(4) + ", " + ph(5) + ", " + ph(6) +
              ", '1.0000', '10.0000', '10.0000', 'good', 'restock', 0, " + ph(7) + ", " + ph(7) +
              ")";
    }
    tx.execute(
        "INSERT INTO sales_return_items (id, tenant_id, sales_return_id, product_id, "
        "sales_order_item_id, unit_id, stock_quantity, unit_price, line_total, condition, "
        "restock_action, version, created_at, updated_at) VALUES " +
            rows,
        line_values);
    const std::string activity = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO sales_return_activity (id, tenant_id, sales_return_id, action, actor_id, "
        "actor_name, occurred_at, version, created_at, updated_at) VALUES ($1, $2, $3, "
        "'created', $4, 'Owner', $5, 0, $5, $5)",
        texts({activity, kTenant, id, kUser, now}));
    // The read back: header, lines, history.
    const std::string state_text = read_sales_return(tx, id).state();
    Capture lines_written;
    for (const auto& line : line_ids) lines_written.add("sales_return_items", line);
    bare_audit_and_capture(tx, id, "sales_return:create", "sales_return", "sales_returns",
                           "sales_return_activity", activity, {}, state_text, now, true,
                           lines_written);
    tx.commit();
  });
}

void engine_list_sales(Probe& probe, SalesWorld& w) {
  const std::string payload = nlohmann::json{{"customerId", kCustomer}}.dump();
  probe.time(
      [&] { probe.reply_bytes = w.engine->call("returns_list_sales_returns", payload).size(); });
}

void bare_list_sales(Probe& probe, SalesWorld& w) {
  // The list's own three statements: the headers with the customer,
  // location and order shown beside them, the lines with their order line's
  // bill, order number and product, and the history.
  const std::string where =
      " WHERE sr.tenant_id = $1 AND sr.deleted_at IS NULL AND sr.customer_id = $2";
  const db::Values values = texts({kTenant, kCustomer});
  const std::string listed = "SELECT sr.id FROM sales_returns sr" + where;
  const std::string headers =
      "SELECT sr.*, c.code AS customer_code, c.name AS customer_name, c.phone AS customer_phone, "
      "c.mobile AS customer_mobile, l.code AS location_code, l.name AS location_name, "
      "so.so_number AS sales_order_number FROM sales_returns sr LEFT JOIN customers c ON "
      "c.tenant_id = sr.tenant_id AND c.id = sr.customer_id LEFT JOIN locations l ON l.tenant_id "
      "= sr.tenant_id AND l.id = sr.location_id LEFT JOIN sales_orders so ON so.tenant_id = "
      "sr.tenant_id AND so.id = sr.sales_order_id" +
      where + " ORDER BY sr.created_at DESC, sr.id DESC";
  const std::string lines =
      "SELECT sri.*, soi.bill_reference, so.so_number AS source_order_number, p.name AS "
      "product_name, p.sku AS product_sku FROM sales_return_items sri LEFT JOIN "
      "sales_order_items soi ON soi.tenant_id = sri.tenant_id AND soi.id = "
      "sri.sales_order_item_id LEFT JOIN sales_orders so ON so.tenant_id = soi.tenant_id AND "
      "so.id = soi.so_id LEFT JOIN products p ON p.tenant_id = sri.tenant_id AND p.id = "
      "sri.product_id WHERE sri.tenant_id = $1 AND sri.deleted_at IS NULL AND "
      "sri.sales_return_id IN (" +
      listed + ") ORDER BY sri.created_at, sri.id";
  const std::string history =
      "SELECT * FROM sales_return_activity a WHERE a.tenant_id = $1 AND a.sales_return_id IN (" +
      listed + ") ORDER BY a.occurred_at DESC, a.id DESC";
  probe.time([&] {
    bare_frame(*w.pool);
    auto tx = w.pool->begin(db::TransactionMode::Deferred);
    benchmark::DoNotOptimize(tx.fetch_all(headers, values));
    benchmark::DoNotOptimize(tx.fetch_all(lines, values));
    benchmark::DoNotOptimize(tx.fetch_all(history, values));
    tx.commit();
  });
}

// ---- interleaved runs --------------------------------------------------------

// One side of a figure: its label ("engine 10k", "bare 1M") and one call.
struct Side {
  std::string label;
  std::function<void(Probe&)> call;
};

struct SideResult {
  std::string label;
  std::vector<double> seconds;
  std::uint64_t statements = 0;
  std::optional<Added> added;  // by the last call
  std::size_t reply_bytes = 0;

  // The time at fraction `at` of the sorted calls (0.5 the median).
  double at(double at) const {
    std::vector<double> v = seconds;
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double pos = at * static_cast<double>(v.size() - 1);
    const auto low = static_cast<std::size_t>(pos);
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (pos - static_cast<double>(low));
  }
  double median() const { return at(0.5); }
};

struct Figure {
  std::string name;
  std::string title;
  int rounds = 0;
  std::vector<SideResult> sides;
  double peak_mib = 0;
  double load = 0;
  std::string error;

  const SideResult* side(const std::string& label) const {
    for (const auto& s : sides)
      if (s.label == label) return &s;
    return nullptr;
  }
};

std::vector<Figure>& figures() {
  static std::vector<Figure> all;
  return all;
}

// With --timing-core=N each figure's rounds run on core N alone under its
// lock (/work/timing-N.lock), every thread of the program moved there, and
// the program goes back to the cores it was started on (and lets the lock
// go) between figures: seeding the files runs on the shared cores, and the
// lock is held only while a figure is measured.
int g_timing_core = -1;

// Every thread of this process onto `cores`.
void move_threads(const cpu_set_t& cores) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
    sched_setaffinity(tid, sizeof cores, &cores);
  }
}

class TimingCore {
 public:
  TimingCore() {
    if (g_timing_core < 0) return;
    const std::string lock = "/work/timing-" + std::to_string(g_timing_core) + ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
      throw std::runtime_error("cannot take the lock " + lock);
    CPU_ZERO(&started_);
    sched_getaffinity(0, sizeof started_, &started_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(g_timing_core, &one);
    move_threads(one);
  }
  ~TimingCore() {
    if (fd_ < 0) return;
    move_threads(started_);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  TimingCore(const TimingCore&) = delete;
  TimingCore& operator=(const TimingCore&) = delete;

 private:
  int fd_ = -1;
  cpu_set_t started_{};
};

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// The sides of a figure called in turn, `rounds` times, after one unkept
// warm-up call each; each round starts one side later than the one before,
// so no side always runs first or after the same neighbour, and a swing of
// the machine's load falls on every side alike. The medians are what the
// summary compares. The peak memory is the process's resident high-water
// mark over this figure's calls.
void interleaved(benchmark::State& state, std::string name, std::string title, int rounds,
                 std::vector<Side> sides) {
  Figure figure{std::move(name), std::move(title), rounds};
  for (const auto& s : sides) figure.sides.push_back({s.label});
  double total = 0;
  for (auto _ : state) {
    std::optional<TimingCore> pinned;
    fb::reset_peak();
    try {
      pinned.emplace();
      for (auto& s : sides) {
        Probe warm;
        s.call(warm);
      }
      for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < sides.size(); ++k) {
          const std::size_t at = (static_cast<std::size_t>(r) + k) % sides.size();
          Probe probe;
          sides[at].call(probe);
          auto& out = figure.sides[at];
          out.seconds.push_back(probe.seconds);
          out.statements += probe.statements;
          if (probe.added) out.added = probe.added;
          out.reply_bytes = probe.reply_bytes;
          total += probe.seconds;
        }
      }
    } catch (const std::exception& e) {
      figure.error = e.what();
      state.SkipWithError(figure.error.c_str());
    }
    figure.peak_mib = fb::status_mib("VmHWM");
    figure.load = load_average();
    pinned.reset();
    state.SetIterationTime(total);
  }
  for (const auto& s : figure.sides) state.counters[s.label + " ms"] = s.median() * 1e3;
  figures().push_back(std::move(figure));
}

using WorldCall = void (*)(Probe&, World&);
using SalesCall = void (*)(Probe&, SalesWorld&);

// Engine and bare on both ledgers, all four interleaved.
void on_both_ledgers(benchmark::State& state, const char* name, const char* title, int rounds,
                     WorldCall engine, WorldCall bare) {
  World& small = small_world();
  World& large = large_world();
  interleaved(state, name, title, rounds,
              {{"engine 10k", [&](Probe& p) { engine(p, small); }},
               {"bare 10k", [&](Probe& p) { bare(p, small); }},
               {"engine 1M", [&](Probe& p) { engine(p, large); }},
               {"bare 1M", [&](Probe& p) { bare(p, large); }}});
}

void on_sales(benchmark::State& state, const char* name, const char* title, int rounds,
              SalesCall engine, SalesCall bare) {
  SalesWorld& w = sales_world();
  interleaved(
      state, name, title, rounds,
      {{"engine", [&](Probe& p) { engine(p, w); }}, {"bare", [&](Probe& p) { bare(p, w); }}});
}

#define FV_FIGURE(runner, name, title, rounds, engine, bare)          \
  BENCHMARK_CAPTURE(runner, name, #name, title, rounds, engine, bare) \
      ->Name(#name)                                                   \
      ->Iterations(1)                                                 \
      ->UseManualTime()                                               \
      ->Unit(benchmark::kMillisecond)

FV_FIGURE(on_both_ledgers, complete20, "returns_complete_damage_case, 20 lines", 15,
          engine_complete, bare_complete);
FV_FIGURE(on_both_ledgers, close20, "returns_close_purchase_return, 20 lines", 15, engine_close,
          bare_close);
FV_FIGURE(on_both_ledgers, srcomplete20, "returns_complete_sales_return, 20 lines", 15,
          engine_complete_sales, bare_complete_sales);
FV_FIGURE(on_both_ledgers, returnable200,
          "returns_list_returnable_purchase_lines, a 200-line order after the close runs' returns",
          15, engine_returnable, bare_returnable);
// The sales figures run in this order: the returnable lines and the list
// before any draft of the create runs joins the customer's 2,000 returns.
FV_FIGURE(on_sales, sales_returnable,
          "returns_list_returnable_sales_lines, the customer's 25,000 shipped lines", 11,
          engine_returnable_sales, bare_returnable_sales);
FV_FIGURE(on_sales, sales_list, "returns_list_sales_returns, the customer's 2,000 returns", 9,
          engine_list_sales, bare_list_sales);
FV_FIGURE(on_sales, sales_create5, "returns_create_sales_return, 5 lines of one order", 21,
          engine_create_sales, bare_create_sales);

void print_figure(const Figure& f) {
  std::printf("\n%s: %d rounds interleaved, load %.2f, peak resident %.1f MiB\n", f.title.c_str(),
              f.rounds, f.load, f.peak_mib);
  if (!f.error.empty()) {
    std::printf("  failed: %s\n", f.error.c_str());
    return;
  }
  std::printf("  %-11s %10s %21s %11s %12s %13s %12s %12s\n", "", "median ms", "middle half ms",
              "statements", "outbox rows", "outbox bytes", "audit bytes", "reply bytes");
  for (const auto& s : f.sides) {
    const double calls = static_cast<double>(std::max<std::size_t>(s.seconds.size(), 1));
    std::printf("  %-11s %10.2f %10.2f - %-8.2f %11.1f", s.label.c_str(), s.median() * 1e3,
                s.at(0.25) * 1e3, s.at(0.75) * 1e3, static_cast<double>(s.statements) / calls);
    if (s.added)
      std::printf(" %12lld %13lld %12lld", static_cast<long long>(s.added->outbox_rows),
                  static_cast<long long>(s.added->outbox_bytes),
                  static_cast<long long>(s.added->audit_bytes));
    else
      std::printf(" %12s %13s %12s", "-", "-", "-");
    if (s.reply_bytes != 0) std::printf(" %12zu", s.reply_bytes);
    std::printf("\n");
  }
  for (const char* tag : {"", " 10k", " 1M"}) {
    const auto* engine = f.side(std::string("engine") + tag);
    const auto* bare = f.side(std::string("bare") + tag);
    if (engine == nullptr || bare == nullptr) continue;
    const double ratio = engine->median() / bare->median();
    std::printf("  engine / bare%-4s %.3f (goal at most 1.50: %s)\n", tag, ratio,
                ratio <= 1.5 ? "met" : "missed");
  }
  const auto* e10 = f.side("engine 10k");
  const auto* e1m = f.side("engine 1M");
  const auto* b10 = f.side("bare 10k");
  const auto* b1m = f.side("bare 1M");
  if (e10 && e1m && b10 && b1m) {
    std::printf("  1M / 10k: engine %.3f, bare %.3f\n", e1m->median() / e10->median(),
                b1m->median() / b10->median());
  }
}

void summary(const fb::Times&) {
  for (const auto& f : figures()) print_figure(f);
  std::printf("\n%-52s %.1f MiB\n", "peak memory of the whole run (resident)",
              fb::peak_resident_mib());
}

// The cores this process may run on.
std::vector<int> allowed_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with("--timing-core=")) continue;
    g_timing_core = std::stoi(std::string(arg.substr(14)));
    for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
    --argc;
    break;
  }
  fb::RunOptions options;
  options.before = [] {
    const auto cores = allowed_cores();
    std::string list;
    for (const int c : cores) list += (list.empty() ? "" : ",") + std::to_string(c);
    std::printf("cores %s, load %.2f at the start\n", list.c_str(), load_average());
    if (g_timing_core >= 0) {
      std::printf("each figure measured on core %d alone under /work/timing-%d.lock\n",
                  g_timing_core, g_timing_core);
    } else if (cores.size() != 1) {
      std::printf(
          "not pinned to one core: these times are not for quoting (run it with "
          "--timing-core=N, or under flock /work/timing-N.lock taskset -c N)\n");
    }
  };
  options.after = [] {
    std::printf("load %.2f at the end\n", load_average());
    for (const auto& [rows, products] : {std::pair{"10,000", 20}, std::pair{"1,000,000", 2'000}}) {
      const fs::path file = fb::bench_dir() / ("returns-" + std::to_string(products) + ".db");
      if (!fs::exists(file)) continue;
      std::printf("database with %-9s ledger rows               %.1f MiB (log %.1f MiB)\n", rows,
                  fb::file_mib(file), fb::file_mib(file.string() + "-wal"));
    }
    const fs::path sales = fb::bench_dir() / "sales-returns.db";
    if (fs::exists(sales)) {
      std::printf("database with 25,000 order lines, 2,000 returns     %.1f MiB (log %.1f MiB)\n",
                  fb::file_mib(sales), fb::file_mib(sales.string() + "-wal"));
    }
  };
  return fb::run_main("returns", argc, argv, summary, options);
}
