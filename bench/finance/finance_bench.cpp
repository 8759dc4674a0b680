// Cost of the transaction reads and of recording a receipt.
//
// finance_list_transactions and finance_get_transaction_summary over 150,000
// posted transactions with 200,000 allocations to 50,000 sales orders, and
// finance_create_transaction of a posted receipt with 20 allocations, each
// through the engine (JSON argument text parsed, dispatched, context,
// permission, the reads and writes, the exact sums, the outbox rows, the
// reply text) against bare SQL doing the same statements on the same file:
// the two list statements; the summary with the database's own SUM; and, for
// the create, the fewest statements it needs in one transaction (the number
// drawn, the row, 20 allocations, the 20 orders' totals with their kept paid
// sums in one read, the audit row, the outbox rows of the change in one
// statement, storing the audit state and payloads one engine create wrote,
// so that both sides fill their pages alike). No statement grows with the tenant's
// data: the list reads the allocations of every listed transaction with one
// statement of fixed text, and the create's order check reads one kept sum
// per order however many payments the order holds, each order found by its
// key (the tenant's other orders are never walked: see bare_order_totals).
// Goal: the engine at most 1.5 x the bare SQL. The create and its bare
// statements take turns, five rounds at each size (rounds.hpp). Printed after
// the runs: the ratios (the create's as medians of the rounds, with the CPU
// per call), the time per call, the statements per create, the peak memory
// and the size of the database on disk. The database is opened with the
// application's own connection options.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/transaction.hpp"
#include "rounds.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using fb::kDevice;
using fb::kLocation;
using fb::kTenant;
using fb::kUser;
using fb::process_cpu;
using fb::texts;
using ferrovane::domain::shared::Uuid;
using nlohmann::json;

namespace {

// The data of one database: the lists and the summary read the large one;
// the create writes into both, to show its cost does not grow with the rows
// it never reads.
struct Scale {
  int customers;
  int orders;
  int transactions;
  int allocations;
  const char* file;
};
constexpr Scale kLarge{2'000, 50'000, 150'000, 200'000, "finance.db"};
constexpr Scale kSmall{20, 500, 1'500, 2'000, "finance-small.db"};
constexpr int kTransactions = kLarge.transactions;
constexpr int kAllocations = kLarge.allocations;
constexpr int kOrders = kLarge.orders;
constexpr int kCreateAllocations = 20;

// Statements stepped on the pool's connections: the ones the command runs
// and, apart, the triggers they fire (the desktop's kept figures).
struct Counts {
  std::atomic<std::int64_t> statements{0};
  std::atomic<std::int64_t> in_triggers{0};
};
Counts& counts() {
  static Counts c;
  return c;
}

int count_statement(unsigned, void*, void*, void* text) {
  const char* sql = static_cast<const char*>(text);
  if (sql != nullptr && std::string_view(sql).rfind("-- TRIGGER", 0) == 0) {
    counts().in_triggers.fetch_add(1, std::memory_order_relaxed);
  } else {
    counts().statements.fetch_add(1, std::memory_order_relaxed);
  }
  return 0;
}

// Statements per call of the last measured create: (command's, triggers').
std::map<std::string, std::pair<double, double>>& statements_per_call() {
  static std::map<std::string, std::pair<double, double>> m;
  return m;
}

fs::path database_path(const char* file = kLarge.file) {
  return fb::bench_dir() / file;
}

double database_mib() {
  return fb::database_mib(database_path());
}

std::string amount(int n) {
  return std::to_string(100 + n % 9973) + "." + std::to_string(1000 + n % 9000).substr(0, 4);
}

struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::string customer;                    // the party of the created receipts
  std::vector<std::string> create_orders;  // its orders, with room for every receipt

  explicit World(const Scale& scale) {
    pool = fb::open_app_pool(database_path(scale.file), [](db::SqliteConnection& conn) {
      sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_STMT, count_statement, nullptr);
    });
    fb::migrate(*pool);
    seed(scale);
    engine = std::make_unique<fb::EngineHost>(pool);
    const std::int64_t queued = outbox_rows();
    const json made = json::parse(call("finance_create_transaction", receipt()));
    created = written_by(made["id"].get<std::string>());
    // Every outbox row the create queued is one the floor writes too.
    if (outbox_rows() - queued != static_cast<std::int64_t>(created.rows.size())) {
      std::fprintf(stderr, "the create queued %lld outbox rows, the floor would write %zu\n",
                   static_cast<long long>(outbox_rows() - queued), created.rows.size());
      std::abort();
    }
  }

  // What one engine create wrote: the floor writes the same texts, so that
  // both sides store rows of the same size.
  struct Written {
    std::string audit_after;
    std::string payload_of_transaction;
    std::string payload_of_allocation;
    std::string payload_of_audit;
    std::vector<std::string> rows;  // the tables of its outbox rows, one per row
  };
  Written created;

  std::int64_t outbox_rows() {
    return pool->fetch_one("SELECT count(*) AS n FROM sync_outbox").i64("n");
  }

  // The audit row of the transaction and the outbox rows of its change: the
  // transaction, each of its allocations, the audit row.
  Written written_by(const std::string& id) {
    Written out;
    const auto audit = pool->fetch_one(
        "SELECT id, after_state FROM audit_logs WHERE resource_id = $1 ORDER BY rowid DESC "
        "LIMIT 1",
        texts({id}));
    out.audit_after = audit.text("after_state");
    for (const auto& row : pool->fetch_all(
             "SELECT table_name, data_json FROM sync_outbox WHERE record_id IN ($1, $2) OR "
             "(table_name = 'transaction_allocations' AND record_id IN (SELECT id FROM "
             "transaction_allocations WHERE transaction_id = $1))",
             texts({id, audit.text("id")}))) {
      const std::string table = row.text("table_name");
      out.rows.push_back(table);
      std::string& payload = table == "transactions"              ? out.payload_of_transaction
                             : table == "transaction_allocations" ? out.payload_of_allocation
                                                                  : out.payload_of_audit;
      payload = row.text("data_json");
    }
    return out;
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  void seed(const Scale& scale) {
    const int customer_count = scale.customers;
    fb::seed_owner(*pool, "transaction:%");
    fb::seed_location(*pool);
    std::vector<std::string> customers;
    std::vector<std::string> orders;
    auto tx = pool->begin();
    for (int i = 0; i < customer_count; ++i) {
      customers.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO customers (id, tenant_id, code, name, credit_limit, created_at, "
          "updated_at) VALUES ($1, $2, $3, $4, '0', '2026-01-01T00:00:00Z', "
          "'2026-01-01T00:00:00Z')",
          texts({customers.back(), kTenant, "CUS-2026-" + std::to_string(100000 + i),
                 "Customer " + std::to_string(i)}));
    }
    for (int i = 0; i < scale.orders; ++i) {
      orders.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
          "order_date, total_amount, created_by) VALUES ($1, $2, $3, $4, $5, 'confirmed', "
          "'2026-01-02', '99999999.0000', $6)",
          texts({orders.back(), kTenant, "SO-2026-" + std::to_string(100000 + i),
                 customers[i % customer_count], kLocation, kUser}));
    }
    std::vector<std::string> transactions;
    for (int i = 0; i < scale.transactions; ++i) {
      transactions.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
          "party_id, amount, method, status, created_by, location_id, created_at, updated_at) "
          "VALUES ($1, $2, $3, 'in', $4, 'customer', $5, $6, 'cash', 'posted', $7, $8, "
          "'2026-01-02T00:00:00+00:00', '2026-01-02T00:00:00+00:00')",
          texts({transactions.back(), kTenant, "TXN-2025-" + std::to_string(100000 + i),
                 "2026-01-" + std::to_string(10 + i % 18), customers[i % customer_count], amount(i),
                 kUser, kLocation}));
    }
    for (int i = 0; i < scale.allocations; ++i) {
      const int t = i % scale.transactions;
      tx.execute(
          "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
          "applies_to_id, amount, version, created_at, updated_at) VALUES ($1, $2, $3, "
          "'sales_order', $4, '1.2500', 0, '2026-01-02T00:00:00+00:00', "
          "'2026-01-02T00:00:00+00:00')",
          texts({Uuid::now_v7().to_string(), kTenant, transactions[t],
                 orders[(t % customer_count) + customer_count * (i / scale.transactions)]}));
    }
    customer = customers[0];
    for (int i = 0; i < kCreateAllocations; ++i) {
      create_orders.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO sales_orders (id, tenant_id, customer_id, location_id, status, "
          "order_date, total_amount, created_by) VALUES ($1, $2, $3, $4, 'confirmed', "
          "'2026-01-02', '99999999999.0000', $5)",
          texts({create_orders.back(), kTenant, customer, kLocation, kUser}));
    }
    tx.commit();
    // The seeded rows out of the write-ahead log, as a database at rest has them.
    pool->execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }

  // The database's plan of a statement, one line per step.
  void print_plan(const char* what, const std::string& sql,
                  const db::Values& values = texts({kTenant})) {
    std::fprintf(stderr, "plan of %s:\n", what);
    for (const auto& row : pool->fetch_all("EXPLAIN QUERY PLAN " + sql, values))
      std::fprintf(stderr, "  %s\n", row.text("detail").c_str());
  }

  std::string call(const std::string& name, const std::string& payload_text) {
    return engine->call(name, payload_text);
  }

  std::string receipt() const {
    json allocations = json::array();
    for (const auto& o : create_orders)
      allocations.push_back(
          {{"appliesToType", "sales_order"}, {"appliesToId", o}, {"amount", "1.5"}});
    return json{{"req",
                 {{"txType", "in"},
                  {"txDate", "2026-02-01"},
                  {"partyType", "customer"},
                  {"partyId", customer},
                  {"locationId", kLocation},
                  {"amount", "30"},
                  {"method", "cash"},
                  {"post", true},
                  {"allocations", allocations}}}}
        .dump();
  }
};

World& world() {
  static World w(kLarge);
  return w;
}
World& small_world() {
  static World w(kSmall);
  return w;
}

// The two list statements, as the list runs them.
const std::string kBareList =
    "SELECT t.*, COALESCE(cust.name, sup.name, inv.name, exp.payee_name, exp.payer_name) AS "
    "party_name, COALESCE(cust.code, sup.code, inv.code, exp.expense_number) AS party_code, "
    "CAST(t.tx_date AS TEXT) AS tx_date_text FROM transactions t "
    "LEFT JOIN customers cust ON cust.tenant_id = t.tenant_id AND cust.id = t.party_id AND "
    "t.party_type = 'customer' "
    "LEFT JOIN suppliers sup ON sup.tenant_id = t.tenant_id AND sup.id = t.party_id AND "
    "t.party_type = 'supplier' "
    "LEFT JOIN investors inv ON inv.tenant_id = t.tenant_id AND inv.id = t.party_id AND "
    "t.party_type = 'investor' "
    "LEFT JOIN expenses exp ON exp.tenant_id = t.tenant_id AND exp.id = COALESCE(CASE WHEN "
    "t.reference_type = 'expense' THEN t.reference_id END, CASE WHEN t.party_id IS NULL THEN "
    "(SELECT ta0.applies_to_id FROM transaction_allocations ta0 WHERE ta0.tenant_id = t.tenant_id "
    "AND ta0.transaction_id = t.id AND ta0.applies_to_type || '' = 'expense' AND ta0.deleted_at IS "
    "NULL "
    "LIMIT 1) END) WHERE t.tenant_id = $1 AND t.deleted_at IS NULL ORDER BY t.tx_date DESC";
const std::string kBareAllocations =
    "SELECT ta.*, COALESCE(so.so_number, po.po_number, e.expense_number, pr.run_number, "
    "inv.investment_number) AS reference_number FROM transaction_allocations ta "
    "LEFT JOIN sales_orders so ON ta.applies_to_type = 'sales_order' AND so.tenant_id = "
    "ta.tenant_id AND so.id = ta.applies_to_id "
    "LEFT JOIN purchase_orders po ON ta.applies_to_type = 'purchase_order' AND po.tenant_id = "
    "ta.tenant_id AND po.id = ta.applies_to_id "
    "LEFT JOIN expenses e ON ta.applies_to_type = 'expense' AND e.tenant_id = ta.tenant_id AND "
    "e.id = ta.applies_to_id "
    "LEFT JOIN payroll_runs pr ON ta.applies_to_type = 'payroll' AND pr.tenant_id = ta.tenant_id "
    "AND pr.id = ta.applies_to_id "
    "LEFT JOIN investments inv ON ta.applies_to_type = 'investment' AND inv.tenant_id = "
    "ta.tenant_id AND inv.id = ta.applies_to_id "
    "JOIN transactions t ON t.tenant_id = ta.tenant_id AND t.id = ta.transaction_id WHERE "
    "ta.tenant_id = $1 AND ta.deleted_at IS NULL AND t.deleted_at IS NULL";
const std::string kBareSummary =
    "SELECT t.tx_type, t.amount, COALESCE((SELECT SUM(ta.amount) FROM transaction_allocations ta "
    "WHERE ta.tenant_id = t.tenant_id AND ta.transaction_id = t.id AND ta.deleted_at IS NULL), 0) "
    "AS allocated FROM transactions t WHERE t.tenant_id = $1 AND t.deleted_at IS NULL AND "
    "t.status = 'posted' AND (t.reference_type IS NULL OR t.reference_type <> 'opening_balance')";

std::map<std::string, double>& cpu_per_call() {
  static std::map<std::string, double> m;
  return m;
}

template <class Body>
void measure(benchmark::State& state, const char* name, Body&& body) {
  const double cpu = process_cpu();
  const std::int64_t statements = counts().statements.load();
  const std::int64_t in_triggers = counts().in_triggers.load();
  for (auto _ : state) body();
  const auto n = static_cast<double>(state.iterations());
  cpu_per_call()[name] = (process_cpu() - cpu) / n;
  statements_per_call()[name] = {
      static_cast<double>(counts().statements.load() - statements) / n,
      static_cast<double>(counts().in_triggers.load() - in_triggers) / n};
}

// The list's peak resident memory (the high-water mark from the list's
// start), the resident memory before it and the reply's size.
double g_list_peak = 0;
double g_list_before = 0;
std::size_t g_list_reply = 0;

void list_engine(benchmark::State& s) {
  world();
  fb::reset_peak();
  g_list_before = fb::status_mib("VmRSS");
  // The reply is taken in pieces, as the bridge takes it, and never held whole.
  measure(s, "list/engine", [] {
    g_list_reply = world().engine->call_in_pieces(
        "finance_list_transactions", "{}",
        [](std::string_view piece) { benchmark::DoNotOptimize(piece.data()); });
  });
  g_list_peak = fb::status_mib("VmHWM");
}
void list_bare(benchmark::State& s) {
  static const bool planned = [] {
    world().print_plan("the transactions", kBareList);
    world().print_plan("their allocations", kBareAllocations);
    world().print_plan("the summary", kBareSummary);
    return true;
  }();
  benchmark::DoNotOptimize(planned);
  measure(s, "list/bare", [] {
    auto& w = world();
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(tx.fetch_all(kBareList, texts({kTenant})));
    benchmark::DoNotOptimize(tx.fetch_all(kBareAllocations, texts({kTenant})));
    tx.commit();
  });
}
void summary_engine(benchmark::State& s) {
  measure(s, "summary/engine", [] { world().call("finance_get_transaction_summary", "{}"); });
}
void summary_bare(benchmark::State& s) {
  measure(s, "summary/bare", [] {
    auto& w = world();
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(tx.fetch_all(kBareSummary, texts({kTenant})));
    tx.commit();
  });
}

void create_engine(benchmark::State& s, World& (*which)(), const char* name) {
  World& w = which();
  const std::string payload = w.receipt();
  measure(s, name, [&] { w.call("finance_create_transaction", payload); });
}

// The fewest statements of the same create: the number drawn, the row, the
// allocations, the orders' totals with their kept paid sums (one read), the
// audit row and the outbox rows of the change (one statement for the
// transaction's, its allocations' and the audit row's, with the engine's
// payloads); one transaction.
constexpr int kCreateStatements = 5 + kCreateAllocations;

// The orders' totals with their kept paid sums, by the listed ids. The tenant
// and liveness terms carry a unary "+", as in the engine's own check, so that
// no index can serve them: written plainly, the planner takes the covering
// index idx_local_sales_orders_customer_walk (tenant_id, ...) and walks every
// sales order of the tenant, testing each id against the list, which made this
// one read cost about 10 ms at 50,000 orders (0.1 ms at 500) and the whole
// bare create three times its cost on the small file. With them the 20 orders
// are looked up by their key at any size.
std::string bare_order_totals(const std::string& in) {
  return "SELECT o.id, o.total_amount, p.paid, p.odd FROM sales_orders o LEFT JOIN "
         "local_sales_order_paid p ON p.order_id = o.id AND p.tenant_id = o.tenant_id WHERE "
         "+o.tenant_id = $1 AND +o.deleted_at IS NULL AND o.id IN (" +
         in + ")";
}

void create_bare(benchmark::State& s, World& (*which)(), const char* name) {
  auto& w = which();
  static int n = 0;  // the numbers stay unique across the library's repeated runs
  std::string in;
  for (std::size_t i = 0; i < w.create_orders.size(); ++i)
    in += (i == 0 ? "$" : ", $") + std::to_string(i + 2);
  db::Values orders = texts({kTenant});
  for (const auto& o : w.create_orders) orders.push_back(db::Value::text(o));
  const std::string order_totals = bare_order_totals(in);
  // One statement for every outbox row of the change, as the engine queues them.
  std::string outbox_insert =
      "INSERT INTO sync_outbox (id, tenant_id, table_name, record_id, action, base_version, "
      "data_json, status, device_id, user_id, created_at, updated_at) VALUES ";
  for (int row = 0; row < kCreateAllocations + 2; ++row) {
    const int p = row * 5;
    outbox_insert += (row == 0 ? "" : ", ") +
                     fmt::format(
                         "(${}, ${}, ${}, ${}, 'create', 0, ${}, 'pending', '{}', '{}', "
                         "'2026-02-01T00:00:00+00:00', '2026-02-01T00:00:00+00:00')",
                         p + 1, p + 2, p + 3, p + 4, p + 5, kDevice, kUser);
  }
  static const bool planned = [&] {
    w.print_plan("the create's order totals", order_totals, orders);
    return true;
  }();
  benchmark::DoNotOptimize(planned);
  measure(s, name, [&] {
    auto tx = w.pool->begin();
    tx.execute(
        "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, "
        "'bench', 2026, 1) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE SET last_seq = "
        "document_sequences.last_seq + 1",
        texts({kTenant}));
    const std::string id = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
        "party_id, amount, method, status, created_by, location_id, version, created_at, "
        "updated_at) VALUES ($1, $2, $3, 'in', '2026-02-01', 'customer', $4, '30.0000', 'cash', "
        "'posted', $5, $6, 1, '2026-02-01T00:00:00+00:00', '2026-02-01T00:00:00+00:00')",
        texts({id, kTenant, "BENCH-" + std::to_string(++n), w.customer, kUser, kLocation}));
    std::vector<std::string> allocations;
    for (const auto& o : w.create_orders) {
      allocations.push_back(Uuid::now_v7().to_string());
      tx.execute(
          "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
          "applies_to_id, amount, version, created_at, updated_at) VALUES ($1, $2, $3, "
          "'sales_order', $4, '1.5000', 0, '2026-02-01T00:00:00+00:00', "
          "'2026-02-01T00:00:00+00:00')",
          texts({allocations.back(), kTenant, id, o}));
    }
    const std::string audit_id = Uuid::now_v7().to_string();
    benchmark::DoNotOptimize(tx.fetch_all(order_totals, orders));
    tx.execute(
        "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
        "after_state, success, performed_at, version, created_at) VALUES ($1, $2, $3, "
        "'transaction:create', 'financial_transaction', $4, $5, 1, "
        "'2026-02-01T00:00:00+00:00', 0, '2026-02-01T00:00:00+00:00')",
        texts({audit_id, kTenant, kUser, id, w.created.audit_after}));
    db::Values queued;
    const auto queue = [&](const char* table, const std::string& record,
                           const std::string& payload) {
      for (const std::string& v :
           {Uuid::now_v7().to_string(), std::string(kTenant), std::string(table), record, payload})
        queued.push_back(db::Value::text(v));
    };
    queue("transactions", id, w.created.payload_of_transaction);
    for (const auto& allocation : allocations)
      queue("transaction_allocations", allocation, w.created.payload_of_allocation);
    queue("audit_logs", audit_id, w.created.payload_of_audit);
    tx.execute(outbox_insert, queued);
    tx.commit();
  });
}

// The engine's list first: its peak is measured from a process that has not
// yet held the bare reads' rows.
BENCHMARK(list_engine)
    ->Name("list/engine")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(list_bare)->Name("list/bare")->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(summary_bare)
    ->Name("summary/bare")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(summary_engine)
    ->Name("summary/engine")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
constexpr int kRounds = 5;

// The create's bare and engine sides at each size in turns, round after
// round (rounds.hpp), named "create/engine/large/round:00" and so on: the
// first writes after the seeding pay the checkpoint of its log, and a side
// measured alone in that minute read as twice its cost.
const bool registered = [] {
  std::vector<fb::Side> sides;
  for (const auto& [size, which] : {std::pair{"large", &world}, std::pair{"small", &small_world}}) {
    for (const auto& [side, engine] : {std::pair{"bare", false}, std::pair{"engine", true}}) {
      const std::string name = std::string("create/") + side + "/" + size;
      sides.push_back({name, [name, which, engine](const std::string& run) {
                         return fb::register_round(run,
                                                   [name, which, engine](benchmark::State& st) {
                                                     const fb::CallCpu cpu;
                                                     if (engine)
                                                       create_engine(st, which, name.c_str());
                                                     else
                                                       create_bare(st, which, name.c_str());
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

void summary(const fb::Times& times) {
  auto per_call = times;
  std::printf("\nratio (wall time per call; goal: engine at most 1.50 x bare):\n");
  for (const char* what : {"list", "summary"}) {
    const std::string e = std::string(what) + "/engine";
    const std::string b = std::string(what) + "/bare";
    if (per_call.count(e) == 0 || per_call.count(b) == 0) continue;
    std::printf("%-10s engine %9.2f ms  bare %9.2f ms  ratio %.3f", what, per_call[e] * 1e3,
                per_call[b] * 1e3, per_call[e] / per_call[b]);
    auto& cpu = cpu_per_call();
    if (cpu.count(e) && cpu.count(b)) std::printf("  (process CPU ratio %.3f)", cpu[e] / cpu[b]);
    std::printf("\n");
  }
  std::printf("create, per call, median of %d rounds; %s at the end:\n", kRounds,
              fb::load_average().c_str());
  char label[64];
  std::snprintf(label, sizeof label, "create at %6d transactions", kLarge.transactions);
  fb::print_pair(times, label, "create/engine/large", "create/bare/large");
  std::snprintf(label, sizeof label, "create at %6d transactions", kSmall.transactions);
  fb::print_pair(times, label, "create/engine/small", "create/bare/small");
  const auto large = fb::round_times(times, "create/engine/large");
  const auto small = fb::round_times(times, "create/engine/small");
  if (!large.empty() && !small.empty())
    std::printf("create, large / small (engine) %.3f (goal: about 1.00)\n",
                fb::median(large) / fb::median(small));
  std::printf(
      "data: %d transactions, %d allocations, %d sales orders; create: %d allocations, "
      "floor %d statements in 1 transaction\n",
      kTransactions, kAllocations, kOrders, kCreateAllocations, kCreateStatements);
  for (const auto& [name, n] : statements_per_call()) {
    if (name.rfind("create/", 0) != 0) continue;
    std::printf("%-20s %6.1f statements per call (BEGIN and COMMIT included), %6.1f trigger runs\n",
                name.c_str(), n.first, n.second);
  }
  if (g_list_peak > 0)
    std::printf(
        "finance_list_transactions: reply %.1f MiB, peak resident memory %.1f MiB (%.1f MiB over "
        "the %.1f MiB before it); goal: under 150 MiB: %s\n",
        static_cast<double>(g_list_reply) / 1048576.0, g_list_peak, g_list_peak - g_list_before,
        g_list_before, g_list_peak < 150 ? "met" : "MISSED");
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  std::printf("database on disk (file and write-ahead log): %.1f MiB\n", database_mib());
}

}  // namespace

int main(int argc, char** argv) {
  return fb::run_main("finance", argc, argv, summary);
}
