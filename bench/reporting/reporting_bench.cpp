// The reporting benchmarks.
//
// Exports: `export_table` of 200,000 rows x 100 cells to CSV, XLSX and PDF
// through the real engine, the call's payload handed over as the JSON text
// the web view sends (the save dialog answered with a file in the scratch
// folder), against the floor of the format's writer alone, fed the same
// cells as it takes them, into its file. Each figure runs in a child process
// of its own, so its peak resident memory is its own. The figures printed:
// seconds per call, the ratio to the floor, the file's size, the request
// text's size, the child's resident memory just before the call (the
// process and the text), its peak from then until the answer (the kernel's
// high-water mark, reset once the text is built), that peak beyond the
// request text, and the floor's peak.
//
// Reports: profit and loss and the financial overview for a day, a month
// and a year, through the engine (`reporting_run_report`) against the bare
// statements they run (the profit-and-loss statement twice or once, the
// overview's own statement), on a workspace of 300,000 expenses over two
// years and 100,000 sales orders; and a page of the run history among
// 100,000 runs (each with its date range as parameters) against its bare
// statement, called in turns and back to back. Medians of interleaved calls.
//
// Selling and buying reports: trading_bench.hpp over the workspace of
// trading_seed.hpp (1,000,000 order lines, 300,000 payments by default),
// with the sizes seeded and each statement's query plan.
//
// Ledger: the party statement, the aging and the cash book (ledger_bench.cpp).
//
// Stock, logistics, returns, staff, investor and customer-programme reports:
// stock_operations_bench.hpp, over a workspace of their own.
//
//   bench_reporting [--rows N] [--columns N] [--skip-exports] [--skip-reports]
//                   [--skip-trading] [--order-lines N] [--trading-rounds N] [--no-plans]
//                   [--team-writes]   (the kept salesperson orders' write cost)
//                   [--zone-change]   (the cost of a change of the tenant's zone)
//                   [--kept-builds]   (each kept table's build at a start that makes it afresh)
//                   [--kept-background] (with --trading-db, alone: the same tables made
//                                      empty at a start and filled beside the running program)
//                   [--kept-drops]  (with --trading-db, alone: what freeing a kept table's
//                                    pages costs, each way, rolled back)
//                   [--documents]   (the selling reports run as at the start of a
//                                    background build of the kept tables, reading what
//                                    the program reads then; the notes taken away after)
//                   [--skip-ledger] [--only-ledger]
//                   [--only CODE,CODE...]   (the trading workspace's reports to run)
//                   [--trading-stages]   (also each report's executor alone, without the run)
//                   [--runs-only]   (of the reports workspace, the run history alone)
//                   [--skip-stock-operations] [--only-stock-operations]
//                   [--stock-codes code,code,...]
//                   [--export-formats csv,xlsx,pdf]   (the exports to run, all three by default)
//                   [--export-runs N]   (each export and its floor N times in turns, 7 by
//                                        default: the ratio is the median of the turns')
//                   [--reuse-db path]  (a stock workspace an earlier run seeded, kept as it is;
//                                       seeded there first when the file is missing, and kept)
//                   [--trading-db path]  (the trading workspace's file: seeded there when
//                                         missing, reused when present, kept either way)
//                   [--pnl-figures file]  (writes the profit-and-loss figures of a set of
//                                          ranges and filters over the trading workspace to
//                                          the file, to compare the figures of two builds)
//                   [--pnl-day-sizes file]  (keeps the profit and loss's day figure of each
//                                            workspace size run in the file, and compares
//                                            them: whether a day stays flat across sizes)
// FV_BENCH_PAGE_MEMO_MIB=n runs the selling and buying reports with a page memo of n MiB
// (persistence/db/page_memo.hpp) instead of its default.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "application/rbac/check_permission.hpp"
#include "application/reporting/export_render.hpp"
#include "application/reporting/params.hpp"
#include "bench_support.hpp"
#include "ledger_bench.hpp"
#include "migrations/shared/report_steps.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/pnl.hpp"
#include "run_floor.hpp"
#include "stock_operations_bench.hpp"
#include "trading_bench.hpp"
#include "trading_seed.hpp"

namespace {

namespace fb = ferrovane::bench;
namespace er = ferrovane::application::reporting::export_render;
using Clock = std::chrono::steady_clock;

std::size_t g_rows = 200'000;
std::size_t g_columns = 100;

// A cell as a page shows it: amounts, quantities, codes and names.
std::string bench_cell(std::size_t i, std::size_t j) {
  switch (j % 4) {
    case 0:
      return fmt::format("SKU-{:06}", i);
    case 1:
      return fmt::format("{}.{:02}", (i * 7 + j) % 100000, (i + j) % 100);
    case 2:
      return fmt::format("Item {} of {}", i, j);
    default:
      return std::to_string((i + j) % 1000);
  }
}

double resident_mib() {
  return fb::status_mib("VmRSS");
}

struct Figure {
  double seconds = 0;
  double peak_mib = 0;
  double table_mib = 0;    // resident once the request was built, before the call
  double request_mib = 0;  // the request's text itself
  std::size_t file_bytes = 0;
};

// Runs `body` in a child; it writes its figure through a pipe.
Figure in_child(const std::function<Figure()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    Figure f{};
    try {
      f = body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "figure failed: %s\n", e.what());
      ::_exit(1);
    }
    if (f.peak_mib == 0) {
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      f.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    if (::write(fds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  Figure f{};
  const ssize_t n = ::read(fds[0], &f, sizeof f);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (n != static_cast<ssize_t>(sizeof f) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a figure's child failed\n");
    std::exit(1);
  }
  return f;
}

std::vector<std::string> bench_columns() {
  std::vector<std::string> columns;
  for (std::size_t j = 0; j < g_columns; ++j) columns.push_back(fmt::format("Column {}", j));
  return columns;
}

// The floor: the format's writer alone, the cells made as it takes them,
// straight into the file.
Figure renderer_floor(const std::string& format) {
  const auto columns = bench_columns();
  const auto file = fb::bench_dir("reporting") / ("floor." + format);
  Figure f;
  f.table_mib = resident_mib();
  const auto start = Clock::now();
  {
    const auto writer =
        er::open_table_file("Bench", format, columns, g_rows, file, {fb::bench_dir("reporting")});
    std::string cell;
    for (std::size_t i = 0; i < g_rows; ++i) {
      writer->begin_row();
      for (std::size_t j = 0; j < g_columns; ++j) {
        cell = bench_cell(i, j);
        writer->cell(cell);
      }
      writer->end_row();
    }
    writer->finish();
  }
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.file_bytes = std::filesystem::file_size(file);
  std::filesystem::remove(file);
  return f;
}

// The call's payload as the web view sends it: the JSON text of
// {"input": {"name", "format", "columns", "rows"}}.
std::string export_request_text(const std::string& format) {
  std::string text = R"({"input":{"name":"Bench","format":")" + format + R"(","columns":[)";
  for (std::size_t j = 0; j < g_columns; ++j) {
    if (j) text += ',';
    text += nlohmann::json(fmt::format("Column {}", j)).dump();
  }
  text += R"(],"rows":[)";
  text.reserve(text.size() + g_rows * g_columns * 14);
  for (std::size_t i = 0; i < g_rows; ++i) {
    text += i ? ",[" : "[";
    for (std::size_t j = 0; j < g_columns; ++j) {
      if (j) text += ',';
      text += nlohmann::json(bench_cell(i, j)).dump();
    }
    text += ']';
  }
  text += "]}}";
  text.shrink_to_fit();
  return text;
}

Figure engine_export(const std::string& format, const std::filesystem::path& db_path) {
  auto pool = fb::open_app_pool(db_path);
  fb::EngineHost host(pool);
  const auto file = fb::bench_dir("reporting") / ("export." + format);
  host.answer_save_dialogs(file);
  std::string request = export_request_text(format);
  Figure f;
  f.request_mib = static_cast<double>(request.size()) / 1048576.0;
  // The peak from here on: building the text above is the web view's part.
  fb::reset_peak();
  f.table_mib = resident_mib();
  const auto start = Clock::now();
  const std::string reply = host.call_text("export_table", std::move(request));
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.peak_mib = fb::status_mib("VmHWM");
  if (reply != "true") throw std::runtime_error("export_table answered " + reply);
  f.file_bytes = std::filesystem::file_size(file);
  std::filesystem::remove(file);
  return f;
}

// ---- reports -----------------------------------------------------------------

constexpr std::int64_t kExpenses = 300'000;
constexpr std::int64_t kOrders = 100'000;
constexpr std::int64_t kRuns = 100'000;

void seed_reports(ferrovane::persistence::db::Pool& pool) {
  fb::seed_owner(pool, "%");
  fb::seed_location(pool);
  pool.run_script(ferrovane::migrations::shared::seed_report_definitions_sqlite(
      ferrovane::migrations::shared::kSeedReports));
  auto tx = pool.begin();
  tx.execute(
      "INSERT INTO expense_categories (id, tenant_id, code, name) VALUES "
      "('0190f5a2-6c1e-7a3b-9c4d-5e6f708195c1', $1, 'GEN', 'General')",
      fb::texts({fb::kTenant}));
  // Expenses over 2024 and 2025, about 410 a day.
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $3) "
      "INSERT INTO expenses (id, tenant_id, expense_date, location_id, category_id, "
      "subtotal_amount, tax_amount, total_amount, status, created_by) SELECT " +
          std::string(fb::kSqlUuid) +
          ", $1, date('2024-01-01', '+' || (i % 730) || ' days'), $4, "
          "'0190f5a2-6c1e-7a3b-9c4d-5e6f708195c1', printf('%d.%04d', i % 5000, i % 10000), '0', "
          "printf('%d.%04d', i % 5000, i % 10000), 'approved', $2 FROM n",
      {ferrovane::persistence::db::Value::text(fb::kTenant),
       ferrovane::persistence::db::Value::text(fb::kUser),
       ferrovane::persistence::db::Value::i64(kExpenses),
       ferrovane::persistence::db::Value::text(fb::kLocation)});
  tx.execute(
      "INSERT INTO customers (id, tenant_id, code, name, type) VALUES "
      "('0190f5a2-6c1e-7a3b-9c4d-5e6f708195d1', $1, 'C-1', 'Walk-in', 'retail')",
      fb::texts({fb::kTenant}));
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $3) "
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, "
      "order_date, status, subtotal, discount_amount, tax_amount, total_amount, created_by) "
      "SELECT " +
          std::string(fb::kSqlUuid) +
          ", $1, 'SO-' || i, '0190f5a2-6c1e-7a3b-9c4d-5e6f708195d1', $4, "
          "date('2024-01-01', '+' || (i % 730) || ' days'), 'confirmed', '100.0000', "
          "printf('%d.%04d', i % 50, i % 10000), '0', '100.0000', $2 FROM n",
      {ferrovane::persistence::db::Value::text(fb::kTenant),
       ferrovane::persistence::db::Value::text(fb::kUser),
       ferrovane::persistence::db::Value::i64(kOrders),
       ferrovane::persistence::db::Value::text(fb::kLocation)});
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $3) "
      "INSERT INTO report_runs (id, tenant_id, report_id, actor_user_id, parameters, format, "
      "row_count, status, version, created_at) SELECT " +
          std::string(fb::kSqlUuid) +
          ", $1, (SELECT id FROM report_definitions WHERE code = 'financial_overview'), $2, "
          "printf('{\"date_from\":\"%s\",\"date_to\":\"%s\"}', date('2024-01-01', '+' || (i "
          "% 700) || ' days'), date('2024-01-01', '+' || (i % 700 + 30) || ' days')), "
          "'json', 9, 'completed', 0, strftime('%Y-%m-%dT%H:%M:%fZ', '2024-01-01', '+' || i || ' "
          "minutes') FROM n",
      {ferrovane::persistence::db::Value::text(fb::kTenant),
       ferrovane::persistence::db::Value::text(fb::kUser),
       ferrovane::persistence::db::Value::i64(kRuns)});
  tx.commit();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double seconds_of(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void report_figures(const std::filesystem::path& db_path, bool runs_only) {
  namespace db = ferrovane::persistence::db;
  namespace pnl = ferrovane::persistence::reporting::pnl;
  namespace fin = ferrovane::persistence::reporting::finance;
  using ferrovane::domain::shared::BusinessDate;
  using ferrovane::domain::shared::Uuid;
  auto pool = fb::open_app_pool(db_path);
  fb::EngineHost host(pool);
  const Uuid tenant = Uuid::parse(fb::kTenant).value();
  const auto id_of = [&](const char* code) {
    return pool->fetch_one("SELECT id FROM report_definitions WHERE code = $1", fb::texts({code}))
        .text("id");
  };
  const auto& ranges = ferrovane::bench::reporting::kReportRanges;
  std::printf("\nreports over %lld expenses and %lld orders (%d rounds each, medians)\n",
              static_cast<long long>(kExpenses), static_cast<long long>(kOrders), 7);
  std::printf("%-22s %-6s %12s %12s %8s\n", "report", "range", "engine ms", "bare ms", "ratio");
  for (const char* code : {"profit_loss_summary", "financial_overview"}) {
    if (runs_only) break;
    const std::string report = id_of(code);
    for (const auto& r : ranges) {
      const std::string payload =
          nlohmann::json{
              {"input",
               {{"reportId", report}, {"parameters", {{"date_from", r.from}, {"date_to", r.to}}}}}}
              .dump();
      std::vector<double> engine_s;
      std::vector<double> bare_s;
      for (int round = 0; round < 7; ++round) {
        const auto engine_call = [&] { host.call("reporting_run_report", payload); };
        const auto bare_call = [&] {
          pnl::pnl_rows(*pool, db::BackendKind::Sqlite, tenant, r.from, r.to, {}, false);
          if (std::string_view(code) == "profit_loss_summary")
            pnl::pnl_rows(*pool, db::BackendKind::Sqlite, tenant, r.from, r.to, {}, true);
          else
            fin::overview_figures(*pool, tenant, BusinessDate::parse(r.from).value(),
                                  BusinessDate::parse(r.to).value(), std::nullopt);
        };
        if (round % 2 == 0) {
          engine_s.push_back(seconds_of(engine_call));
          bare_s.push_back(seconds_of(bare_call));
        } else {
          bare_s.push_back(seconds_of(bare_call));
          engine_s.push_back(seconds_of(engine_call));
        }
      }
      const double e = median(engine_s);
      const double b = median(bare_s);
      std::printf("%-22s %-6s %12.2f %12.2f %8.2f\n", code, r.name, e * 1e3, b * 1e3, e / b);
      std::fflush(stdout);
    }
  }
  // The run history: the first page and a page deep in it. In turns, each
  // round starting one side later: the engine's worker has gone to sleep
  // when its call comes, as after a person's click. Then the first page
  // called back to back, 50 calls of one side after the other's: the
  // worker still looks for the next task when it comes, as in a page's
  // burst of calls.
  const auto floor_page = [&](std::int64_t offset) {
    // The floor reads what the command must read: the session of this
    // device, the permission, the page.
    fb::read_session(*pool);
    ferrovane::application::rbac::check(*pool, tenant, Uuid::parse(fb::kUser).value(),
                                        "report:read");
    pool->fetch_all(
        "SELECT id, tenant_id, report_id, actor_user_id, CAST(parameters AS TEXT) AS "
        "parameters, format, row_count, status, version, CAST(created_at AS TEXT) AS "
        "created_at FROM report_runs WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY "
        "report_runs.created_at DESC, report_runs.id DESC LIMIT $2 OFFSET $3",
        {db::Value::uuid(tenant), db::Value::i64(50), db::Value::i64(offset)});
  };
  const auto page_payload = [](std::int64_t offset) {
    return nlohmann::json{{"limit", 50}, {"offset", offset}}.dump();
  };
  constexpr int kPageRounds = 41;
  for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{50'000}}) {
    std::vector<double> engine_s;
    std::vector<double> bare_s;
    const std::string payload = page_payload(offset);
    for (int round = 0; round < kPageRounds; ++round) {
      const auto engine_call = [&] { host.call("reporting_list_report_runs", payload); };
      const auto bare_call = [&] { floor_page(offset); };
      if (round % 2 == 0) {
        engine_s.push_back(seconds_of(engine_call));
        bare_s.push_back(seconds_of(bare_call));
      } else {
        bare_s.push_back(seconds_of(bare_call));
        engine_s.push_back(seconds_of(engine_call));
      }
    }
    const double e = median(engine_s);
    const double b = median(bare_s);
    std::printf("%-22s %-6s %12.3f %12.3f %8.2f   (%d rounds, in turns)\n", "report runs page",
                offset == 0 ? "first" : "deep", e * 1e3, b * 1e3, e / b, kPageRounds);
  }
  {
    constexpr int kBurst = 50;
    const std::string payload = page_payload(0);
    std::vector<double> engine_s;
    std::vector<double> bare_s;
    for (int round = 0; round < 9; ++round) {
      const auto engine_burst = [&] {
        for (int i = 0; i < kBurst; ++i) host.call("reporting_list_report_runs", payload);
      };
      const auto bare_burst = [&] {
        for (int i = 0; i < kBurst; ++i) floor_page(0);
      };
      if (round % 2 == 0) {
        engine_s.push_back(seconds_of(engine_burst) / kBurst);
        bare_s.push_back(seconds_of(bare_burst) / kBurst);
      } else {
        bare_s.push_back(seconds_of(bare_burst) / kBurst);
        engine_s.push_back(seconds_of(engine_burst) / kBurst);
      }
    }
    const double e = median(engine_s);
    const double b = median(bare_s);
    std::printf("%-22s %-6s %12.3f %12.3f %8.2f   (9 rounds of %d calls back to back)\n",
                "report runs page", "first", e * 1e3, b * 1e3, e / b, kBurst);
  }
  std::fflush(stdout);
}

// The trading workspace: the owner, the catalogue of definitions as a
// synchronised workspace holds it, then the trading rows; prints its sizes.
void seed_trading_workspace(ferrovane::persistence::db::Pool& pool, std::int64_t order_lines) {
  namespace ms = ferrovane::migrations::shared;
  namespace ts = ferrovane::bench::trading_seed;
  fb::seed_owner(pool, "%");
  fb::seed_location(pool);
  pool.run_script(ms::seed_report_definitions_sqlite(ms::kSeedReports));
  for (const std::span<const ms::ReportSeed> later :
       {std::span<const ms::ReportSeed>(ms::kCustomerNetProfitReport),
        std::span<const ms::ReportSeed>(ms::kSupplierNetProfitReport),
        std::span<const ms::ReportSeed>(ms::kConcessionsReport),
        std::span<const ms::ReportSeed>(ms::kSimpleShopReports),
        std::span<const ms::ReportSeed>(ms::kProductInsightReport)})
    pool.run_script(ms::seed_report_definitions_sqlite(later));
  ts::Sizes sizes;
  sizes.order_lines = order_lines;
  sizes.transactions = order_lines * 3 / 10;
  const auto start = Clock::now();
  const std::int64_t rows = ts::seed_trading(pool, sizes);
  std::printf(
      "trading workspace: %lld order lines, %lld orders, %lld payments, %lld rows in all, "
      "seeded in %.1f s\n",
      static_cast<long long>(sizes.order_lines), static_cast<long long>(sizes.order_lines / 4),
      static_cast<long long>(sizes.transactions), static_cast<long long>(rows),
      std::chrono::duration<double>(Clock::now() - start).count());
  std::fflush(stdout);
}

// The profit-and-loss figures (totals and days) of ranges and filters that
// cut orders in two: a day, a month, a year, a range ending among an order's
// deliveries and returns, a branch, a set of products.
void write_pnl_figures(const std::filesystem::path& db_path, const std::filesystem::path& out) {
  namespace db = ferrovane::persistence::db;
  namespace pnl = ferrovane::persistence::reporting::pnl;
  namespace ts = ferrovane::bench::trading_seed;
  using ferrovane::domain::shared::Decimal;
  using ferrovane::domain::shared::Uuid;
  auto pool = fb::open_app_pool(db_path);
  const Uuid tenant = Uuid::parse(fb::kTenant).value();
  std::vector<std::pair<std::string, pnl::PnlFilter>> filters{{"company", {}}};
  filters.push_back({"north", {Uuid::parse(ts::kNorthBranch).value(), {}}});
  pnl::PnlFilter products;
  for (int p : {7, 104, 1999})
    products.product_ids.push_back(Uuid::parse(ts::seeded_row_id(ts::kProductTable, p)).value());
  filters.push_back({"products", products});
  const std::vector<std::pair<const char*, const char*>> ranges{{"2025-03-14", "2025-03-14"},
                                                                {"2025-03-01", "2025-03-31"},
                                                                {"2025-01-01", "2025-12-31"},
                                                                {"2024-01-01", "2024-01-03"},
                                                                {"2023-01-01", "2026-01-31"}};
  std::FILE* f = std::fopen(out.c_str(), "w");
  const auto put = [&](const std::string& what, const pnl::PnlTotals& t) {
    std::fprintf(f, "%s", what.c_str());
    for (const Decimal& d : {t.revenue, t.returns, t.net_revenue, t.cogs, t.returned_cost,
                             t.gross_profit, t.damage_loss, t.expenses, t.payroll, t.net_profit,
                             t.tax_collected, t.other_income, t.booked_undispatched, t.units})
      std::fprintf(f, " %s", Decimal::to_text(d).c_str());
    std::fprintf(f, "\n");
  };
  for (const auto& [name, filter] : filters)
    for (const auto& [from, to] : ranges) {
      if (name != "company" && std::string_view(from) != "2025-03-01" &&
          std::string_view(from) != "2023-01-01")
        continue;
      const auto start = Clock::now();
      put(fmt::format("{} {}..{} totals", name, from, to),
          pnl::pnl_totals(*pool, db::BackendKind::Sqlite, tenant, from, to, filter));
      const double totals_s = std::chrono::duration<double>(Clock::now() - start).count();
      const auto days = pnl::pnl_by_day(*pool, db::BackendKind::Sqlite, tenant, from, to, filter);
      for (const auto& d : days) put(fmt::format("{} {}..{} {}", name, from, to, d.date), d.totals);
      std::printf("pnl figures %s %s..%s: totals %.2f s, days %.2f s\n", name.c_str(), from, to,
                  totals_s, std::chrono::duration<double>(Clock::now() - start).count() - totals_s);
      std::fflush(stdout);
    }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0)
      g_rows = std::stoul(argv[++i]);
    else if (std::strcmp(argv[i], "--columns") == 0)
      g_columns = std::stoul(argv[++i]);
  }
  const auto db_path = fb::bench_dir("reporting") / "bench.db";
  bool exports = true;
  bool reports = true;
  bool ledger = true;
  bool trading = true;
  bool plans = true;
  bool team_writes = false;
  bool zone_change = false;
  bool kept_builds = false;
  bool kept_background = false;
  bool kept_drops = false;
  bool documents = false;
  bool trading_stages = false;
  bool runs_only = false;
  bool reply_figures = false;
  std::int64_t order_lines = 1'000'000;
  int trading_rounds = 3;
  std::set<std::string> only;
  bool stock_operations = true;
  std::string stock_codes;      // a comma-separated choice of the stock and operations reports
  std::filesystem::path reuse;  // an earlier run's stock workspace, kept: no seeding
  std::filesystem::path kept_trading;   // the trading workspace's kept file
  std::filesystem::path pnl_figures;    // where the profit-and-loss figures go
  std::filesystem::path pnl_day_sizes;  // the day's figure of each size run
  std::vector<std::string> export_formats{"csv", "xlsx", "pdf"};
  int export_runs = 7;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--export-runs") == 0)
      export_runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--export-formats") == 0) {
      export_formats.clear();
      std::string_view list = argv[i + 1];
      while (!list.empty()) {
        const auto comma = list.find(',');
        export_formats.emplace_back(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      }
    }
    if (std::strcmp(argv[i], "--stock-codes") == 0) stock_codes = argv[i + 1];
    if (std::strcmp(argv[i], "--reuse-db") == 0) reuse = argv[i + 1];
    if (std::strcmp(argv[i], "--trading-db") == 0) kept_trading = argv[i + 1];
    if (std::strcmp(argv[i], "--pnl-figures") == 0) pnl_figures = argv[i + 1];
    if (std::strcmp(argv[i], "--pnl-day-sizes") == 0) pnl_day_sizes = argv[i + 1];
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--skip-ledger") == 0) ledger = false;
    if (std::strcmp(argv[i], "--only-ledger") == 0) exports = reports = trading = false;
    if (std::strcmp(argv[i], "--skip-exports") == 0) exports = false;
    if (std::strcmp(argv[i], "--skip-reports") == 0) reports = false;
    if (std::strcmp(argv[i], "--skip-trading") == 0) trading = false;
    if (std::strcmp(argv[i], "--no-plans") == 0) plans = false;
    if (std::strcmp(argv[i], "--team-writes") == 0) team_writes = true;
    if (std::strcmp(argv[i], "--zone-change") == 0) zone_change = true;
    if (std::strcmp(argv[i], "--kept-builds") == 0) kept_builds = true;
    if (std::strcmp(argv[i], "--kept-background") == 0) kept_background = true;
    if (std::strcmp(argv[i], "--kept-drops") == 0) kept_drops = true;
    if (std::strcmp(argv[i], "--documents") == 0) documents = true;
    if (std::strcmp(argv[i], "--trading-stages") == 0) trading_stages = true;
    if (std::strcmp(argv[i], "--runs-only") == 0) runs_only = true;
    if (std::strcmp(argv[i], "--reply-figures") == 0) reply_figures = true;
    if (std::strcmp(argv[i], "--skip-stock-operations") == 0 ||
        std::strcmp(argv[i], "--only-ledger") == 0)
      stock_operations = false;
    if (std::strcmp(argv[i], "--only-stock-operations") == 0)
      exports = reports = trading = ledger = false;
    if (std::strcmp(argv[i], "--order-lines") == 0 && i + 1 < argc)
      order_lines = std::stoll(argv[i + 1]);
    if (std::strcmp(argv[i], "--trading-rounds") == 0 && i + 1 < argc)
      trading_rounds = std::stoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      std::string_view list = argv[i + 1];
      while (!list.empty()) {
        const auto comma = list.find(',');
        only.emplace(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      }
    }
  }
  if (kept_drops && !kept_trading.empty()) {
    in_child([&] {
      ferrovane::bench::trading_bench::kept_drop_figures(kept_trading);
      return Figure{};
    });
    return 0;
  }
  // On a kept trading workspace as it is (its other kept tables as an
  // earlier start left them), alone.
  if (kept_background && !kept_trading.empty()) {
    if (!std::filesystem::exists(kept_trading))
      fb::seed_file_in_child(
          kept_trading, [&](auto& pool) { seed_trading_workspace(pool, order_lines); },
          "trading workspace");
    in_child([&] {
      ferrovane::bench::trading_bench::kept_background_figures(kept_trading);
      return Figure{};
    });
    return 0;
  }
  if (trading) {
    const auto trading_db =
        kept_trading.empty() ? fb::bench_dir("reporting") / "trading.db" : kept_trading;
    if (kept_trading.empty() || !std::filesystem::exists(kept_trading))
      fb::seed_file_in_child(
          trading_db, [&](auto& pool) { seed_trading_workspace(pool, order_lines); },
          "trading workspace");
    else
      // The desktop's indexes of this build on the kept file (new ones analysed).
      fb::seed_in_child(
          [&] {
            auto pool = fb::open_app_pool(trading_db);
            const auto before =
                pool->fetch_all("SELECT name FROM sqlite_master WHERE type = 'index'");
            const auto started = std::chrono::steady_clock::now();
            fb::create_desktop_indexes(*pool);
            std::printf(
                "kept trading workspace: desktop indexes and kept tables in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            for (const auto& row :
                 pool->fetch_all("SELECT name FROM sqlite_master WHERE type = 'index'")) {
              const auto name = row.text("name");
              if (std::none_of(before.begin(), before.end(),
                               [&](const auto& b) { return b.text("name") == name; })) {
                pool->execute("ANALYZE \"" + name + "\"");
                std::printf("kept trading workspace: index %s made\n", name.c_str());
              }
            }
            pool->close();
          },
          "kept trading workspace's indexes");
    std::printf("trading workspace file: %.0f MiB\n", fb::database_mib(trading_db));
    if (!pnl_figures.empty())
      in_child([&] {
        write_pnl_figures(trading_db, pnl_figures);
        return Figure{};
      });
    std::printf(
        "\nselling and buying reports (at least %d rounds each, medians; load average %.2f)\n",
        trading_rounds, [] {
          double load[1] = {0};
          ::getloadavg(load, 1);
          return load[0];
        }());
    const Figure f = in_child([&] {
      ferrovane::bench::trading_bench::report_figures(trading_db, trading_rounds, only,
                                                      trading_stages, documents);
      return Figure{};
    });
    std::printf("selling and buying reports: peak resident memory %.0f MiB\n", f.peak_mib);
    // A day's profit and loss as the history before it grows, and across sizes.
    if (only.empty() || only.contains("profit_loss_summary"))
      in_child([&] {
        ferrovane::bench::trading_bench::pnl_day_figures(trading_db, trading_rounds, pnl_day_sizes);
        return Figure{};
      });
    if (team_writes)
      in_child([&] {
        ferrovane::bench::trading_bench::sales_team_write_figures(trading_db);
        return Figure{};
      });
    if (zone_change)
      in_child([&] {
        ferrovane::bench::trading_bench::zone_change_figures(trading_db);
        return Figure{};
      });
    if (kept_builds)
      in_child([&] {
        ferrovane::bench::trading_bench::kept_build_figures(trading_db);
        return Figure{};
      });
    if (plans) {
      in_child([&] {
        ::setenv("FV_BENCH_PROFILE", "1", 1);
        ferrovane::bench::trading_bench::query_plans(trading_db, only);
        return Figure{};
      });
    }
    if (kept_trading.empty()) std::filesystem::remove(trading_db);
  }
  if (ledger)
    in_child([] {
      ferrovane::bench::ledger::run_ledger_figures();
      return Figure{};
    });
  if (stock_operations) {
    const auto stock_db = reuse.empty() ? fb::bench_dir("reporting") / "stock.db" : reuse;
    if (reuse.empty() || !std::filesystem::exists(reuse))
      fb::seed_file_in_child(
          stock_db,
          [](auto& pool) {
            fb::seed_owner(pool, "%");
            fb::seed_location(pool);
            pool.run_script(ferrovane::migrations::shared::seed_report_definitions_sqlite(
                ferrovane::migrations::shared::kSeedReports));
            ferrovane::bench::reporting::seed_stock_operations(pool);
          },
          "stock and operations workspace");
    else if (const char* as_is = std::getenv("FV_BENCH_KEPT_AS_IS");
             !as_is || std::string_view(as_is) != "1")
      // The desktop's indexes of this build on the kept file (new ones
      // analysed). FV_BENCH_KEPT_AS_IS=1 leaves a file an earlier run of
      // this build made ready as it is (a run under a profiler, where the
      // analysis alone would take most of its time).
      fb::seed_in_child(
          [&] {
            auto pool = fb::open_app_pool(stock_db);
            // FV_BENCH_REBUILD_KEPT=1: the kept month sums of the ledger built
            // again from it, timed, as a first start of this build does.
            if (const char* again = std::getenv("FV_BENCH_REBUILD_KEPT");
                again && std::string_view(again) == "1")
              pool->execute("DROP TRIGGER IF EXISTS local_stock_month_sums_delete");
            const auto start = std::chrono::steady_clock::now();
            fb::create_desktop_indexes(*pool);
            std::printf(
                "kept stock workspace: the desktop's indexes and kept tables in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            pool->execute("ANALYZE");
            pool->close();
          },
          "kept workspace's indexes");
    std::printf("stock and operations workspace file: %.0f MiB\n", fb::database_mib(stock_db));
    // --reply-figures: what a list's rows cost from its statements to the
    // reply, in place of the run figures and the ledger writes.
    if (reply_figures) {
      const Figure r = in_child([&] {
        ferrovane::bench::reporting::stock_reply_figures(stock_db, stock_codes);
        return Figure{};
      });
      std::printf("stock reply figures: peak resident memory %.0f MiB\n", r.peak_mib);
      return 0;
    }
    const Figure f = in_child([&] {
      ferrovane::bench::reporting::stock_operations_figures(stock_db, stock_codes);
      return Figure{};
    });
    std::printf("stock and operations reports: peak resident memory %.0f MiB\n", f.peak_mib);
    const Figure w = in_child([&] {
      ferrovane::bench::reporting::stock_ledger_write_figures(stock_db);
      return Figure{};
    });
    std::printf("ledger writes: peak resident memory %.0f MiB\n", w.peak_mib);
    if (reuse.empty()) std::filesystem::remove(stock_db);
  }
  if (!reports && !exports) {
    fb::remove_bench_dir();
    return 0;
  }
  fb::seed_file_in_child(
      db_path, [](auto& pool) { seed_reports(pool); }, "reports workspace");
  if (reports) {
    const Figure f = in_child([&] {
      report_figures(db_path, runs_only);
      return Figure{};
    });
    std::printf("reports: peak resident memory %.0f MiB\n", f.peak_mib);
  }
  if (!exports) {
    fb::remove_bench_dir();
    return 0;
  }

  std::printf("export_table of %zu rows x %zu cells (load average %s)\n", g_rows, g_columns,
              [] {
                double load[1] = {0};
                ::getloadavg(load, 1);
                return fmt::format("{:.2f}", load[0]);
              }()
                  .c_str());
  // The goal of the CSV export, read once and written as it is read: at most
  // 1.5 times its writer alone.
  constexpr double kCsvGoal = 1.5;
  std::printf("%-6s %9s %9s %7s %10s %12s %12s %12s %14s %12s  %s\n", "format", "engine s",
              "floor s", "ratio", "file MiB", "request MiB", "before call", "engine peak",
              "beyond request", "floor peak", "goal");
  // Each export and its floor take turns, every run in a child of its own; a
  // busy machine slows single runs by up to twice, so the ratio is the median
  // of the turns' ratios, printed with their range and the median times.
  const auto median_of = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  for (const std::string& format : export_formats) {
    std::vector<double> ratios, floor_seconds, engine_seconds;
    Figure floor;
    Figure engine;
    for (int run = 0; run < export_runs; ++run) {
      floor = in_child([&] { return renderer_floor(format); });
      engine = in_child([&] { return engine_export(format, db_path); });
      ratios.push_back(engine.seconds / floor.seconds);
      floor_seconds.push_back(floor.seconds);
      engine_seconds.push_back(engine.seconds);
    }
    const double ratio = median_of(ratios);
    const std::string goal = format == "csv" ? fmt::format("median ratio <= {:.1f}: {}", kCsvGoal,
                                                           ratio <= kCsvGoal ? "met" : "MISSED")
                                             : "-";
    std::printf(
        "%-6s %9.2f %9.2f %7.2f %10.1f %8.0f MiB %8.0f MiB %8.0f MiB %10.0f MiB %8.0f MiB  %s\n",
        format.c_str(), median_of(engine_seconds), median_of(floor_seconds), ratio,
        static_cast<double>(engine.file_bytes) / 1048576.0, engine.request_mib, engine.table_mib,
        engine.peak_mib, engine.peak_mib - engine.request_mib, floor.peak_mib, goal.c_str());
    std::printf("       ratios of %d runs in turns: %.2f to %.2f\n", export_runs,
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    std::fflush(stdout);
  }
  fb::remove_bench_dir();
  return 0;
}
