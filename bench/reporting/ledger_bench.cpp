// The party statement, the receivables aging and the cash book.
//
// Workspace: a customer with 50,000 sales orders over two years (two items
// each, one billed a day or two after its order) and 25,000 cash payments;
// 50,000 further customers with an order each, half of them with a cash
// payment. Figures, each the median of interleaved calls through the real
// engine against the floor of the bare statements the command runs (with the
// session, permission and catalogue reads, and the run's history row where
// the command writes one), the floor's statements run as a task of the
// engine's runtime and timed on its worker from the task's start to its end:
// the same statements on the thread and core that run the engine's calls
// (the engine's next call goes to that worker, the one that went idle last),
// the hand-over there and back left out, so that it counts against the
// engine. A floor timed on the bench's own thread instead would have the two
// sides take the connection's pages and statements from each other's core in
// turn, which the program's commands, one worker after the other, do not:
// a call of a tenth of a millisecond then takes up to 1.7 times as long on
// either side, however small the command's own work over its statements.
//   - the big customer's statement for a quarter (`reporting_get_party_statement`);
//   - the statement of a customer with one order among all of it (the cost
//     must not grow with the other customers' documents);
//   - the receivables aging over the 51,001 customers (`reporting_run_report`);
//   - the cash book of a year.
// Goals: at most 1.5x the floor; a quarter's statement under 200 ms.
// FV_LEDGER_DB=path keeps the workspace between runs; FV_LEDGER_PLAN=1 prints
// each statement's time and plan; FV_LEDGER_SPLIT=1 times the executors alone;
// FV_LEDGER_TRY=file times the statements of that file (separated by lines of
// "--", bound with the quarter statement's values) and prints their first row.
// FV_LEDGER_ROUNDS=n runs at least n interleaved rounds per figure instead of 9
// (a quick figure runs about 1.5 s of engine calls, at most 101).
// FV_LEDGER_REPEAT=n makes n engine calls of a statement for a profiler and
// ends (FV_LEDGER_REPEAT_PAIR=text: of the statement whose name holds it).
#include "ledger_bench.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "application/rbac/check_permission.hpp"
#include "application/reporting/executor.hpp"
#include "application/reporting/party_statement.hpp"
#include "bench_support.hpp"
#include "migrations/shared/report_steps.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/reporting/ledger_reports.hpp"
#include "persistence/reporting/party_statement.hpp"
#include "run_floor.hpp"

namespace ferrovane::bench::ledger {

namespace {

namespace db = persistence::db;
using domain::shared::BusinessDate;
using domain::shared::Uuid;
using LedgerClock = std::chrono::steady_clock;

constexpr std::int64_t kBigOrders = 50'000;
constexpr std::int64_t kBigPayments = 25'000;
constexpr std::int64_t kOtherCustomers = 50'000;
const std::string kBigCustomer = "0190f5a2-6c1e-7a3b-9c4d-5e6f70c10001";
const std::string kSmallCustomer = "0190f5a2-6c1e-7a3b-9c4d-5e6f70c10002";
const std::string kLedgerProduct = "0190f5a2-6c1e-7a3b-9c4d-5e6f70c10003";
constexpr int kLedgerRounds = 9;
// FV_LEDGER_ROUNDS=n runs n rounds instead (a steadier median on a busy host).
int ledger_rounds() {
  const char* set = std::getenv("FV_LEDGER_ROUNDS");
  const int n = set ? std::atoi(set) : 0;
  return n > 0 ? n : kLedgerRounds;
}

void seed_ledger(db::Pool& pool) {
  seed_owner(pool, "%");
  seed_location(pool);
  pool.run_script(
      migrations::shared::seed_report_definitions_sqlite(migrations::shared::kSeedReports));
  pool.run_script(
      migrations::shared::seed_report_definitions_sqlite(migrations::shared::kSimpleShopReports));
  auto tx = pool.begin();
  seed_product(tx, kLedgerProduct, "LEDGER-1");
  tx.execute(
      "INSERT INTO customers (id, tenant_id, code, name, type, city, phone) VALUES ($1, $2, "
      "'BIG', 'Big Buyer', 'retail', 'Lahore', '0300'), ($3, $2, 'SMALL', 'Small Buyer', "
      "'retail', 'Multan', '0301')",
      texts({kBigCustomer, kTenant, kSmallCustomer}));
  // The big customer's orders, about 68 a day over 2024 and 2025, and their
  // two items (the second billed 0 to 2 days after its order).
  const std::string order_id = "printf('0190f5a2-0000-7000-8000-%012d', i)";
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $4) INSERT "
      "INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, order_date, status, "
      "subtotal, tax_amount, total_amount, created_by) SELECT " +
          order_id +
          ", $1, 'SO-' || i, $2, $3, date('2024-01-01', '+' || (i % 730) || ' days'), "
          "'confirmed', printf('%d.0000', 100 + i % 7), '0', printf('%d.0000', 100 + i % 7), $5 "
          "FROM n",
      {db::Value::text(kTenant), db::Value::text(kBigCustomer), db::Value::text(kLocation),
       db::Value::i64(kBigOrders), db::Value::text(kUser)});
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $3) INSERT "
      "INTO sales_order_items (id, tenant_id, so_id, product_id, stock_quantity, unit_price, "
      "line_total, bill_reference, bill_date) SELECT " +
          std::string(kSqlUuid) + ", $1, " + order_id +
          ", $2, '1.0000', '60.0000', '60.0000', NULL, NULL FROM n UNION ALL SELECT " +
          std::string(kSqlUuid) + ", $1, " + order_id +
          ", $2, '1.0000', printf('%d.0000', 40 + i % 7), printf('%d.0000', 40 + i % 7), 'B-' || "
          "i, date('2024-01-01', '+' || (i % 730 + i % 3) || ' days') FROM n",
      {db::Value::text(kTenant), db::Value::text(kLedgerProduct), db::Value::i64(kBigOrders)});
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $4) INSERT "
      "INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, party_id, "
      "amount, method, status, location_id, created_by) SELECT " +
          std::string(kSqlUuid) +
          ", $1, 'TXB-' || i, 'in', strftime('%Y-%m-%dT10:00:00Z', '2024-01-01', '+' || (i % 730) "
          "|| ' days'), 'customer', $2, '150.0000', 'cash', 'posted', $3, $5 FROM n",
      {db::Value::text(kTenant), db::Value::text(kBigCustomer), db::Value::text(kLocation),
       db::Value::i64(kBigPayments), db::Value::text(kUser)});
  // The other customers: one order each in 2025, half of them paid in part.
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $2) INSERT "
      "INTO customers (id, tenant_id, code, name, type, city) SELECT printf('0190f5a2-0000-7000-"
      "9000-%012d', i), $1, 'C-' || i, 'Customer ' || i, 'retail', 'City ' || (i % 40) FROM n",
      {db::Value::text(kTenant), db::Value::i64(kOtherCustomers)});
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $3) INSERT "
      "INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, order_date, status, "
      "subtotal, tax_amount, total_amount, created_by) SELECT " +
          std::string(kSqlUuid) +
          ", $1, 'SOC-' || i, printf('0190f5a2-0000-7000-9000-%012d', i), $2, date('2025-01-01', "
          "'+' || (i % 365) || ' days'), 'confirmed', '250.5000', '0', '250.5000', $4 FROM n",
      {db::Value::text(kTenant), db::Value::text(kLocation), db::Value::i64(kOtherCustomers),
       db::Value::text(kUser)});
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 2 FROM n WHERE i + 2 < $3) INSERT "
      "INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, party_id, "
      "amount, method, status, location_id, created_by) SELECT " +
          std::string(kSqlUuid) +
          ", $1, 'TXC-' || i, 'in', strftime('%Y-%m-%dT12:00:00Z', '2025-01-01', '+' || (i % 365) "
          "|| ' days'), 'customer', printf('0190f5a2-0000-7000-9000-%012d', i), '100.0000', "
          "'cash', 'posted', $2, $4 FROM n",
      {db::Value::text(kTenant), db::Value::text(kLocation), db::Value::i64(kOtherCustomers),
       db::Value::text(kUser)});
  tx.execute(
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, order_date, "
      "status, subtotal, tax_amount, total_amount, created_by) VALUES "
      "('0190f5a2-6c1e-7a3b-9c4d-5e6f70c10004', $1, 'SO-SMALL', $2, $3, '2025-05-05', "
      "'confirmed', '75.0000', '0', '75.0000', $4)",
      texts({kTenant, kSmallCustomer, kLocation, kUser}));
  tx.commit();
}

double ledger_median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double ledger_seconds(F&& f) {
  const auto start = LedgerClock::now();
  f();
  return std::chrono::duration<double>(LedgerClock::now() - start).count();
}

// Engine and floor in turns, each round starting with the other side;
// `floor` runs the floor's statements and returns the seconds they took
// where it timed them. A quick figure runs more rounds (about 1.5 s of
// engine calls, at most 101, as the other report benches do), so that the
// median of a call of a tenth of a millisecond stands above the machine's
// noise.
template <class Engine, class Floor>
void ledger_pair(const char* name, Engine&& engine, Floor&& floor, double goal_ms = 0) {
  std::vector<double> e;
  std::vector<double> b;
  const double first = ledger_seconds(engine);  // warms the caches of both sides once
  floor();
  const int rounds = reporting::quick_rounds(ledger_rounds(), first);
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      e.push_back(ledger_seconds(engine));
      b.push_back(floor());
    } else {
      b.push_back(floor());
      e.push_back(ledger_seconds(engine));
    }
  }
  const double em = ledger_median(e) * 1e3;
  const double bm = ledger_median(b) * 1e3;
  double load[1] = {0};
  ::getloadavg(load, 1);
  std::printf("%-44s %10.2f %10.2f %7.2f %6s %s  (%d rounds, load %.1f)\n", name, em, bm, em / bm,
              em / bm <= 1.5 ? "met" : "MISSED",
              goal_ms > 0 ? (em < goal_ms ? "< goal ms" : "OVER goal ms") : "", rounds, load[0]);
  std::fflush(stdout);
}

}  // namespace

// With FV_LEDGER_PLAN=1, each statement of a floor is timed once and its
// plan printed before the figure.
void explain_statements(db::Pool& pool, const std::vector<std::string>& texts_run,
                        const db::Values& values) {
  if (std::getenv("FV_LEDGER_PLAN") == nullptr) return;
  for (const auto& sql : texts_run) {
    const double s = ledger_seconds([&] { pool.fetch_all(sql, values); });
    std::printf("  %8.2f ms  %.110s\n", s * 1e3, sql.c_str());
    if (std::getenv("FV_LEDGER_PLAN_TEXT") != nullptr) std::printf("%s\n--\n", sql.c_str());
    for (const auto& row : pool.fetch_all("EXPLAIN QUERY PLAN " + sql, values))
      std::printf("             %s\n", row.text("detail").c_str());
  }
}

std::string ledger_cell_text(const db::Cell& cell) {
  switch (cell.storage) {
    case db::Storage::Null:
      return "NULL";
    case db::Storage::Integer:
      return std::to_string(cell.integer);
    case db::Storage::Real:
      return std::to_string(cell.real);
    default:
      return cell.text;
  }
}

// With FV_LEDGER_TRY=file, the statements of that file, each timed (the
// median of five calls) with its first row, bound with the values of the
// big customer's quarter statement.
void try_statements(db::Pool& pool, const db::Values& values) {
  const char* file = std::getenv("FV_LEDGER_TRY");
  if (file == nullptr) return;
  std::ifstream in(file);
  std::vector<std::string> texts_read(1);
  for (std::string line; std::getline(in, line);) {
    if (line == "--")
      texts_read.emplace_back();
    else
      texts_read.back() += line + "\n";
  }
  for (const auto& sql : texts_read) {
    if (sql.find_first_not_of(" \n") == std::string::npos) continue;
    std::vector<double> t;
    std::vector<db::Row> rows;
    for (int i = 0; i < 5; ++i)
      t.push_back(ledger_seconds([&] { rows = pool.fetch_all(sql, values); }));
    std::printf("  %8.2f ms  %zu rows  %.100s\n", ledger_median(t) * 1e3, rows.size(), sql.c_str());
    if (!rows.empty())
      for (std::size_t c = 0; c < rows.front().size(); ++c)
        std::printf("             %s = %s\n", rows.front().column_name(c).c_str(),
                    ledger_cell_text(rows.front().cell(c)).c_str());
  }
}

void run_ledger_figures() {
  // FV_LEDGER_DB keeps the workspace at that path between runs (seeded when missing).
  const char* kept = std::getenv("FV_LEDGER_DB");
  const auto path = kept ? std::filesystem::path(kept) : bench_dir("reporting") / "ledger.db";
  const bool seeded = !kept || !std::filesystem::exists(path);
  if (seeded)
    seed_file_in_child(
        path, [](db::Pool& pool) { seed_ledger(pool); }, "ledger workspace");
  auto pool = open_app_pool(path);
  // As the program does on every start (a kept file from an earlier build
  // gets the indexes and kept tables added since).
  create_desktop_indexes(*pool);
  EngineHost host(pool);
  // FV_BENCH_CALLING=1: the statements also through an engine that runs its
  // tasks on the calling thread (not a goal figure: what the command's own
  // work costs apart from the hand-over to a worker and back).
  std::optional<EngineHost> calling_host;
  if (std::getenv("FV_BENCH_CALLING") != nullptr)
    calling_host.emplace(pool, TaskPlace::CallingThread);
  // FV_LEDGER_ONLY=text: only the figures whose name holds the text.
  const char* only = std::getenv("FV_LEDGER_ONLY");
  const auto wanted = [only](const char* name) {
    return only == nullptr || std::string_view(name).find(only) != std::string_view::npos;
  };
  const Uuid tenant = Uuid::parse(kTenant).value();
  const Uuid user = Uuid::parse(kUser).value();
  namespace ps = persistence::reporting::statement;
  namespace pl = persistence::reporting::ledger;
  namespace aps = application::reporting::party_statement;

  // What every command reads before its work: the session and the permission.
  const auto session_reads = [&](const char* permission) {
    read_session(*pool);
    application::rbac::check(*pool, tenant, user, permission);
  };
  std::printf(
      "\nledger reports: %lld orders and %lld payments of one customer, %lld further "
      "customers (at least %d rounds, medians)\n",
      static_cast<long long>(kBigOrders), static_cast<long long>(kBigPayments),
      static_cast<long long>(kOtherCustomers), ledger_rounds());
  if (seeded)
    std::printf(
        "(the workspace was seeded by this run, its ~560 MB just written: both sides' times "
        "have been up to 1.7x those of a later run on the same file; the ratios hold)\n");
  std::printf("%-44s %10s %10s %7s\n", "figure", "engine ms", "floor ms", "ratio");
  if (std::getenv("FV_LEDGER_TRY") != nullptr) {
    try_statements(
        *pool, ps::statement_text_values(tenant, "customer", Uuid::parse(kBigCustomer).value(),
                                         BusinessDate::parse("2025-04-01").value(),
                                         BusinessDate::parse("2025-06-30").value(), std::nullopt));
    std::fflush(stdout);
    return;
  }

  const auto statement_pair = [&](const char* name, const std::string& party, const char* from,
                                  const char* to, double goal) {
    if (!wanted(name)) return;
    const std::string payload =
        nlohmann::json{
            {"input",
             {{"partyType", "customer"}, {"partyId", party}, {"dateFrom", from}, {"dateTo", to}}}}
            .dump();
    const auto values = ps::statement_text_values(tenant, "customer", Uuid::parse(party).value(),
                                                  BusinessDate::parse(from).value(),
                                                  BusinessDate::parse(to).value(), std::nullopt);
    const bool kept_shift = ps::bill_shift_kept(*pool);
    const auto texts_run =
        ps::statement_texts(db::BackendKind::Sqlite, "customer", false,
                            !kept_shift && ps::billed_items_first(*pool, values), kept_shift);
    explain_statements(*pool, texts_run, values);
    if (std::getenv("FV_LEDGER_SPLIT") != nullptr) {
      // Where the call's time goes: the repository, the use case, its reply text.
      const aps::StatementRequest request{tenant, user, "customer",  Uuid::parse(party).value(),
                                          from,   to,   std::nullopt};
      std::vector<double> repo, use_case, reply, engine;
      for (int i = 0; i < 5; ++i) {
        repo.push_back(ledger_seconds([&] {
          ps::party_statement(*pool, tenant, "customer", Uuid::parse(party).value(),
                              BusinessDate::parse(from).value(), BusinessDate::parse(to).value(),
                              std::nullopt);
        }));
        records::reporting::PartyStatement statement;
        use_case.push_back(ledger_seconds([&] { statement = aps::execute(*pool, request); }));
        reply.push_back(ledger_seconds([&] { (void)records::write_text(statement); }));
        engine.push_back(
            ledger_seconds([&] { host.call("reporting_get_party_statement", payload); }));
      }
      // The balances alone, from the kept figures and summed over every row.
      std::vector<double> kept_sums, full_sums;
      for (int i = 0; i < 7; ++i)
        for (const bool kept_figures : {true, false})
          (kept_figures ? kept_sums : full_sums).push_back(ledger_seconds([&] {
            ps::statement_balances(*pool, tenant, "customer", Uuid::parse(party).value(),
                                   BusinessDate::parse(from).value(),
                                   BusinessDate::parse(to).value(), std::nullopt, kept_figures);
          }));
      std::printf("  %s: balances from the kept figures %.2f ms, over every row %.2f ms\n", name,
                  ledger_median(kept_sums) * 1e3, ledger_median(full_sums) * 1e3);
      std::printf(
          "  %s: repository %.2f ms, use case %.2f ms, reply text %.2f ms, engine %.2f ms\n", name,
          ledger_median(repo) * 1e3, ledger_median(use_case) * 1e3, ledger_median(reply) * 1e3,
          ledger_median(engine) * 1e3);
    }
    const char* repeat_pair = std::getenv("FV_LEDGER_REPEAT_PAIR");
    if (const char* repeat = std::getenv("FV_LEDGER_REPEAT");
        repeat && (!repeat_pair || std::string(name).find(repeat_pair) != std::string::npos)) {
      // For a profiler: the engine's calls alone, that many times (of the
      // first statement, or of the one whose name holds FV_LEDGER_REPEAT_PAIR).
      const bool repository = std::getenv("FV_LEDGER_REPEAT_REPOSITORY") != nullptr;
      for (int i = 0; i < std::atoi(repeat); ++i) {
        if (repository)
          ps::party_statement(*pool, tenant, "customer", Uuid::parse(party).value(),
                              BusinessDate::parse(from).value(), BusinessDate::parse(to).value(),
                              std::nullopt);
        else
          host.call("reporting_get_party_statement", payload);
      }
      std::fflush(stdout);
      std::_Exit(0);
    }
    const auto floor = [&] {
      session_reads("customer:read");
      if (!kept_shift) ps::billed_items_first(*pool, values);
      for (const auto& sql : texts_run) pool->fetch_all(sql, values);
    };
    ledger_pair(
        name, [&] { host.call("reporting_get_party_statement", payload); },
        [&] { return host.time_on_worker(floor); }, goal);
    if (calling_host) {
      const std::string label = std::string("  on the calling thread: ") + name;
      ledger_pair(
          label.c_str(), [&] { calling_host->call("reporting_get_party_statement", payload); },
          [&] { return calling_host->time_on_worker(floor); });
    }
  };
  statement_pair("statement, 50,000-document customer, quarter", kBigCustomer, "2025-04-01",
                 "2025-06-30", 200);
  statement_pair("statement, 50,000-document customer, year", kBigCustomer, "2025-01-01",
                 "2025-12-31", 0);
  statement_pair("statement, 1-document customer, quarter", kSmallCustomer, "2025-04-01",
                 "2025-06-30", 0);

  const auto run_pair = [&](const char* name, const char* code, nlohmann::json parameters,
                            const std::function<void()>& statements) {
    if (!wanted(name)) return;
    const std::string report =
        pool->fetch_one("SELECT id FROM report_definitions WHERE code = $1", texts({code}))
            .text("id");
    const std::string payload =
        nlohmann::json{{"input", {{"reportId", report}, {"parameters", parameters}}}}.dump();
    const auto floor = [&] {
      session_reads("report:export");
      pool->fetch_optional(
          "SELECT * FROM report_definitions WHERE tenant_id = $1 AND id = $2 AND deleted_at "
          "IS NULL",
          {db::Value::uuid(tenant), db::Value::text(report)});
      statements();
      auto tx = db::begin_write(*pool);
      tx.execute(
          "INSERT INTO report_runs (id, tenant_id, report_id, actor_user_id, parameters, "
          "format, row_count, status, version, created_at) VALUES (" +
              std::string(kSqlUuid) +
              ", $1, $2, $3, '{}', 'json', 0, 'completed', 0, strftime('%Y-%m-%dT%H:%M:%fZ', "
              "'now'))",
          texts({kTenant, report, kUser}));
      tx.commit();
    };
    ledger_pair(
        name, [&] { host.call("reporting_run_report", payload); },
        [&] { return host.time_on_worker(floor); });
  };
  const BusinessDate year_end = BusinessDate::parse("2025-12-31").value();
  run_pair("receivables aging, 51,001 customers", "receivables_aging",
           {{"as_of_date", "2025-12-31"}}, [&] {
             pool->fetch_all(pl::party_ledger_sql(true),
                             pl::party_ledger_values(tenant, year_end, std::nullopt));
             pool->fetch_all(pl::last_payments_sql(),
                             pl::last_payments_values(tenant, year_end, std::nullopt));
           });
  run_pair("cash book, a year", "cash_book",
           {{"date_from", "2025-01-01"}, {"date_to", "2025-12-31"}, {"method", "cash"}}, [&] {
             pool->fetch_all(pl::cash_book_sql(),
                             pl::cash_book_values(tenant, BusinessDate::parse("2025-01-01").value(),
                                                  year_end, "cash", std::nullopt));
           });
  if (std::getenv("FV_LEDGER_SPLIT") != nullptr) {
    // Where an engine call's time goes: the executor alone.
    for (const char* code : {"cash_book", "receivables_aging"}) {
      const auto p = application::reporting::params::parse_params(
          {{"date_from", "2025-01-01"}, {"date_to", "2025-12-31"}, {"method", "cash"}}, year_end);
      std::vector<double> t;
      for (int i = 0; i < 5; ++i)
        t.push_back(ledger_seconds(
            [&] { application::reporting::executor::execute(*pool, tenant, code, p); }));
      std::printf("  executor alone %-20s %10.2f ms\n", code, ledger_median(t) * 1e3);
    }
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("ledger reports: peak resident memory %.0f MiB\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::fflush(stdout);
}

}  // namespace ferrovane::bench::ledger
