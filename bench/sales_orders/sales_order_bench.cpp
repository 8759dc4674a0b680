// Cost of the sales-order reads and of creating an order.
//
// 5,000 customers, 100,000 sales orders with 400,000 lines and 150,000
// payments allocated to them, seeded directly. Through the engine (JSON
// argument text parsed, dispatched, context, branch scope, permission, the
// reads, the reply text written) against the bare SQL of the same reads run
// on the same file: trading_list_sales_orders_page on page 1 and page 400,
// with a search and with a branch restriction, trading_customer_sales_summary,
// trading_get_sales_orders_by_ids with 500 ids (its bare side also reads
// what the reply carries beside the rows: weights, returned quantities, the
// customer credit, the lines' units). Goal: the engine at most
// 1.5 x the bare SQL and a page under 50 ms. trading_create_sales_order with
// 20 lines runs on that database and on a nearly empty one: its cost must
// not grow with unrelated data. Printed after the runs: the ratios, the time
// per call, the peak memory and the size of the database on disk. The
// database is opened with the application's own connection options (the
// shared bench support).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"

namespace db = ferrovane::persistence::db;
namespace fb = ferrovane::bench;
namespace fs = std::filesystem;
using fb::kTenant;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

// kMain is another name for the shared bench location, not a copy of it. seed puts every order
// whose index divides by 5 at kOther and the rest at kMain, so 20,000 of the 100,000 large orders
// are what the branch variants select.
const std::string& kMain = fb::kLocation;
const std::string kOther = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819206";
const std::string kProduct = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819207";

// customers and orders must both be at least 1: seed takes remainders by them, and create_payload
// reads the first customer.
struct Size {
  int customers;
  int orders;
  int lines_per_order;
  int payments;
};
constexpr Size kLarge{5'000, 100'000, 4, 150'000};
constexpr Size kSmall{1, 1, 4, 1};

// Makes a varied order total as text with four decimals, for n of zero or more. The fraction runs
// from 1000 to 9999, so it has four digits without padding. For n = 10000 the whole part is 100 +
// 27 and the fraction 1000 + 1000, which gives "127.2000".
std::string amount(int n) {
  return std::to_string(100 + n % 9973) + "." + std::to_string(1000 + n % 9000).substr(0, 4);
}

// One seeded database with the engine that runs on it. customers and orders hold the ids in the
// order seed made them, so a benchmark can pick a row by its index and know how it was seeded.
struct World {
  fs::path file;
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> customers;
  std::vector<std::string> orders;

  World(const std::string& name, const Size& size) : file(fb::bench_dir() / (name + ".db")) {
    // Opened as the application opens its own database.
    pool = fb::open_app_pool(file);
    fb::migrate(*pool);
    seed(size);
    // Runs after the seeding and before the engine is made, so that the log of the bulk insert is
    // not left for the measured calls to read through.
    fb::checkpoint(*pool);
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    // The engine goes first because it was made on this pool. Left to the members' own destruction
    // it would outlive the close below, since members are destroyed after this body has run.
    engine.reset();
    pool->close();
  }

  void seed(const Size& size) {
    fb::seed_owner(*pool, "sales_order:%");
    fb::seed_location(*pool);
    pool->execute("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Other', 'O')",
                  texts({kOther, kTenant}));
    pool->execute("INSERT INTO products (id, tenant_id, sku, name) VALUES ($1, $2, 'P-1', 'Pipe')",
                  texts({kProduct, kTenant}));
    // One transaction holds all the rows that follow, 805,000 for kLarge (5,000 customers, 100,000
    // orders, 400,000 lines and two rows for each of 150,000 payments). Outside a transaction
    // SQLite commits each statement by itself, which would make the seeding far slower.
    auto tx = pool->begin();
    // The search variants in register_pages match on these names, so a change to the name's form
    // changes how many orders they find.
    for (int i = 0; i < size.customers; ++i) {
      customers.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO customers (id, tenant_id, code, name, phone, created_at, updated_at) "
          "VALUES ($1, $2, $3, $4, $5, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
          texts({customers.back(), kTenant, "CUS-" + std::to_string(100000 + i),
                 "Customer " + std::to_string(i), "0300" + std::to_string(1000000 + i)}));
    }
    const char* statuses[] = {"confirmed", "completed", "draft", "cancelled"};
    for (int i = 0; i < size.orders; ++i) {
      orders.push_back(Uuid::now_v7().to_string());
      // Each part starts at 10 and stays below 60 (the hour below 20), so it has two digits
      // without padding. Order 12345 gets 10 + 3, 10 + 205 % 50 and 10 + 45, which is 13:15:55.
      // Stamps repeat: orders 0 and 50 both get 10:10:10, so a sort by time alone does not fix the
      // order of the rows.
      const std::string stamp = "2026-01-02T" + std::to_string(10 + i / 3600 % 10) + ":" +
                                std::to_string(10 + i / 60 % 50) + ":" +
                                std::to_string(10 + i % 50) + "Z";
      // $9 fills both created_at and updated_at, and updated_at is what the page query sorts by.
      // The customer is chosen by i % size.customers, which gives each of the 5,000 large
      // customers 20 orders; the payments below repeat that formula.
      tx.execute(
          "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
          "order_date, total_amount, created_by, created_at, updated_at) VALUES ($1, $2, $3, $4, "
          "$5, $6, '2026-01-02', $7, $8, $9, $9)",
          texts({orders.back(), kTenant, "SO-2026-" + std::to_string(100000 + i),
                 customers[i % size.customers], i % 5 == 0 ? kOther : kMain, statuses[i % 4],
                 amount(i), kUser, stamp}));
      // All lines of order i carry the same bill reference, "B-" and i, which is the column the
      // search looks at through its EXISTS.
      for (int l = 0; l < size.lines_per_order; ++l) {
        tx.execute(
            "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, bill_reference, "
            "stock_quantity, unit_price, line_total, created_at, updated_at) VALUES ($1, $2, $3, "
            "$4, $5, '2.0000', '10.0000', '20.0000', '2026-01-02T00:00:00Z', "
            "'2026-01-02T00:00:00Z')",
            texts({Uuid::now_v7().to_string(), kTenant, orders.back(), kProduct,
                   "B-" + std::to_string(i)}));
      }
    }
    for (int i = 0; i < size.payments; ++i) {
      const std::string id = Uuid::now_v7().to_string();
      // Payments fall on the orders with an even index. With kLarge, 150,000 payments go round the
      // 50,000 even orders three times, so each of those has three allocations and the odd orders
      // have none.
      const int order = (i * 2) % size.orders;
      // The payer must be the customer of the order that is paid, so the index is the same
      // remainder as in the order insert. A different formula would credit the money to one
      // customer and allocate it to another's order.
      tx.execute(
          "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, party_type, party_id, "
          "amount, reference_type, status, created_by, location_id) VALUES ($1, $2, 'in', "
          "'2026-01-02', 'customer', $3, '50.0000', 'payment', 'posted', $4, $5)",
          texts({id, kTenant, customers[order % size.customers], kUser, kMain}));
      tx.execute(
          "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
          "applies_to_id, amount) VALUES ($1, $2, $3, 'sales_order', $4, '50.0000')",
          texts({Uuid::now_v7().to_string(), kTenant, id, orders[order]}));
    }
    tx.commit();
  }

  std::string call(const std::string& name, const std::string& payload_text) {
    return engine->call(name, payload_text);
  }
};

// Built on the first call and then shared by every benchmark that asks for it. The benchmarks call
// it before their timing loop, so the seeding is not in any measured time. What create20/large
// writes stays in the database for whatever runs after it.
World& large() {
  static World w("large", kLarge);
  return w;
}
World& small() {
  static World w("small", kSmall);
  return w;
}

// ---- the bare SQL of each read ------------------------------------------------

const std::string kAllocated =
    "(SELECT group_concat(ta.amount) FROM transaction_allocations ta JOIN transactions t ON "
    "t.tenant_id = ta.tenant_id AND t.id = ta.transaction_id WHERE ta.tenant_id = s.tenant_id "
    "AND ta.applies_to_type = 'sales_order' AND ta.applies_to_id = s.id AND ta.deleted_at IS "
    "NULL AND t.deleted_at IS NULL AND t.status = 'posted')";

// Runs the three reads of one page: the count, the page with its names and allocated amounts, and
// the lines of the orders on it. extra is appended to the WHERE clause, so it must be empty or
// begin with " AND", and the one value it may name is $2, as $1 is the tenant.
std::size_t bare_page(World& w, int page, const std::string& extra, db::Values values) {
  const std::string from =
      " FROM sales_orders s LEFT JOIN customers c ON c.tenant_id = s.tenant_id AND c.id = "
      "s.customer_id LEFT JOIN locations l ON l.tenant_id = s.tenant_id AND l.id = s.location_id "
      "WHERE s.tenant_id = $1 AND s.deleted_at IS NULL" +
      extra;
  // The count uses the same joins, filter and values as the page, because a search can test the
  // customer's name and so needs the join here too.
  w.pool->fetch_one("SELECT COUNT(*) AS n" + from, values);
  // The id breaks ties between equal updated_at stamps, so that pages neither repeat nor lose an
  // order. Page 400 starts at offset 399 * 25 = 9,975.
  const auto rows = w.pool->fetch_all("SELECT s.*, c.name, l.name, " + kAllocated + from +
                                          " ORDER BY s.updated_at DESC, s.id DESC LIMIT 25 "
                                          "OFFSET " +
                                          std::to_string((page - 1) * 25),
                                      values);
  std::string in;
  // The tenant takes $1, so the first order id becomes $2 and a full page of 25 ends at $26. Each
  // number is taken from the list's size before its id is pushed, which keeps placeholders and
  // values in step.
  db::Values ids{db::Value::text(kTenant)};
  for (const auto& r : rows) {
    in += (in.empty() ? "$" : ", $") + std::to_string(ids.size() + 1);
    ids.push_back(db::Value::text(r.text("id")));
  }
  // A page past the end has no ids to look up, so the read of the lines is left out.
  if (!rows.empty()) {
    w.pool->fetch_all(
        "SELECT so_id, product_id, stock_quantity, shipped_quantity, "
        "bill_reference FROM sales_order_items WHERE tenant_id = $1 AND so_id IN (" +
            in + ") AND deleted_at IS NULL",
        ids);
  }
  return rows.size();
}

// extra_filter is spliced in after pageSize inside the filter object, so it must be empty or begin
// with a comma. The page size has to stay equal to the LIMIT in bare_page for the two sides to do
// the same work. The payload is built once, outside the timing.
void page_engine(benchmark::State& state, int page, const std::string& extra_filter) {
  auto& w = large();
  const std::string payload =
      R"({"filter":{"page":)" + std::to_string(page) + R"(,"pageSize":25)" + extra_filter + "}}";
  for (auto _ : state) w.call("trading_list_sales_orders_page", payload);
}

// with_value must be true exactly when extra names $2; otherwise the number of bound values and of
// placeholders differ.
void page_bare(benchmark::State& state, int page, const std::string& extra, bool with_value,
               const std::string& value) {
  auto& w = large();
  for (auto _ : state) {
    db::Values values{db::Value::text(kTenant)};
    if (with_value) values.push_back(db::Value::text(value));
    bare_page(w, page, extra, values);
  }
}

// $2 appears three times but is bound once. EXISTS rather than a join on the lines keeps an order
// with several matching lines to a single row, in the count as well as in the page.
const std::string kSearchSql =
    " AND (LOWER(s.so_number) LIKE $2 ESCAPE '\\' OR LOWER(c.name) LIKE $2 ESCAPE '\\' OR "
    "EXISTS (SELECT 1 FROM sales_order_items i WHERE i.tenant_id = s.tenant_id AND i.so_id = "
    "s.id AND i.deleted_at IS NULL AND LOWER(i.bill_reference) LIKE $2 ESCAPE '\\'))";

void register_pages() {
  // filter and extra state the same restriction twice, as JSON for the engine and as SQL for the
  // bare side. They must be changed together, or the ratio compares different reads.
  struct Variant {
    std::string name;
    int page;
    std::string filter;  // engine
    std::string extra;   // bare
    bool with_value;
    std::string value;
  };
  // The deep search uses a wider text so that page 400 exists. "customer 12" matches 111 customers
  // (12, 120 to 129, 1200 to 1299) with 2,220 orders, which end on page 89. "customer 1" matches
  // 1,111 customers with 22,220 orders, or 889 pages. The branch has 20,000 seeded orders, or 800
  // pages.
  const std::vector<Variant> variants = {
      {"page1", 1, "", "", false, ""},
      {"page400", 400, "", "", false, ""},
      {"page1_search", 1, R"(,"search":"customer 12")", kSearchSql, true, "%customer 12%"},
      {"page400_search", 400, R"(,"search":"customer 1")", kSearchSql, true, "%customer 1%"},
      {"page1_branch", 1, R"(,"locationId":")" + kOther + "\"", " AND s.location_id = $2", true,
       kOther},
      {"page400_branch", 400, R"(,"locationId":")" + kOther + "\"", " AND s.location_id = $2", true,
       kOther},
  };
  for (const auto& v : variants) {
    // The lambdas copy v because the benchmarks run after this function has returned and variants
    // is gone. summary looks the results up by these names with "/bare" and "/engine".
    benchmark::RegisterBenchmark(
        (v.name + "/bare").c_str(),
        [v](benchmark::State& s) { page_bare(s, v.page, v.extra, v.with_value, v.value); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
    benchmark::RegisterBenchmark((v.name + "/engine").c_str(),
                                 [v](benchmark::State& s) { page_engine(s, v.page, v.filter); })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(1.0);
  }
}

void summary_engine(benchmark::State& state) {
  auto& w = large();
  const std::string payload = R"({"customerId":")" + w.customers[7] + "\"}";
  for (auto _ : state) w.call("trading_customer_sales_summary", payload);
}
void summary_bare(benchmark::State& state) {
  auto& w = large();
  for (auto _ : state) {
    w.pool->fetch_all(
        "SELECT s.total_amount, (SELECT COUNT(*) FROM sales_order_items i WHERE i.tenant_id = "
        "s.tenant_id AND i.so_id = s.id AND i.deleted_at IS NULL) AS line_count FROM "
        "sales_orders s WHERE s.tenant_id = $1 AND s.deleted_at IS NULL AND s.status NOT IN "
        "('draft', 'cancelled') AND s.customer_id = $2",
        texts({kTenant, w.customers[7]}));
  }
}

// Picks ids spread over the table instead of neighbours. With n = 500 the last index is 499 * 197
// = 98,303, below the 100,000 orders, so nothing wraps and no id comes twice. by_ids_bare repeats
// the same formula to ask for the same orders.
std::string some_ids(World& w, std::size_t n) {
  json ids = json::array();
  for (std::size_t i = 0; i < n; ++i) ids.push_back(w.orders[(i * 197) % w.orders.size()]);
  return json{{"ids", ids}}.dump();
}

void by_ids_engine(benchmark::State& state) {
  auto& w = large();
  const std::string payload = some_ids(w, 500);
  for (auto _ : state) w.call("trading_get_sales_orders_by_ids", payload);
}
void by_ids_bare(benchmark::State& state) {
  auto& w = large();
  // The placeholder text and its values are built once, before the timing: $1 is the tenant and $2
  // to $501 are the orders.
  std::string in;
  db::Values values{db::Value::text(kTenant)};
  for (std::size_t i = 0; i < 500; ++i) {
    in += (in.empty() ? "$" : ", $") + std::to_string(values.size() + 1);
    values.push_back(db::Value::text(w.orders[(i * 197) % w.orders.size()]));
  }
  // The reply also carries each order's estimated weight, what its lines
  // had returned, its customer credit (its customer's net receipts, the
  // customer's open orders and what they are paid, from the desktop's kept
  // paid amounts) and its lines' product names and units.
  const db::Values product = texts({kTenant, kProduct});
  for (auto _ : state) {
    // Collected from the first read and needed by the customer reads further down, so that read
    // has to come first. The set keeps a customer with several of the orders to one placeholder.
    std::set<std::string> customers;
    for (const auto& row :
         w.pool->fetch_all("SELECT s.*, " + kAllocated +
                               " FROM sales_orders s WHERE s.tenant_id = $1 AND s.deleted_at IS "
                               "NULL AND s.id IN (" +
                               in + ")",
                           values)) {
      customers.insert(row.text("customer_id"));
    }
    w.pool->fetch_all("SELECT * FROM sales_order_items WHERE tenant_id = $1 AND so_id IN (" + in +
                          ") AND deleted_at IS NULL",
                      values);
    w.pool->fetch_all(
        "SELECT * FROM sales_order_charges WHERE tenant_id = $1 AND "
        "sales_order_id IN (" +
            in + ") AND deleted_at IS NULL",
        values);
    // A line whose stock unit is itself a weight counts as quantity times the unit's base factor,
    // any other as quantity times the product's weight value. The WHERE drops lines with neither,
    // so an order without a weighable line returns no row instead of a zero.
    w.pool->fetch_all(
        "SELECT soi.so_id, COALESCE(SUM(CASE WHEN uc.dimension_kind = 'weight' THEN "
        "soi.stock_quantity * uc.base_factor ELSE soi.stock_quantity * p.weight_value END), 0) AS "
        "weight_kg FROM sales_order_items soi JOIN products p ON p.tenant_id = soi.tenant_id AND "
        "p.id = soi.product_id JOIN product_uom_profile pup ON pup.tenant_id = soi.tenant_id AND "
        "pup.product_id = soi.product_id JOIN unit_catalog uc ON uc.tenant_id = soi.tenant_id AND "
        "uc.id = pup.stock_unit_id WHERE soi.tenant_id = $1 AND soi.so_id IN (" +
            in +
            ") AND soi.deleted_at IS NULL AND (uc.dimension_kind = 'weight' OR p.weight_value IS "
            "NOT NULL) GROUP BY soi.so_id",
        values);
    // Returns one row for each returned line of a completed return, without adding them up in SQL.
    w.pool->fetch_all(
        "SELECT sri.sales_order_item_id, sri.stock_quantity FROM sales_return_items sri JOIN "
        "sales_returns sr ON sr.tenant_id = sri.tenant_id AND sr.id = sri.sales_return_id WHERE "
        "sri.tenant_id = $1 AND sr.sales_order_id IN (" +
            in +
            ") AND sr.status = 'completed' AND sr.deleted_at IS NULL AND sri.deleted_at IS NULL "
            "AND sri.sales_order_item_id IS NOT NULL",
        values);
    // A second placeholder list, numbered like the first but over customers. who serves the three
    // reads that follow, which all use $1 for the tenant and the same IN list.
    std::string of;
    db::Values who{db::Value::text(kTenant)};
    for (const auto& c : customers) {
      of += (of.empty() ? "$" : ", $") + std::to_string(who.size() + 1);
      who.push_back(db::Value::text(c));
    }
    // group_concat returns the amounts as text, so SQLite does not add them as floating-point
    // numbers. A CASE without ELSE gives NULL for the other rows, and group_concat skips NULLs, so
    // each list holds only its own kind of amount.
    w.pool->fetch_all(
        "SELECT party_id, group_concat(CASE WHEN tx_type = 'in' THEN amount END, ',') AS "
        "received, group_concat(CASE WHEN tx_type = 'out' AND reference_type IN "
        "('opening_balance', 'manual_charge', 'sales_return') THEN amount END, ',') AS returned "
        "FROM transactions WHERE tenant_id = $1 AND party_type = 'customer' AND party_id IN (" +
            of + ") AND status = 'posted' AND deleted_at IS NULL GROUP BY party_id",
        who);
    w.pool->fetch_all(
        "SELECT order_id, paid, odd FROM local_sales_order_paid WHERE tenant_id = $1 AND "
        "customer_id IN (" +
            of + ")",
        who);
    w.pool->fetch_all(
        "SELECT s.id, s.customer_id, s.total_amount FROM sales_orders s WHERE s.tenant_id = $1 "
        "AND s.customer_id IN (" +
            of +
            ") AND s.deleted_at IS NULL AND s.status NOT IN ('draft', 'cancelled') ORDER BY "
            "s.customer_id, s.order_date, s.created_at",
        who);
    // One id is enough for this and the next three reads because every seeded or created line is
    // for kProduct. Seeding more products would call for a list here, as for the orders and
    // customers.
    w.pool->fetch_all("SELECT id, name, sku FROM products WHERE tenant_id = $1 AND id IN ($2)",
                      product);
    w.pool->fetch_all(
        "SELECT * FROM product_uom_profile WHERE tenant_id = $1 AND product_id IN ($2)", product);
    w.pool->fetch_all(
        "SELECT e.*, u.code AS unit_code, u.name AS unit_name, u.symbol AS unit_symbol FROM "
        "product_uom_edge AS e INNER JOIN unit_catalog AS u ON u.tenant_id = e.tenant_id AND u.id "
        "= e.unit_id WHERE e.tenant_id = $1 AND e.product_id IN ($2) AND e.deleted_at IS NULL",
        product);
    w.pool->fetch_all(
        "SELECT * FROM product_uom_cascade_group WHERE tenant_id = $1 AND product_id IN ($2) AND "
        "deleted_at IS NULL",
        product);
  }
}

// The request is the same for both databases apart from the customer's id, so a difference in time
// comes from the data around it. The 20 lines share one product and differ in their bill
// reference, "B-0" to "B-19".
std::string create_payload(World& w) {
  json items = json::array();
  for (int i = 0; i < 20; ++i) {
    items.push_back({{"productId", kProduct},
                     {"quantity", "2"},
                     {"unitPrice", "10.5"},
                     {"taxRate", "17"},
                     {"discountRate", "5"},
                     {"billReference", "B-" + std::to_string(i)}});
  }
  return json{{"req",
               {{"customerId", w.customers[0]},
                {"locationId", kMain},
                {"orderDate", "2026-03-01"},
                {"shippingAmount", "0"},
                {"items", items}}}}
      .dump();
}

// Every iteration adds one more order to w, so even the small database grows by an order of 20
// lines per call while it is measured.
void create_on(benchmark::State& state, World& w) {
  const std::string payload = create_payload(w);
  for (auto _ : state) w.call("trading_create_sales_order", payload);
}

BENCHMARK(summary_bare)->Name("summary/bare")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(summary_engine)->Name("summary/engine")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(by_ids_bare)->Name("by_ids500/bare")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(by_ids_engine)->Name("by_ids500/engine")->UseRealTime()->Unit(benchmark::kMillisecond);
// Gives BENCHMARK a function that takes only the state. small() is evaluated as an argument, so
// its seeding is over before the loop in create_on starts.
void create_small(benchmark::State& state) {
  create_on(state, small());
}
void create_large(benchmark::State& state) {
  create_on(state, large());
}

BENCHMARK(create_small)
    ->Name("create20/small")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(create_large)
    ->Name("create20/large")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void summary(const fb::Times& times) {
  // A copy, because the lookups below use the map's operator[], which is not available on a const
  // map.
  auto per_call = times;
  std::printf(
      "\nratio (wall time per call; goal: engine at most 1.50 x bare, pages under 50 ms;"
      " %d customers, %d orders, %d lines):\n",
      kLarge.customers, kLarge.orders, kLarge.orders * kLarge.lines_per_order);
  for (const auto& name : {"page1", "page400", "page1_search", "page400_search", "page1_branch",
                           "page400_branch", "summary", "by_ids500"}) {
    const std::string n(name);
    // A run may have been filtered out on the command line. Without this check operator[] would
    // insert a zero, and the ratio would be computed from it.
    if (!per_call.count(n + "/engine") || !per_call.count(n + "/bare")) continue;
    std::printf("%-16s engine %8.2f ms  bare %8.2f ms  ratio %.3f\n", name,
                per_call[n + "/engine"] * 1e3, per_call[n + "/bare"] * 1e3,
                per_call[n + "/engine"] / per_call[n + "/bare"]);
  }
  // Here the ratio is large over small for the engine alone, so a value near 1 means that the cost
  // of creating an order does not depend on the other orders.
  if (per_call.count("create20/small") && per_call.count("create20/large")) {
    std::printf("create with 20 lines: nearly empty %.2f ms, large %.2f ms, ratio %.3f\n",
                per_call["create20/small"] * 1e3, per_call["create20/large"] * 1e3,
                per_call["create20/large"] / per_call["create20/small"]);
  }
  // large() below seeds the large database if no run has used it yet, so even a run of
  // create20/small alone builds it before this report ends.
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  std::printf("large database on disk (file and write-ahead log): %.1f MiB\n",
              fb::database_mib(large().file));
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before run_main, since the page benchmarks are not registered by static objects as
  // the BENCHMARK lines are.
  register_pages();
  return fb::run_main("sales-order", argc, argv, summary);
}
