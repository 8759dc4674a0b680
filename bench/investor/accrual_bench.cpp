// The accrual run (investment_plan_process_accruals) of the investor
// benchmark: 50 earning plans and 10 profit pools over 36 months (2023 to
// 2025) on the trading workspace of the report benchmarks, 1,000,000 order
// lines over 2024 and 2025 at two branches (bench/reporting/trading_seed).
//
// The plans: 10 company plans (a share of gross, of net or of net sales, a
// rate on the principal, a fixed amount), 20 at the two branches, 20 on
// products (shares of sales and amounts per unit sold, over five product
// sets); the pools: 2 company pools, 4 branch pools and 4 product pools,
// five members each. The run reads each scope's figures once, day by day,
// over the whole range (one aggregate statement per scope, on the order,
// delivery and ledger indexes), and writes the plans and the pools a few to
// a write transaction (about 25 ms of the write gate each).
//
// Printed: the first run (every period written) and a second one (nothing
// left to write: the read phase alone), their read and write phases, the
// number of write transactions and the longest of them (from asking for the
// write gate to the commit), the entries and pool periods written, the
// profit-and-loss statements and their bare time (the same statements
// stepped directly), and the run's peak resident memory. Goal: the run under
// 30 s. The write phase does not depend on the order lines (it reads none).
#include "accrual_bench.hpp"

#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../reporting/trading_seed.hpp"
#include "application/governance/investment_accruals.hpp"
#include "bench_support.hpp"
#include "domain/governance/accrual.hpp"
#include "persistence/db/checkpointer.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/governance/sales_base_repository.hpp"
#include "rounds.hpp"

namespace ferrovane::bench {

namespace {

namespace db = persistence::db;
namespace dg = domain::governance;
namespace ts = trading_seed;
using domain::shared::Uuid;
using AccrualBenchClock = std::chrono::steady_clock;

constexpr std::int64_t kAccrualOrderLines = 1'000'000;
constexpr int kAccrualPlans = 50;
constexpr int kAccrualPools = 10;
constexpr int kPoolMembers = 5;
const char* const kAccrualStart = "2023-01-01";
const char* const kAccrualEnd = "2025-12-31";

std::filesystem::path accrual_file() {
  return bench_dir() / "accruals.db";
}

std::string product_of(int n) {
  return ts::seeded_row_id(ts::kProductTable, n);
}

// Five product sets of four products each.
std::vector<std::string> product_set(int k) {
  std::vector<std::string> out;
  for (int i = 0; i < 4; ++i) out.push_back(product_of(k * 97 + i * 31));
  return out;
}

struct AccrualScope {
  std::string scope;
  std::string location;  // empty: none
  std::vector<std::string> products;
};

AccrualScope accrual_scope(int n, int of_ten) {
  // 2 of 10 company, 4 at a branch, 4 on products (plans and pools alike).
  const int kind = n % of_ten;
  if (kind < of_ten / 5) return {"company", "", {}};
  if (kind < of_ten * 3 / 5) return {"location", n % 2 == 0 ? kLocation : ts::kNorthBranch, {}};
  return {"product", "", product_set(n % 5)};
}

void seed_trading_lines(db::Pool& pool) {
  seed_owner(pool, "%");
  seed_location(pool);
  ts::Sizes sizes;
  sizes.order_lines = kAccrualOrderLines;
  sizes.transactions = 1'000;  // payments are no part of the figures
  const auto started = AccrualBenchClock::now();
  ts::seed_trading(pool, sizes);
  std::printf("trading workspace: %lld order lines seeded in %.1f s\n",
              static_cast<long long>(sizes.order_lines),
              std::chrono::duration<double>(AccrualBenchClock::now() - started).count());
}

// The investor, its investments, the plans and the pools.
void seed_plans_and_pools(db::Pool& pool) {
  auto tx = pool.begin();
  const auto text = [](const std::string& v) { return db::Value::text(v); };
  const auto opt = [](const std::string& v) {
    return v.empty() ? db::Value::null(db::ValueKind::text) : db::Value::text(v);
  };
  const std::string stamp = "2023-01-01T00:00:00Z";
  const std::string investor = Uuid::now_v7().to_string();
  tx.execute(
      "INSERT INTO investors (id, tenant_id, code, name, type, status, version, created_at, "
      "updated_at) VALUES ($1, $2, 'INV-1', 'Bench Capital', 'company', 'active', 0, $3, $3)",
      {text(investor), text(kTenant), text(stamp)});
  std::vector<std::string> investments;
  for (int i = 0; i < kAccrualPlans + kAccrualPools * kPoolMembers; ++i) {
    investments.push_back(Uuid::now_v7().to_string());
    tx.execute(
        "INSERT INTO investments (id, tenant_id, investor_id, investment_number, investment_kind, "
        "principal_amount, start_date, status, created_by, version, created_at, updated_at) "
        "VALUES ($1, $2, $3, $4, 'loan', '250000', $5, 'active', $6, 1, $7, $7)",
        {text(investments.back()), text(kTenant), text(investor),
         text(fmt::format("INVT-2023-{:05}", i + 1)), text(kAccrualStart), text(kUser),
         text(stamp)});
  }
  // Methods in turn; shares with a basis kept small, so the tenant's
  // shares stay within 100 at every point.
  for (int i = 0; i < kAccrualPlans; ++i) {
    const auto where = accrual_scope(i, 10);
    const std::string id = Uuid::now_v7().to_string();
    std::string method = "profit_share", basis, share, rate, fixed;
    switch (i % 5) {
      case 0:
        basis = "gross";
        share = "0.5";
        break;
      case 1:
        basis = "net";
        share = "0.25";
        break;
      case 2:
        share = "1.5";  // of net sales
        break;
      case 3:
        method = where.scope == "product" ? "fixed_amount" : "percent_principal";
        (where.scope == "product" ? fixed : rate) = where.scope == "product" ? "0.75" : "1";
        break;
      default:
        method = "fixed_amount";
        fixed = where.scope == "product" ? "0.5" : "1000";
        break;
    }
    tx.execute(
        "INSERT INTO investment_earning_plans (id, tenant_id, investment_id, method, period, "
        "scope, "
        "location_id, profit_basis, profit_share_percent, rate_percent, fixed_amount, "
        "display_name, "
        "target_amount, start_date, end_date, status, version, created_at, updated_at) VALUES ($1, "
        "$2, $3, $4, 'monthly', $5, $6, $7, $8, $9, $10, $11, '0', $12, $13, 'active', 0, $14, "
        "$14)",
        {text(id), text(kTenant), text(investments[static_cast<std::size_t>(i)]), text(method),
         text(where.scope), opt(where.location), opt(basis), opt(share), opt(rate), opt(fixed),
         text(fmt::format("Plan {}", i + 1)), text(kAccrualStart), text(kAccrualEnd), text(stamp)});
    for (const auto& product : where.products)
      tx.execute(
          "INSERT INTO investment_plan_products (id, tenant_id, investment_plan_id, product_id, "
          "version, created_at, updated_at) VALUES ($1, $2, $3, $4, 0, $5, $5)",
          {text(Uuid::now_v7().to_string()), text(kTenant), text(id), text(product), text(stamp)});
  }
  for (int p = 0; p < kAccrualPools; ++p) {
    const auto where = accrual_scope(p, 10);
    const std::string id = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO investment_profit_pools (id, tenant_id, name, scope, location_id, "
        "retained_percent, period, start_date, end_date, status, version, created_at, updated_at) "
        "VALUES ($1, $2, $3, $4, $5, '95', $6, $7, $8, 'active', 0, $9, $9)",
        {text(id), text(kTenant), text(fmt::format("Pool {}", p + 1)), text(where.scope),
         opt(where.location), text(p % 3 == 2 ? "quarterly" : "monthly"), text(kAccrualStart),
         text(kAccrualEnd), text(stamp)});
    for (const auto& product : where.products)
      tx.execute(
          "INSERT INTO investment_profit_pool_products (id, tenant_id, pool_id, product_id, "
          "version, created_at, updated_at) VALUES ($1, $2, $3, $4, 0, $5, $5)",
          {text(Uuid::now_v7().to_string()), text(kTenant), text(id), text(product), text(stamp)});
    for (int m = 0; m < kPoolMembers; ++m)
      tx.execute(
          "INSERT INTO investment_profit_pool_members (id, tenant_id, pool_id, investment_id, "
          "share_percent, version, created_at, updated_at) VALUES ($1, $2, $3, $4, '20', 0, $5, "
          "$5)",
          {text(Uuid::now_v7().to_string()), text(kTenant), text(id),
           text(investments[static_cast<std::size_t>(kAccrualPlans + p * kPoolMembers + m)]),
           text(stamp)});
  }
  tx.commit();
}

struct AccrualRun {
  double seconds = 0;
  // The process's CPU time over the call, every thread's (the command's, the
  // commit's cipher threads, the checkpointer, another writer): on a shared
  // host the same run has taken from 3.4 to 5.9 s of it.
  double user_seconds = 0, system_seconds = 0;
  std::size_t entries = 0, pool_periods = 0;
  long long skipped = 0;
  application::governance::investment_accruals::AccrualRunStats stats;
};

// `called`, when given, is set as soon as the command has answered.
AccrualRun timed_accrual_run(EngineHost& host, std::atomic<bool>* called = nullptr) {
  // The command's own time, its reply text included; the bench's reading of
  // that text (some 14 MB for 24,000 entries) comes after.
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto started = AccrualBenchClock::now();
  const std::string text = host.call("investment_plan_process_accruals", "{}");
  AccrualRun run;
  run.seconds = std::chrono::duration<double>(AccrualBenchClock::now() - started).count();
  ::getrusage(RUSAGE_SELF, &after);
  const auto spent = [](const timeval& from, const timeval& to) {
    return static_cast<double>(to.tv_sec - from.tv_sec) +
           static_cast<double>(to.tv_usec - from.tv_usec) / 1e6;
  };
  run.user_seconds = spent(before.ru_utime, after.ru_utime);
  run.system_seconds = spent(before.ru_stime, after.ru_stime);
  if (called != nullptr) *called = true;
  const auto reply = nlohmann::json::parse(text);
  run.entries = reply["created"].size();
  run.pool_periods = reply["createdPoolPeriods"].size();
  run.skipped = reply["skippedProfitShare"].get<long long>();
  run.stats = application::governance::investment_accruals::last_run_stats();
  return run;
}

void print_accrual_run(const char* what, const AccrualRun& r) {
  std::printf(
      "%-12s %7.2f s (read %.2f s, write %.2f s in %zu write transactions, the longest %.1f ms); "
      "%zu entries, %zu pool periods, %lld plan periods skipped; CPU %.2f s user, %.2f s "
      "system\n",
      what, r.seconds, static_cast<double>(r.stats.read_phase.count()) / 1e6,
      r.seconds - static_cast<double>(r.stats.read_phase.count()) / 1e6, r.stats.writes,
      static_cast<double>(r.stats.longest_write.count()) / 1e3, r.entries, r.pool_periods,
      r.skipped, r.user_seconds, r.system_seconds);
}

// The bare floor of the read phase: the statements the run reads, called
// directly: one grouped by day and branch for the company and branch scopes,
// one per product scope. Then every scope's own statement (as the run read
// them before), and whether both give the same figures.
double bare_figures(db::Pool& pool) {
  const auto periods = dg::accrual::periods(dg::PlanPeriod::Monthly, kAccrualStart, kAccrualEnd,
                                            std::nullopt, "2026-01-01");
  std::set<std::pair<std::string, std::string>> seen;
  std::vector<AccrualScope> scopes;
  for (int i = 0; i < kAccrualPlans; ++i) {
    auto s = accrual_scope(i, 10);
    std::string key = s.scope + "/" + s.location;
    for (const auto& p : s.products) key += p;
    if (seen.insert({key, ""}).second) scopes.push_back(std::move(s));
  }
  const Uuid tenant = Uuid::parse(kTenant).value();
  const auto location_of = [](const AccrualScope& s) {
    return s.location.empty() ? std::optional<Uuid>{} : Uuid::parse(s.location).value();
  };
  const auto products_of = [](const AccrualScope& s) {
    std::vector<Uuid> products;
    for (const auto& p : s.products) products.push_back(Uuid::parse(p).value());
    return products;
  };
  const auto texts = [](const std::vector<dg::PeriodSalesBase>& bases) {
    std::vector<std::string> out;
    for (const auto& b : bases)
      for (const auto* d :
           {&b.revenue, &b.returns, &b.cogs, &b.returned_cost, &b.expenses, &b.payroll, &b.units})
        out.push_back(domain::shared::Decimal::to_text(*d));
    return out;
  };
  std::vector<std::vector<std::string>> grouped(scopes.size()), alone(scopes.size());
  auto started = AccrualBenchClock::now();
  {
    auto tx = pool.begin(db::TransactionMode::Deferred);
    std::vector<persistence::governance::BranchAsk> asks;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < scopes.size(); ++i)
      if (scopes[i].scope != "product") {
        asks.push_back({location_of(scopes[i]), periods});
        at.push_back(i);
      } else {
        grouped[i] = texts(persistence::governance::period_bases(
            tx, tenant, dg::PlanScope::Product, std::nullopt, products_of(scopes[i]), periods));
      }
    const auto bases = persistence::governance::branch_period_bases(tx, tenant, asks);
    for (std::size_t k = 0; k < at.size(); ++k) grouped[at[k]] = texts(bases[k]);
    tx.commit();
  }
  std::printf("bare floor: the statements the run reads for the %zu scopes, %.2f s\n",
              scopes.size(),
              std::chrono::duration<double>(AccrualBenchClock::now() - started).count());
  started = AccrualBenchClock::now();
  {
    auto tx = pool.begin(db::TransactionMode::Deferred);
    for (std::size_t i = 0; i < scopes.size(); ++i)
      alone[i] = texts(persistence::governance::period_bases(
          tx, tenant, dg::plan::scope_from_text(scopes[i].scope), location_of(scopes[i]),
          products_of(scopes[i]), periods));
    tx.commit();
  }
  std::printf("each scope's own statement instead: %.2f s; the same figures in every period: %s\n",
              std::chrono::duration<double>(AccrualBenchClock::now() - started).count(),
              grouped == alone ? "yes" : "NO");
  return 0;
}

// The many-plans run: 1,000 plans of a rate on their principal, monthly over
// two years, and no sales (the rate needs no figures): what the run's writes
// cost (24,000 entries, each with its audit row and both rows' outbox rows),
// and how long another write waits for the gate meanwhile.
//
// Where its time goes (4 pinned cores; perf at 400 Hz with frame pointers,
// only while the run lasts): the command's thread is on a core for the whole
// run (2.84 s of samples in a run of 2.95 s), and every other thread together
// keeps less than one more busy (the checkpointer about 0.95 s, each of the
// two cipher threads about 0.8 s), so the run is that one thread's CPU time
// and moves with how fast the host runs it. That thread's time: the commits
// 29 % (the log's frames: the images handed to the engine, the pages it
// makes itself when the cipher threads are behind 6 %, the log's writes 7 %),
// the change capture 32 % (its statements 14 %: the outbox rows and the
// lookups of what each coalesces with; the payloads 7 %; the outbox batch's
// own work 5 %), the entries', audit rows', slots' and plans' statements 22 %,
// the command's own work 12 % (the entries, their texts, the reply). The
// changed rows are not read back: the capture takes them from the engine's
// pre-update hook as they are written. The commits write
// 77,100 frames in about 100 write transactions of 9-10 plans each (760 a
// transaction, 3.2 an entry), most of them the leaves of the three indexes
// keyed by the entry's derived id (the ledger's key, the audit rows' resource
// and the outbox's record), each touched once per transaction. Fewer, larger
// transactions write fewer: with slices of 100-400 ms (6-25 transactions)
// the run took 1.88-2.44 s but the other writer waited 160-630 ms; with 40-60
// ms, 1.84-2.78 s and up to 97 ms; with 30 ms, 2.23-2.94 s and up to 94 ms,
// no faster than 25 ms within the host's noise. At 25 ms: 2.06-3.14 s at
// load 3, 2.10-3.79 s at load 5-6, 2.17-4.24 s at load 16-22, the other
// writer's longest wait 27-88 ms. The same run's CPU time moves with the
// host (2.7-3.1 s user in the runs of 2.1-2.4 s, 3.6-4.2 s in those of
// 2.9-3.8 s): the slices are sized by time, so a slower host also writes
// more transactions (84-110 against 130-180).
//
// One run of the same build moves with the host by a fifth either way and
// more (1.39-3.04 s on the same 4 pinned cores within an hour, at a load of
// 1-2 inside the machine: its neighbours' work, not the run's), so the run is
// made five times, each on a workspace seeded afresh, and its goal is on
// their median (as every figure of the rounds in rounds.hpp); the other
// writer's goal is on its longest wait in any round. Measured so, the same
// hour, on a quiet host: medians of 1.49-1.75 s in 7 invocations (35 runs of
// 1.39-1.98 s), the longest wait 66.7 ms; in a noisy stretch, 1.97-2.83 s in
// 11 (1 under 2 s), the longest wait 95.2 ms. Tried meanwhile and not kept: two
// cipher threads instead of three at 4 cores, which leaves a core to the
// checkpointer (faster in 18 of 23 pairs, by 0.1-0.5 s, but a 600-line
// dispatch of the profit-and-loss writes benchmark slower by 6-7 %); slices
// of 35 and 45 ms (medians 1.88 and 1.76 s against 1.96 s in 7 rounds, within
// the noise, the longest wait up to 90 ms); fixed slices of 2, 8 and 32 plans
// put a transaction's own cost at about 2.4 ms.
//
// Beside each round's run, its floor: the rows the run added (the entries,
// their audit rows and both rows' outbox rows) written into a copy of the
// workspace as it was seeded, one prepared statement a table and a row a
// call, in one write transaction, with the application's options. The round
// prints the run's ratio to it, the summary their median. The floor moves with
// the host as the run does (0.69-1.38 s within an hour on the same 4 pinned
// cores, the run 2.3-3.2 times it), and its one commit writes about 26,400
// frames against the run's 77,000 in 60-130 transactions: most of what the
// run writes beyond its rows is the id-keyed leaves written again by each
// transaction, the price of slices short enough for the other writer.
constexpr int kManyPlans = 1000;

// The run as the issue about it found it, for the summary's previous column:
// e21330c1 (main when the run's goal was set) with its own bench, one run on
// the same 4 pinned cores (taskset -c 8-11) before each of seven invocations
// of this bench on 2026-12-31, at load 1.5-10: 2.63-3.88 s, this median. The
// host moves both by a third or more within an hour; the seven invocations
// here gave medians of 1.88-2.92 s. That build's run moves with the host
// as this one's does: on 2027-01-01, one run of it before each of nine
// invocations of this bench (the same cores, within 45 minutes) took
// 1.44-3.50 s, and this build's medians were 0.60-0.99 of it in turn (median
// 0.70), so the summary prints that beside the ratio to the median above.
constexpr double kIssueRunSeconds = 3.41;
constexpr const char* kInTurnRatio = "0.60-0.99 (median 0.70)";

std::filesystem::path many_plans_file() {
  return bench_dir() / "accrual_plans.db";
}

void seed_many_plans(db::Pool& pool) {
  seed_owner(pool, "%");
  seed_location(pool);
  auto tx = pool.begin();
  const auto text = [](const std::string& v) { return db::Value::text(v); };
  const std::string stamp = "2024-01-01T00:00:00Z";
  const std::string investor = Uuid::now_v7().to_string();
  tx.execute(
      "INSERT INTO investors (id, tenant_id, code, name, type, status, version, created_at, "
      "updated_at) VALUES ($1, $2, 'INV-1', 'Bench Capital', 'company', 'active', 0, $3, $3)",
      {text(investor), text(kTenant), text(stamp)});
  for (int i = 0; i < kManyPlans; ++i) {
    const std::string investment = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO investments (id, tenant_id, investor_id, investment_number, investment_kind, "
        "principal_amount, start_date, status, created_by, version, created_at, updated_at) "
        "VALUES ($1, $2, $3, $4, 'loan', '100000', '2024-01-01', 'active', $5, 1, $6, $6)",
        {text(investment), text(kTenant), text(investor),
         text(fmt::format("INVT-2024-{:05}", i + 1)), text(kUser), text(stamp)});
    tx.execute(
        "INSERT INTO investment_earning_plans (id, tenant_id, investment_id, method, period, "
        "scope, rate_percent, display_name, target_amount, start_date, end_date, status, version, "
        "created_at, updated_at) VALUES ($1, $2, $3, 'percent_principal', 'monthly', 'company', "
        "'1', $4, '0', '2024-01-01', '2025-12-31', 'active', 0, $5, $5)",
        {text(Uuid::now_v7().to_string()), text(kTenant), text(investment),
         text(fmt::format("Rate {}", i + 1)), text(stamp)});
  }
  tx.commit();
}

std::filesystem::path many_plans_floor_file() {
  return bench_dir() / "accrual_plans_floor.db";
}

// The rows a table holds past its last row before the run (every table here
// keeps a rowid), in rowid order.
struct NewRows {
  std::string table;
  std::vector<std::string> columns;
  std::vector<db::Values> rows;
};

// Each table's last rowid.
std::map<std::string, std::int64_t> last_rowids(db::Executor& tx) {
  std::map<std::string, std::int64_t> last;
  for (const auto& t : tx.fetch_all(
           "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND "
           "sql NOT LIKE '%WITHOUT ROWID%'")) {
    const std::string name = t.text("name");
    const auto row = tx.fetch_one("SELECT coalesce(max(rowid), 0) AS last FROM \"" + name + "\"");
    last[name] = row.i64("last");
  }
  return last;
}

db::Value value_of(const db::Cell& c) {
  switch (c.storage) {
    case db::Storage::Null:
      return db::Value::null();
    case db::Storage::Integer:
      return db::Value::i64(c.integer);
    case db::Storage::Real:
      return db::Value::real(c.real);
    case db::Storage::Text:
      return db::Value::text(c.text);
    case db::Storage::Blob:
      return db::Value::bytes(std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
  }
  return db::Value::null();
}

// What the run added to each table, read back after it.
std::vector<NewRows> rows_added(db::Executor& tx,
                                const std::map<std::string, std::int64_t>& before) {
  std::vector<NewRows> added;
  for (const auto& [table, last] : before) {
    auto rows = tx.fetch_all("SELECT * FROM \"" + table + "\" WHERE rowid > $1 ORDER BY rowid",
                             {db::Value::i64(last)});
    if (rows.empty()) continue;
    NewRows n{table, {}, {}};
    for (std::size_t i = 0; i < rows.front().size(); ++i)
      n.columns.push_back(rows.front().column_name(i));
    for (const auto& r : rows) {
      db::Values v;
      v.reserve(r.size());
      for (std::size_t i = 0; i < r.size(); ++i) v.push_back(value_of(r.cell(i)));
      n.rows.push_back(std::move(v));
    }
    added.push_back(std::move(n));
  }
  return added;
}

// The run's floor: the rows it added written into a copy of the workspace as
// it was seeded, one prepared statement a table and a row a call, in one
// write transaction, with the application's options. Its time and the frames
// its commit wrote.
struct FloorRun {
  double seconds = 0;
  std::uintmax_t frames = 0;
};
constexpr std::uintmax_t kWalHeader = 32, kWalFrameHeader = 24, kPageSize = 4096;

FloorRun write_floor(const std::vector<NewRows>& added) {
  auto pool = open_app_pool(many_plans_floor_file());
  const auto started = AccrualBenchClock::now();
  {
    auto tx = pool->begin();
    for (const auto& t : added) {
      std::string sql = "INSERT INTO \"" + t.table + "\" (";
      std::string values;
      for (std::size_t i = 0; i < t.columns.size(); ++i) {
        sql += (i == 0 ? "\"" : ", \"") + t.columns[i] + "\"";
        values += (i == 0 ? "$" : ", $") + std::to_string(i + 1);
      }
      sql += ") VALUES (" + values + ")";
      for (const auto& r : t.rows) tx.execute(sql, r);
    }
    tx.commit();
  }
  FloorRun floor;
  floor.seconds = std::chrono::duration<double>(AccrualBenchClock::now() - started).count();
  // One write transaction: its frames are the log's (a checkpoint copies the
  // log back but starts no new one before the next write).
  const auto wal = std::filesystem::path(many_plans_floor_file().string() + "-wal");
  if (std::filesystem::exists(wal))
    floor.frames = (std::filesystem::file_size(wal) - kWalHeader) / (kWalFrameHeader + kPageSize);
  pool->close();
  return floor;
}

// One round of the many-plans run on a workspace seeded afresh: its lines
// printed, its figures returned.
struct PlansRound {
  double seconds = 0;
  double longest_wait_ms = 0;
  double floor_seconds = 0;
};

PlansRound many_plans_round() {
  remove_database(many_plans_file());
  seed_file_in_child(many_plans_file(), seed_many_plans, "many plans");
  remove_database(many_plans_floor_file());
  std::filesystem::copy_file(many_plans_file(), many_plans_floor_file());
  // The run's child hands its figures back in a file.
  const auto figures = bench_dir() / "accrual_plans_round.txt";
  std::filesystem::remove(figures);
  seed_in_child(
      [&figures] {
        auto pool = open_app_pool(many_plans_file());
        const auto before = [&] {
          auto tx = pool->begin(db::TransactionMode::Deferred);
          auto last = last_rowids(tx);
          tx.commit();
          return last;
        }();
        EngineHost host(pool);
        // Another writer meanwhile: a one-row write every 5 ms, each timed
        // from asking for the write transaction to its commit.
        std::atomic<bool> done{false};
        std::vector<double> waits_ms;
        std::thread other([&] {
          int n = 0;
          while (!done.load()) {
            const auto asked = AccrualBenchClock::now();
            {
              auto tx = pool->begin();
              tx.execute("UPDATE investors SET notes = $1 WHERE tenant_id = $2",
                         {db::Value::text(std::to_string(++n)), db::Value::text(kTenant)});
              tx.commit();
            }
            waits_ms.push_back(
                std::chrono::duration<double, std::milli>(AccrualBenchClock::now() - asked)
                    .count());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        });
        const auto run = timed_accrual_run(host, &done);
        other.join();
        // The log as the run left it, and the background copies that ran.
        const auto wal = std::filesystem::path(many_plans_file().string() + "-wal");
        std::printf("log after the run: %.1f MiB; background checkpoints: %zu\n",
                    std::filesystem::exists(wal)
                        ? static_cast<double>(std::filesystem::file_size(wal)) / (1024.0 * 1024.0)
                        : 0.0,
                    db::Checkpointer::for_file(many_plans_file(), 1000, nullptr)->runs());
        std::sort(waits_ms.begin(), waits_ms.end());
        print_accrual_run("run", run);
        const double longest = waits_ms.empty() ? 0 : waits_ms.back();
        std::printf(
            "the other writer: %zu writes during the run, median %.1f ms, longest %.1f ms\n",
            waits_ms.size(), waits_ms.empty() ? 0 : waits_ms[waits_ms.size() / 2], longest);
        // Pinning the bench to cores does not keep other work off them: the
        // load says how busy the machine was meanwhile.
        std::printf("peak resident memory of the run: %.1f MiB (%s)\n", peak_resident_mib(),
                    load_average().c_str());
        const auto added = [&] {
          auto tx = pool->begin(db::TransactionMode::Deferred);
          auto rows = rows_added(tx, before);
          tx.commit();
          return rows;
        }();
        pool->close();
        // The floor beside the run, in the same round: the host's speed at the
        // time is in both.
        const auto floor = write_floor(added);
        std::string what;
        for (const auto& t : added)
          what += fmt::format("{}{} {}", what.empty() ? "" : ", ", t.rows.size(), t.table);
        std::printf(
            "floor: the rows the run added (%s) written into the workspace as seeded, one "
            "prepared statement a table, in one write transaction: %.2f s, %ju frames of the "
            "log; the run %.2f x it\n",
            what.c_str(), floor.seconds, floor.frames, run.seconds / floor.seconds);
        std::FILE* out = std::fopen(figures.c_str(), "w");
        if (out == nullptr) throw std::runtime_error("cannot write the round's figures");
        std::fprintf(out, "%.6f %.6f %.6f\n", run.seconds, longest, floor.seconds);
        std::fclose(out);
      },
      "many plans' run");
  PlansRound round;
  std::FILE* in = std::fopen(figures.c_str(), "r");
  const bool read = in != nullptr && std::fscanf(in, "%lf %lf %lf", &round.seconds,
                                                 &round.longest_wait_ms, &round.floor_seconds) == 3;
  if (in != nullptr) std::fclose(in);
  if (!read) throw std::runtime_error("the many plans' run left no figures");
  return round;
}

}  // namespace

void accrual_plans_summary() {
  // Several rounds, each on its own fresh workspace: one run moves with the
  // host by a fifth either way, the median of five much less.
  constexpr int kPlansRounds = 5;
  std::printf(
      "\naccrual run of many plans: %d monthly plans over 2024 and 2025, %d rounds (goals: the "
      "run under 2 s, the median of the rounds; no other write waiting over 100 ms for the "
      "write gate, in any round)\n",
      kManyPlans, kPlansRounds);
  std::fflush(stdout);
  std::vector<double> seconds, ratios;
  double longest = 0;
  for (int r = 0; r < kPlansRounds; ++r) {
    std::printf("round %d:\n", r + 1);
    std::fflush(stdout);
    const auto round = many_plans_round();
    seconds.push_back(round.seconds);
    ratios.push_back(round.seconds / round.floor_seconds);
    longest = std::max(longest, round.longest_wait_ms);
  }
  std::printf("the runs (s):");
  for (const double s : seconds) std::printf(" %.2f", s);
  std::printf("; the run / its floor (x):");
  for (const double r : ratios) std::printf(" %.2f", r);
  std::printf(" (median %.2f)\n", median(ratios));
  const double middle = median(seconds);
  const auto [fastest, slowest] = std::minmax_element(seconds.begin(), seconds.end());
  std::printf(
      "the run as the issue found it (e21330c1, the same cores, seven runs beside this bench's "
      "on 2026-12-31): median %.2f s; this build: median %.2f s (%.2f x it; measured in turn "
      "with that build on one host, %s x its run)\n",
      kIssueRunSeconds, middle, middle / kIssueRunSeconds, kInTurnRatio);
  std::printf(
      "goal: the run under 2 s: %s (median %.2f s, %.2f-%.2f s); no write waiting over 100 ms: "
      "%s (longest %.1f ms)\n",
      middle < 2 ? "met" : "MISSED", middle, *fastest, *slowest, longest < 100 ? "met" : "MISSED",
      longest);
}

void accrual_summary(const std::filesystem::path& trading_db) {
  std::printf("\naccrual run: %d plans and %d pools over 36 months (%s .. %s), %lld order lines\n",
              kAccrualPlans, kAccrualPools, kAccrualStart, kAccrualEnd,
              static_cast<long long>(kAccrualOrderLines));
  std::fflush(stdout);
  if (trading_db.empty()) {
    seed_file_in_child(
        accrual_file(),
        [](db::Pool& pool) {
          seed_trading_lines(pool);
          seed_plans_and_pools(pool);
        },
        "accrual workspace");
  } else {
    // The kept workspace (its order lines, its payments), copied: the run writes.
    std::filesystem::copy_file(trading_db, accrual_file());
    if (std::filesystem::exists(trading_db.string() + "-wal"))
      std::filesystem::copy_file(trading_db.string() + "-wal", accrual_file().string() + "-wal");
    std::printf("trading workspace: copied from %s\n", trading_db.c_str());
    seed_in_child(
        [] {
          auto pool = open_app_pool(accrual_file());
          migrate(*pool, true);
          seed_plans_and_pools(*pool);
          pool->execute("ANALYZE");
          checkpoint(*pool);
          pool->close();
        },
        "plans and pools");
  }
  std::printf("database: %.1f MiB\n", database_mib(accrual_file()));
  seed_in_child(
      [] {
        auto pool = open_app_pool(accrual_file());
        {
          EngineHost host(pool);
          const auto first = timed_accrual_run(host);
          const auto second = timed_accrual_run(host);
          print_accrual_run("first run", first);
          print_accrual_run("second run", second);
          std::printf("goal: the run under 30 s: %s\n", first.seconds < 30 ? "met" : "MISSED");
        }
        bare_figures(*pool);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        std::printf("peak resident memory of the runs: %.1f MiB (%s)\n",
                    static_cast<double>(usage.ru_maxrss) / 1024.0, load_average().c_str());
        pool->close();
      },
      "accrual run");
}

}  // namespace ferrovane::bench
