// Deliveries at 50,000 orders of 4 lines, each order with one planned
// delivery of its 4 lines (50,000 deliveries, 200,000 delivery lines), and
// at 1,000 orders for the size comparison.
//
// - create: logistics_create_delivery of the rest of one order (4 lines)
//   through the engine (permission, the order and its lines, the
//   over-delivery guard over the order's deliveries, the number drawn, the
//   delivery and its lines, the audit row, the delivery read back, the
//   outbox rows), against bare SQL doing the fewest statements the same
//   change needs in one transaction: the order, its lines, its delivered
//   lines, the number, the delivery, its lines, the audit row and the six
//   outbox rows.
// - full update: logistics_update_delivery_full of a stored delivery with
//   its 4 lines sent again, against the delivery, the order's lines, its
//   delivered lines, the update, the lines retired and written again, the
//   audit row and the ten outbox rows.
// - list: the first page (50 deliveries, newest first) of
//   logistics_list_deliveries, against the page and its lines with their
//   weight factors.
// - dispatch: logistics_dispatch_delivery of a planned 20-line delivery of a
//   confirmed order at one of 5 locations, on a ledger of 10,000 and of
//   1,000,000 rows (2,000 products), against the fewest statements of the
//   same change (below, dispatch_bare). Capture reads each changed row by
//   its key: nothing scans the ledger.
// The writes run at two database sizes: the cost must not grow with
// deliveries they never touch (the guard reads one order's deliveries by the
// desktop's index, never the tenant's items). Goals: engine at most 1.5 x
// bare for all three; the list's first page under 50 ms. Printed after the
// runs: ratios, times per call, peak memory and the database size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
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
using fb::kLocation;
using fb::kTenant;
using fb::kUnit;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kSmall = 1'000;
constexpr int kLarge = 50'000;
constexpr int kLines = 4;
constexpr int kPage = 50;
const std::string kStamp = "2026-03-01T00:00:00+00:00";

fs::path file_of(int orders) {
  return fb::bench_dir() / ("logistics-" + std::to_string(orders) + ".db");
}

struct Order {
  std::string id;
  std::string customer;
  std::vector<std::pair<std::string, std::string>> lines;  // (line id, product id)
};

struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<Order> orders;            // every order, by so_number
  std::vector<std::string> deliveries;  // the seeded delivery of each order, same order
  std::size_t next_create = 0;          // orders whose rest the create runs take, from the end
  std::size_t next_update = 0;

  explicit World(int n) {
    fb::seed_file_in_child(
        file_of(n), [&](db::Pool& seeding) { seed(seeding, n); }, "the deliveries");
    pool = fb::open_app_pool(file_of(n));
    std::map<std::string, std::size_t> at;
    for (const auto& row : pool->fetch_all(
             "SELECT id, customer_id FROM sales_orders WHERE tenant_id = $1 ORDER BY so_number",
             texts({kTenant}))) {
      at[row.text("id")] = orders.size();
      orders.push_back({row.text("id"), row.text("customer_id"), {}});
    }
    for (const auto& row : pool->fetch_all(
             "SELECT id, so_id, product_id FROM sales_order_items WHERE tenant_id = $1 ORDER BY "
             "so_id, product_id",
             texts({kTenant}))) {
      orders[at.at(row.text("so_id"))].lines.emplace_back(row.text("id"), row.text("product_id"));
    }
    deliveries.resize(orders.size());
    for (const auto& row : pool->fetch_all(
             "SELECT id, sales_order_id FROM deliveries WHERE tenant_id = $1", texts({kTenant}))) {
      deliveries[at.at(row.text("sales_order_id"))] = row.text("id");
    }
    next_create = orders.size();
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  // 1,000 customers, 4 products, `n` confirmed orders of 4 lines of 2 pieces,
  // and per order one planned delivery carrying 1 piece of each line.
  static void seed(db::Pool& pool, int n) {
    fb::seed_owner(pool, "delivery:%");
    fb::seed_location(pool);
    auto tx = pool.begin();
    for (int p = 0; p < kLines; ++p) {
      fb::seed_product(tx, Uuid::now_v7().to_string(), "P-" + std::to_string(p));
    }
    tx.execute("UPDATE products SET weight_value = '2.5' WHERE tenant_id = $1", texts({kTenant}));
    for (int c = 0; c < 1'000; ++c) {
      tx.execute(
          "INSERT INTO customers (id, tenant_id, code, name, phone, created_at, updated_at) "
          "VALUES ($1, $2, $3, $4, '03001234567', $5, $5)",
          texts({Uuid::now_v7().to_string(), kTenant, "CUS-" + std::to_string(100000 + c),
                 "Customer " + std::to_string(c), kStamp}));
    }
    // The customers numbered 0..999, so that order i goes to customer i % 1000.
    tx.execute("CREATE TEMP TABLE bench_customers (k INTEGER PRIMARY KEY, id TEXT NOT NULL)");
    tx.execute(
        "INSERT INTO bench_customers (k, id) SELECT row_number() OVER (ORDER BY code) - 1, id "
        "FROM customers WHERE tenant_id = $1",
        texts({kTenant}));
    tx.execute(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, total_amount, created_by, created_at, updated_at) WITH RECURSIVE "
        "n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $4 - 1) SELECT " +
            std::string(fb::kSqlUuid) +
            ", $1, printf('SO-2026-%06d', n.i), c.id, $2, 'confirmed', '2026-03-01', '80.0000', "
            "'80.0000', $3, printf('2026-03-01T%02d:%02d:%02d.%06dZ', n.i / 3600 % 24, n.i / 60 % "
            "60, n.i % 60, n.i), printf('2026-03-01T%02d:%02d:%02d.%06dZ', n.i / 3600 % 24, n.i / "
            "60 % 60, n.i % 60, n.i) FROM n JOIN bench_customers c ON c.k = n.i % 1000",
        {db::Value::text(kTenant), db::Value::text(kLocation), db::Value::text(kUser),
         db::Value::i64(n)});
    tx.execute("DROP TABLE bench_customers");
    tx.execute(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
        "bill_reference, stock_quantity, unit_price, line_total, created_at, updated_at) SELECT " +
            std::string(fb::kSqlUuid) +
            ", s.tenant_id, s.id, p.id, $2, 'B-1', '2.0000', '10.0000', '20.0000', s.created_at, "
            "s.created_at FROM sales_orders s CROSS JOIN products p WHERE s.tenant_id = $1 AND "
            "p.tenant_id = $1",
        texts({kTenant, kUnit}));
    // Each order's delivery takes the order's rowid: the lines find their
    // delivery by it, with no index on the order id needed yet.
    tx.execute(
        "INSERT INTO deliveries (rowid, id, tenant_id, delivery_number, sales_order_id, "
        "customer_id, from_location_id, status, version, created_at, updated_at) SELECT s.rowid, " +
            std::string(fb::kSqlUuid) +
            ", s.tenant_id, 'DLV-S-' || substr(s.so_number, 9), s.id, s.customer_id, "
            "s.location_id, 'planned', 0, s.created_at, s.created_at FROM sales_orders s WHERE "
            "s.tenant_id = $1",
        texts({kTenant}));
    tx.execute(
        "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
        "sales_order_item_id, stock_quantity, delivered_quantity, version, created_at, "
        "updated_at) SELECT " +
            std::string(fb::kSqlUuid) +
            ", d.tenant_id, d.id, i.product_id, $2, i.id, '1.0000', '0.0000', 0, d.created_at, "
            "d.created_at FROM sales_order_items i JOIN sales_orders s ON s.id = i.so_id JOIN "
            "deliveries d ON d.rowid = s.rowid WHERE i.tenant_id = $1",
        texts({kTenant, kUnit}));
    tx.commit();
  }

  json items_of(const Order& o) const {
    json items = json::array();
    for (const auto& [line, product] : o.lines) {
      items.push_back({{"productId", product},
                       {"unitId", kUnit},
                       {"salesOrderItemId", line},
                       {"stockQuantity", "1"}});
    }
    return items;
  }
  const Order& take_for_create() { return orders.at(--next_create); }
  std::size_t take_for_update() { return next_update++ % (orders.size() / 2); }
};

World& world(int n) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& w = worlds[n];
  if (!w) w = std::make_unique<World>(n);
  return *w;
}

void outbox_row(db::Executor& tx, const std::string& table, const std::string& record) {
  tx.execute(
      "INSERT INTO sync_outbox (id, tenant_id, table_name, record_id, action, base_version, "
      "data_json, status, device_id, user_id, created_at, updated_at) VALUES ($1, $2, $3, $4, "
      "'create', 0, '{}', 'pending', $5, $6, $7, $7) ON CONFLICT (tenant_id, table_name, "
      "record_id) DO UPDATE SET data_json = excluded.data_json",
      texts({Uuid::now_v7().to_string(), kTenant, table, record, kDevice, kUser, kStamp}));
}

void audit_row(db::Executor& tx, const std::string& action, const std::string& id) {
  outbox_row(tx, "audit_logs", [&] {
    const std::string audit = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
        "success, performed_at, version, created_at) VALUES ($1, $2, $3, $4, 'delivery', $5, 1, "
        "$6, 0, $6)",
        texts({audit, kTenant, kUser, action, id, kStamp}));
    return audit;
  }());
}

// The order, its lines and the lines of its deliveries (the guard).
void read_order(db::Executor& tx, const std::string& order) {
  benchmark::DoNotOptimize(
      tx.fetch_optional("SELECT * FROM sales_orders WHERE tenant_id = $1 AND id = $2 AND "
                        "deleted_at IS NULL",
                        texts({kTenant, order})));
  benchmark::DoNotOptimize(
      tx.fetch_all("SELECT * FROM sales_order_items WHERE tenant_id = $1 AND so_id = $2 AND "
                   "deleted_at IS NULL ORDER BY created_at, id",
                   texts({kTenant, order})));
  benchmark::DoNotOptimize(tx.fetch_all(
      "SELECT d.id, d.status, di.sales_order_item_id, di.stock_quantity FROM deliveries d JOIN "
      "delivery_items di ON di.delivery_id = d.id AND di.deleted_at IS NULL WHERE d.tenant_id = "
      "$1 AND d.sales_order_id = $2 AND d.deleted_at IS NULL",
      texts({kTenant, order})));
}

void insert_items(db::Executor& tx, const std::string& delivery, const Order& o) {
  std::string sql =
      "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
      "sales_order_item_id, stock_quantity, delivered_quantity, version, created_at, updated_at) "
      "VALUES ";
  db::Values values;
  for (std::size_t i = 0; i < o.lines.size(); ++i) {
    const auto n = i * 6;
    if (i > 0) sql.append(", ");
    sql.append("(");
    for (std::size_t k = 1; k <= 6; ++k) sql.append("$").append(std::to_string(n + k)).append(", ");
    sql.append("'1.0000', '0', 0, '").append(kStamp).append("', '").append(kStamp).append("')");
    for (const auto& v : {Uuid::now_v7().to_string(), kTenant, delivery, o.lines[i].second, kUnit,
                          o.lines[i].first}) {
      values.push_back(db::Value::text(v));
    }
  }
  tx.execute(sql, values);
}

void create_engine(benchmark::State& s, int n) {
  auto& w = world(n);
  fb::StatementCounter counted;
  for (auto _ : s) {
    s.PauseTiming();
    const Order& o = w.take_for_create();
    const std::string payload = json{{"req",
                                      {{"salesOrderId", o.id},
                                       {"customerId", o.customer},
                                       {"fromLocationId", kLocation},
                                       {"items", w.items_of(o)}}}}
                                    .dump();
    s.ResumeTiming();
    counted.start();
    w.engine->call("logistics_create_delivery", payload);
    counted.stop();
  }
  counted.report(s);
}

void create_bare(benchmark::State& s, int n) {
  auto& w = world(n);
  fb::StatementCounter counted;
  for (auto _ : s) {
    const Order& o = w.take_for_create();
    counted.start();
    auto tx = w.pool->begin();
    read_order(tx, o.id);
    const auto seq = tx.fetch_one(
        "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, "
        "'delivery', 2026, 1) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE SET last_seq = "
        "document_sequences.last_seq + 1 RETURNING last_seq",
        texts({kTenant}));
    const std::string id = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, status, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, "
        "$6, 'planned', 0, $7, $7)",
        texts({id, kTenant, "DLV-B-" + std::to_string(seq.i64("last_seq")), o.id, o.customer,
               kLocation, kStamp}));
    insert_items(tx, id, o);
    audit_row(tx, "delivery:create", id);
    outbox_row(tx, "deliveries", id);
    for (int i = 0; i < kLines; ++i) outbox_row(tx, "delivery_items", id + "-" + std::to_string(i));
    tx.commit();
    counted.stop();
  }
  counted.report(s);
}

void update_engine(benchmark::State& s, int n) {
  auto& w = world(n);
  fb::StatementCounter counted;
  for (auto _ : s) {
    s.PauseTiming();
    const auto i = w.take_for_update();
    const std::string payload = json{{"req",
                                      {{"id", w.deliveries[i]},
                                       {"fromLocationId", kLocation},
                                       {"reference", "R-" + std::to_string(i)},
                                       {"items", w.items_of(w.orders[i])}}}}
                                    .dump();
    s.ResumeTiming();
    counted.start();
    w.engine->call("logistics_update_delivery_full", payload);
    counted.stop();
  }
  counted.report(s);
}

void update_bare(benchmark::State& s, int n) {
  auto& w = world(n);
  fb::StatementCounter counted;
  for (auto _ : s) {
    const auto i = w.take_for_update();
    const std::string& id = w.deliveries[i];
    counted.start();
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(tx.fetch_optional(
        "SELECT * FROM deliveries WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
        texts({kTenant, id})));
    read_order(tx, w.orders[i].id);
    tx.execute(
        "UPDATE deliveries SET reference = $3, version = version + 1, updated_at = $4 WHERE "
        "tenant_id = $1 AND id = $2",
        texts({kTenant, id, "R-" + std::to_string(i), kStamp}));
    tx.execute(
        "UPDATE delivery_items SET deleted_at = $3, version = version + 1, updated_at = $3 WHERE "
        "tenant_id = $1 AND delivery_id = $2 AND deleted_at IS NULL",
        texts({kTenant, id, kStamp}));
    insert_items(tx, id, w.orders[i]);
    audit_row(tx, "delivery:update_full", id);
    outbox_row(tx, "deliveries", id);
    for (int l = 0; l < 2 * kLines; ++l)
      outbox_row(tx, "delivery_items", id + "-" + std::to_string(l));
    tx.commit();
    counted.stop();
  }
  counted.report(s);
}

void list_engine(benchmark::State& s) {
  auto& w = world(kLarge);
  const std::string payload = json{{"limit", kPage}}.dump();
  std::size_t bytes = 0;
  for (auto _ : s) bytes = w.engine->call("logistics_list_deliveries", payload).size();
  s.counters["reply_kib"] = static_cast<double>(bytes) / 1024.0;
}

void list_bare(benchmark::State& s) {
  auto& w = world(kLarge);
  for (auto _ : s) {
    auto conn = w.pool->acquire();
    const auto page = conn.fetch_all(
        "SELECT d.*, c.name AS customer_name, so.so_number, loc.name AS location_name FROM "
        "deliveries d LEFT JOIN customers c ON c.tenant_id = d.tenant_id AND c.id = d.customer_id "
        "LEFT JOIN sales_orders so ON so.tenant_id = d.tenant_id AND so.id = d.sales_order_id "
        "LEFT JOIN locations loc ON loc.tenant_id = d.tenant_id AND loc.id = d.from_location_id "
        "WHERE d.tenant_id = $1 AND d.deleted_at IS NULL ORDER BY d.created_at DESC, d.id DESC "
        "LIMIT 50",
        texts({kTenant}));
    std::string in;
    db::Values ids{db::Value::text(kTenant)};
    for (const auto& row : page) {
      if (!in.empty()) in.append(", ");
      ids.push_back(db::Value::text(row.text("id")));
      in.append("$").append(std::to_string(ids.size()));
    }
    // The lines with their names and their weight factors in one statement.
    std::string items =
        "SELECT di.*, p.name AS product_name, p.sku, p.weight_value FROM delivery_items di LEFT "
        "JOIN products p ON p.tenant_id = di.tenant_id AND p.id = di.product_id WHERE "
        "di.delivery_id IN (";
    items.append(in).append(") AND di.tenant_id = $1 AND di.deleted_at IS NULL");
    benchmark::DoNotOptimize(conn.fetch_all(items, ids));
  }
}

// ---- dispatch on a large ledger ---------------------------------------------------

constexpr int kDispatchProducts = 2'000;
constexpr int kDispatchLocations = 5;
constexpr int kDispatchLines = 20;
const std::string kDriver = "0190f5a2-6c1e-7a3b-9c4d-5e6f708194d1";

fs::path ledger_file_of(int entries_per_pair) {
  return fb::bench_dir() / ("dispatch-" + std::to_string(entries_per_pair) + ".db");
}

// 2,000 products in pieces at 5 locations, each pair with its snapshot (100
// on hand) and `entries_per_pair` receipts in the ledger (1: 10,000 rows;
// 100: 1,000,000 rows), one customer and one driver. Each run gets a
// confirmed order of 20 lines of 1 piece at one location with its planned
// 20-line delivery, written directly outside the timed part.
struct LedgerWorld {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> products;
  std::vector<std::string> locations;
  std::string customer;
  std::size_t next = 0;

  explicit LedgerWorld(int entries_per_pair) {
    fb::seed_file_in_child(
        ledger_file_of(entries_per_pair),
        [&](db::Pool& seeding) { seed(seeding, entries_per_pair); }, "the ledger");
    pool = fb::open_app_pool(ledger_file_of(entries_per_pair));
    for (const auto& row : pool->fetch_all(
             "SELECT id FROM products WHERE tenant_id = $1 ORDER BY sku", texts({kTenant}))) {
      products.push_back(row.text("id"));
    }
    for (const auto& row : pool->fetch_all(
             "SELECT id FROM locations WHERE tenant_id = $1 ORDER BY code", texts({kTenant}))) {
      locations.push_back(row.text("id"));
    }
    customer = pool->fetch_one("SELECT id FROM customers WHERE tenant_id = $1", texts({kTenant}))
                   .text("id");
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~LedgerWorld() {
    engine.reset();
    pool->close();
  }

  static void seed(db::Pool& pool, int entries_per_pair) {
    fb::seed_owner(pool, "%");
    auto tx = pool.begin();
    for (int l = 0; l < kDispatchLocations; ++l) {
      tx.execute(
          "INSERT INTO locations (id, tenant_id, name, code, location_type, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $3, 'store', 0, '2026-01-01T00:00:00Z', "
          "'2026-01-01T00:00:00Z')",
          texts({Uuid::now_v7().to_string(), kTenant, "L" + std::to_string(l)}));
    }
    for (int i = 0; i < kDispatchProducts; ++i) {
      char sku[16];
      std::snprintf(sku, sizeof sku, "SKU-%05d", i);
      fb::seed_product(tx, Uuid::now_v7().to_string(), sku, "5");
    }
    tx.execute(
        std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ") +
            std::to_string(entries_per_pair) +
            ") INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, "
            "movement_type, quantity, unit_cost, performed_by, performed_at, version, created_at, "
            "updated_at) SELECT " +
            fb::kSqlUuid +
            ", p.tenant_id, p.id, l.id, 'receipt', '1', '5', $1, strftime('%Y-%m-%dT%H:%M:%SZ', "
            "'2025-09-01', '+' || n.i || ' days'), 0, '2026-01-01T00:00:00Z', "
            "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations l CROSS JOIN n",
        texts({kUser}));
    tx.execute(std::string("INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, "
                           "quantity_on_hand, version, created_at, updated_at) SELECT ") +
               fb::kSqlUuid +
               ", p.tenant_id, p.id, l.id, '100', 0, '2026-01-01T00:00:00Z', "
               "'2026-01-01T00:00:00Z' FROM products p CROSS JOIN locations l");
    tx.execute(
        "INSERT INTO customers (id, tenant_id, code, name, created_at, updated_at) VALUES ($1, "
        "$2, 'CUS-1', 'Amna Traders', $3, $3)",
        texts({Uuid::now_v7().to_string(), kTenant, kStamp}));
    tx.execute(
        "INSERT INTO drivers (id, tenant_id, code, name, status, version, created_at, "
        "updated_at) VALUES ($1, $2, 'DRV-1', 'Imran', 'active', 0, $3, $3)",
        texts({kDriver, kTenant, kStamp}));
    tx.commit();
  }

  std::int64_t ledger_rows() {
    return pool->fetch_one("SELECT COUNT(*) AS n FROM inventory_ledger").i64("n");
  }

  struct Planned {
    std::string order;
    std::string delivery;
    std::string location;
    std::vector<std::string> lines;     // order line ids
    std::vector<std::string> products;  // same order
  };

  // A confirmed order of the next 20 products (round robin, so that no pair
  // runs low) at the next location, its snapshots reserving the pieces, and
  // its planned delivery with the driver.
  Planned plan() {
    const std::size_t at = next++;
    Planned p;
    p.order = Uuid::now_v7().to_string();
    p.delivery = Uuid::now_v7().to_string();
    p.location = locations[at % locations.size()];
    auto tx = pool->begin();
    const std::string number = std::to_string(at);
    tx.execute(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, total_amount, created_by, version, created_at, updated_at) VALUES "
        "($1, $2, $3, $4, $5, 'confirmed', '2026-03-01', '200.0000', '200.0000', $6, 1, $7, $7)",
        texts({p.order, kTenant, "SO-D-" + number, customer, p.location, kUser, kStamp}));
    tx.execute(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, driver_id, status, version, created_at, updated_at) VALUES ($1, $2, "
        "$3, $4, $5, $6, $7, 'planned', 0, $8, $8)",
        texts({p.delivery, kTenant, "DLV-D-" + number, p.order, customer, p.location, kDriver,
               kStamp}));
    for (int k = 0; k < kDispatchLines; ++k) {
      const std::string& product =
          products[(at * kDispatchLines + static_cast<std::size_t>(k)) % products.size()];
      p.products.push_back(product);
      p.lines.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
          "bill_reference, stock_quantity, unit_price, line_total, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $4, $5, 'B-1', '1.0000', '10.0000', '10.0000', 0, $6, "
          "$6)",
          texts({p.lines.back(), kTenant, p.order, product, kUnit, kStamp}));
      tx.execute(
          "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
          "sales_order_item_id, stock_quantity, delivered_quantity, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $4, $5, $6, '1.0000', '0.0000', 0, $7, $7)",
          texts({Uuid::now_v7().to_string(), kTenant, p.delivery, product, kUnit, p.lines.back(),
                 kStamp}));
      tx.execute(
          "UPDATE stock_snapshots SET quantity_reserved = '1.0000' WHERE tenant_id = $1 AND "
          "product_id = $2 AND location_id = $3",
          texts({kTenant, product, p.location}));
    }
    tx.commit();
    return p;
  }
};

LedgerWorld& ledger_world(int entries_per_pair) {
  static std::map<int, std::unique_ptr<LedgerWorld>> worlds;
  auto& w = worlds[entries_per_pair];
  if (!w) w = std::make_unique<LedgerWorld>(entries_per_pair);
  return *w;
}

void dispatch_engine(benchmark::State& s, int entries_per_pair) {
  auto& w = ledger_world(entries_per_pair);
  fb::StatementCounter counted;
  for (auto _ : s) {
    s.PauseTiming();
    const auto planned = w.plan();
    const std::string payload = json{{"id", planned.delivery}}.dump();
    s.ResumeTiming();
    counted.start();
    benchmark::DoNotOptimize(w.engine->call("logistics_dispatch_delivery", payload));
    counted.stop();
  }
  counted.report(s);
  s.counters["ledger_rows"] = static_cast<double>(w.ledger_rows());
}

constexpr const char* kInsertOutbox =
    "INSERT INTO sync_outbox (id, tenant_id, device_id, user_id, table_name, record_id, action, "
    "base_version, data_json, status, attempt_count, created_at, updated_at) VALUES ($1, $2, $3, "
    "$4, $5, $6, 'update', 0, $7, 'pending', 0, $8, $8)";

// One changed row into the outbox: its stored form as the payload.
void capture_row(db::Executor& tx, const char* table, const std::string& key_column,
                 const std::string& id) {
  benchmark::DoNotOptimize(tx.fetch_optional(
      std::string("SELECT * FROM ") + table + " WHERE " + key_column + " = $1", texts({id})));
  tx.execute(kInsertOutbox, texts({Uuid::now_v7().to_string(), kTenant, kDevice, kUser, table, id,
                                   R"({"id":"x"})", kStamp}));
}

// The fewest statements of a dispatch: the context and the permission codes;
// the delivery with its lines; the order with its lines and its deliveries'
// lines (the guard); the products' costs and the pairs' snapshots in one
// statement each; the delivery row; the ledger rows in one statement; one
// snapshot write per pair (on hand and reserved together); the order and
// its 20 lines; the trail and audit rows; the delivery read back; and each
// of the 64 changed rows read and written into the outbox.
void dispatch_bare(benchmark::State& s, int entries_per_pair) {
  auto& w = ledger_world(entries_per_pair);
  fb::StatementCounter counted;
  for (auto _ : s) {
    s.PauseTiming();
    const auto p = w.plan();
    s.ResumeTiming();
    counted.start();
    benchmark::DoNotOptimize(w.pool->fetch_optional(
        "SELECT device_id, tenant_id, tenant_name, user_id, email, full_name, role, roles_json, "
        "permissions_json, all_locations, default_location_id, access_token_expires_at, "
        "created_at, updated_at FROM user_profile_cache WHERE device_id = $1",
        texts({kDevice})));
    benchmark::DoNotOptimize(w.pool->fetch_all(
        "SELECT DISTINCT p.code FROM permissions p INNER JOIN role_permissions rp ON "
        "rp.permission_id = p.id INNER JOIN user_roles ur ON ur.role_id = rp.role_id WHERE "
        "ur.tenant_id = $1 AND ur.user_id = $2 AND rp.tenant_id = $3 AND ur.deleted_at IS NULL "
        "AND rp.deleted_at IS NULL AND p.deleted_at IS NULL",
        texts({kTenant, kUser, kTenant})));
    auto tx = w.pool->begin();
    const auto read_delivery = [&] {
      benchmark::DoNotOptimize(tx.fetch_optional(
          "SELECT * FROM deliveries WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
          texts({kTenant, p.delivery})));
      benchmark::DoNotOptimize(tx.fetch_all(
          "SELECT di.*, p.name, p.sku FROM delivery_items di LEFT JOIN products p ON p.tenant_id "
          "= di.tenant_id AND p.id = di.product_id WHERE di.tenant_id = $1 AND di.delivery_id = "
          "$2 AND di.deleted_at IS NULL",
          texts({kTenant, p.delivery})));
    };
    read_delivery();
    read_order(tx, p.order);
    std::string in;
    db::Values keyed = texts({kTenant, p.location});
    for (const auto& product : p.products) {
      keyed.push_back(db::Value::text(product));
      in += (in.empty() ? "$" : ", $") + std::to_string(keyed.size());
    }
    std::string of_products;
    db::Values products = texts({kTenant});
    for (const auto& product : p.products) {
      products.push_back(db::Value::text(product));
      of_products += (of_products.empty() ? "$" : ", $") + std::to_string(products.size());
    }
    benchmark::DoNotOptimize(tx.fetch_all(
        "SELECT id, cost_price FROM products WHERE tenant_id = $1 AND id IN (" + of_products + ")",
        products));
    const auto snapshots = tx.fetch_all(
        "SELECT id, product_id FROM stock_snapshots WHERE tenant_id = $1 AND "
        "location_id = $2 AND product_id IN (" +
            in + ")",
        keyed);
    tx.execute(
        "UPDATE deliveries SET status = 'dispatched', dispatched_at = $3, version = 1, "
        "updated_at = $3 WHERE tenant_id = $1 AND id = $2 AND version = 0",
        texts({kTenant, p.delivery, kStamp}));
    std::string rows;
    db::Values ledger;
    std::vector<std::string> entries;
    for (const auto& product : p.products) {
      entries.push_back(Uuid::now_v7().to_string());
      const std::size_t base = ledger.size();
      for (const auto& v : {entries.back(), kTenant, product, p.location, p.delivery, kUser})
        ledger.push_back(db::Value::text(v));
      auto ph = [&](std::size_t k) { return "$" + std::to_string(base + k); };
      rows += std::string(rows.empty() ? "" : ", ") + "(" + ph(1) + ", " + ph(2) + ", " + ph(3) +
              ", " + ph(4) + ", 'sale', '-1.0000', '5.0000', 'delivery', " + ph(5) +
              ", 'Delivery dispatch', " + ph(6) + ", '" + kStamp + "', 0, '" + kStamp + "', '" +
              kStamp + "')";
    }
    tx.execute(
        "INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, movement_type, "
        "quantity, unit_cost, reference_type, reference_id, notes, performed_by, performed_at, "
        "version, created_at, updated_at) VALUES " +
            rows,
        ledger);
    for (std::size_t k = 0; k < p.products.size(); ++k) {
      tx.execute(
          "UPDATE stock_snapshots SET quantity_on_hand = '99.0000', quantity_reserved = "
          "'0.0000', last_ledger_entry_id = $4, version = version + 1, updated_at = $5 WHERE "
          "tenant_id = $1 AND product_id = $2 AND location_id = $3",
          texts({kTenant, p.products[k], p.location, entries[k], kStamp}));
    }
    tx.execute(
        "UPDATE sales_orders SET version = 2, updated_at = $3 WHERE tenant_id = $1 AND id = $2 "
        "AND version = 1",
        texts({kTenant, p.order, kStamp}));
    for (const auto& line : p.lines) {
      tx.execute(
          "UPDATE sales_order_items SET shipped_quantity = '1.0000', shipped_stock_quantity = "
          "'1.0000', version = version + 1, updated_at = $3 WHERE tenant_id = $1 AND id = $2",
          texts({kTenant, line, kStamp}));
    }
    const std::string activity = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO delivery_activity (id, tenant_id, delivery_id, action, actor_id, "
        "actor_name, occurred_at, version, created_at, updated_at) VALUES ($1, $2, $3, "
        "'dispatched', $4, 'Owner', $5, 0, $5, $5)",
        texts({activity, kTenant, p.delivery, kUser, kStamp}));
    const std::string audit = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
        "after_state, success, performed_at, version, created_at) VALUES ($1, $2, $3, "
        "'delivery:dispatch', 'delivery', $4, '{}', 1, $5, 0, $5)",
        texts({audit, kTenant, kUser, p.delivery, kStamp}));
    read_delivery();
    for (const auto& e : entries) capture_row(tx, "inventory_ledger", "id", e);
    for (const auto& snap : snapshots) capture_row(tx, "stock_snapshots", "id", snap.text("id"));
    capture_row(tx, "sales_orders", "id", p.order);
    for (const auto& line : p.lines) capture_row(tx, "sales_order_items", "id", line);
    capture_row(tx, "deliveries", "id", p.delivery);
    capture_row(tx, "delivery_activity", "id", activity);
    capture_row(tx, "audit_logs", "id", audit);
    tx.commit();
    counted.stop();
  }
  s.counters["ledger_rows"] = static_cast<double>(w.ledger_rows());
  counted.report(s);
}

const bool registered = [] {
  for (const auto& [name, fn] :
       {std::pair{"list/bare", &list_bare}, std::pair{"list/engine", &list_engine}}) {
    benchmark::RegisterBenchmark(name, fn)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
  for (int n : {kSmall, kLarge}) {
    for (const auto& [name, fn] :
         {std::pair{"create/bare/", &create_bare}, std::pair{"create/engine/", &create_engine},
          std::pair{"update_full/bare/", &update_bare},
          std::pair{"update_full/engine/", &update_engine}}) {
      benchmark::RegisterBenchmark((std::string(name) + std::to_string(n)).c_str(), fn, n)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(200);
    }
  }
  for (const auto& [label, entries] : {std::pair{"10k", 1}, std::pair{"1M", 100}}) {
    for (const auto& [name, fn] : {std::pair{"dispatch/bare/", &dispatch_bare},
                                   std::pair{"dispatch/engine/", &dispatch_engine}}) {
      benchmark::RegisterBenchmark((std::string(name) + label).c_str(), fn, entries)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(100);
    }
  }
  return true;
}();

void ratio(const fb::Times& times, const std::string& what, const std::string& engine,
           const std::string& bare) {
  if (times.count(engine) == 0 || times.count(bare) == 0) return;
  std::printf("%-34s engine %8.3f ms  bare %8.3f ms  ratio %.2f\n", what.c_str(),
              times.at(engine) * 1e3, times.at(bare) * 1e3, times.at(engine) / times.at(bare));
}

void summary(const fb::Times& times) {
  std::printf(
      "\nwall time per call (goals: engine at most 1.50 x bare; the list's first page under "
      "50 ms; no growth with size):\n");
  ratio(times, "list, first page of 50", "list/engine", "list/bare");
  for (int n : {kSmall, kLarge}) {
    const std::string size = std::to_string(n);
    ratio(times, "create, " + size + " deliveries", "create/engine/" + size, "create/bare/" + size);
    ratio(times, "full update, " + size + " deliveries", "update_full/engine/" + size,
          "update_full/bare/" + size);
  }
  std::printf("floor of create: 14 statements; of a full update: 18 statements; 1 transaction\n");
  std::printf(
      "\ndispatch of a 20-line delivery (goals: engine at most 1.50 x bare; the same time on "
      "both ledgers):\n");
  ratio(times, "dispatch, 10,000 ledger rows", "dispatch/engine/10k", "dispatch/bare/10k");
  ratio(times, "dispatch, 1,000,000 ledger rows", "dispatch/engine/1M", "dispatch/bare/1M");
  if (times.count("dispatch/engine/1M") != 0 && times.count("dispatch/engine/10k") != 0) {
    std::printf("dispatch, 1,000,000 / 10,000 ledger rows (engine): %.2f\n",
                times.at("dispatch/engine/1M") / times.at("dispatch/engine/10k"));
  }
  std::printf(
      "floor of a dispatch: 56 statements, and 2 for each of its 64 changed rows into the "
      "outbox; 1 transaction\n");
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  for (int n : {kSmall, kLarge}) {
    if (fs::exists(file_of(n)))
      std::printf("database, %6d orders: %.1f MiB\n", n, fb::database_mib(file_of(n)));
  }
  for (const auto& [rows, entries] : {std::pair{"10,000", 1}, std::pair{"1,000,000", 100}}) {
    if (fs::exists(ledger_file_of(entries)))
      std::printf("database, %s ledger rows: %.1f MiB\n", rows,
                  fb::database_mib(ledger_file_of(entries)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  return fb::run_main("logistics", argc, argv, summary);
}
