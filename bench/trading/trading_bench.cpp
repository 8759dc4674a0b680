// Cost of the customer list with its computed balances.
//
// trading_list_customers over 5,000 customers, 100,000 sales orders and
// 150,000 financial transactions seeded directly, through the engine (JSON
// argument text parsed, dispatched, context, branch scope, permission, the
// customers read and the three balance streams added exactly, the reply text
// written) against the bare SQL of the same list: the customers with the
// three balance sums as correlated sub-queries (the database's own SUM).
// Two runs: the first page of 50 (what a list page asks for), and every
// customer (page size 0). Goal: the engine at most 1.5 x the bare SQL and
// under 200 ms per call.
// Printed after the runs: the ratio, the time per call, the peak memory and
// the size of the database on disk. The database is opened with the
// application's own connection options.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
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
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kCustomers = 5'000;
constexpr int kOrders = 100'000;
constexpr int kTransactions = 150'000;

fs::path database_path() {
  return fb::bench_dir() / "trading.db";
}

// The database's bytes on disk: the file and its write-ahead log.
double database_mib() {
  return fb::database_mib(database_path());
}

// The amount of the n-th row: four places, varied, so the sums are real work.
std::string amount(int n) {
  return std::to_string(100 + n % 9973) + "." + std::to_string(1000 + n % 9000).substr(0, 4);
}

struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;

  World() {
    // Opened as the application opens its own database.
    pool = fb::open_app_pool(database_path());
    fb::migrate(*pool);
    seed();
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  void seed() {
    fb::seed_owner(*pool, "customer:%");
    fb::seed_location(*pool);
    std::vector<std::string> customers;
    auto tx = pool->begin();
    for (int i = 0; i < kCustomers; ++i) {
      customers.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO customers (id, tenant_id, code, name, phone, credit_limit, created_at, "
          "updated_at) VALUES ($1, $2, $3, $4, $5, '1000.0000', '2026-01-01T00:00:00Z', $6)",
          texts({customers.back(), kTenant, "CUS-2026-" + std::to_string(100000 + i),
                 "Customer " + std::to_string(i), "0300" + std::to_string(1000000 + i),
                 "2026-01-02T00:00:" + std::to_string(10 + i % 50) + "Z"}));
    }
    const char* statuses[] = {"confirmed", "completed", "draft", "cancelled"};
    for (int i = 0; i < kOrders; ++i) {
      tx.execute(
          "INSERT INTO sales_orders (id, tenant_id, customer_id, location_id, status, "
          "order_date, total_amount, created_by) VALUES ($1, $2, $3, $4, $5, '2026-01-02', $6, "
          "$7)",
          texts({Uuid::now_v7().to_string(), kTenant, customers[i % kCustomers], kLocation,
                 statuses[i % 4], amount(i), kUser}));
    }
    const char* refs[] = {"payment", "opening_balance", "sales_return"};
    for (int i = 0; i < kTransactions; ++i) {
      tx.execute(
          "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, party_type, party_id, "
          "amount, reference_type, status, created_by, location_id) VALUES ($1, $2, $3, "
          "'2026-01-02', 'customer', $4, $5, $6, 'posted', $7, $8)",
          texts({Uuid::now_v7().to_string(), kTenant, i % 2 == 0 ? "in" : "out",
                 customers[i % kCustomers], amount(i * 7), refs[i % 3], kUser, kLocation}));
    }
    tx.commit();
  }

  std::string call(const std::string& name, const std::string& payload_text) {
    return engine->call(name, payload_text);
  }
};

World& world() {
  static World w;
  return w;
}

std::map<std::string, double>& cpu_per_call() {
  static std::map<std::string, double> m;
  return m;
}

// The bare list: the customers with their three balance sums, of one page
// (`paged`) or of every customer.
std::string bare_list(bool paged) {
  const std::string customers =
      "SELECT c.id, c.tenant_id, c.code, c.name, c.type, c.price_level_id, c.email, c.phone, "
      "c.mobile, c.tax_id, c.invoice_numbers, c.address_line1, c.address_line2, c.city, c.state, "
      "c.postal_code, c.country, c.credit_limit, c.notes, c.status, c.version, c.deleted_at, "
      "c.created_at, c.updated_at FROM customers c WHERE c.tenant_id = $1 AND c.deleted_at IS "
      "NULL ORDER BY c.updated_at DESC, c.id DESC" +
      std::string(paged ? " LIMIT 50 OFFSET 0" : "");
  return "SELECT c.*, (COALESCE((SELECT SUM(so.total_amount) FROM sales_orders so WHERE "
         "so.tenant_id = $1 AND so.customer_id = c.id AND so.deleted_at IS NULL AND so.status NOT "
         "IN ('draft', 'cancelled')), 0) - COALESCE((SELECT SUM(t.amount) FROM transactions t "
         "WHERE t.tenant_id = $1 AND t.party_type = 'customer' AND t.party_id = c.id AND "
         "t.tx_type = 'in' AND t.status = 'posted' AND t.deleted_at IS NULL), 0) + "
         "COALESCE((SELECT SUM(t.amount) FROM transactions t WHERE t.tenant_id = $1 AND "
         "t.party_type = 'customer' AND t.party_id = c.id AND t.tx_type = 'out' AND t.status = "
         "'posted' AND t.deleted_at IS NULL AND t.reference_type IN ('opening_balance', "
         "'manual_charge', 'sales_return')), 0)) AS current_balance FROM (" +
         customers + ") c ORDER BY c.updated_at DESC, c.id DESC";
}

// The page the list asks for (page 1 of 50), and every customer (page size 0).
constexpr const char* kPageFilter = R"({"filter":{"page":1,"pageSize":50}})";
constexpr const char* kWholeFilter = R"({"filter":{"page":1,"pageSize":0}})";

void list_engine(benchmark::State& state, const char* name, const char* filter) {
  auto& w = world();
  std::size_t rows = 0;
  const double cpu = process_cpu();
  for (auto _ : state) rows = json::parse(w.call("trading_list_customers", filter)).size();
  cpu_per_call()[name] = (process_cpu() - cpu) / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
}

void list_bare(benchmark::State& state, const char* name, bool paged) {
  auto& w = world();
  std::size_t rows = 0;
  const std::string sql = bare_list(paged);
  const double cpu = process_cpu();
  for (auto _ : state) rows = w.pool->fetch_all(sql, texts({kTenant})).size();
  cpu_per_call()[name] = (process_cpu() - cpu) / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK_CAPTURE(list_bare, page, "list/bare", true)
    ->Name("list/bare")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(list_engine, page, "list/engine", kPageFilter)
    ->Name("list/engine")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(list_bare, whole, "whole/bare", false)
    ->Name("whole/bare")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK_CAPTURE(list_engine, whole, "whole/engine", kWholeFilter)
    ->Name("whole/engine")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

void summary(const fb::Times& times) {
  std::printf("\nratios (wall time per call; goal: engine at most 1.50 x bare, under 200 ms):\n");
  auto& cpu = cpu_per_call();
  for (const auto& [run, what] :
       {std::pair{"list", "trading_list_customers, page 1 of 50"},
        std::pair{"whole", "trading_list_customers, every customer (page size 0)"}}) {
    const std::string engine = std::string(run) + "/engine";
    const std::string bare = std::string(run) + "/bare";
    if (times.count(engine) == 0 || times.count(bare) == 0) continue;
    std::printf("%-54s engine %8.2f ms  bare %8.2f ms  ratio %.3f\n", what, times.at(engine) * 1e3,
                times.at(bare) * 1e3, times.at(engine) / times.at(bare));
    if (cpu.count(engine) && cpu.count(bare)) {
      std::printf("%-54s engine %8.2f ms  bare %8.2f ms  ratio %.3f\n", "  process CPU per call",
                  cpu[engine] * 1e3, cpu[bare] * 1e3, cpu[engine] / cpu[bare]);
    }
  }
  std::printf("(%d customers, %d orders, %d transactions)\n", kCustomers, kOrders, kTransactions);
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  std::printf("database on disk (file and write-ahead log): %.1f MiB\n", database_mib());
}

}  // namespace

int main(int argc, char** argv) {
  return fb::run_main("trading", argc, argv, summary);
}
