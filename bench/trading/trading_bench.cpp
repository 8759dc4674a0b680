// Cost of the customer list with its computed balances.
//
// trading_list_customers over 5,000 customers, 100,000 sales orders and
// 150,000 financial transactions seeded directly, through the engine (JSON
// argument text parsed, dispatched, context, branch scope, permission, the
// customers read and the three balance streams added exactly, the reply text
// written) against the bare SQL of the same list: the customers with the
// three balance sums as correlated sub-queries (the database's own SUM).
// Goal: the engine at most 1.5 x the bare SQL and under 200 ms per call.
// Printed after the runs: the ratio, the time per call, the peak memory and
// the size of the database on disk. The database is opened with the
// application's own connection options.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "desktop/commands/command_table.hpp"
#include "desktop/commands/engine.hpp"
#include "desktop/state/db/encryption.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "migrations/script_runner.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"

namespace cmd = ferrovane::desktop::commands;
namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kCustomers = 5'000;
constexpr int kOrders = 100'000;
constexpr int kTransactions = 150'000;
const std::string kTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
const std::string kUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";
const std::string kLocation = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819205";
const std::string kDevice = "0190f5a2-6c1e-4a3b-9c4d-5e6f708193d1";

fs::path bench_dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("fv-trading-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

fs::path database_path() {
  return bench_dir() / "trading.db";
}

// The database's bytes on disk: the file and its write-ahead log.
double database_mib() {
  std::error_code ec;
  double bytes = 0;
  for (const auto& p : {database_path(), fs::path(database_path().string() + "-wal")}) {
    const auto size = fs::file_size(p, ec);
    if (!ec) bytes += static_cast<double>(size);
  }
  return bytes / (1024.0 * 1024.0);
}

db::Values texts(std::initializer_list<std::string> values) {
  db::Values out;
  for (const auto& v : values) out.push_back(db::Value::text(v));
  return out;
}

// The amount of the n-th row: four places, varied, so the sums are real work.
std::string amount(int n) {
  return std::to_string(100 + n % 9973) + "." + std::to_string(1000 + n % 9000).substr(0, 4);
}

struct World {
  std::shared_ptr<db::Pool> pool;
  std::shared_ptr<cmd::CommandState> state;
  std::unique_ptr<cmd::Engine> engine;

  World() {
    // Opened as the application opens its own database.
    pool = db::open_sqlite_pool(
        ferrovane::desktop::state::sql_connection_options(database_path(), std::string(64, 'd')),
        {});
    ferrovane::migrations::apply_pending_migrations(*pool, ferrovane::migrations::migrations());
    {
      auto conn = pool->acquire();
      ferrovane::migrations::run_script_migrations(
          conn, ferrovane::migrations::local::kLocalRecordTable,
          ferrovane::migrations::local::desktop_local_migrations());
    }
    // As start-up does after the shared migrations; both lists below use them.
    ferrovane::migrations::local::create_desktop_indexes(*pool);
    state = std::make_shared<cmd::CommandState>();
    state->device_id_file = bench_dir() / "device_id";
    state->device_id = kDevice;
    state->db = pool;
    std::ofstream(state->device_id_file) << kDevice << "\n";
    seed();
    engine = std::make_unique<cmd::Engine>(cmd::command_table(),
                                           cmd::EngineServices{[this] { return state; }}, 2);
  }
  ~World() {
    engine->join();
    pool->close();
  }

  void seed() {
    pool->execute(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, status_changed_at) VALUES ($1, $1, 'Acme', 'acme', 'PKR', "
        "'Asia/Karachi', 'en', '{}', 'active', '2025-01-01T00:00:00Z')",
        texts({kTenant}));
    pool->execute(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, "
        "$2, 'o@x.pk', 'x', 'Olive Owner', 'active')",
        texts({kUser, kTenant}));
    pool->execute("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'M')",
                  texts({kLocation, kTenant}));
    pool->execute(
        "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
        "full_name, role, roles_json, permissions_json, all_locations, access_token_expires_at, "
        "created_at, updated_at) VALUES ($3, $1, 'Acme', $2, 'o@x.pk', 'Olive Owner', 'owner', "
        "'[]', '[]', 1, '2030-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
        texts({kTenant, kUser, kDevice}));
    const std::string role = Uuid::new_v4().to_string();
    pool->execute(
        "INSERT INTO roles (id, tenant_id, name, slug, is_system) VALUES ($1, $2, 'Owner', "
        "'owner', 1)",
        texts({role, kTenant}));
    pool->execute(
        "INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES ($1, $2, $3, $4)",
        texts({Uuid::new_v4().to_string(), kTenant, kUser, role}));
    pool->execute(
        "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) SELECT "
        "lower(hex(randomblob(16))), $1, $2, id FROM permissions WHERE code LIKE 'customer:%'",
        texts({kTenant, role}));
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
    std::mutex m;
    std::condition_variable done;
    bool answered = false;
    bool ok = false;
    std::string reply;
    cmd::Call c{name, json::parse(payload_text), "main",
                cmd::Reply([&](bool good, std::string text) {
                  std::lock_guard lock(m);
                  ok = good;
                  reply = std::move(text);
                  answered = true;
                  done.notify_all();
                })};
    engine->invoke_dispatcher(std::move(c));
    std::unique_lock lock(m);
    done.wait(lock, [&] { return answered; });
    if (!ok) throw std::runtime_error(name + " failed: " + reply);
    return reply;
  }
};

World& world() {
  static World w;
  return w;
}

// CPU seconds of the whole process (every thread: the engine works on its
// own pool), the figure that stays comparable on a busy machine.
double process_cpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::map<std::string, double>& cpu_per_call() {
  static std::map<std::string, double> m;
  return m;
}

// The bare list: the customers with their three balance sums.
const std::string kBareList =
    "SELECT c.id, c.tenant_id, c.code, c.name, c.type, c.price_level_id, c.email, c.phone, "
    "c.mobile, c.tax_id, c.invoice_numbers, c.address_line1, c.address_line2, c.city, c.state, "
    "c.postal_code, c.country, c.credit_limit, c.notes, c.status, c.version, c.deleted_at, "
    "c.created_at, c.updated_at, (COALESCE((SELECT SUM(so.total_amount) FROM sales_orders so "
    "WHERE so.tenant_id = $1 AND so.customer_id = c.id AND so.deleted_at IS NULL AND so.status "
    "NOT IN ('draft', 'cancelled')), 0) - COALESCE((SELECT SUM(t.amount) FROM transactions t "
    "WHERE t.tenant_id = $1 AND t.party_type = 'customer' AND t.party_id = c.id AND t.tx_type = "
    "'in' AND t.status = 'posted' AND t.deleted_at IS NULL), 0) + COALESCE((SELECT SUM(t.amount) "
    "FROM transactions t WHERE t.tenant_id = $1 AND t.party_type = 'customer' AND t.party_id = "
    "c.id AND t.tx_type = 'out' AND t.status = 'posted' AND t.deleted_at IS NULL AND "
    "t.reference_type IN ('opening_balance', 'manual_charge', 'sales_return')), 0)) AS "
    "current_balance FROM customers c WHERE c.tenant_id = $1 AND c.deleted_at IS NULL ORDER BY "
    "c.updated_at DESC";

void list_engine(benchmark::State& state) {
  auto& w = world();
  std::size_t rows = 0;
  const double cpu = process_cpu();
  for (auto _ : state) {
    const std::string reply =
        w.call("trading_list_customers", R"({"filter":{"page":1,"pageSize":50}})");
    rows = json::parse(reply).size();
  }
  cpu_per_call()["list/engine"] = (process_cpu() - cpu) / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
}

void list_bare(benchmark::State& state) {
  auto& w = world();
  std::size_t rows = 0;
  const double cpu = process_cpu();
  for (auto _ : state) rows = w.pool->fetch_all(kBareList, texts({kTenant})).size();
  cpu_per_call()["list/bare"] = (process_cpu() - cpu) / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(list_bare)->Name("list/bare")->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(list_engine)
    ->Name("list/engine")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.iterations > 0) {
        per_call_[r.run_name.function_name] =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (per_call_.count("list/engine") == 0 || per_call_.count("list/bare") == 0) return;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nratio (wall time per call; goal: engine at most 1.50 x bare, under 200 ms):\n");
    std::printf("%-50s %.3f\n", "trading_list_customers: engine / bare",
                per_call_["list/engine"] / per_call_["list/bare"]);
    std::printf(
        "trading_list_customers, %d customers, %d orders, %d transactions: %.2f ms "
        "per call (bare %.2f ms)\n",
        kCustomers, kOrders, kTransactions, per_call_["list/engine"] * 1e3,
        per_call_["list/bare"] * 1e3);
    auto& cpu = cpu_per_call();
    if (cpu.count("list/engine") && cpu.count("list/bare")) {
      std::printf("process CPU per call: engine %.2f ms, bare %.2f ms, ratio %.3f\n",
                  cpu["list/engine"] * 1e3, cpu["list/bare"] * 1e3,
                  cpu["list/engine"] / cpu["list/bare"]);
    }
    std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    std::printf("database on disk (file and write-ahead log): %.1f MiB\n", database_mib());
  }

 private:
  std::map<std::string, double> per_call_;  // seconds
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
  return 0;
}
