// What the desktop's kept profit-and-loss tables cost the writes that feed
// them, through the engine as the program runs them, on a business with a
// history of 100,000 dispatched order lines (5,000 orders of 20 lines over
// the two years before today, their deliveries and ledger sale rows), 620
// products in pieces with stock at one branch, one customer and one driver:
//
// - dispatch: logistics_dispatch_delivery of a planned delivery of one piece
//   of each line of a confirmed order of 100, 300 and 600 lines (two pieces
//   ordered a line, so the order stays open), each order's lines of the
//   products after the order before's, once every product has been
//   dispatched in an order of its own;
// - edit: trading_update_sales_order of that order, every line's discount
//   changed (its total, so every kept line of the order, changes);
// - beside: the longest wait of a one-row write (a customer's name, in a
//   transaction of its own) run over and over while the 600-line edit runs:
//   every write waits for the one before it at the file's write gate;
// - a delivery's lines: every line of the 600-line order's dispatched
//   delivery written on its own in one transaction, after the edit;
// - a day's dispatches: 10 rounds of a 20-line order dispatched, all on
//   today, as the day's rows grow: the first, the last and the slowest.
//
// The orders' sizes take turns, each round starting one size later. Each figure
// is the median of its rounds in milliseconds (each size's rounds are printed
// after the last). The same program runs on an earlier build (it reads only
// what both have): with `--write FILE` it writes its figures, and with
// `--previous FILE` it prints each beside that run's figure and its goal: a
// write within 1.5 x the previous one, and the one-row write's wait within 1.5
// x the previous 600-line edit. The same day's rounds are to stay flat: the
// median of its later five within 1.5 x that of its first five. A dispatch or
// an edit of 300 or 600 lines is to take at most 3 or 6 times that of 100, with
// a twelfth more for the machine's noise (linear in the lines it changes).
// Without `--previous`, the previous column holds the figures of release
// 8d47f4f, this program built on it and run on the development machine
// (kPreviousRelease).
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_DUMP_STATS_AT(label)
#endif

#include "bench_support.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"

namespace db = ferrovane::persistence::db;
namespace fb = ferrovane::bench;
namespace fs = std::filesystem;
using fb::kLocation;
using fb::kTenant;
using fb::kUnit;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kProducts = 620;
constexpr int kHistoryOrders = 5'000;
constexpr int kHistoryLines = 20;
constexpr int kRounds = 5;
// The orders' sizes, the first the one the others are measured against: a
// write of k times its lines is to take at most k times its time, with a
// twelfth more for the machine's noise.
constexpr std::array<int, 3> kOrderLines{100, 300, 600};
constexpr double kLinearMargin = 13.0 / 12.0;
constexpr int kDayRounds = 10;
const std::string kCustomer = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819301";
const std::string kDriver = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819302";
const std::string kStamp = "2026-01-01T00:00:00Z";

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The process's CPU time in milliseconds (every thread: a commit encrypts
// its pages on threads of its own).
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The CPU time of the last dispatch or edit.
double g_last_cpu = 0;

// The median of the day's later half of rounds against that of its earlier
// half: a day whose writes grew with its rows shows here, one round that met
// a background checkpoint does not.
double g_day_growth = 0;

// FV_BENCH_CALLGRIND=1, the program run under callgrind with
// --instr-atstart=no: only the second dispatch and edit of 100 and of 600
// lines are instrumented, each dumped under its own name ("dispatch 600"),
// so that their instructions can be compared with a measure the machine's
// load does not move.
bool g_callgrind = std::getenv("FV_BENCH_CALLGRIND") != nullptr;

void count_start(bool counted) {
  if (!counted) return;
  CALLGRIND_ZERO_STATS;
  CALLGRIND_START_INSTRUMENTATION;
}

void count_stop(bool counted, const std::string& what) {
  if (!counted) return;
  CALLGRIND_STOP_INSTRUMENTATION;
  CALLGRIND_DUMP_STATS_AT(what.c_str());
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A deterministic UUID text of kind `kind` and number `n`, for set-based rows.
std::string sql_id(const std::string& kind, const std::string& n) {
  return "printf('0190f5a2-%04x-4000-8000-%012d', " + kind + ", " + n + ")";
}

void seed(db::Pool& pool) {
  fb::seed_owner(pool, "%");
  fb::seed_location(pool);
  auto tx = pool.begin();
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(kProducts) +
          ") INSERT INTO "
          "products (id, tenant_id, sku, name, cost_price, attributes, status, version, "
          "created_at, "
          "updated_at) SELECT " +
          sql_id("1", "i") +
          ", $1, printf('SKU-%05d', i), printf('Product %d', i), '5', '{}', 'active', 0, $2, $2 "
          "FROM n",
      texts({kTenant, kStamp}));
  fb::seed_piece_profiles(tx);
  tx.execute(std::string("INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, "
                         "quantity_on_hand, version, created_at, updated_at) SELECT ") +
                 fb::kSqlUuid +
                 ", tenant_id, id, $2, '1000000', 0, $3, $3 FROM products WHERE tenant_id = $1",
             texts({kTenant, kLocation, kStamp}));
  tx.execute(std::string("INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, "
                         "movement_type, quantity, unit_cost, performed_by, performed_at, version, "
                         "created_at, updated_at) SELECT ") +
                 fb::kSqlUuid + ", tenant_id, id, $2, 'receipt', '1000000', '5', $3, $4, 0, $4, " +
                 "$4 FROM products WHERE tenant_id = $1",
             texts({kTenant, kLocation, kUser, kStamp}));
  tx.execute(
      "INSERT INTO customers (id, tenant_id, code, name, created_at, updated_at) VALUES ($1, $2, "
      "'CUS-1', 'Amna Traders', $3, $3)",
      texts({kCustomer, kTenant, kStamp}));
  tx.execute(
      "INSERT INTO drivers (id, tenant_id, code, name, status, version, created_at, updated_at) "
      "VALUES ($1, $2, 'DRV-1', 'Imran', 'active', 0, $3, $3)",
      texts({kDriver, kTenant, kStamp}));
  // The history: order i placed and dispatched on a day of the two years
  // before today, each line one piece of product (i * 20 + k) at 10.
  const std::string orders =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kHistoryOrders) + ")";
  const std::string lines =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kHistoryOrders * kHistoryLines) + ")";
  const std::string day = "date('now', '-' || (1 + (i % 730)) || ' days')";
  tx.execute(orders +
                 " INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, "
                 "status, order_date, subtotal, total_amount, created_by, version, created_at, "
                 "updated_at) SELECT " +
                 sql_id("2", "i") + ", $1, 'SO-H-' || i, $2, $3, 'completed', " + day +
                 ", '200.0000', '200.0000', $4, 1, $5, $5 FROM n",
             texts({kTenant, kCustomer, kLocation, kUser, kStamp}));
  tx.execute(orders +
                 " INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, "
                 "customer_id, from_location_id, driver_id, status, dispatched_at, version, "
                 "created_at, updated_at) SELECT " +
                 sql_id("3", "i") + ", $1, 'DLV-H-' || i, " + sql_id("2", "i") +
                 ", $2, $3, $4, 'dispatched', " + day + " || 'T06:00:00Z', 1, $5, $5 FROM n",
             texts({kTenant, kCustomer, kLocation, kDriver, kStamp}));
  const std::string order = "((i - 1) / " + std::to_string(kHistoryLines) + " + 1)";
  const std::string product = sql_id("1", "(1 + (i % " + std::to_string(kProducts) + "))");
  tx.execute(lines +
                 " INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
                 "bill_reference, stock_quantity, shipped_quantity, shipped_stock_quantity, "
                 "unit_price, line_total, version, created_at, updated_at) SELECT " +
                 sql_id("4", "i") + ", $1, " + sql_id("2", order) + ", " + product +
                 ", $2, 'B-1', '1.0000', '1.0000', '1.0000', '10.0000', '10.0000', 1, $3, $3 "
                 "FROM n",
             texts({kTenant, kUnit, kStamp}));
  tx.execute(lines +
                 " INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
                 "sales_order_item_id, stock_quantity, delivered_quantity, version, created_at, "
                 "updated_at) SELECT " +
                 sql_id("5", "i") + ", $1, " + sql_id("3", order) + ", " + product + ", $2, " +
                 sql_id("4", "i") + ", '1.0000', '0', 1, $3, $3 FROM n",
             texts({kTenant, kUnit, kStamp}));
  tx.execute(lines +
                 " INSERT INTO inventory_ledger (id, tenant_id, product_id, location_id, "
                 "movement_type, quantity, unit_cost, reference_type, reference_id, performed_by, "
                 "performed_at, version, created_at, updated_at) SELECT " +
                 sql_id("6", "i") + ", $1, " + product + ", $2, 'sale', '-1', '5', 'delivery', " +
                 sql_id("3", order) + ", $3, $4, 1, " + "$4, $4 FROM n",
             texts({kTenant, kLocation, kUser, kStamp}));
  tx.commit();
}

struct World {
  fs::path file = fb::bench_dir("pnl-writes") / "pnl_writes.db";
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> products;
  int next = 0;

  World() {
    fb::seed_file_in_child(file, seed, "the business");
    pool = fb::open_app_pool(file);
    for (const auto& row : pool->fetch_all(
             "SELECT id FROM products WHERE tenant_id = $1 ORDER BY sku", texts({kTenant})))
      products.push_back(row.text("id"));
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  struct Planned {
    std::string order;
    std::string delivery;
    std::vector<std::string> lines;
    std::vector<std::string> products;
  };

  // A confirmed order of `count` lines (two pieces of a product at 10 each)
  // with its planned delivery of one piece a line, written directly: the
  // products in their order from the one at `first`, wrapping round.
  Planned plan(int count, int first = 0) {
    Planned p;
    const int at = next++;
    p.order = Uuid::now_v7().to_string();
    p.delivery = Uuid::now_v7().to_string();
    auto tx = pool->begin();
    tx.execute(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, subtotal, total_amount, created_by, version, created_at, updated_at) VALUES "
        "($1, $2, $3, $4, $5, 'confirmed', date('now'), $6, $6, $7, 1, $8, $8)",
        texts({p.order, kTenant, "SO-W-" + std::to_string(at), kCustomer, kLocation,
               std::to_string(20 * count) + ".0000", kUser, kStamp}));
    tx.execute(
        "INSERT INTO deliveries (id, tenant_id, delivery_number, sales_order_id, customer_id, "
        "from_location_id, driver_id, status, version, created_at, updated_at) VALUES ($1, $2, "
        "$3, $4, $5, $6, $7, 'planned', 0, $8, $8)",
        texts({p.delivery, kTenant, "DLV-W-" + std::to_string(at), p.order, kCustomer, kLocation,
               kDriver, kStamp}));
    for (int k = 0; k < count; ++k) {
      const std::string& product = products[static_cast<std::size_t>(first + k) % products.size()];
      p.products.push_back(product);
      p.lines.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
          "bill_reference, stock_quantity, unit_price, line_total, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $4, $5, 'B-1', '2.0000', '10.0000', '20.0000', 0, $6, "
          "$6)",
          texts({p.lines.back(), kTenant, p.order, product, kUnit, kStamp}));
      tx.execute(
          "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
          "sales_order_item_id, stock_quantity, delivered_quantity, version, created_at, "
          "updated_at) VALUES ($1, $2, $3, $4, $5, $6, '1.0000', '0.0000', 0, $7, $7)",
          texts({Uuid::now_v7().to_string(), kTenant, p.delivery, product, kUnit, p.lines.back(),
                 kStamp}));
      tx.execute(
          "UPDATE stock_snapshots SET quantity_reserved = CAST(COALESCE(quantity_reserved, 0) + 2 "
          "AS TEXT) WHERE tenant_id = $1 AND product_id = $2 AND location_id = $3",
          texts({kTenant, product, kLocation}));
    }
    tx.commit();
    return p;
  }

  double dispatch(const Planned& p) {
    const std::string payload = json{{"id", p.delivery}}.dump();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpu_ms();
    engine->call("logistics_dispatch_delivery", payload);
    g_last_cpu = cpu_ms() - cpu;
    return ms_since(start);
  }

  // The order again with every line's discount at `discount` percent.
  std::string edit_payload(const Planned& p, const std::string& discount) {
    const auto version =
        pool->fetch_one("SELECT version FROM sales_orders WHERE id = $1", texts({p.order}))
            .i64("version");
    json items = json::array();
    for (std::size_t k = 0; k < p.lines.size(); ++k)
      items.push_back({{"id", p.lines[k]},
                       {"productId", p.products[k]},
                       {"unitId", kUnit},
                       {"quantity", "2"},
                       {"unitPrice", "10"},
                       {"taxRate", "0"},
                       {"discountRate", discount},
                       {"billReference", "B-1"}});
    json req = {{"customerId", kCustomer}, {"locationId", kLocation}, {"orderDate", today()},
                {"shippingAmount", "0"},   {"items", items},          {"version", version}};
    return json{{"id", p.order}, {"req", req}}.dump();
  }

  double edit(const std::string& payload) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = cpu_ms();
    engine->call("trading_update_sales_order", payload);
    g_last_cpu = cpu_ms() - cpu;
    return ms_since(start);
  }

  // The order completed (outside the timed part): an open order's lines
  // stay reserved, and each later round's stock checks would read them.
  void close(const Planned& p) {
    pool->execute("UPDATE sales_orders SET status = 'completed' WHERE id = $1", texts({p.order}));
  }

  // Every line of the dispatched delivery written on its own, in one
  // transaction (its stock quantity halved, or made whole again): each write
  // notes its line alone, and the commit makes the noted lines' kept rows
  // again, not the whole order's.
  double edit_lines(const Planned& p) {
    const auto start = std::chrono::steady_clock::now();
    auto tx = pool->begin();
    for (const auto& line : p.lines)
      tx.execute(
          "UPDATE delivery_items SET stock_quantity = CASE WHEN CAST(stock_quantity AS REAL) = 1 "
          "THEN '0.5000' ELSE '1.0000' END WHERE delivery_id = $1 AND sales_order_item_id = $2",
          texts({p.delivery, line}));
    tx.commit();
    return ms_since(start);
  }

  std::string today() {
    return pool->fetch_one("SELECT order_date FROM sales_orders WHERE so_number = 'SO-W-0'")
        .text("order_date");
  }
};

using Figures = std::map<std::string, double>;

// The dispatches' and edits' medians in CPU time, by the same names: on a
// loaded machine the wall times wait for the cores, and the ratios between
// sizes follow the load more than the writes.
Figures g_cpu;

// Release 8d47f4f with this program built on it (its bench folder and
// product code as released), run on the development machine (15 cores) with
// `taskset -c 4-7`, after this build's runs on the same cores, three runs,
// load average about 1: the median of the three runs' figures. That
// release refreshed each product's reservation on its own, reading every
// line of the product over the two years of history: 600 of those reads
// took about 2 s of its 600-line dispatch.
const Figures kPreviousRelease{
    {"dispatch of an order of 100 lines", 263.9},
    {"dispatch of an order of 300 lines", 896.0},
    {"dispatch of an order of 600 lines", 3190.8},
    {"edit of an order of 100 lines", 169.7},
    {"edit of an order of 300 lines", 771.4},
    {"edit of an order of 600 lines", 2736.2},
    {"a 600-line delivery's lines, each written on its own", 120630.9},
    {"one-row write beside a 600-line edit, longest wait", 2668.1},
    {"a 20-line dispatch into today, first round", 49.7},
    {"a 20-line dispatch into today, last round", 47.1},
    {"a 20-line dispatch into today, slowest round", 63.8},
};

Figures run() {
  World w;
  Figures out;
  // Every product dispatched once before the timed rounds: a product's first
  // dispatch also adds up its inbound history, which every later one keeps.
  {
    const auto every = w.plan(kProducts);
    w.dispatch(every);
    w.edit(w.edit_payload(every, "5"));
    w.close(every);
  }
  // Each order's lines take the products after the last order's, as a
  // shop's successive orders are of other goods: the pages of a product's
  // rows are then as far from the connection's cache for an order of 100
  // lines as for one of 600. With the same 100 products in every round, the
  // 100-line writes found their pages still held from the round before,
  // while a round of 600 lines touches more pages than the cache keeps, and
  // the ratio between them measured the cache rather than the writes.
  //
  // The sizes take turns, each round starting one size later, so that each
  // is measured as often after each other and a machine that slows or
  // speeds up meanwhile moves them alike.
  struct Size {
    std::vector<double> dispatches;
    std::vector<double> edits;
    std::vector<double> dispatch_cpu;
    std::vector<double> edit_cpu;
    std::vector<double> lines;
  };
  std::array<Size, kOrderLines.size()> sizes;
  int first_product = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t turn = 0; turn < kOrderLines.size(); ++turn) {
      const std::size_t which = (round + turn) % kOrderLines.size();
      const int count = kOrderLines[which];
      Size& size = sizes[which];
      const auto planned = w.plan(count, first_product);
      first_product = (first_product + count) % kProducts;
      // FV_BENCH_PROFILE=1: the statements of each size's second dispatch
      // and of its second edit, and of the day's first dispatch, with the
      // pages each found in its connection's cache, read from the file,
      // wrote out ahead of the commit and wrote in all, and the pages the
      // edit wrote to the log by table and index (found by walking the
      // file after it: between the dispatch and the edit the walk would
      // take the writer's cache).
      const bool profiled = fb::profiling_enabled() && round == 1;
      fb::LogMark mark;
      if (profiled) fb::profile_start();
      const bool counted = g_callgrind && round == 1 && count != 300;
      count_start(counted);
      size.dispatches.push_back(w.dispatch(planned));
      count_stop(counted, "dispatch " + std::to_string(count));
      size.dispatch_cpu.push_back(g_last_cpu);
      if (profiled) {
        std::printf("the %d-line dispatch:\n", count);
        fb::print_profile();
      }
      const std::string payload = w.edit_payload(planned, round % 2 == 0 ? "5" : "2.5");
      // FV_BENCH_COLD=1 as well: the profiled edit waits until the pool has
      // given its caches back, so the pages it reads are every page it
      // touches (with a cache that holds them all, FV_BENCH_CACHE_KIB).
      if (profiled && std::getenv("FV_BENCH_COLD") != nullptr)
        std::this_thread::sleep_for(std::chrono::seconds(3));
      if (profiled) {
        mark = fb::log_mark(w.file);
        fb::profile_start();
      }
      count_start(counted);
      size.edits.push_back(w.edit(payload));
      count_stop(counted, "edit " + std::to_string(count));
      size.edit_cpu.push_back(g_last_cpu);
      if (profiled) {
        std::printf("its edit:\n");
        fb::print_profile();
        fb::print_log_pages(*w.pool, w.file, mark, 30);
      }
      if (count == 600) {
        if (profiled) fb::profile_start();
        size.lines.push_back(w.edit_lines(planned));
        if (profiled) {
          std::printf("its delivery's lines, each on its own:\n");
          fb::print_profile();
        }
      }
      if (count == 600 && round == kRounds - 1) {
        // The one-row writes beside another edit of the same order.
        const std::string again = w.edit_payload(planned, "7.5");
        std::atomic<bool> done{false};
        std::thread editing([&] {
          w.edit(again);
          done = true;
        });
        double longest = 0;
        int writes = 0;
        while (!done) {
          const auto start = std::chrono::steady_clock::now();
          auto tx = w.pool->begin();
          tx.execute("UPDATE customers SET name = $1 WHERE id = $2",
                     texts({"Amna Traders " + std::to_string(writes++), kCustomer}));
          tx.commit();
          longest = std::max(longest, ms_since(start));
        }
        editing.join();
        out["one-row write beside a 600-line edit, longest wait"] = longest;
      }
      w.close(planned);
    }
  }
  for (std::size_t which = 0; which < kOrderLines.size(); ++which) {
    const int count = kOrderLines[which];
    const Size& size = sizes[which];
    out["dispatch of an order of " + std::to_string(count) + " lines"] = median(size.dispatches);
    out["edit of an order of " + std::to_string(count) + " lines"] = median(size.edits);
    g_cpu["dispatch of an order of " + std::to_string(count) + " lines"] =
        median(size.dispatch_cpu);
    g_cpu["edit of an order of " + std::to_string(count) + " lines"] = median(size.edit_cpu);
    if (!size.lines.empty())
      out["a 600-line delivery's lines, each written on its own"] = median(size.lines);
    std::printf("%d lines: dispatch %.1f ms, edit %.1f ms (rounds:", count, median(size.dispatches),
                median(size.edits));
    for (std::size_t r = 0; r < size.dispatches.size(); ++r)
      std::printf(" %.1f/%.1f", size.dispatches[r], size.edits[r]);
    std::printf(")\n");
  }
  std::fflush(stdout);
  std::vector<double> day;
  for (int round = 0; round < kDayRounds; ++round) {
    const auto planned = w.plan(20);
    const bool profiled = fb::profiling_enabled() && round == 0;
    if (profiled) fb::profile_start();
    day.push_back(w.dispatch(planned));
    if (profiled) {
      std::printf("the day's first dispatch:\n");
      fb::print_profile();
    }
    w.close(planned);
  }
  std::printf("the day's rounds (ms):");
  for (const double ms : day) std::printf(" %.1f", ms);
  std::printf("\n");
  out["a 20-line dispatch into today, first round"] = day.front();
  out["a 20-line dispatch into today, last round"] = day.back();
  out["a 20-line dispatch into today, slowest round"] = *std::max_element(day.begin(), day.end());
  const auto half = day.begin() + static_cast<std::ptrdiff_t>(day.size() / 2);
  g_day_growth = median({half, day.end()}) / median({day.begin(), half});
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string write_to;
  std::string previous_from;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--write") == 0) write_to = argv[i + 1];
    if (std::strcmp(argv[i], "--previous") == 0) previous_from = argv[i + 1];
  }
  Figures previous = kPreviousRelease;
  if (!previous_from.empty()) {
    previous.clear();
    std::ifstream in(previous_from);
    // Held by name: a loop over the items of the parsed temporary would read
    // them after it is gone.
    const json earlier = json::parse(in);
    for (const auto& [name, value] : earlier.items()) previous[name] = value.get<double>();
  }
  const Figures now = run();
  fb::remove_bench_dir();
  const std::string edit600 = "edit of an order of 600 lines";
  const auto cell = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, v > 0 ? "%.1f" : "-", v);
    return std::string(text);
  };
  std::printf("\n%-56s %10s %10s %10s\n", "figure (ms)", "now", "previous", "goal");
  for (const auto& [name, value] : now) {
    const double before = previous.contains(name) ? previous[name] : 0;
    double goal = 1.5 * before;
    if (name.starts_with("one-row"))
      goal = previous.contains(edit600) ? 1.5 * previous[edit600] : 0;
    std::printf("%-56s %10s %10s %10s%s\n", name.c_str(), cell(value).c_str(), cell(before).c_str(),
                cell(goal).c_str(), goal > 0 && value > goal ? "  (missed)" : "");
  }
  // The day's rounds stay flat as its rows grow.
  std::printf("%-56s %10.2f %10s %10s%s\n", "a day's later rounds / its earlier ones (x)",
              g_day_growth, "-", "1.50", g_day_growth > 1.5 ? "  (missed)" : "");
  // Linear in the lines the write changes: each size against the smallest,
  // in wall time (the goal) and then in CPU time.
  for (const bool in_cpu : {false, true}) {
    const Figures& figures = in_cpu ? g_cpu : now;
    if (in_cpu) {
      std::printf("\n%-56s %10s\n", "CPU time (ms)", "now");
      for (const auto& [name, value] : figures)
        std::printf("%-56s %10s\n", name.c_str(), cell(value).c_str());
    }
    for (const char* write : {"dispatch", "edit"}) {
      const auto figure = [&](int lines) {
        return figures.at(std::string(write) + " of an order of " + std::to_string(lines) +
                          " lines");
      };
      for (std::size_t k = 1; k < kOrderLines.size(); ++k) {
        const double times = figure(kOrderLines[k]) / figure(kOrderLines[0]);
        const double goal = kLinearMargin * kOrderLines[k] / kOrderLines[0];
        const std::string name = std::string(write) + " of " + std::to_string(kOrderLines[k]) +
                                 " lines / of " + std::to_string(kOrderLines[0]) +
                                 (in_cpu ? " in CPU time (x)" : " (x)");
        std::printf("%-56s %10.2f %10s %10.2f%s\n", name.c_str(), times, "-", goal,
                    times > goal ? "  (missed)" : "");
      }
    }
  }
  if (!write_to.empty()) {
    json out = json::object();
    for (const auto& [name, value] : now) out[name] = value;
    std::ofstream(write_to) << out.dump(2) << "\n";
  }
  return 0;
}
