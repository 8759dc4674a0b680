// Cost of the customer list with its computed balances.
//
// trading_list_customers over 5,000 customers, 100,000 sales orders and
// 150,000 financial transactions seeded directly, through the engine (JSON
// argument text parsed, dispatched, context, branch scope, permission, the
// customers read and their kept balances read, the reply text written)
// against the least SQL the same list needs: the customers, then the kept
// balance rows (one per customer and location, kept by the desktop's
// triggers) of the listed customers. Also printed against the exact sums of
// every counted row as correlated sub-queries (the database's own SUM), what
// the list walked before its balances were kept. Two lists: the first page
// of 50 (what a list page asks for), and every customer (page size 0). Goal:
// the engine at most 1.5 x the bare SQL and under 200 ms per call. The sides
// run in turns, several rounds (rounds.hpp). Printed after the runs: the
// medians and ratios, the CPU per call, the peak memory and the size of the
// database on disk. The database is opened with the application's own
// connection options.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "bench_support.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "rounds.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using fb::kLocation;
using fb::kTenant;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Uuid;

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

// The customers of one page (`paged`) or of every customer, in the list's order.
std::string customers_sql(bool paged) {
  return "SELECT c.id, c.tenant_id, c.code, c.name, c.type, c.price_level_id, c.email, c.phone, "
         "c.mobile, c.tax_id, c.invoice_numbers, c.address_line1, c.address_line2, c.city, "
         "c.state, c.postal_code, c.country, c.credit_limit, c.notes, c.status, c.version, "
         "c.deleted_at, c.created_at, c.updated_at FROM customers c WHERE c.tenant_id = $1 AND "
         "c.deleted_at IS NULL ORDER BY c.updated_at DESC, c.id DESC" +
         std::string(paged ? " LIMIT 50 OFFSET 0" : "");
}

// The exact sums of every counted row as correlated sub-queries (the
// database's own SUM): what the list cost before its balances were kept.
std::string summed_list(bool paged) {
  return "SELECT c.*, (COALESCE((SELECT SUM(so.total_amount) FROM sales_orders so WHERE "
         "so.tenant_id = $1 AND so.customer_id = c.id AND so.deleted_at IS NULL AND so.status NOT "
         "IN ('draft', 'cancelled')), 0) - COALESCE((SELECT SUM(t.amount) FROM transactions t "
         "WHERE t.tenant_id = $1 AND t.party_type = 'customer' AND t.party_id = c.id AND "
         "t.tx_type = 'in' AND t.status = 'posted' AND t.deleted_at IS NULL), 0) + "
         "COALESCE((SELECT SUM(t.amount) FROM transactions t WHERE t.tenant_id = $1 AND "
         "t.party_type = 'customer' AND t.party_id = c.id AND t.tx_type = 'out' AND t.status = "
         "'posted' AND t.deleted_at IS NULL AND t.reference_type IN ('opening_balance', "
         "'manual_charge', 'sales_return')), 0)) AS current_balance FROM (" +
         customers_sql(paged) + ") c ORDER BY c.updated_at DESC, c.id DESC";
}

// The page the list asks for (page 1 of 50), and every customer (page size 0).
constexpr const char* kPageFilter = R"({"filter":{"page":1,"pageSize":50}})";
constexpr const char* kWholeFilter = R"({"filter":{"page":1,"pageSize":0}})";

// Every listed customer opens with its id (the reply is not parsed: the
// bare side builds nothing either).
std::size_t count_records(const std::string& reply) {
  std::size_t n = 0;
  for (auto at = reply.find(R"({"id":")"); at != std::string::npos;
       at = reply.find(R"({"id":")", at + 1))
    ++n;
  return n;
}

void list_engine(benchmark::State& state, const char* filter) {
  auto& w = world();
  std::size_t rows = 0;
  for (auto _ : state) {
    const fb::CallCpu cpu;
    rows = count_records(w.call("trading_list_customers", filter));
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The least the list needs: the customers, then the kept balance rows of the
// page's customers (or of every customer), read with the engine's SQL layer.
void list_bare(benchmark::State& state, bool paged) {
  auto& w = world();
  std::size_t rows = 0;
  const std::string customers = customers_sql(paged);
  const std::string kept =
      "SELECT party_id, balance, odd, typeof(balance) = 'integer' AS whole FROM "
      "local_party_balances WHERE tenant_id = $1 AND party_type = 'customer'" +
      std::string(paged ? " AND party_id IN (SELECT value FROM json_each($2))" : "");
  for (auto _ : state) {
    const fb::CallCpu cpu;
    const auto found = w.pool->fetch_all(customers, texts({kTenant}));
    std::string ids = "[";
    for (const auto& row : found) ids += (ids.size() > 1 ? ",\"" : "\"") + row.text("id") + "\"";
    ids += "]";
    benchmark::DoNotOptimize(
        w.pool->fetch_all(kept, paged ? texts({kTenant, ids}) : texts({kTenant})));
    rows = found.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void list_summed(benchmark::State& state, bool paged) {
  auto& w = world();
  std::size_t rows = 0;
  const std::string sql = summed_list(paged);
  for (auto _ : state) {
    const fb::CallCpu cpu;
    rows = w.pool->fetch_all(sql, texts({kTenant})).size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

constexpr int kRounds = 5;

const bool registered = [] {
  std::vector<fb::Side> sides;
  for (const auto& [run, paged, filter] :
       {std::tuple{"list", true, kPageFilter}, std::tuple{"whole", false, kWholeFilter}}) {
    const std::string name(run);
    const auto add = [&](const std::string& side, std::function<void(benchmark::State&)> body) {
      sides.push_back({name + "/" + side, [body](const std::string& round) {
                         return fb::register_round(round, body)
                             ->UseRealTime()
                             ->Unit(benchmark::kMillisecond)
                             ->MinTime(0.5);
                       }});
    };
    const bool p = paged;
    const char* f = filter;
    add("bare", [p](benchmark::State& s) { list_bare(s, p); });
    add("engine", [f](benchmark::State& s) { list_engine(s, f); });
    add("summed", [p](benchmark::State& s) { list_summed(s, p); });
  }
  fb::register_rounds(sides, kRounds);
  return true;
}();

void summary(const fb::Times& times) {
  std::printf(
      "\nper call, median of the rounds (goal: engine at most 1.50 x bare, under 200 ms); %s at "
      "the end:\n",
      fb::load_average().c_str());
  fb::print_pair(times, "trading_list_customers, page 1 of 50            ", "list/engine",
                 "list/bare");
  fb::print_pair(times, "trading_list_customers, every customer (size 0) ", "whole/engine",
                 "whole/bare");
  std::printf(
      "the same against the exact sums of every row (correlated SUMs, no kept balances):\n");
  fb::print_pair(times, "page 1 of 50, engine / summed                   ", "list/engine",
                 "list/summed");
  fb::print_pair(times, "every customer, engine / summed                 ", "whole/engine",
                 "whole/summed");
  std::printf("(%d customers, %d orders, %d transactions)\n", kCustomers, kOrders, kTransactions);
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  std::printf("database on disk (file and write-ahead log): %.1f MiB\n", database_mib());
}

}  // namespace

int main(int argc, char** argv) {
  return fb::run_main("trading", argc, argv, summary);
}
