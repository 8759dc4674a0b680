// The investment side of the investor benchmark, at 1,000,000 investment
// ledger entries: a payout (investment_payout_create), the investment list
// (investment_list) and the whole ledger with its running balances
// (investment_ledger_list), each through the engine (JSON argument text
// parsed, dispatched, context, permission, the reads and writes in one
// transaction, the outbox rows, the reply text) against bare SQL doing what
// the command needs on the same file.
//
// Two files: "large" holds 10,000 investments of 1,000 investors with 100
// ledger entries each (1,000,000; accruals naming the investment's plan,
// payouts naming a transaction, principal, credits, offsets, adjustments;
// one in fifty soft-deleted); "small" holds the same investments with one
// entry each, except the ten the payouts draw on, which have their 100 in
// both. A payout reads only its investment's entries and the list reads
// only investments, so both cost the same in the two files: the large / small
// figure shows that. The ledger list reads every entry, and its reply is the
// whole ledger (the command has no paging), so its time and memory are
// printed with the size of the reply.
//
// Floors: the payout's statements in one writing transaction (the
// investment, its entries' types and amounts, the number drawn, the
// transaction, its allocation, the ledger entry, the two audit rows and the
// outbox rows of the change in one statement, with the texts one engine
// payout wrote); the list's statement stepped with every column read; the
// ledger's joined statement stepped with every column read. Goal: the engine
// at most 1.5 x bare. The sides run in turns, several rounds (rounds.hpp).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "investment_bench.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "rounds.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using fb::kDevice;
using fb::kTenant;
using fb::kUser;
using fb::texts;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

constexpr int kInvestors = 1'000;
constexpr int kInvestments = 10'000;
constexpr int kEntriesEach = 100;
constexpr int kPayoutTargets = 10;

struct InvestmentScale {
  const char* name;
  const char* file;
  bool full;  // every investment with its 100 entries, else only the payout targets
};
constexpr InvestmentScale kLargeLedger{"large", "investments-large.db", true};
constexpr InvestmentScale kSmallLedger{"small", "investments-small.db", false};

// The tenant's investors, investments (the payout targets first, by number),
// one plan per investment and the ledger entries. Set-based inserts in the
// seeding transaction; the entries go in before the desktop's indexes.
void seed_investments(db::Executor& tx, bool full) {
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $2) "
      "INSERT INTO investors (id, tenant_id, code, name, type, status, version, created_at, "
      "updated_at) SELECT " +
          std::string(fb::kSqlUuid) +
          ", $1, 'INV-2026-' || printf('%05d', i + 1), 'Investor ' || i, CASE WHEN i % 4 = 0 "
          "THEN 'company' ELSE 'individual' END, 'active', 0, '2026-01-01T00:00:00Z', "
          "'2026-01-01T00:00:00Z' FROM n",
      {db::Value::text(kTenant), db::Value::i64(kInvestors)});
  tx.execute("DROP TABLE IF EXISTS temp.bench_inv");
  tx.execute("CREATE TEMP TABLE bench_inv (k INTEGER PRIMARY KEY, id TEXT NOT NULL)");
  tx.execute(
      "INSERT INTO bench_inv (k, id) SELECT row_number() OVER (ORDER BY code) - 1, id FROM "
      "investors WHERE tenant_id = $1",
      texts({kTenant}));
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $3) "
      "INSERT INTO investments (id, tenant_id, investor_id, investment_number, investment_kind, "
      "principal_amount, start_date, end_date, status, notes, created_by, version, created_at, "
      "updated_at) SELECT " +
          std::string(fb::kSqlUuid) +
          ", $1, (SELECT id FROM bench_inv WHERE k = i % $4), 'INVT-2026-' || printf('%06d', i + "
          "1), CASE i % 3 WHEN 0 THEN 'equity' WHEN 1 THEN 'loan' ELSE 'grant' END, CASE WHEN i < "
          "$5 THEN '1000000000' ELSE '100000.' || (i % 10000) END, date('2022-01-01', '+' || (i % "
          "1000) || ' days'), CASE WHEN i % 5 = 0 THEN '2030-12-31' END, CASE WHEN i < $5 THEN "
          "'active' WHEN i % 20 = 1 THEN 'closed' WHEN i % 20 = 2 THEN 'draft' ELSE 'active' END, "
          "CASE WHEN i % 3 = 0 THEN 'note ' || i END, $2, 1, '2026-01-01T00:00:00Z', "
          "'2026-01-02T00:00:00Z' FROM n",
      {db::Value::text(kTenant), db::Value::text(kUser), db::Value::i64(kInvestments),
       db::Value::i64(kInvestors), db::Value::i64(kPayoutTargets)});
  tx.execute("DROP TABLE IF EXISTS temp.bench_invt");
  // Each investment by its place, with its principal and (below) its plan:
  // the entries' insert reads them by key.
  tx.execute(
      "CREATE TEMP TABLE bench_invt (k INTEGER PRIMARY KEY, id TEXT NOT NULL, principal TEXT, "
      "plan_id TEXT)");
  tx.execute(
      "INSERT INTO bench_invt (k, id, principal) SELECT row_number() OVER (ORDER BY "
      "investment_number) - 1, id, principal_amount FROM investments WHERE tenant_id = $1",
      texts({kTenant}));
  tx.execute(
      "INSERT INTO investment_earning_plans (id, tenant_id, investment_id, method, period, scope, "
      "profit_share_percent, display_name, target_amount, start_date, status, version, "
      "created_at, updated_at) SELECT " +
          std::string(fb::kSqlUuid) +
          ", $1, id, 'profit_share', 'monthly', 'company', '0.5', 'Plan ' || k, '0', "
          "'2022-01-01', 'active', 0, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM "
          "bench_invt",
      texts({kTenant}));
  tx.execute(
      "UPDATE bench_invt SET plan_id = (SELECT p.id FROM investment_earning_plans p WHERE "
      "p.tenant_id = $1 AND p.investment_id = bench_invt.id AND p.deleted_at IS NULL)",
      texts({kTenant}));
  // Entry j of investment k: the principal first, then mostly accruals of its
  // plan, payouts, and now and then a credit, an offset or an adjustment.
  const int investments_with_all = full ? kInvestments : kPayoutTargets;
  tx.execute(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $3), "
      "e AS (SELECT i / $4 AS k, i % $4 AS j FROM n) "
      "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
      "entry_date, period_start, period_end, amount, settlement_method, reference_type, "
      "reference_id, notes, created_by, version, deleted_at, created_at, updated_at) SELECT " +
          std::string(fb::kSqlUuid) +
          ", $1, t.id, CASE WHEN e.j = 0 THEN 'principal_in' WHEN e.j % 7 = 3 THEN 'payout' WHEN "
          "e.j % 31 = 5 THEN 'credit' WHEN e.j % 37 = 6 THEN 'offset' WHEN e.j % 41 = 7 THEN "
          "'adjustment' ELSE 'accrual' END, date('2022-01-01', '+' || (e.j * 12) || ' days'), "
          "CASE WHEN e.j % 7 NOT IN (0, 3) THEN date('2022-01-01', '+' || (e.j * 12 - 11) || ' "
          "days') END, CASE WHEN e.j % 7 NOT IN (0, 3) THEN date('2022-01-01', '+' || (e.j * 12) "
          "|| ' days') END, CASE WHEN e.j = 0 THEN t.principal WHEN e.j % 41 = 7 THEN '-3.25' ELSE "
          "'1' || (e.j % 90) || '.' || (e.k % 100) "
          "END, CASE WHEN e.j % 7 = 3 THEN 'cash' END, CASE WHEN e.j % 7 = 3 THEN "
          "'financial_transaction' WHEN e.j = 0 THEN NULL WHEN e.j % 31 = 5 OR e.j % 37 = 6 OR "
          "e.j % 41 = 7 THEN 'manual' ELSE 'investment_plan' END, CASE WHEN e.j % 7 = 3 THEN " +
          std::string(fb::kSqlUuid) +
          " WHEN e.j = 0 OR e.j % 31 = 5 OR e.j % 37 = 6 OR e.j % 41 = 7 THEN NULL ELSE "
          "t.plan_id END, CASE WHEN e.j % 5 = 0 THEN 'entry ' || e.j END, $2, 0, CASE WHEN e.j % "
          "50 = "
          "49 THEN '2026-01-03T00:00:00Z' END, '2026-01-01T00:00:' || printf('%02d', e.j % 60) || "
          "'Z', '2026-01-01T00:00:00Z' FROM e JOIN bench_invt t ON t.k = e.k",
      {db::Value::text(kTenant), db::Value::text(kUser),
       db::Value::i64(investments_with_all * kEntriesEach), db::Value::i64(kEntriesEach)});
  if (!full)
    tx.execute(
        "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
        "entry_date, amount, created_by, version, created_at, updated_at) SELECT " +
            std::string(fb::kSqlUuid) +
            ", $1, i.id, 'principal_in', i.start_date, i.principal_amount, $2, 0, "
            "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z' FROM bench_invt t JOIN investments i "
            "ON i.id = t.id WHERE t.k >= $3",
        {db::Value::text(kTenant), db::Value::text(kUser), db::Value::i64(kPayoutTargets)});
}

// What one engine payout wrote: the floor writes the same texts, so both
// sides store rows of the same size.
struct PayoutTexts {
  std::string transaction_audit;
  std::string entry_audit;
  std::vector<std::pair<std::string, std::string>> outbox;  // table, payload
};

struct InvestmentWorld {
  const InvestmentScale& scale;
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::vector<std::string> targets;
  PayoutTexts written;
  std::size_t ledger_entries = 0;
  int next_target = 0;

  explicit InvestmentWorld(const InvestmentScale& s) : scale(s) {
    const fs::path file = fb::bench_dir() / scale.file;
    const bool full = scale.full;
    fb::seed_file_in_child(
        file,
        [full](db::Pool& seeding) {
          fb::seed_owner(seeding, "%");
          auto tx = seeding.begin();
          seed_investments(tx, full);
          tx.commit();
        },
        full ? "1,000,000 investment ledger entries" : "the small investment ledger");
    pool = fb::open_app_pool(file);
    engine = std::make_unique<fb::EngineHost>(pool);
    for (const auto& row : pool->fetch_all(
             "SELECT id FROM investments WHERE tenant_id = $1 ORDER BY investment_number LIMIT $2",
             {db::Value::text(kTenant), db::Value::i64(kPayoutTargets)}))
      targets.push_back(row.text("id"));
    ledger_entries = static_cast<std::size_t>(
        pool->fetch_one("SELECT count(*) AS n FROM investment_ledger_entries").i64("n"));
    learn_payout();
  }
  ~InvestmentWorld() {
    engine.reset();
    pool->close();
  }

  std::string payout_request() {
    const std::string& id = targets[static_cast<std::size_t>(next_target++ % kPayoutTargets)];
    return json{{"req",
                 {{"investmentId", id},
                  {"amount", "0.01"},
                  {"date", "2026-03-01"},
                  {"method", "bank"},
                  {"notes", "bench payout"}}}}
        .dump();
  }

  // One engine payout, its statements listed with FV_BENCH_SQL=1, and the
  // texts it wrote: the floor writes the same.
  void learn_payout() {
    const auto outbox_before = pool->fetch_one("SELECT count(*) AS n FROM sync_outbox").i64("n");
    const auto before = fb::statements_stepped();
    fb::list_statements(true);
    const json result = json::parse(engine->call("investment_payout_create", payout_request()));
    fb::list_statements(false);
    std::fprintf(stderr, "the first payout (%s): %llu statements\n", scale.name,
                 static_cast<unsigned long long>(fb::statements_stepped() - before));
    const std::string entry = result["ledgerEntry"]["id"];
    const std::string money = result["financeTransactionId"];
    written.entry_audit =
        pool->fetch_one("SELECT after_state FROM audit_logs WHERE resource_id = $1", texts({entry}))
            .text("after_state");
    written.transaction_audit =
        pool->fetch_one("SELECT after_state FROM audit_logs WHERE resource_id = $1", texts({money}))
            .text("after_state");
    for (const auto& row : pool->fetch_all(
             "SELECT table_name, data_json FROM sync_outbox ORDER BY rowid LIMIT -1 OFFSET $1",
             {db::Value::i64(outbox_before)}))
      written.outbox.emplace_back(row.text("table_name"), row.text("data_json"));
    std::string tables;
    for (const auto& [table, payload] : written.outbox) tables += " " + table;
    std::fprintf(stderr, "the payout queued %zu outbox rows:%s\n", written.outbox.size(),
                 tables.c_str());
    // A connection reads the file's tables and columns once (and again after
    // a change of the schema): a later payout is what every call runs.
    const auto again = fb::statements_stepped();
    fb::list_statements(true);
    engine->call("investment_payout_create", payout_request());
    fb::list_statements(false);
    std::fprintf(stderr, "a later payout (%s): %llu statements\n", scale.name,
                 static_cast<unsigned long long>(fb::statements_stepped() - again));
  }
};

InvestmentWorld& large_ledger() {
  static InvestmentWorld w(kLargeLedger);
  return w;
}
InvestmentWorld& small_ledger() {
  static InvestmentWorld w(kSmallLedger);
  return w;
}

// The statement's rows stepped with every column read as text, nothing kept.
std::size_t step_all(InvestmentWorld& w, const char* sql) {
  auto conn = w.pool->acquire();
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

constexpr const char* kBareInvestments =
    "SELECT investments.*, inv.name AS investor_name FROM investments LEFT JOIN investors inv ON "
    "inv.tenant_id = investments.tenant_id AND inv.id = investments.investor_id WHERE "
    "investments.tenant_id = ?1 AND investments.deleted_at IS NULL ORDER BY "
    "investments.investment_number, investments.id";
constexpr const char* kBareLedger =
    "SELECT e.*, i.investor_id, inv.name AS investor_name, p.display_name AS plan_name, "
    "t.tx_number FROM investment_ledger_entries e JOIN investments i ON i.tenant_id = e.tenant_id "
    "AND i.id = e.investment_id JOIN investors inv ON inv.tenant_id = i.tenant_id AND inv.id = "
    "i.investor_id LEFT JOIN investment_earning_plans p ON e.reference_type = 'investment_plan' "
    "AND p.tenant_id = e.tenant_id AND p.id = e.reference_id LEFT JOIN transactions t ON "
    "e.reference_type = 'financial_transaction' AND t.tenant_id = e.tenant_id AND t.id = "
    "e.reference_id WHERE e.tenant_id = ?1 AND e.deleted_at IS NULL ORDER BY e.entry_date, "
    "e.created_at";

// The payout's floor: the investment and its entries' types and amounts read, the number drawn,
// the transaction, its allocation, the ledger entry, the two audit rows and
// one statement for the outbox rows, in one writing transaction.
void payout_bare(benchmark::State& s, InvestmentWorld& w) {
  static int number = 0;
  std::string outbox_insert =
      "INSERT INTO sync_outbox (id, tenant_id, table_name, record_id, action, base_version, "
      "data_json, status, device_id, user_id, created_at, updated_at) VALUES ";
  for (std::size_t row = 0; row < w.written.outbox.size(); ++row) {
    const std::size_t p = row * 5;
    outbox_insert += (row == 0 ? "" : ", ") +
                     fmt::format(
                         "(${}, ${}, ${}, ${}, 'create', 0, ${}, 'pending', '{}', '{}', "
                         "'2026-03-01T00:00:00+00:00', '2026-03-01T00:00:00+00:00')",
                         p + 1, p + 2, p + 3, p + 4, p + 5, kDevice, kUser);
  }
  for (auto _ : s) {
    fb::CallCpu cpu;
    const std::string& investment =
        w.targets[static_cast<std::size_t>(w.next_target++ % kPayoutTargets)];
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(tx.fetch_all(
        "SELECT investments.*, inv.name AS investor_name FROM investments LEFT JOIN investors inv "
        "ON inv.tenant_id = investments.tenant_id AND inv.id = investments.investor_id WHERE "
        "investments.tenant_id = $1 AND investments.deleted_at IS NULL AND investments.id = $2",
        texts({kTenant, investment})));
    // The balance: the live entries' types and amounts (what the payout reads of them).
    benchmark::DoNotOptimize(tx.fetch_all(
        "SELECT entry_type, amount FROM investment_ledger_entries WHERE tenant_id = $1 AND "
        "investment_id = $2 AND deleted_at IS NULL",
        texts({kTenant, investment})));
    tx.execute(
        "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, "
        "'bench', 2026, 1) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE SET last_seq = "
        "document_sequences.last_seq + 1",
        texts({kTenant}));
    const std::string money = Uuid::now_v7().to_string();
    const std::string allocation = Uuid::now_v7().to_string();
    const std::string entry = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
        "party_id, amount, method, reference_type, reference_id, notes, status, created_by, "
        "version, created_at, updated_at) SELECT $1, $2, $3, 'out', '2026-03-01', 'investor', "
        "investor_id, '0.0100', 'bank', 'investment', $4, 'bench payout', 'posted', $5, 0, "
        "'2026-03-01T00:00:00+00:00', '2026-03-01T00:00:00+00:00' FROM investments WHERE "
        "tenant_id = $2 AND id = $4",
        texts({money, kTenant, "BENCH-PAY-" + std::to_string(++number), investment, kUser}));
    tx.execute(
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, amount, notes, version, created_at, updated_at) VALUES ($1, $2, $3, "
        "'investment', $4, '0.0100', 'Investor payout allocation', 0, "
        "'2026-03-01T00:00:00+00:00', '2026-03-01T00:00:00+00:00')",
        texts({allocation, kTenant, money, investment}));
    tx.execute(
        "INSERT INTO investment_ledger_entries (id, tenant_id, investment_id, entry_type, "
        "entry_date, amount, settlement_method, reference_type, reference_id, notes, created_by, "
        "version, created_at, updated_at) VALUES ($1, $2, $3, 'payout', '2026-03-01', '0.0100', "
        "'cash', 'financial_transaction', $4, 'bench payout', $5, 0, "
        "'2026-03-01T00:00:00+00:00', '2026-03-01T00:00:00+00:00')",
        texts({entry, kTenant, investment, money, kUser}));
    const std::string entry_audit = Uuid::now_v7().to_string();
    const std::string money_audit = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
        "after_state, success, performed_at, version, created_at) VALUES ($1, $2, $3, "
        "'investment_ledger:create', 'investment_ledger_entry', $4, $5, 1, "
        "'2026-03-01T00:00:00+00:00', 0, '2026-03-01T00:00:00+00:00'), ($6, $2, $3, "
        "'transaction:create', 'financial_transaction', $7, $8, 1, '2026-03-01T00:00:00+00:00', "
        "0, '2026-03-01T00:00:00+00:00')",
        texts({entry_audit, kTenant, kUser, entry, w.written.entry_audit, money_audit, money,
               w.written.transaction_audit}));
    db::Values queued;
    for (const auto& [table, payload] : w.written.outbox) {
      const std::string record = table == "transactions"              ? money
                                 : table == "transaction_allocations" ? allocation
                                 : table == "investment_ledger_entries"
                                     ? entry
                                     : Uuid::now_v7().to_string();
      for (const std::string& v : {Uuid::now_v7().to_string(), std::string(kTenant), table, record})
        queued.push_back(db::Value::text(v));
      queued.push_back(db::Value::text(payload));
    }
    tx.execute(outbox_insert, queued);
    tx.commit();
  }
}

void payout_engine(benchmark::State& s, InvestmentWorld& w) {
  for (auto _ : s) {
    const std::string req = w.payout_request();
    fb::CallCpu cpu;
    benchmark::DoNotOptimize(w.engine->call("investment_payout_create", req));
  }
}

std::size_t investment_reply = 0;
std::size_t ledger_reply = 0;
double ledger_peak_mib = 0;

void list_engine(benchmark::State& s, InvestmentWorld& w) {
  for (auto _ : s) {
    fb::CallCpu cpu;
    investment_reply = w.engine->call("investment_list", "{}").size();
  }
}
void list_bare(benchmark::State& s, InvestmentWorld& w) {
  for (auto _ : s) {
    fb::CallCpu cpu;
    step_all(w, kBareInvestments);
  }
}

// The whole ledger's reply is taken in pieces, as the bridge takes it, so
// the program never holds a second copy of it.
void ledger_engine(benchmark::State& s, InvestmentWorld& w) {
  for (auto _ : s) {
    fb::CallCpu cpu;
    ledger_reply = w.engine->call_in_pieces(
        "investment_ledger_list", "{}",
        [](std::string_view piece) { benchmark::DoNotOptimize(piece.data()); });
  }
  ledger_peak_mib = std::max(ledger_peak_mib, fb::peak_resident_mib());
}
void ledger_bare(benchmark::State& s, InvestmentWorld& w) {
  for (auto _ : s) {
    fb::CallCpu cpu;
    step_all(w, kBareLedger);
  }
}

constexpr int kInvestmentRounds = 5;
constexpr int kLedgerRounds = 3;

using SideBody = void (*)(benchmark::State&, InvestmentWorld&);

void add_pair(std::vector<fb::Side>& sides, const std::string& name, SideBody engine, SideBody bare,
              InvestmentWorld& (*which)(), double min_time) {
  for (const bool is_engine : {false, true}) {
    const std::string side = name + (is_engine ? "/engine" : "/bare");
    SideBody body = is_engine ? engine : bare;
    sides.push_back({side, [body, which, min_time](const std::string& run) {
                       return fb::register_round(
                                  run, [body, which](benchmark::State& st) { body(st, which()); })
                           ->UseRealTime()
                           ->Unit(benchmark::kMillisecond)
                           ->MinTime(min_time);
                     }});
  }
}

const bool investments_registered = [] {
  std::vector<fb::Side> sides;
  add_pair(sides, "payout/large", payout_engine, payout_bare, large_ledger, 0.5);
  add_pair(sides, "payout/small", payout_engine, payout_bare, small_ledger, 0.5);
  add_pair(sides, "investments/large", list_engine, list_bare, large_ledger, 0.5);
  add_pair(sides, "investments/small", list_engine, list_bare, small_ledger, 0.5);
  fb::register_rounds(sides, kInvestmentRounds);
  std::vector<fb::Side> ledger;
  add_pair(ledger, "ledger/large", ledger_engine, ledger_bare, large_ledger, 0.1);
  fb::register_rounds(ledger, kLedgerRounds);
  return true;
}();

}  // namespace

namespace ferrovane::bench {

void investment_summary(const Times& times) {
  std::printf(
      "\nper call, %d investments of %d investors; large: %d ledger entries each (goal: engine "
      "at most 1.50 x bare; payouts and the list about the same in both files); %s at the end:\n",
      kInvestments, kInvestors, kEntriesEach, load_average().c_str());
  for (const char* size : {"large", "small"}) {
    char label[64];
    std::snprintf(label, sizeof label, "investment_payout_create (%s)", size);
    print_pair(times, label, std::string("payout/") + size + "/engine",
               std::string("payout/") + size + "/bare");
  }
  for (const char* size : {"large", "small"}) {
    char label[64];
    std::snprintf(label, sizeof label, "investment_list (%s)", size);
    print_pair(times, label, std::string("investments/") + size + "/engine",
               std::string("investments/") + size + "/bare");
  }
  for (const char* what : {"payout", "investments"}) {
    const auto large = round_times(times, std::string(what) + "/large/engine");
    const auto small = round_times(times, std::string(what) + "/small/engine");
    if (!large.empty() && !small.empty())
      std::printf("%s, large / small (engine): %.2f (goal: about 1.00)\n", what,
                  median(large) / median(small));
  }
  print_pair(times, "investment_ledger_list (large, whole ledger)", "ledger/large/engine",
             "ledger/large/bare");
  if (ledger_reply > 0)
    std::printf(
        "reply of investment_ledger_list: %.1f MiB; peak resident memory by then %.1f MiB\n",
        static_cast<double>(ledger_reply) / (1024.0 * 1024.0), ledger_peak_mib);
  if (investment_reply > 0)
    std::printf("reply of investment_list: %.1f MiB\n",
                static_cast<double>(investment_reply) / (1024.0 * 1024.0));
  const fs::path large = fb::bench_dir() / kLargeLedger.file;
  if (fs::exists(large))
    std::printf("ledger entries: large %zu, small %zu; large database %.1f MiB\n",
                large_ledger().ledger_entries, small_ledger().ledger_entries, database_mib(large));
  std::printf(
      "floors: the payout's reads and writes in one transaction (%zu outbox rows in one "
      "statement), the list statement and the ledger statement with every column read\n",
      fs::exists(large) ? large_ledger().written.outbox.size() : 0);
}

}  // namespace ferrovane::bench
