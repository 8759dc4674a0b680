// The equity reads at 100,000 posted and draft equity transactions of the
// tenant (and as many of another tenant in the same file, which none of the
// calls may pay for): the cap table overview, the equity holder list (every
// holder with its holdings) and the equity transaction list, each through the
// engine (JSON argument text parsed, dispatched, context, permission, the
// reads in one read transaction, the holdings walk, the reply text) against
// the bare statements of the same rows, stepped on one pooled connection with
// every column of every row touched and nothing kept. Goal: the engine at
// most 1.5 x bare; peak resident memory under 150 MiB.
//
// Engine and bare run in turns, several rounds (rounds.hpp); printed after
// the runs: the medians of the wall time and CPU time per call and of the
// rounds' ratios, the load average, the reply sizes, the peak memory and the
// size of the file. The file is seeded by a child process and opened with the
// application's own connection and pool options.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "accrual_bench.hpp"
#include "bench_support.hpp"
#include "investment_bench.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "rounds.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using fb::kTenant;
using fb::kUser;
using fb::texts;

namespace {

constexpr int kTransactions = 100'000;
constexpr int kHolders = 2'000;
constexpr int kClasses = 5;
const std::string kOtherTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819299";

fs::path investor_file() {
  return fb::bench_dir("investor") / "investor.db";
}

void seed_tenant(db::Executor& tx, const std::string& tenant, const std::string& user) {
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $2) "
      "INSERT INTO share_classes (id, tenant_id, code, name, par_value, status, version, "
      "created_at, updated_at) SELECT " +
          std::string(fb::kSqlUuid) +
          ", $1, 'SHC-2026-' || printf('%05d', i + 1), 'Class ' || i, '0.' || (i + 1), 'active', "
          "0, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM n",
      {db::Value::text(tenant), db::Value::i64(kClasses)});
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $2) "
      "INSERT INTO equity_holders (id, tenant_id, code, name, holder_type, is_cofounder, status, "
      "version, created_at, updated_at) SELECT " +
          std::string(fb::kSqlUuid) +
          ", $1, 'EQH-2026-' || printf('%05d', i + 1), 'Holder ' || i, CASE WHEN i % 7 = 0 THEN "
          "'entity' ELSE 'person' END, i < 3, 'active', 0, '2026-01-01T00:00:00Z', "
          "'2026-01-01T00:00:00Z' FROM n",
      {db::Value::text(tenant), db::Value::i64(kHolders)});
  // The holders and classes by their place, for the set-based insert below.
  tx.execute("DROP TABLE IF EXISTS temp.bench_h");
  tx.execute("DROP TABLE IF EXISTS temp.bench_c");
  tx.execute("CREATE TEMP TABLE bench_h (k INTEGER PRIMARY KEY, id TEXT NOT NULL)");
  tx.execute("CREATE TEMP TABLE bench_c (k INTEGER PRIMARY KEY, id TEXT NOT NULL)");
  tx.execute(
      "INSERT INTO bench_h (k, id) SELECT row_number() OVER (ORDER BY code) - 1, id FROM "
      "equity_holders WHERE tenant_id = $1",
      {db::Value::text(tenant)});
  tx.execute(
      "INSERT INTO bench_c (k, id) SELECT row_number() OVER (ORDER BY code) - 1, id FROM "
      "share_classes WHERE tenant_id = $1",
      {db::Value::text(tenant)});
  // Issues to every holder, then transfers between holders and some buybacks;
  // one in ten a draft, one in twenty cancelled. Dates over four years.
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $3) "
      "INSERT INTO equity_transactions (id, tenant_id, tx_number, tx_type, tx_date, "
      "share_class_id, from_holder_id, to_holder_id, shares, notes, status, created_by, version, "
      "created_at, updated_at) SELECT " +
          std::string(fb::kSqlUuid) +
          ", $1, CASE WHEN i % 10 IN (1, 2) THEN NULL ELSE 'EQTX-' || i END, CASE WHEN i < $4 "
          "THEN 'issue' WHEN i % 9 = 0 THEN 'buyback' ELSE 'transfer' END, date('2023-01-01', '+' "
          "|| (i % 1400) || ' days'), (SELECT id FROM bench_c WHERE k = i % $5), CASE WHEN i < $4 "
          "THEN NULL ELSE (SELECT id FROM bench_h WHERE k = (i * 7) % $4) END, CASE WHEN i >= $4 "
          "AND i % 9 = 0 THEN NULL ELSE (SELECT id FROM bench_h WHERE k = i % $4) END, CASE WHEN "
          "i < $4 THEN '100000.5' ELSE '1.' || (i % 10000) END, CASE WHEN i % 3 = 0 THEN 'note ' "
          "|| i END, CASE WHEN i % 10 = 1 THEN 'draft' WHEN i % 20 = 2 THEN 'cancelled' ELSE "
          "'posted' END, $2, 1, '2026-01-01T00:00:00Z', '2026-01-02T00:00:00Z' FROM n",
      {db::Value::text(tenant), db::Value::text(user), db::Value::i64(kTransactions),
       db::Value::i64(kHolders), db::Value::i64(kClasses)});
}

struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;

  World() {
    fb::seed_file_in_child(
        investor_file(),
        [](db::Pool& seeding) {
          fb::seed_owner(seeding, "%");
          auto tx = seeding.begin();
          tx.execute(
              "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
              "settings, status, status_changed_at) VALUES ($1, $1, 'Other', 'other', 'PKR', "
              "'Asia/Karachi', 'en', '{}', 'active', '2025-01-01T00:00:00Z')",
              texts({kOtherTenant}));
          const std::string other_user = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819298";
          tx.execute(
              "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES "
              "($1, $2, 'x@y.pk', 'x', 'Other', 'active')",
              texts({other_user, kOtherTenant}));
          seed_tenant(tx, kTenant, kUser);
          seed_tenant(tx, kOtherTenant, other_user);
          tx.commit();
        },
        "the equity transactions");
    pool = fb::open_app_pool(investor_file());
    engine = std::make_unique<fb::EngineHost>(pool);
  }
  ~World() {
    engine.reset();
    pool->close();
  }
};

World& world() {
  static World w;
  return w;
}

// The statements' rows stepped with every column read as text, nothing kept.
std::size_t step_investor_bare(const char* sql) {
  auto conn = world().pool->acquire();
  sqlite3* h = dynamic_cast<db::SqliteConnection&>(conn.raw()).handle();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(h, sql, -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(h));
  sqlite3_bind_text(stmt, 1, kTenant.data(), static_cast<int>(kTenant.size()), nullptr);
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

constexpr const char* kBareClasses =
    "SELECT * FROM share_classes WHERE tenant_id = ?1 AND deleted_at IS NULL ORDER BY code ASC";
constexpr const char* kBareHolders =
    "SELECT * FROM equity_holders WHERE tenant_id = ?1 AND deleted_at IS NULL ORDER BY code";
constexpr const char* kBareTransactions =
    "SELECT * FROM equity_transactions WHERE tenant_id = ?1 AND deleted_at IS NULL ORDER BY "
    "tx_date DESC, id DESC";

std::size_t reply_bytes[3] = {0, 0, 0};
const char* const kCommands[3] = {"investor_get_cap_table_overview", "equity_holder_list",
                                  "equity_transaction_list"};

void engine_side(benchmark::State& s, int which) {
  auto& w = world();
  for (auto _ : s) {
    fb::CallCpu cpu;
    reply_bytes[which] = w.engine->call(kCommands[which], "{}").size();
  }
}

void bare_side(benchmark::State& s, int which) {
  world();
  for (auto _ : s) {
    fb::CallCpu cpu;
    // The three lists for the cap table and the holder list, the one for the transactions.
    if (which != 2) {
      step_investor_bare(kBareClasses);
      step_investor_bare(kBareHolders);
    }
    step_investor_bare(kBareTransactions);
  }
}

constexpr int kRounds = 5;
const char* const kNames[3] = {"cap_table", "holders", "transactions"};

const bool registered = [] {
  std::vector<fb::Side> sides;
  for (int which = 0; which < 3; ++which) {
    for (const bool engine : {false, true}) {
      const std::string name = std::string(kNames[which]) + (engine ? "/engine" : "/bare");
      sides.push_back({name, [which, engine](const std::string& run) {
                         return fb::register_round(run,
                                                   [which, engine](benchmark::State& s) {
                                                     if (engine)
                                                       engine_side(s, which);
                                                     else
                                                       bare_side(s, which);
                                                   })
                             ->UseRealTime()
                             ->Unit(benchmark::kMillisecond)
                             ->MinTime(0.5);
                       }});
    }
  }
  fb::register_rounds(sides, kRounds);
  return true;
}();

// --without-accruals: the equity and investment figures alone (the accrual
// run seeds its own workspace of a million order lines, which takes minutes).
bool g_without_accruals = false;

void investor_summary(const fb::Times& times) {
  std::printf(
      "\nper call, %d equity transactions of the tenant (and %d of another tenant), %d holders, "
      "%d classes (goal: engine at most 1.50 x bare, peak resident memory under 150 MiB); %s at "
      "the end:\n",
      kTransactions, kTransactions, kHolders, kClasses, fb::load_average().c_str());
  for (int which = 0; which < 3; ++which) {
    char label[64];
    std::snprintf(label, sizeof label, "%-32s", kCommands[which]);
    fb::print_pair(times, label, std::string(kNames[which]) + "/engine",
                   std::string(kNames[which]) + "/bare");
  }
  for (int which = 0; which < 3; ++which)
    std::printf("reply of %s: %.1f MiB\n", kCommands[which],
                static_cast<double>(reply_bytes[which]) / (1024.0 * 1024.0));
  std::printf(
      "floors: the three list statements (cap table, holders), the transaction list "
      "(transactions), every column of every row read\n");
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  if (fs::exists(investor_file()))
    std::printf("database: %.1f MiB\n", fb::database_mib(investor_file()));
  fb::investment_summary(times);
  if (!g_without_accruals) {
    fb::accrual_summary();
    fb::accrual_plans_summary();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --accruals-only: the accrual run's figures alone; --trading-db PATH: on a
  // copy of a trading workspace bench_reporting kept there.
  fs::path trading_db;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string_view(argv[i]) == "--trading-db") trading_db = argv[i + 1];
  // --without-accruals: the equity and investment figures alone.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--without-accruals") {
      g_without_accruals = true;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      break;
    }
  }
  // --accrual-plans-only: the run of many plans beside another writer.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--accrual-plans-only") {
      fb::bench_dir("accruals");
      fb::accrual_plans_summary();
      fb::remove_bench_dir();
      return 0;
    }
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--accruals-only") {
      fb::bench_dir("accruals");
      fb::accrual_summary(trading_db);
      fb::remove_bench_dir();
      return 0;
    }
  return fb::run_main("investor", argc, argv, investor_summary);
}
