// Cost of the quotation list and of creating a quotation.
//
// 20,000 quotations of 10 lines and one charge each (200,000 lines over 100
// products) seeded directly. trading_list_quotations through the engine
// (JSON argument text parsed, dispatched, context, permission, the three
// reads, the product units of every line, the records and the reply text
// written) against the bare SQL of the same three reads run on the same file
// with every row stepped through. Goal: the engine at most 1.5 x the bare
// SQL. trading_create_quotation with 10 lines runs on that database and on
// a nearly empty one: its cost must not grow with unrelated data. Printed
// after the runs: the ratios, the time per call, the reply size, the peak
// memory and the size of the database on disk; and the page's reads (a
// window of the list, one deep in it, the figures). The databases are opened with
// the application's own connection options.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_support.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using fb::kLocation;
using fb::kTenant;
using fb::kUser;
using fb::process_cpu;
using fb::texts;
using nlohmann::json;

namespace {

constexpr int kQuotations = 20'000;
constexpr int kLines = 10;
constexpr int kProducts = 100;
const std::string kCustomer = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819a01";

struct World {
  fs::path file;
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::string product;

  World(const std::string& name, int quotations) : file(fb::bench_dir() / (name + ".db")) {
    pool = fb::open_app_pool(file);
    fb::migrate(*pool);
    seed(quotations);
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  void seed(int quotations) {
    fb::seed_owner(*pool, "quotation:%");
    fb::seed_location(*pool);
    pool->execute(
        "INSERT INTO customers (id, tenant_id, code, name, phone) VALUES ($1, $2, 'CUS-1', "
        "'Bilal Traders', '03001234567')",
        texts({kCustomer, kTenant}));
    auto tx = pool->begin();
    // Products with the piece unit as stock and sales unit.
    tx.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $3) INSERT "
        "INTO products (id, tenant_id, sku, name) SELECT printf('0190f5a2-0000-7000-8000-%012d', "
        "i), $1, 'P-' || i, 'Product ' || i FROM n",
        {db::Value::text(kTenant), db::Value::text(fb::kUnit), db::Value::i64(kProducts)});
    fb::seed_piece_profiles(tx);
    // Quotations, newest change last, each with its lines and one charge.
    tx.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $4) INSERT "
        "INTO quotations (id, tenant_id, quote_number, customer_id, status, quote_date, "
        "valid_until, subtotal, tax_amount, discount_amount, total_amount, created_by, version, "
        "created_at, updated_at) SELECT printf('0190f5a2-1111-7000-8000-%012d', i), $1, "
        "printf('QT-2026-%06d', i), $2, 'draft', '2026-03-01', '2026-03-31', '200.0000', "
        "'0.0000', '0.0000', '205.0000', $3, 0, '2026-03-01T00:00:00Z', printf("
        "'2026-03-01T%02d:%02d:%02dZ', i / 3600 % 24, i / 60 % 60, i % 60) FROM n",
        {db::Value::text(kTenant), db::Value::text(kCustomer), db::Value::text(kUser),
         db::Value::i64(quotations)});
    tx.execute(std::string("WITH RECURSIVE l(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM l WHERE "
                           "k < $2 - 1) INSERT INTO quotation_items (id, tenant_id, "
                           "quotation_id, product_id, stock_quantity, unit_price, tax_rate, "
                           "discount_rate, line_total, created_at, updated_at) SELECT ") +
                   fb::kSqlUuid +
                   ", q.tenant_id, q.id, printf('0190f5a2-0000-7000-8000-%012d', 1 + (q.rowid "
                   "* 7 + k) % $3), '2.0000', '10.0000', '0.0000', '0.0000', '20.0000', "
                   "printf('2026-03-01T00:00:00.%06dZ', k), '2026-03-01T00:00:00Z' FROM "
                   "quotations q, l WHERE q.tenant_id = $1",
               {db::Value::text(kTenant), db::Value::i64(kLines), db::Value::i64(kProducts)});
    tx.execute(std::string("INSERT INTO quotation_charges (id, tenant_id, quotation_id, "
                           "charge_kind, amount, taxable, billed_to, created_at, updated_at) "
                           "SELECT ") +
                   fb::kSqlUuid +
                   ", tenant_id, id, 'shipping', '5.0000', 0, 'customer', created_at, created_at "
                   "FROM quotations WHERE tenant_id = $1",
               texts({kTenant}));
    tx.commit();
    fb::checkpoint(*pool);
    product = "0190f5a2-0000-7000-8000-000000000001";
  }
};

World& large() {
  static World w("large", kQuotations);
  return w;
}
World& small() {
  static World w("small", 10);
  return w;
}

std::map<std::string, double>& cpu_per_call() {
  static std::map<std::string, double> m;
  return m;
}
std::size_t reply_bytes = 0;

// The bare reads: every live quotation with its creator's and customer's
// names, then every live line and charge of live quotations.
const std::string kBareHeaders =
    "SELECT q.*, c.name AS customer_name, COALESCE(creator.full_name, upc.full_name) AS "
    "creator_name FROM quotations q LEFT JOIN users creator ON creator.id = q.created_by AND "
    "creator.tenant_id = q.tenant_id LEFT JOIN user_profile_cache upc ON upc.user_id = "
    "q.created_by AND upc.tenant_id = q.tenant_id LEFT JOIN customers c ON c.tenant_id = "
    "q.tenant_id AND c.id = q.customer_id WHERE q.tenant_id = $1 AND q.deleted_at IS NULL ORDER "
    "BY q.updated_at DESC, q.id DESC";
// The lines in the list's order, as the list steps them.
const std::string kBareItems =
    "SELECT qi.* FROM quotations q CROSS JOIN quotation_items qi ON qi.tenant_id = q.tenant_id "
    "AND "
    "qi.quotation_id = q.id WHERE q.tenant_id = $1 AND q.deleted_at IS NULL AND qi.deleted_at "
    "IS NULL ORDER BY q.updated_at DESC, q.id DESC, qi.created_at, qi.id";
const std::string kBareCharges =
    "SELECT qc.* FROM quotation_charges qc JOIN quotations q ON q.tenant_id = qc.tenant_id AND "
    "q.id = qc.quotation_id WHERE qc.tenant_id = $1 AND qc.deleted_at IS NULL AND q.deleted_at "
    "IS NULL ORDER BY qc.quotation_id, qc.created_at, qc.id";

// The list's peak resident memory (the high-water mark from the list's
// start) and what it adds to the resident memory before it.
double list_peak = 0;
double list_before = 0;

void list_engine(benchmark::State& state) {
  auto& w = large();
  fb::reset_peak();
  list_before = fb::status_mib("VmRSS");
  const double cpu = process_cpu();
  for (auto _ : state) {
    // The reply is taken in pieces, as the bridge takes it, and never held whole.
    reply_bytes = w.engine->call_in_pieces(
        "trading_list_quotations", R"({"filter":{}})",
        [](std::string_view piece) { benchmark::DoNotOptimize(piece.data()); });
  }
  cpu_per_call()["list/engine"] = (process_cpu() - cpu) / static_cast<double>(state.iterations());
  list_peak = fb::status_mib("VmHWM");
}

void list_bare(benchmark::State& state) {
  auto& w = large();
  std::size_t rows = 0;
  const double cpu = process_cpu();
  for (auto _ : state) {
    rows = 0;
    for (const auto* sql : {&kBareHeaders, &kBareItems, &kBareCharges}) {
      rows += w.pool->fetch_all(*sql, texts({kTenant})).size();
    }
  }
  cpu_per_call()["list/bare"] = (process_cpu() - cpu) / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
}

std::string create_payload(const World& w) {
  json items = json::array();
  for (int i = 0; i < kLines; ++i) {
    items.push_back({{"productId", w.product},
                     {"quantity", "2"},
                     {"unitPrice", "10"},
                     {"taxRate", "5"},
                     {"discountRate", "0"}});
  }
  return json{{"req",
               {{"customerId", kCustomer},
                {"quoteDate", "2026-03-01"},
                {"validUntil", "2026-03-31"},
                {"items", items},
                {"charges", json::array({{{"chargeKind", "shipping"},
                                          {"amount", "5"},
                                          {"taxable", false},
                                          {"billedTo", "customer"}}})}}}}
      .dump();
}

void create_on(benchmark::State& state, World& w) {
  const std::string payload = create_payload(w);
  for (auto _ : state) w.engine->call("trading_create_quotation", payload);
}
void create_small(benchmark::State& state) {
  create_on(state, small());
}
void create_large(benchmark::State& state) {
  create_on(state, large());
}

// What the quotations page asks for: the first window of the list (51, as
// usePagedList reads a page of 50), one 200 pages deep, and the figures.
void list_window(benchmark::State& state, int offset) {
  auto& w = large();
  const std::string args = json{{"filter", {{"limit", 51}, {"offset", offset}}}}.dump();
  for (auto _ : state) benchmark::DoNotOptimize(w.engine->call("trading_list_quotations", args));
  if (fb::profiling_enabled()) {
    std::printf("a window of the list %d quotations deep:\n", offset);
    fb::profile_start();
    benchmark::DoNotOptimize(w.engine->call("trading_list_quotations", args));
    fb::print_profile(8);
  }
}
void list_counts(benchmark::State& state) {
  auto& w = large();
  const std::string args = json{{"filter", {{"expiringOn", "2026-03-25"}}}}.dump();
  for (auto _ : state)
    benchmark::DoNotOptimize(w.engine->call("trading_quotation_status_counts", args));
}

BENCHMARK_CAPTURE(list_window, first, 0)
    ->Name("list/window/first")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(list_window, deep, 9'950)
    ->Name("list/window/page200")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(list_counts)->Name("list/counts")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(list_engine)
    ->Name("list/engine")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
// After the engine's list, whose peak is measured from a process that has not
// yet held the bare reads' rows.
BENCHMARK(list_bare)->Name("list/bare")->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(create_small)
    ->Name("create/small")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(create_large)
    ->Name("create/large")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void summary(const fb::Times& times) {
  auto t = times;
  std::printf("\nratios (wall time per call; goal: list engine at most 1.50 x bare):\n");
  if (t.count("list/engine") && t.count("list/bare")) {
    std::printf("%-55s %.3f\n", "trading_list_quotations: engine / bare",
                t["list/engine"] / t["list/bare"]);
    std::printf(
        "trading_list_quotations, %d quotations of %d lines: %.1f ms per call (bare %.1f ms), "
        "reply %.1f MiB\n",
        kQuotations, kLines, t["list/engine"] * 1e3, t["list/bare"] * 1e3,
        static_cast<double>(reply_bytes) / (1024.0 * 1024.0));
    std::printf(
        "trading_list_quotations peak resident memory %.1f MiB (%.1f MiB over the %.1f MiB "
        "before it); goal: under 150 MiB: %s\n",
        list_peak, list_peak - list_before, list_before, list_peak < 150 ? "met" : "MISSED");
    auto& cpu = cpu_per_call();
    if (cpu.count("list/engine") && cpu.count("list/bare")) {
      std::printf("process CPU per call: engine %.1f ms, bare %.1f ms, ratio %.3f\n",
                  cpu["list/engine"] * 1e3, cpu["list/bare"] * 1e3,
                  cpu["list/engine"] / cpu["list/bare"]);
    }
  }
  if (t.count("list/window/first") && t.count("list/window/page200") && t.count("list/counts")) {
    std::printf(
        "the page's reads of %d quotations: a window of 51 %.1f ms, 200 pages deep %.1f ms, the "
        "figures %.1f ms\n",
        kQuotations, t["list/window/first"] * 1e3, t["list/window/page200"] * 1e3,
        t["list/counts"] * 1e3);
  }
  if (t.count("create/small") && t.count("create/large")) {
    std::printf("%-55s %.3f\n", "trading_create_quotation (10 lines): large / small",
                t["create/large"] / t["create/small"]);
    std::printf("trading_create_quotation: %.2f ms on 10 quotations, %.2f ms on %d\n",
                t["create/small"] * 1e3, t["create/large"] * 1e3, kQuotations);
  }
  std::printf("plan of the list's lines:\n");
  for (const auto& row :
       large().pool->fetch_all("EXPLAIN QUERY PLAN " + kBareItems, texts({kTenant})))
    std::printf("  %s\n", row.text("detail").c_str());
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  std::printf("database on disk (file and write-ahead log): %.1f MiB\n",
              fb::database_mib(fb::bench_dir() / "large.db"));
}

}  // namespace

int main(int argc, char** argv) {
  return fb::run_main("quotations", argc, argv, summary);
}
