// The selling and buying reports (and the profit and loss with the
// financial overview) over the trading workspace of trading_seed.hpp: each
// report for a day, a month and a year through the engine
// (`reporting_run_report`) against its floor, medians of interleaved calls;
// then, in a child of its own that times every statement, the query plan of
// each statement of each report's year.
//
// The floor (run_floor.hpp) is the command's whole SQL: the session read, the
// "report:export" check, the definition read, the report's own statements
// (each case's `bare` below: the persistence calls its executor makes), the
// "product:cost_read" check and the run record's insert in a write
// transaction of its own, committed before the answer, as the run does. The
// report's statements alone are a second column ("stmts"), so the engine can
// be read against either; with `stages` the executor alone is a third, and
// the same command on the bench's own thread ("here", no worker hand-over)
// a fourth.
// Quick reports run more rounds (about 1.5 s of engine calls, at least the
// rounds asked for); engine and floor alternate E F F E ..., so each follows
// itself and the other equally often.
#include "trading_bench.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "application/reporting/executor.hpp"
#include "application/reporting/params.hpp"
#include "bench_support.hpp"
#include "desktop/state/kept_tables.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/page_memo.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/pnl.hpp"
#include "persistence/reporting/trading_reports.hpp"
#include "rounds.hpp"
#include "run_floor.hpp"
#include "trading_seed.hpp"

namespace ferrovane::bench::trading_bench {

namespace {

namespace db = persistence::db;
namespace tr = persistence::reporting::trading;
namespace pnl = persistence::reporting::pnl;
using domain::shared::BusinessDate;
using domain::shared::Uuid;
using TradingClock = std::chrono::steady_clock;

using bench::reporting::kReportRanges;
using bench::reporting::ReportRange;

struct TradingCase {
  const char* code;
  nlohmann::json extra;
  // The bare statements the report runs.
  std::function<void(db::Executor&, const tr::Period&)> bare;
};

std::vector<TradingCase> trading_cases() {
  const Uuid product =
      Uuid::parse(trading_seed::seeded_row_id(trading_seed::kProductTable, 7)).value();
  const Uuid supplier =
      Uuid::parse(trading_seed::seeded_row_id(trading_seed::kSupplierTable, 3)).value();
  // The row cap of the list reports; a capped list also runs the
  // statement of its figures over every row, as the report does.
  constexpr std::size_t cap = 10'000;
  return {
      {"sales_register",
       {},
       [](auto& d, const auto& p) {
         if (tr::sales_register_rows(d, p, {}, {}, cap).size() >= cap)
           tr::sales_register_totals(d, p, {}, {});
       }},
      {"sales_trend", {}, [](auto& d, const auto& p) { tr::sales_by_day_rows(d, p, false, cap); }},
      {"top_customers", {}, [](auto& d, const auto& p) { tr::top_customer_rows(d, p, 20); }},
      {"daily_sales_summary",
       {},
       [](auto& d, const auto& p) { tr::sales_by_day_rows(d, p, true, cap); }},
      {"sales_by_product",
       {},
       [](auto& d, const auto& p) {
         if (tr::sales_by_product_rows(d, p, {}, cap).size() >= cap)
           tr::sales_by_product_rows(d, p, {}, std::numeric_limits<std::int64_t>::max());
       }},
      // One branch's: read by the branch, not among both branches' lines.
      {"sales_by_product",
       {{"location_id", trading_seed::kNorthBranch}},
       [](auto& d, const auto& p) {
         auto at = p;
         at.location = Uuid::parse(trading_seed::kNorthBranch).value();
         tr::sales_by_product_rows(d, at, {}, cap);
       }},
      {"product_performance",
       {},
       [](auto& d, const auto& p) { tr::product_performance_rows(d, p); }},
      {"sales_performance",
       {},
       [](auto& d, const auto& p) {
         // The desktop reads the shared orders' kept parts in one pass.
         if (!tr::for_each_kept_sales_performance_part(d, p, [](const db::RowView&) {})) {
           tr::sales_performance_lines(d, p);
           tr::sales_performance_records(d, p);
         }
         tr::sales_performance_whole_orders(d, p);
       }},
      {"customer_net_profit",
       {},
       [](auto& d, const auto& p) {
         if (tr::customer_profit_rows(d, p, {}, cap).size() >= cap)
           tr::customer_profit_totals(d, p, {});
       }},
      {"supplier_net_profit",
       {{"supplier_id", supplier.to_string()}},
       [supplier](auto& d, const auto& p) { tr::supplier_profit_rows(d, p, supplier, cap); }},
      {"concessions_given",
       {},
       [](auto& d, const auto& p) {
         if (tr::round_off_rows(d, p, {}, cap).size() >= cap) tr::round_off_totals(d, p, {});
       }},
      {"product_insight",
       {{"product_id", product.to_string()}},
       [product](auto& d, const auto& p) {
         const auto window = p.to.add_days(-89);
         const auto first = std::min(p.from, window);
         tr::product_insight_rows(d, p, product, first);
         tr::product_insight_stock(d, p, product);
       }},
      {"pending_customer_deliveries",
       {},
       [](auto& d, const auto& p) { tr::open_sales_lines(d, p, {}, cap); }},
      {"pending_supplier_receipts",
       {},
       [](auto& d, const auto& p) { tr::open_purchase_lines(d, p, {}); }},
      {"purchase_summary",
       {},
       [](auto& d, const auto& p) { tr::purchase_summary_rows(d, p, cap); }},
      {"purchase_register",
       {},
       [](auto& d, const auto& p) { tr::purchase_register_rows(d, p, {}, {}, cap); }},
      {"top_suppliers", {}, [](auto& d, const auto& p) { tr::top_supplier_rows(d, p, 20); }},
      {"purchase_by_category",
       {},
       [](auto& d, const auto& p) { tr::purchase_category_rows(d, p, cap); }},
      {"profit_loss_summary",
       {},
       [](auto& d, const auto& p) {
         pnl::pnl_rows(d, db::BackendKind::Sqlite, p.tenant, p.from.to_text(), p.to.to_text(), {},
                       false);
         pnl::pnl_rows(d, db::BackendKind::Sqlite, p.tenant, p.from.to_text(), p.to.to_text(), {},
                       true);
       }},
      {"profit_loss_summary",
       {{"location_id", trading_seed::kNorthBranch}},
       [](auto& d, const auto& p) {
         const pnl::PnlFilter north{Uuid::parse(trading_seed::kNorthBranch).value(), {}};
         pnl::pnl_totals(d, db::BackendKind::Sqlite, p.tenant, p.from.to_text(), p.to.to_text(),
                         north);
         pnl::pnl_by_day(d, db::BackendKind::Sqlite, p.tenant, p.from.to_text(), p.to.to_text(),
                         north);
       }},
      {"financial_overview",
       {},
       [](auto& d, const auto& p) {
         pnl::pnl_rows(d, db::BackendKind::Sqlite, p.tenant, p.from.to_text(), p.to.to_text(), {},
                       false);
         persistence::reporting::finance::overview_figures(d, p.tenant, p.from, p.to, std::nullopt);
       }},
  };
}

// A row id of kind `kind` for writes the figures roll back.
std::string fmt_id(int kind, std::int64_t n) {
  return trading_seed::seeded_row_id(0x7000 + kind, n);
}

void create_desktop_indexes_in(db::Executor& tx) {
  migrations::local::create_desktop_indexes(tx);
}

tr::Period trading_period_of(const ReportRange& r) {
  return {Uuid::parse(kTenant).value(), BusinessDate::parse(r.from).value(),
          BusinessDate::parse(r.to).value(), std::nullopt};
}

double trading_median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double trading_seconds(F&& f) {
  const auto start = TradingClock::now();
  f();
  return std::chrono::duration<double>(TradingClock::now() - start).count();
}

// Drops one trigger of each kept table filled in the background, as an
// update that writes all of them differently leaves them at its first
// start. FV_BENCH_KEPT_ONLY=<words>: only those of the builds whose trigger
// names one of them (e.g. "paid,booked").
void drop_background_build_triggers(db::Executor& tx) {
  const char* only = std::getenv("FV_BENCH_KEPT_ONLY");
  for (const char* trigger :
       {"local_order_search_sales_orders_insert", "local_ledger_month_counts_insert",
        "local_stock_month_sums_insert", "local_party_balances_sales_orders_insert",
        "local_recognized_sales_order_insert", "local_pnl_booked_spans_order_insert",
        "local_sales_team_orders_order_insert", "local_sales_order_paid_order_insert",
        "local_booked_sales_lines_item_insert"}) {
    bool chosen = only == nullptr;
    for (std::string_view words = only ? only : ""; !chosen && !words.empty();) {
      const auto comma = words.find(',');
      chosen = std::string_view(trigger).find(words.substr(0, comma)) != std::string_view::npos;
      words = comma == std::string_view::npos ? std::string_view{} : words.substr(comma + 1);
    }
    if (chosen) tx.execute("DROP TRIGGER IF EXISTS " + std::string(trigger));
  }
}

}  // namespace

void report_figures(const std::filesystem::path& db_path, int rounds,
                    const std::set<std::string>& only, bool stages, bool documents) {
  // FV_BENCH_PAGE_MEMO_MIB=n: the process's page memo holds n MiB instead
  // of its default (what reading pages again after each run record costs).
  if (const char* memo = std::getenv("FV_BENCH_PAGE_MEMO_MIB")) {
    db::set_page_memo_capacity(static_cast<std::size_t>(std::atoll(memo)) << 20);
    std::printf("page memo: %s MiB\n", memo);
  }
  auto pool = open_app_pool(db_path);
  if (documents) {
    {
      auto tx = pool->begin();
      drop_background_build_triggers(tx);
      tx.commit();
    }
    migrations::local::create_desktop_indexes(*pool, migrations::local::KeptBuilds::in_background);
    // FV_BENCH_KEPT_FILLED=a,b: those builds as filled already (their rows
    // were kept as they are, right), as later in the build: e.g.
    // local_recognized_sales, the lines filled and the spans not.
    if (const char* filled = std::getenv("FV_BENCH_KEPT_FILLED")) {
      for (std::string_view rest = filled; !rest.empty();) {
        const auto comma = rest.find(',');
        const auto build = db::Value::text(std::string(rest.substr(0, comma)));
        pool->execute("DELETE FROM " + std::string(db::kKeptBuildingTable) + " WHERE build = $1",
                      {build});
        pool->execute("UPDATE " + std::string(db::kKeptBuildsTable) +
                          " SET finished = 1, done = total WHERE build = $1",
                      {build});
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
    }
    // FV_BENCH_KEPT_AT=a:0.5,b:0.25: those builds (of the sales orders' keys)
    // as far as that part of the orders, as part-way through the build (the
    // rows of the orders before it were kept as they are, right).
    if (const char* at = std::getenv("FV_BENCH_KEPT_AT")) {
      for (std::string_view rest = at; !rest.empty();) {
        const auto comma = rest.find(',');
        const std::string part(rest.substr(0, comma));
        const auto colon = part.find(':');
        const auto build = db::Value::text(part.substr(0, colon));
        const double share = std::atof(part.substr(colon + 1).c_str());
        const std::int64_t orders =
            pool->fetch_one("SELECT COUNT(*) AS n FROM sales_orders").i64("n");
        const auto done = static_cast<std::int64_t>(static_cast<double>(orders) * share);
        pool->execute(
            "UPDATE " + std::string(db::kKeptBuildsTable) +
                " SET after = (SELECT id FROM sales_orders ORDER BY id LIMIT 1 OFFSET "
                "$2), done = $3 WHERE build = $1 AND finished = 0",
            {build, db::Value::i64(std::max<std::int64_t>(done - 1, 0)), db::Value::i64(done)});
        std::printf("(%s made as far as %.0f%% of the orders)\n", part.substr(0, colon).c_str(),
                    share * 100);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      }
    }
    std::string noted;
    for (const auto& b : migrations::local::kept_builds(*pool))
      if (!b.finished) noted += (noted.empty() ? "" : ", ") + b.table;
    std::printf("(as during a background build of the kept tables, these not filled yet: %s)\n",
                noted.c_str());
  }
  // The notes taken away at the end: the tables kept their rows, right for
  // the documents, and their triggers were made again.
  struct Unnote {
    db::Pool& pool;
    bool documents;
    ~Unnote() {
      if (!documents) return;
      try {
        auto tx = pool.begin();
        tx.execute("DELETE FROM " + std::string(db::kKeptBuildingTable));
        tx.execute("DELETE FROM " + std::string(db::kKeptBuildsTable));
        tx.commit();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "the kept tables' notes could not be taken away: %s\n", e.what());
      }
    }
  } unnote{*pool, documents};
  EngineHost host(pool);
  // With the stages, the same command also on the calling thread: what the
  // worker's hand-over and core add shows against the engine column.
  std::optional<EngineHost> calling_host;
  if (stages) calling_host.emplace(pool, TaskPlace::CallingThread);
  std::map<std::string, std::string> ids;
  for (const auto& row : pool->fetch_all("SELECT code, id FROM report_definitions"))
    ids[row.text("code")] = row.text("id");
  std::printf(
      "(floor: the session read, the \"report:export\" and \"product:cost_read\" checks, the "
      "definition, the report's statements and the run record's write transaction; stmts: the "
      "report's statements alone%s)\n",
      stages ? "; exec: the report's executor alone; here: the command on the bench's thread, "
               "ratio to the floor"
             : "");
  std::printf("%-28s %-6s %10s %10s %7s %10s %7s %8s %6s %6s%s\n", "report", "range", "engine ms",
              "floor ms", "ratio", "stmts ms", "ratio", "rows", "rounds", "load",
              stages ? "    exec ms   ratio    here ms   ratio" : "");
  for (const auto& c : trading_cases()) {
    if (!only.empty() && !only.contains(c.code)) continue;
    if (!ids.contains(c.code)) {
      std::printf("%-28s (no definition)\n", c.code);
      continue;
    }
    for (const auto& r : kReportRanges) {
      nlohmann::json parameters = {{"date_from", r.from}, {"date_to", r.to}};
      parameters.update(c.extra.is_object() ? c.extra : nlohmann::json::object());
      const std::string payload =
          nlohmann::json{{"input", {{"reportId", ids[c.code]}, {"parameters", parameters}}}}.dump();
      const auto period = trading_period_of(r);
      const auto report_params = application::reporting::params::parse_params(
          parameters, BusinessDate::parse(r.to).value());
      bench::reporting::RunFloor floor(*pool, ids[c.code], parameters.dump());
      // The reply is read after the clock stops: the figure is the command's.
      std::string reply;
      const auto engine_call = [&] { reply = host.call("reporting_run_report", payload); };
      const auto statements_call = [&] { c.bare(*pool, period); };
      const auto floor_call = [&] { floor.call(statements_call); };
      const auto exec_call = [&] {
        application::reporting::executor::execute(*pool, period.tenant, c.code, report_params);
      };
      const auto here_call = [&] { calling_host->call("reporting_run_report", payload); };
      // More rounds for a quick report (about 1.5 s of engine runs), so that
      // its medians stand above a shared machine's noise; counted from the
      // quickest of three first calls (the very first reads cold pages).
      double first = trading_seconds(engine_call);
      for (int i = 0; i < 2 && first < 0.5; ++i)
        first = std::min(first, trading_seconds(engine_call));
      const int n = bench::reporting::quick_rounds(rounds, first);
      std::vector<double> engine_s;
      std::vector<double> floor_s;
      // Engine and floor in the order E F F E E F ...: each follows itself
      // and the other equally often, and always a call that has just
      // committed its run record, as a run follows the one before it.
      for (int round = 0; round < n; ++round) {
        if (round % 2 == 0) {
          engine_s.push_back(trading_seconds(engine_call));
          floor_s.push_back(trading_seconds(floor_call));
        } else {
          floor_s.push_back(trading_seconds(floor_call));
          engine_s.push_back(trading_seconds(engine_call));
        }
      }
      // The report's statements alone (and its executor alone), each right
      // after a run record's commit, as inside a run that follows another;
      // executor and statements in the same symmetric order.
      std::vector<double> statements_s;
      std::vector<double> exec_s;
      std::vector<double> here_s;
      const auto after_record = [&](const auto& f) {
        floor.record_run();
        return trading_seconds(f);
      };
      for (int round = 0; round < n; ++round) {
        if (!stages) {
          statements_s.push_back(after_record(statements_call));
        } else if (round % 2 == 0) {
          exec_s.push_back(after_record(exec_call));
          statements_s.push_back(after_record(statements_call));
          here_s.push_back(after_record(here_call));
        } else {
          here_s.push_back(after_record(here_call));
          statements_s.push_back(after_record(statements_call));
          exec_s.push_back(after_record(exec_call));
        }
      }
      const std::size_t rows = nlohmann::json::parse(reply)["rows"].size();
      const double e = trading_median(engine_s);
      const double f = trading_median(floor_s);
      const double st = trading_median(statements_s);
      double load[1] = {0};
      ::getloadavg(load, 1);
      const std::string label =
          std::string(c.code) + (c.extra.contains("location_id") ? " (North)" : "");
      std::printf("%-28s %-6s %10.2f %10.2f %7.2f %10.2f %7.2f %8zu %6d %6.2f", label.c_str(),
                  r.name, e * 1e3, f * 1e3, e / f, st * 1e3, e / st, rows, n, load[0]);
      if (stages) {
        const double x = trading_median(exec_s);
        const double h = trading_median(here_s);
        std::printf(" %10.2f %7.2f %10.2f %7.2f", x * 1e3, x / st, h * 1e3, h / f);
      }
      std::printf("\n");
      // The profit and loss's goals through the command: a day under 100
      // ms, a month under 300 ms, a year under 1 s; while the kept tables are
      // built, a day under 1 s and a year under 10 s.
      if (std::string_view(c.code) == "profit_loss_summary" && documents) {
        if (std::string_view(r.name) != "month") {
          const double goal_ms = std::string_view(r.name) == "day" ? 1000 : 10000;
          std::printf("  goal while the kept tables are built: %s under %.0f ms: %s\n", r.name,
                      goal_ms, e * 1e3 < goal_ms ? "met" : "MISSED");
        }
      } else if (std::string_view(c.code) == "profit_loss_summary") {
        const double goal_ms = std::string_view(r.name) == "day"     ? 100
                               : std::string_view(r.name) == "month" ? 300
                                                                     : 1000;
        std::printf("  goal: %s under %.0f ms: %s\n", r.name, goal_ms,
                    e * 1e3 < goal_ms ? "met" : "MISSED");
      }
      // Sales by product's goal: a year under 1 s.
      if (std::string_view(c.code) == "sales_by_product" && std::string_view(r.name) == "year")
        std::printf("  goal: year under 1000 ms: %s (ratio %.2f)\n",
                    e * 1e3 < 1000 ? "met" : "MISSED", e * 1e3 / 1000);
      std::fflush(stdout);
    }
  }
}

void pnl_day_figures(const std::filesystem::path& db_path, int rounds,
                     const std::filesystem::path& sizes) {
  auto pool = open_app_pool(db_path);
  const std::int64_t order_lines =
      pool->fetch_one("SELECT COUNT(*) AS n FROM sales_order_items").i64("n");
  EngineHost host(pool);
  const std::string id =
      pool->fetch_one("SELECT id FROM report_definitions WHERE code = 'profit_loss_summary'")
          .text("id");
  constexpr double kFlat = 1.5;
  constexpr double kDayGoalMs = 100;
  // Days alike in their own documents: the workspace's orders of a day are
  // all of one branch (the main one on the even days from its first, North's
  // on the odd ones), and its returns (North's) fall on every tenth day; these
  // are even days without returns, so North has none of its own there.
  const std::array<const char*, 5> days{"2024-01-15", "2024-07-15", "2025-01-13", "2025-07-16",
                                        "2025-12-15"};
  const auto flat = [&](const std::vector<double>& ms) {
    const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
    return std::pair{*high / *low, *high / *low <= kFlat};
  };
  std::printf(
      "\nprofit_loss_summary, one day as the history before it grows (medians; load average "
      "%.2f)\n",
      [] {
        double load[1] = {0};
        ::getloadavg(load, 1);
        return load[0];
      }());
  // The last day's figure of each filter, for the sizes' comparison.
  std::vector<double> last;
  for (const bool north : {false, true}) {
    const char* label = north ? "profit_loss_summary (North)" : "profit_loss_summary";
    std::vector<double> figures;
    std::vector<std::string> payloads;
    for (const char* day : days) {
      nlohmann::json parameters = {{"date_from", day}, {"date_to", day}};
      if (north) parameters["location_id"] = trading_seed::kNorthBranch;
      payloads.push_back(
          nlohmann::json{{"input", {{"reportId", id}, {"parameters", parameters}}}}.dump());
    }
    const auto call = [&](std::size_t d) {
      return trading_seconds([&] { host.call("reporting_run_report", payloads[d]); });
    };
    // Rounds counted from the quickest of three first calls of the last day;
    // the days in turn within each round, so that a change in the machine's
    // load reaches every day alike.
    double first = call(days.size() - 1);
    for (int i = 0; i < 2; ++i) first = std::min(first, call(days.size() - 1));
    const int n = bench::reporting::quick_rounds(rounds, first * days.size());
    std::vector<std::vector<double>> took(days.size());
    for (int round = 0; round < n; ++round)
      for (std::size_t d = 0; d < days.size(); ++d) took[d].push_back(call(d));
    for (std::size_t d = 0; d < days.size(); ++d) {
      figures.push_back(trading_median(took[d]) * 1e3);
      std::printf("%-28s day %s: %8.2f ms (%d rounds; goal under %.0f ms: %s)\n", label, days[d],
                  figures.back(), n, kDayGoalMs, figures.back() < kDayGoalMs ? "met" : "MISSED");
    }
    const auto [ratio, is_flat] = flat(figures);
    std::printf(
        "  flat as the history before the day grows: slowest / quickest %.2f (at most %.1f): %s\n",
        ratio, kFlat, is_flat ? "met" : "MISSED");
    std::fflush(stdout);
    last.push_back(figures.back());
  }
  if (sizes.empty()) return;
  // Each size's line: order lines, the business's day and North's day in ms.
  std::map<std::int64_t, std::pair<double, double>> by_size;
  if (std::FILE* in = std::fopen(sizes.c_str(), "r")) {
    long long lines = 0;
    double company = 0;
    double north = 0;
    while (std::fscanf(in, "%lld %lf %lf", &lines, &company, &north) == 3)
      by_size[lines] = {company, north};
    std::fclose(in);
  }
  by_size[order_lines] = {last[0], last[1]};
  if (std::FILE* out = std::fopen(sizes.c_str(), "w")) {
    for (const auto& [lines, ms] : by_size)
      std::fprintf(out, "%lld %.3f %.3f\n", static_cast<long long>(lines), ms.first, ms.second);
    std::fclose(out);
  }
  std::printf("profit_loss_summary, day %s across sizes (%s):\n", days.back(), sizes.c_str());
  std::vector<double> company;
  std::vector<double> north;
  for (const auto& [lines, ms] : by_size) {
    std::printf("  %10lld order lines: %8.2f ms, North %8.2f ms\n", static_cast<long long>(lines),
                ms.first, ms.second);
    company.push_back(ms.first);
    north.push_back(ms.second);
  }
  if (by_size.size() > 1)
    for (const auto& [name, ms] : {std::pair{"business", company}, std::pair{"North", north}}) {
      const auto [ratio, is_flat] = flat(ms);
      std::printf("  flat across sizes, %s: slowest / quickest %.2f (at most %.1f): %s\n", name,
                  ratio, kFlat, is_flat ? "met" : "MISSED");
    }
  std::fflush(stdout);
}

// What the profit and loss's kept sale days and booked spans add to the
// writes that reach them: the same writes as the salesperson orders', a
// wholesale order of 200 lines and a delivery of one line, with their triggers and with them
// dropped (both rolled back), medians of rounds; and the time to make both afresh.
template <class Write>
void pnl_write_figures(db::Pool& pool, const std::vector<Write>& team_writes) {
  std::vector<std::string> triggers;
  for (const auto& row :
       pool.fetch_all("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                      "'local_pnl_%'"))
    triggers.push_back(row.text("name"));
  std::vector<Write> writes = team_writes;
  // A wholesale order: what its kept spans cost grows with its lines.
  writes.push_back(
      {"a new booked order: 200 line inserts", 10, [](db::Executor& tx, int i) {
         const std::string id = fmt_id(0x7f, i);
         tx.execute(
             "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, "
             "location_id, status, order_date, discount_amount, total_amount, "
             "created_by) VALUES ($1, $2, $3, $4, $5, 'confirmed', '2025-06-01', "
             "'50.0000', '1950.0000', $6)",
             texts({id, kTenant, "SO-WH-" + std::to_string(i),
                    trading_seed::seeded_row_id(trading_seed::kCustomerTable, i), kLocation,
                    kUser}));
         for (int k = 0; k < 200; ++k)
           tx.execute(
               "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, "
               "unit_id, stock_quantity, unit_price, line_total) VALUES ($1, $2, "
               "$3, $4, $5, '1.0000', '10.0000', '10.0000')",
               texts({fmt_id(0x80, i * 200 + k), kTenant, id,
                      trading_seed::seeded_row_id(trading_seed::kProductTable, k % 20), kUnit}));
       }});
  writes.push_back(
      {"a delivery of one line", 1000, [](db::Executor& tx, int i) {
         const std::string order = trading_seed::seeded_row_id(10, i * 89 % 250000);
         const std::string delivery = fmt_id(0x7d, i);
         tx.execute(
             "INSERT INTO deliveries (id, tenant_id, sales_order_id, customer_id, "
             "from_location_id, status, dispatched_at, delivered_at) SELECT $1, tenant_id, id, "
             "customer_id, location_id, 'delivered', '2025-06-02T10:00:00Z', "
             "'2025-06-02T16:00:00Z' FROM sales_orders WHERE id = $2",
             texts({delivery, order}));
         tx.execute(
             "INSERT INTO delivery_items (id, tenant_id, delivery_id, product_id, unit_id, "
             "sales_order_item_id, stock_quantity, delivered_quantity) SELECT $1, tenant_id, $2, "
             "product_id, unit_id, id, '1.0000', '1.0000' FROM sales_order_items WHERE so_id = "
             "$3 ORDER BY id LIMIT 1",
             texts({fmt_id(0x7e, i), delivery, order}));
       }});
  for (const auto& w : writes) {
    const auto timed = [&](bool kept) {
      auto tx = pool.begin();
      if (!kept)
        for (const auto& t : triggers) tx.execute("DROP TRIGGER IF EXISTS " + t);
      // Each write ends as its commit would end it: the spans of the orders
      // it noted made again.
      auto* sqlite = db::sqlite_under(tx);
      const double took = trading_seconds([&] {
        for (int i = 0; i < w.count; ++i) {
          w.run(tx, i);
          sqlite->settle(true);
        }
      });
      tx.rollback();
      return took;
    };
    std::vector<double> with;
    std::vector<double> without;
    for (int round = 0; round < 3; ++round) {
      with.push_back(timed(true));
      without.push_back(timed(false));
    }
    const double a = trading_median(with) / w.count * 1e3;
    const double b = trading_median(without) / w.count * 1e3;
    std::printf("kept sale days and booked spans, %s: %.3f ms with, %.3f ms without (+%.3f ms)\n",
                w.name, a, b, a - b);
    std::fflush(stdout);
  }
  auto tx = pool.begin();
  tx.execute("DROP TRIGGER IF EXISTS local_pnl_sale_days_insert");
  tx.execute("DROP TRIGGER IF EXISTS local_pnl_booked_spans_item_insert");
  const double took = trading_seconds([&] { create_desktop_indexes_in(tx); });
  tx.rollback();
  std::printf("kept sale days and booked spans made afresh in %.1f s\n", took);
  std::fflush(stdout);
}

// What the kept salesperson orders (and the kept recognised lines' sums per
// order and day) add to the writes that reach them, on
// the trading workspace: each write inside a transaction with their
// triggers and with them dropped (both rolled back), medians of rounds; and
// the time to make the tables afresh.
void sales_team_write_figures(const std::filesystem::path& db_path) {
  auto owned = open_app_pool(db_path);
  auto& pool = *owned;
  std::vector<std::string> triggers;
  for (const auto& row :
       pool.fetch_all("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                      "'local_sales_team_orders_%'"))
    triggers.push_back(row.text("name"));
  struct Write {
    const char* name;
    int count;
    std::function<void(db::Executor&, int)> run;
  };
  const auto order_id = [](int i) { return trading_seed::seeded_row_id(10, i); };
  const std::vector<Write> writes{
      {"a new booked order: 20 line inserts and 2 salesperson records", 100,
       [](db::Executor& tx, int i) {
         const std::string id = fmt_id(0x7a, i);
         tx.execute(
             "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, "
             "status, order_date, total_amount, created_by) VALUES ($1, $2, $3, $4, $5, "
             "'confirmed', '2025-06-01', '200.0000', $6)",
             texts({id, kTenant, "SO-W-" + std::to_string(i),
                    trading_seed::seeded_row_id(trading_seed::kCustomerTable, i), kLocation,
                    kUser}));
         for (int k = 0; k < 20; ++k)
           tx.execute(
               "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, unit_id, "
               "stock_quantity, unit_price, line_total) VALUES ($1, $2, $3, $4, $5, '1.0000', "
               "'10.0000', '10.0000')",
               texts({fmt_id(0x7b, i * 20 + k), kTenant, id,
                      trading_seed::seeded_row_id(trading_seed::kProductTable, k), kUnit}));
         for (int k = 0; k < 2; ++k)
           tx.execute(
               "INSERT INTO sales_order_bill_salesmen (id, tenant_id, sales_order_id, "
               "employee_id, commission_type, commission_value) VALUES ($1, $2, $3, $4, "
               "'product_based', '50.0000')",
               texts({fmt_id(0x7c, i * 2 + k), kTenant, id, trading_seed::seeded_row_id(6, k)}));
       }},
      {"a line's total edited", 2000,
       [](db::Executor& tx, int i) {
         tx.execute("UPDATE sales_order_items SET line_total = '12.3400' WHERE id = $1",
                    texts({trading_seed::seeded_row_id(11, 4 * (i * 97 % 250000))}));
       }},
      {"a dispatch: an order's lines shipped and its status", 1000,
       [order_id](db::Executor& tx, int i) {
         const std::string id = order_id(i * 89 % 250000);
         tx.execute(
             "UPDATE sales_order_items SET shipped_quantity = stock_quantity, "
             "shipped_stock_quantity = stock_quantity WHERE so_id = $1",
             texts({id}));
         tx.execute(
             "UPDATE sales_orders SET status = CASE status WHEN 'completed' THEN 'confirmed' "
             "ELSE 'completed' END WHERE id = $1",
             texts({id}));
       }},
      {"an order cancelled", 1000,
       [order_id](db::Executor& tx, int i) {
         tx.execute("UPDATE sales_orders SET status = 'cancelled' WHERE id = $1",
                    texts({order_id(i * 89 % 250000)}));
       }},
  };
  // The kept recognised lines' sums per order and day follow every kept
  // line written: what they add to an order's kept lines made again (each
  // dispatch, delivery or edit of a delivered order does that).
  std::vector<std::string> order_day_triggers;
  for (const auto& row :
       pool.fetch_all("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                      "'local_recognized_order_days_%'"))
    order_day_triggers.push_back(row.text("name"));
  struct KeptWrite {
    const char* name;
    int count;
    const std::vector<std::string>* triggers;
    std::function<void(db::Executor&, int)> run;
  };
  std::vector<KeptWrite> kept_writes;
  for (const auto& w : writes) kept_writes.push_back({w.name, w.count, &triggers, w.run});
  kept_writes.push_back(
      {"(the sums per order and day) an order's 4 kept recognised lines made again", 1000,
       &order_day_triggers, [order_id](db::Executor& tx, int i) {
         tx.run_script(tr::recognized_sales_refresh("'" + kTenant + "'",
                                                    "'" + order_id(i * 89 % 250000) + "'"));
       }});
  // The flags of single lines per order and product are set by a statement
  // of the refresh itself: its cost alone, against nothing.
  static const std::vector<std::string> no_triggers;
  kept_writes.push_back({"(the single-line flags) an order's kept recognised lines flagged again",
                         1000, &no_triggers, [order_id](db::Executor& tx, int i) {
                           tx.run_script(tr::recognized_sales_single_update(
                               "'" + order_id(i * 89 % 250000) + "'", ""));
                         }});
  for (const auto& w : kept_writes) {
    const auto timed = [&](bool kept) {
      auto tx = pool.begin();
      if (!kept)
        for (const auto& t : *w.triggers) tx.execute("DROP TRIGGER IF EXISTS " + t);
      const double took = trading_seconds([&] {
        for (int i = 0; i < w.count; ++i) w.run(tx, i);
      });
      tx.rollback();
      return took;
    };
    std::vector<double> with;
    std::vector<double> without;
    for (int round = 0; round < 3; ++round) {
      with.push_back(timed(true));
      without.push_back(timed(false));
    }
    const double a = trading_median(with) / w.count * 1e3;
    const double b = trading_median(without) / w.count * 1e3;
    std::printf("kept salesperson orders, %s: %.3f ms with, %.3f ms without (+%.3f ms)\n", w.name,
                a, b, a - b);
    std::fflush(stdout);
  }
  {
    auto tx = pool.begin();
    tx.execute("DROP TRIGGER IF EXISTS local_sales_team_orders_order_insert");
    const double took = trading_seconds([&] { create_desktop_indexes_in(tx); });
    tx.rollback();
    std::printf("kept salesperson orders made afresh in %.1f s\n", took);
    std::fflush(stdout);
  }
  {
    auto tx = pool.begin();
    tx.execute("DROP TRIGGER IF EXISTS local_recognized_order_days_insert");
    const double took = trading_seconds([&] { create_desktop_indexes_in(tx); });
    tx.rollback();
    std::printf("kept recognised lines' sums per order and day made afresh in %.1f s\n", took);
    std::fflush(stdout);
  }
  pnl_write_figures(pool, writes);
}

// What a change of the tenant's zone costs on the trading workspace: the
// write itself (which notes the tenant, so that its reports read the
// documents) and the next start's remaking of the kept tables on the new
// days, in one transaction that is rolled back.
void zone_change_figures(const std::filesystem::path& db_path) {
  auto owned = open_app_pool(db_path);
  auto& pool = *owned;
  const std::int64_t lines =
      pool.fetch_one("SELECT COUNT(*) AS n FROM " + std::string(tr::kRecognizedSalesTable))
          .i64("n");
  auto tx = pool.begin();
  const double write = trading_seconds([&] {
    tx.execute("UPDATE tenants SET timezone = $1 WHERE id = $2",
               texts({"America/New_York", kTenant}));
  });
  const double start = trading_seconds([&] { create_desktop_indexes_in(tx); });
  tx.rollback();
  std::printf(
      "a change of the tenant's zone (%lld kept lines): the write %.4f s, the next start's "
      "remaking of the kept tables %.1f s\n",
      static_cast<long long>(lines), write, start);
  std::fflush(stdout);
}

void kept_build_figures(const std::filesystem::path& db_path) {
  auto owned = open_app_pool(db_path);
  auto& pool = *owned;
  const std::int64_t lines = pool.fetch_one("SELECT COUNT(*) AS n FROM sales_order_items").i64("n");
  // One trigger of each kept table; a kept table made from another is made
  // again with it (the sums of the kept sale lines with those lines).
  const std::vector<std::pair<const char*, const char*>> tables{
      {"products_search", "products_search_insert"},
      {"local_order_search", "local_order_search_sales_orders_insert"},
      {"local_sales_order_paid", "local_sales_order_paid_order_insert"},
      {"local_inbound_costs", "local_inbound_costs_insert"},
      {"local_ledger_month_counts", "local_ledger_month_counts_insert"},
      {"local_party_balances", "local_party_balances_sales_orders_insert"},
      {"local_stock_month_sums", "local_stock_month_sums_insert"},
      {"local_sales_bill_shift", "local_sales_bill_shift_item_insert"},
      {"local_recognized_sales (with its sums)", "local_recognized_sales_order_insert"},
      {"local_recognized_order_days", "local_recognized_order_days_insert"},
      {"local_pnl_sale_days", "local_pnl_sale_days_insert"},
      {"local_recognized_product_months", "local_recognized_product_months_insert"},
      {"local_booked_sales_lines", "local_booked_sales_lines_item_insert"},
      {"local_pnl_booked_spans", "local_pnl_booked_spans_order_insert"},
      {"local_sales_team_orders", "local_sales_team_orders_order_insert"}};
  std::printf("\nthe kept tables made afresh at a start (%lld order lines; %s)\n",
              static_cast<long long>(lines), load_average().c_str());
  // FV_BENCH_KEPT_ONLY=a,b: only the tables whose names hold one of those
  // texts. With FV_BENCH_PROFILE=1 each build's slowest statements follow it.
  std::vector<std::string> only;
  if (const char* list = std::getenv("FV_BENCH_KEPT_ONLY")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      only.emplace_back(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
  }
  const auto timed = [&](const std::vector<const char*>& triggers) {
    auto tx = pool.begin();
    for (const char* trigger : triggers)
      tx.execute("DROP TRIGGER IF EXISTS " + std::string(trigger));
    if (profiling_enabled()) profile_start();
    const double s = trading_seconds([&] { create_desktop_indexes_in(tx); });
    if (profiling_enabled()) {
      profile_stop();
      auto statements = profiled_statements();
      std::sort(statements.begin(), statements.end(),
                [](const auto& a, const auto& b) { return a.nanoseconds > b.nanoseconds; });
      for (std::size_t i = 0; i < statements.size() && i < 6; ++i)
        std::printf("    %8.0f ms %12llu steps  %.160s\n",
                    static_cast<double>(statements[i].nanoseconds) / 1e6,
                    static_cast<unsigned long long>(statements[i].vm_steps),
                    statements[i].sql.c_str());
      // FV_BENCH_KEPT_PLANS=1: the plans of the slowest three.
      if (const char* plans = std::getenv("FV_BENCH_KEPT_PLANS"); plans && *plans == '1')
        for (std::size_t i = 0; i < statements.size() && i < 3; ++i) {
          if (statements[i].expanded.rfind("INSERT", 0) != 0 &&
              statements[i].expanded.rfind("UPDATE", 0) != 0)
            continue;
          std::printf("    plan of statement %zu:\n", i + 1);
          for (const auto& row : tx.fetch_all("EXPLAIN QUERY PLAN " + statements[i].expanded))
            std::printf("      %s\n", row.text("detail").c_str());
        }
    }
    tx.rollback();
    return s;
  };
  std::vector<const char*> all;
  double sum = 0;
  for (const auto& [table, trigger] : tables) {
    if (!only.empty() && std::none_of(only.begin(), only.end(), [&](const std::string& o) {
          return std::string_view(table).find(o) != std::string_view::npos;
        }))
      continue;
    const double s = timed({trigger});
    sum += s;
    all.push_back(trigger);
    std::printf("  %-42s %8.1f s\n", table, s);
    std::fflush(stdout);
  }
  const double whole = timed(all);
  std::printf("  %-42s %8.1f s (goal under 20 s: %s, ratio %.1f)\n", "all of them", whole,
              whole < 20 ? "met" : "MISSED", whole / 20);
  std::fflush(stdout);
}

void kept_drop_figures(const std::filesystem::path& db_path) {
  auto owned = open_app_pool(db_path);
  auto& pool = *owned;
  std::printf("\nwhat freeing a kept table's pages costs (%s)\n", load_average().c_str());
  for (const auto& row : pool.fetch_all("SELECT * FROM pragma_auto_vacuum, pragma_secure_delete"))
    std::printf("  as opened: auto_vacuum %lld, secure_delete %lld\n",
                static_cast<long long>(row.i64("auto_vacuum")),
                static_cast<long long>(row.i64("secure_delete")));
  std::vector<std::string> tables{"local_recognized_sales", "local_pnl_booked_spans"};
  if (const char* only = std::getenv("FV_BENCH_KEPT_ONLY")) {
    tables.clear();
    for (std::string_view rest = only; !rest.empty();) {
      const auto comma = rest.find(',');
      tables.emplace_back(rest.substr(0, comma));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
  }
  const auto freed = [](db::Executor& tx) {
    return tx.fetch_one("SELECT freelist_count AS n FROM pragma_freelist_count").i64("n");
  };
  for (const auto& table : tables) {
    const auto rows = pool.fetch_one("SELECT COUNT(*) AS n FROM " + table).i64("n");
    std::printf("  %s (%lld rows)\n", table.c_str(), static_cast<long long>(rows));
    // Row deletes a chunk at a time, the indexes in place: the first rows
    // in the table's order.
    std::string key;
    for (const auto& c : pool.fetch_all("SELECT name FROM pragma_table_info('" + table +
                                        "') WHERE pk > 0 ORDER BY pk"))
      key += (key.empty() ? "" : ", ") + c.text("name");
    if (key.empty()) key = "rowid";
    for (const int n : {1'000, 4'000}) {
      auto tx = pool.begin();
      tx.execute("PRAGMA secure_delete = 1");
      const auto before = freed(tx);
      const double s = trading_seconds([&] {
        tx.execute("DELETE FROM " + table + " WHERE (" + key + ") IN (SELECT " + key + " FROM " +
                   table + " LIMIT " + std::to_string(n) + ")");
      });
      std::printf(
          "    %5d rows deleted, indexes in place: %8.1f ms (%.1f us a row, %lld pages freed)\n", n,
          s * 1000, s * 1e6 / n, static_cast<long long>(freed(tx) - before));
      tx.rollback();
    }
    for (const int secure : {1, 0}) {
      auto tx = pool.begin();
      tx.execute("PRAGMA secure_delete = " + std::to_string(secure));
      double all = 0;
      for (const auto& index :
           tx.fetch_all("SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = $1 "
                        "AND sql IS NOT NULL",
                        {db::Value::text(table)})) {
        const auto before = freed(tx);
        const double s =
            trading_seconds([&] { tx.execute("DROP INDEX \"" + index.text("name") + "\""); });
        all += s;
        std::printf("    secure_delete %d: DROP INDEX %-36s %8.1f ms (%lld pages)\n", secure,
                    index.text("name").c_str(), s * 1000,
                    static_cast<long long>(freed(tx) - before));
      }
      const auto before = freed(tx);
      const double s = trading_seconds([&] { tx.execute("DROP TABLE " + table); });
      all += s;
      std::printf(
          "    secure_delete %d: DROP TABLE (its indexes gone) %8.1f ms (%lld pages); all %.1f s\n",
          secure, s * 1000, static_cast<long long>(freed(tx) - before), all);
      tx.rollback();
      auto again = pool.begin();
      again.execute("PRAGMA secure_delete = " + std::to_string(secure));
      const auto at = freed(again);
      const double whole = trading_seconds([&] { again.execute("DROP TABLE " + table); });
      std::printf("    secure_delete %d: DROP TABLE with its indexes %8.1f s (%lld pages)\n",
                  secure, whole, static_cast<long long>(freed(again) - at));
      again.rollback();
      pool.execute("PRAGMA secure_delete = 1");
    }
    std::fflush(stdout);
  }
}

namespace {

// The bytes this process has read from and written to the disk so far
// (/proc/self/io: what reached the block layer, its threads' together).
struct DiskBytes {
  double read = 0;
  double written = 0;
};

DiskBytes disk_bytes() {
  DiskBytes out;
  if (std::FILE* f = std::fopen("/proc/self/io", "r")) {
    char key[64];
    unsigned long long value = 0;
    while (std::fscanf(f, "%63[^:]: %llu\n", key, &value) == 2) {
      if (std::string_view(key) == "read_bytes") out.read = static_cast<double>(value);
      if (std::string_view(key) == "write_bytes") out.written = static_cast<double>(value);
    }
    std::fclose(f);
  }
  return out;
}

}  // namespace

void kept_background_figures(const std::filesystem::path& db_path) {
  namespace ml = migrations::local;
  auto pool = open_app_pool(db_path);
  const std::int64_t lines =
      pool->fetch_one("SELECT COUNT(*) AS n FROM sales_order_items").i64("n");
  // One trigger of each table filled in the background: a start after an
  // update that writes all of them differently.
  {
    auto tx = pool->begin();
    drop_background_build_triggers(tx);
    // FV_BENCH_KEPT_OLD=lines or spans: that table's form an earlier one
    // (an index of it missing), so that the start sets it aside.
    if (const char* old = std::getenv("FV_BENCH_KEPT_OLD")) {
      const std::string_view which = old;
      if (which == "lines")
        tx.execute("DROP INDEX IF EXISTS local_recognized_sales_branch_products");
      if (which == "spans") tx.execute("DROP INDEX IF EXISTS local_pnl_booked_spans_reach");
    }
    // FV_BENCH_KEPT_ALONE=order_days, sale_days or product_months: one of
    // the sums kept from the recognised lines made again alone (one of its
    // triggers dropped).
    if (const char* alone = std::getenv("FV_BENCH_KEPT_ALONE")) {
      const std::string_view which = alone;
      if (which == "order_days")
        tx.execute("DROP TRIGGER IF EXISTS local_recognized_order_days_insert");
      if (which == "sale_days") tx.execute("DROP TRIGGER IF EXISTS local_pnl_sale_days_insert");
      if (which == "product_months")
        tx.execute("DROP TRIGGER IF EXISTS local_recognized_product_months_insert");
    }
    tx.execute("CREATE TABLE IF NOT EXISTS bench_one_row (id INTEGER PRIMARY KEY, n INTEGER)");
    tx.execute("INSERT OR REPLACE INTO bench_one_row (id, n) VALUES (1, 0)");
    tx.commit();
  }
  std::printf("\nthe kept tables filled in the background after a start (%lld order lines; %s)\n",
              static_cast<long long>(lines), load_average().c_str());
  const double file_bytes = static_cast<double>(std::filesystem::file_size(db_path));
  const DiskBytes disk_before = disk_bytes();
  const double start =
      trading_seconds([&] { ml::create_desktop_indexes(*pool, ml::KeptBuilds::in_background); });
  std::printf("  start until the program answers %10.2f s (goal well under 20 s: %s)\n", start,
              start < 20 ? "met" : "MISSED");
  std::fflush(stdout);

  // A one-row write every 50 ms beside the build, timed from asking for
  // the write to its commit.
  std::atomic<bool> done{false};
  std::vector<double> waits;
  std::mutex waits_mutex;
  double longest_so_far = 0;
  // The longest of the one-row writes' own time, once the gate was theirs
  // (a commit that checkpoints the log itself).
  double longest_own = 0;
  std::thread writer([&] {
    std::int64_t n = 0;
    while (!done.load()) {
      double own = 0;
      const double s = trading_seconds([&] {
        auto tx = pool->begin();
        own = trading_seconds([&] {
          tx.execute("UPDATE bench_one_row SET n = $1 WHERE id = 1", {db::Value::i64(++n)});
          tx.commit();
        });
      });
      {
        std::lock_guard lock(waits_mutex);
        waits.push_back(s * 1000);
        longest_so_far = std::max(longest_so_far, s * 1000);
        longest_own = std::max(longest_own, own * 1000);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  struct Build {
    double seconds = 0;
    double longest = 0;
    std::int64_t chunks = 0;
    std::int64_t orders = 0;
    std::int64_t lines = 0;
    std::int64_t longest_lines = 0;
    // Chunks taken back for running past the worker's limit, and their time.
    std::int64_t overran = 0;
    double overran_seconds = 0;
    // The longest hold of the write gate (the chunk less its wait for
    // the gate), and the longest wait and commit of a chunk.
    double longest_held = 0;
    double longest_wait = 0;
    double longest_commit = 0;
  };
  std::map<std::string, Build> builds;
  std::mutex builds_mutex;
  const auto began = std::chrono::steady_clock::now();
  // FV_BENCH_KEPT_LIMIT_MS=n: the worker's limit on a chunk n ms instead of
  // its own (0: none, as before it had one).
  auto chunk_limit = desktop::state::KeptTablesWorker::kChunkLimit;
  if (const char* limit = std::getenv("FV_BENCH_KEPT_LIMIT_MS"))
    chunk_limit = std::chrono::milliseconds(std::stoll(limit));
  desktop::state::KeptTablesWorker worker(
      pool,
      [&](const ml::KeptChunk& chunk, std::chrono::nanoseconds took) {
        std::lock_guard lock(builds_mutex);
        auto& b = builds[chunk.build];
        const double s = std::chrono::duration<double>(took).count();
        b.seconds += s;
        if (s > b.longest) b.longest_lines = chunk.lines;
        b.longest = std::max(b.longest, s);
        const double waited = std::chrono::duration<double>(chunk.waited).count();
        b.longest_held = std::max(b.longest_held, s - waited);
        b.longest_wait = std::max(b.longest_wait, waited);
        b.longest_commit =
            std::max(b.longest_commit, std::chrono::duration<double>(chunk.committing).count());
        ++b.chunks;
        if (chunk.overran) {
          ++b.overran;
          b.overran_seconds += s;
        } else {
          b.orders += chunk.orders;
          b.lines += chunk.lines;
        }
        // Every chunk over 300 ms: its wait for the gate and its commit.
        if (s > 0.3)
          std::printf(
              "  a chunk of %s over 300 ms: %.0f ms (waited %.0f ms for the gate, worked %.0f "
              "ms, commit %.0f ms%s), %lld keys, %lld lines\n",
              chunk.build.c_str(), s * 1000, waited * 1000,
              std::chrono::duration<double>(chunk.working).count() * 1000,
              std::chrono::duration<double>(chunk.committing).count() * 1000,
              chunk.overran
                  ? fmt::format(", taken back in {:.0f} ms after the limit",
                                std::chrono::duration<double>(chunk.taking_back).count() * 1000)
                        .c_str()
                  : "",
              static_cast<long long>(chunk.orders), static_cast<long long>(chunk.lines));
        // With FV_BENCH_PROFILE=1 the slowest statements of every chunk over
        // 300 ms (the one-row writes' among them).
        if (profiling_enabled()) {
          profile_stop();
          if (s > 0.3) {
            auto statements = profiled_statements();
            std::sort(statements.begin(), statements.end(),
                      [](const auto& x, const auto& y) { return x.nanoseconds > y.nanoseconds; });
            std::printf("  a chunk of %s: %.0f ms, %lld orders, %lld lines\n", chunk.build.c_str(),
                        s * 1000, static_cast<long long>(chunk.orders),
                        static_cast<long long>(chunk.lines));
            for (std::size_t i = 0; i < statements.size() && i < 5; ++i)
              std::printf("    %8.0f ms %12llu steps %8llu misses  %.140s\n",
                          static_cast<double>(statements[i].nanoseconds) / 1e6,
                          static_cast<unsigned long long>(statements[i].vm_steps),
                          static_cast<unsigned long long>(statements[i].cache_misses),
                          statements[i].sql.c_str());
          }
          profile_start();
        }
        // A line every half minute: a fill of a million lines takes long.
        static auto last_line = std::chrono::steady_clock::now();
        if (const auto now = std::chrono::steady_clock::now();
            now - last_line > std::chrono::seconds(30)) {
          last_line = now;
          std::lock_guard wait_lock(waits_mutex);
          std::printf(
              "  ... %-28s %8lld orders in %6lld chunks, %6.1f s, longest chunk %5.0f ms, %.0f "
              "orders/s; %zu one-row writes, longest %.0f ms\n",
              chunk.build.c_str(), static_cast<long long>(b.orders),
              static_cast<long long>(b.chunks), b.seconds, b.longest * 1000,
              static_cast<double>(b.orders) / std::max(b.seconds, 1e-9), waits.size(),
              longest_so_far);
          std::fflush(stdout);
        }
        if (chunk.finished) {
          std::printf(
              "  %-32s %8.1f s in %lld chunks, longest chunk %6.0f ms (%lld lines; %lld orders, "
              "%lld "
              "lines in all; %lld chunks taken back, %.1f s)\n",
              chunk.build.c_str(), b.seconds, static_cast<long long>(b.chunks), b.longest * 1000,
              static_cast<long long>(b.longest_lines), static_cast<long long>(b.orders),
              static_cast<long long>(b.lines), static_cast<long long>(b.overran),
              b.overran_seconds);
          std::printf(
              "  %-32s longest hold of the gate %6.0f ms, longest wait for it %6.0f ms, longest "
              "commit %6.0f ms\n",
              "", b.longest_held * 1000, b.longest_wait * 1000, b.longest_commit * 1000);
          std::fflush(stdout);
        }
      },
      chunk_limit);
  if (profiling_enabled()) profile_start();
  worker.start();
  // FV_BENCH_KEPT_SECONDS=n: the worker stopped after n seconds, the build
  // left midway for the next start.
  if (const char* limit = std::getenv("FV_BENCH_KEPT_SECONDS")) {
    const auto until = began + std::chrono::seconds(std::stoll(limit));
    for (;;) {
      {
        std::lock_guard lock(builds_mutex);
        if (ml::next_kept_chunk(*pool).empty()) break;
      }
      if (std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    worker.stop();
  }
  worker.join();
  const double whole =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const DiskBytes disk_after = disk_bytes();
  done = true;
  writer.join();
  double longest_chunk = 0;
  for (const auto& [name, b] : builds) longest_chunk = std::max(longest_chunk, b.longest);
  std::sort(waits.begin(), waits.end());
  const double longest_wait = waits.empty() ? 0 : waits.back();
  const double p99 = waits.empty() ? 0 : waits[waits.size() * 99 / 100];
  std::printf(
      "  the background build, whole      %10.1f s (goal at a million lines within 300 s: %s)\n",
      whole, whole <= 300 ? "met" : "MISSED");
  // From the start on: what the start and the chunks wrote, the file's log
  // and its copies into the file among it.
  const double written = disk_after.written - disk_before.written;
  std::printf(
      "  written %.2f GB, read %.2f GB, for a file of %.2f GB: %.2f times its size (goal at most "
      "3: %s)\n",
      written / 1e9, (disk_after.read - disk_before.read) / 1e9, file_bytes / 1e9,
      written / file_bytes, written <= 3 * file_bytes ? "met" : "MISSED");
  std::int64_t overran = 0;
  double longest_held = 0;
  for (const auto& [name, b] : builds) {
    overran += b.overran;
    longest_held = std::max(longest_held, b.longest_held);
  }
  // The worker's limit is 250 ms from the chunk's begin; the chunk as timed
  // also holds its wait for the gate, and its hold the commit's pages.
  std::printf("  longest chunk                    %10.0f ms (%lld chunks taken back)\n",
              longest_chunk * 1000, static_cast<long long>(overran));
  std::printf("  longest hold of the write gate   %10.0f ms (goal under 250 ms: %s)\n",
              longest_held * 1000, longest_held < 0.25 ? "met" : "MISSED");
  std::printf(
      "  one-row write beside it: longest %.0f ms, 99th percentile %.0f ms (goal under 100 ms: "
      "%s), median %.1f ms (%zu writes); its own longest, the gate taken, %.0f ms\n",
      longest_wait, p99, p99 < 100 ? "met" : "MISSED", waits.empty() ? 0 : waits[waits.size() / 2],
      waits.size(), longest_own);
  std::printf("  %s\n", load_average().c_str());
  std::fflush(stdout);
}

void query_plans(const std::filesystem::path& db_path, const std::set<std::string>& only) {
  auto pool = open_app_pool(db_path);
  // FV_BENCH_PLAN_RANGE=day or month: the plans of that range instead.
  const char* name = std::getenv("FV_BENCH_PLAN_RANGE");
  const auto range = std::find_if(kReportRanges.begin(), kReportRanges.end(), [&](const auto& r) {
    return name != nullptr && std::string_view(r.name) == name;
  });
  const ReportRange& of = range == kReportRanges.end() ? kReportRanges.back() : *range;
  const auto period = trading_period_of(of);
  for (const auto& c : trading_cases()) {
    if (!only.empty() && !only.contains(c.code)) continue;
    profile_start();
    c.bare(*pool, period);
    profile_stop();
    std::printf("\n== %s%s (a %s)\n", c.code, c.extra.contains("location_id") ? " (North)" : "",
                of.name);
    for (const auto& s : profiled_statements()) {
      std::printf("  statement: %.1f ms, %llu steps\n", static_cast<double>(s.nanoseconds) / 1e6,
                  static_cast<unsigned long long>(s.vm_steps));
      for (const auto& row : pool->fetch_all("EXPLAIN QUERY PLAN " + s.expanded))
        std::printf("    %s\n", row.text("detail").c_str());
    }
    std::fflush(stdout);
  }
}

}  // namespace ferrovane::bench::trading_bench
