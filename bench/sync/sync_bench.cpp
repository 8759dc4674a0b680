// Cost of applying pulled pages.
//
// 1. Pages of 5,000 pulled changes (2,500 products and their 2,500 prices)
//    written by the pull's apply (one transaction per page, foreign keys off
//    on its connection, one upsert built per row, the foreign-key check after
//    it) into an encrypted WAL database with all its indexes, against the
//    same rows inserted by one cached prepared statement per table in one
//    transaction. Both run in the same process on the same kind of file.
//    Goal: the apply costs at most twice the bare inserts.
//
// Both databases are opened with the application's own connection options.
// The ratio, rows per second, the peak memory and the size of both database
// files are printed after the runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "desktop/state/db/encryption.hpp"
#include "desktop/sync/apply/apply.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "migrations/script_runner.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
using ferrovane::domain::shared::Uuid;
using ferrovane::records::cloud::PullChangeRow;
using nlohmann::json;

namespace {

constexpr int kPageRows = 5000;
const std::string kTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
const std::string kLevel = "0190f5a2-6c1e-7a3b-9c4d-5e6f708193b1";
const std::string kUnit = "0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1";

fs::path bench_dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("fv-sync-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// The database as the application opens it: its connection and pool options.
std::shared_ptr<db::Pool> open_database(const std::string& name) {
  auto pool = db::open_sqlite_pool(
      ferrovane::desktop::state::sql_connection_options(bench_dir() / name, std::string(64, 'e')),
      ferrovane::desktop::state::sql_pool_options());
  ferrovane::migrations::apply_pending_migrations(*pool, ferrovane::migrations::migrations());
  auto conn = pool->acquire();
  ferrovane::migrations::run_script_migrations(
      conn, ferrovane::migrations::local::kLocalRecordTable,
      ferrovane::migrations::local::desktop_local_migrations());
  pool->execute(
      "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, settings, "
      "status, status_changed_at) VALUES ($1, $1, 'Acme', 'acme', 'PKR', 'Asia/Karachi', 'en', "
      "'{}', 'active', '2025-01-01T00:00:00Z')",
      {db::Value::text(kTenant)});
  return pool;
}

// One page: products and their prices, as the server sends them.
std::vector<PullChangeRow> page(int first, std::int64_t version) {
  std::vector<PullChangeRow> rows;
  rows.reserve(kPageRows);
  for (int i = 0; i < kPageRows / 2; ++i) {
    const int n = first + i;
    const std::string product = Uuid::now_v7().to_string();
    rows.push_back(PullChangeRow{"products", product, version, "upsert",
                                 json{{"id", product},
                                      {"tenant_id", kTenant},
                                      {"sku", "SKU-" + std::to_string(n)},
                                      {"name", "Product " + std::to_string(n)},
                                      {"cost_price", "10.5000"},
                                      {"sell_price", "12.2500"},
                                      {"attributes", json::object()},
                                      {"status", "active"},
                                      {"version", version},
                                      {"deleted_at", nullptr},
                                      {"created_at", "2026-01-01T00:00:00.000Z"},
                                      {"updated_at", "2026-01-01T00:00:00.000Z"}}});
    const std::string price = Uuid::now_v7().to_string();
    rows.push_back(PullChangeRow{"product_prices", price, version, "upsert",
                                 json{{"id", price},
                                      {"tenant_id", kTenant},
                                      {"product_id", product},
                                      {"price_level_id", kLevel},
                                      {"price", "12.2500"},
                                      {"min_quantity", "1.0000"},
                                      {"unit_id", kUnit},
                                      {"version", version},
                                      {"deleted_at", nullptr},
                                      {"created_at", "2026-01-01T00:00:00.000Z"},
                                      {"updated_at", "2026-01-01T00:00:00.000Z"}}});
  }
  return rows;
}

// Milliseconds per page of each run, kept by the reporter.
double g_apply_ms = 0;
double g_bare_ms = 0;

void BM_ApplyPulledPage(benchmark::State& state) {
  auto pool = open_database("apply.db");
  const Uuid tenant = Uuid::parse(kTenant).value();
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = page(next, next + 1);
    next += kPageRows;
    state.ResumeTiming();
    ferrovane::desktop::sync::apply::apply_pull_changes(*pool, tenant, rows);
  }
  state.SetItemsProcessed(state.iterations() * kPageRows);
  pool->close();
}

// The floor: the same rows by one prepared statement per table, in one transaction.
void BM_BareInserts(benchmark::State& state) {
  auto pool = open_database("bare.db");
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = page(next, next + 1);
    next += kPageRows;
    state.ResumeTiming();
    auto tx = pool->begin();
    for (const auto& r : rows) {
      const json& d = *r.data;
      if (r.table == "products") {
        tx.execute(
            "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price, attributes, "
            "status, version, deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, "
            "$7, $8, $9, NULL, $10, $11)",
            {db::Value::text(r.id), db::Value::text(kTenant),
             db::Value::text(d["sku"].get<std::string>()),
             db::Value::text(d["name"].get<std::string>()), db::Value::text("10.5000"),
             db::Value::text("12.2500"), db::Value::text("{}"), db::Value::text("active"),
             db::Value::i64(r.version), db::Value::text("2026-01-01T00:00:00.000Z"),
             db::Value::text("2026-01-01T00:00:00.000Z")});
      } else {
        tx.execute(
            "INSERT INTO product_prices (id, tenant_id, product_id, price_level_id, price, "
            "min_quantity, unit_id, version, deleted_at, created_at, updated_at) VALUES ($1, $2, "
            "$3, $4, $5, $6, $7, $8, NULL, $9, $10)",
            {db::Value::text(r.id), db::Value::text(kTenant),
             db::Value::text(d["product_id"].get<std::string>()), db::Value::text(kLevel),
             db::Value::text("12.2500"), db::Value::text("1.0000"), db::Value::text(kUnit),
             db::Value::i64(r.version), db::Value::text("2026-01-01T00:00:00.000Z"),
             db::Value::text("2026-01-01T00:00:00.000Z")});
      }
    }
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * kPageRows);
  pool->close();
}

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      const double per_page = r.GetAdjustedRealTime();  // in the run's time unit (ms below)
      if (r.benchmark_name().rfind("BM_ApplyPulledPage", 0) == 0) g_apply_ms = per_page;
      if (r.benchmark_name().rfind("BM_BareInserts", 0) == 0) g_bare_ms = per_page;
    }
  }
};

}  // namespace

BENCHMARK(BM_ApplyPulledPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_apply_ms > 0 && g_bare_ms > 0) {
    std::printf("apply of a pulled page of %d rows: %.1f ms (%.0f rows/s)\n", kPageRows, g_apply_ms,
                kPageRows / (g_apply_ms / 1000.0));
    std::printf("bare inserts of the same rows:    %.1f ms (%.0f rows/s)\n", g_bare_ms,
                kPageRows / (g_bare_ms / 1000.0));
    std::printf("ratio apply / bare inserts: %.2f (goal: at most 2.00)\n", g_apply_ms / g_bare_ms);
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory: %ld MiB\n", usage.ru_maxrss / 1024);
  // Both files after their runs, with their write-ahead logs.
  const auto mib = [](const fs::path& path) {
    std::error_code size_error;
    const auto bytes = fs::file_size(path, size_error);
    return size_error ? 0.0 : static_cast<double>(bytes) / (1024.0 * 1024.0);
  };
  for (const char* name : {"apply.db", "bare.db"}) {
    const fs::path file = bench_dir() / name;
    std::printf("database %-9s %.1f MiB (log %.1f MiB)\n", name, mib(file),
                mib(fs::path(file.string() + "-wal")));
  }
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
  return 0;
}
