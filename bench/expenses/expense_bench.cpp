// Cost of recording an expense and of paying it, at two database sizes.
//
// finance_create_expense of a draft, and the payment road of an approved
// expense (finance_pay_expense: the status change, the mirror transaction
// with its number, the audit row and the outbox rows), each through the
// engine (JSON argument text parsed, dispatched, context, permission, the
// reads and writes, the change capture, the reply text) against bare SQL
// doing the fewest statements the same change needs, in one transaction on
// the same file, storing the same texts (the audit states and outbox
// payloads one engine call wrote, taken at the start). Each runs over a small tenant (1,000
// expenses) and a large one (200,000 expenses, 100,000 of them paid with their mirror
// transactions): the write's cost must not grow with the data it does not
// touch. Goal: the engine at most 1.5 x the bare floor (the engine also
// reads the permission, the session and each outbox snapshot).
// Engine and bare take turns, several rounds (rounds.hpp); printed after the
// runs: the medians of the rounds and of their ratios (wall time and CPU),
// the statements per call of each side (the engine's counted by the trace),
// the pages each side's calls write to the log (every encrypted page is a
// cost of its own), the load average, the peak memory, the size of both files. The databases
// are seeded by a child process, both before the runs, and opened with the
// application's own connection and pool options.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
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

constexpr int kSmall = 1'000;
constexpr int kLarge = 200'000;

// Every connection the worlds' pools opened, for the pages each call writes.
std::mutex g_handles_lock;
std::set<sqlite3*> g_handles;

// Pages the pools' connections have written to the log so far.
std::int64_t pages_written() {
  std::lock_guard guard(g_handles_lock);
  std::int64_t total = 0;
  for (sqlite3* h : g_handles) {
    int current = 0;
    int high = 0;
    if (sqlite3_db_status(h, SQLITE_DBSTATUS_CACHE_WRITE, &current, &high, 0) == SQLITE_OK)
      total += current;
  }
  return total;
}

// The statements and pages of one run's measured calls, as the run's
// "statements" and "pages" counters (means per call).
class CallCounter {
 public:
  void start() {
    statements_.start();
    pages_at_ = pages_written();
  }
  void stop() {
    statements_.stop();
    pages_ += pages_written() - pages_at_;
    ++calls_;
  }
  void report(benchmark::State& s) const {
    statements_.report(s);
    if (calls_ > 0) s.counters["pages"] = static_cast<double>(pages_) / static_cast<double>(calls_);
  }

 private:
  fb::StatementCounter statements_;
  std::int64_t pages_at_ = 0;
  std::int64_t pages_ = 0;
  std::int64_t calls_ = 0;
};

fs::path file_of(int expenses) {
  return fb::bench_dir() / ("finance-" + std::to_string(expenses) + ".db");
}

// One tenant with `expenses` expenses on its own database file, seeded by a
// child process.
struct World {
  std::shared_ptr<db::Pool> pool;
  std::unique_ptr<fb::EngineHost> engine;
  std::string category;

  // What one engine call of each command wrote: the floors write the same
  // texts, so that both sides store rows of the same size.
  struct Written {
    std::string audit_before;  // "" for none
    std::string audit_after;
    std::map<std::string, std::string> payload;  // outbox data_json by table
  };
  Written created;
  Written paid;

  explicit World(int expenses) {
    fb::seed_file_in_child(
        file_of(expenses), [&](db::Pool& seeding) { seed(seeding, expenses); }, "the expenses");
    pool = fb::open_app_pool(file_of(expenses), [](db::SqliteConnection& conn) {
      std::lock_guard guard(g_handles_lock);
      g_handles.insert(conn.handle());
    });
    category = pool->fetch_one("SELECT id FROM expense_categories WHERE code = 'GEN'").text("id");
    engine = std::make_unique<fb::EngineHost>(pool);
    created = written_by(json::parse(call("finance_create_expense", draft()))["id"]);
    const json e = approved();
    call("finance_pay_expense",
         {{"req", {{"id", e["id"]}, {"paymentMethod", "bank"}, {"version", e["version"]}}}});
    paid = written_by(e["id"]);
  }

  // The last audit row of the expense and the outbox payloads of its change.
  Written written_by(const std::string& id) {
    Written out;
    const auto audit = pool->fetch_one(
        "SELECT id, COALESCE(before_state, '') AS before_text, after_state FROM audit_logs WHERE "
        "resource_id = $1 ORDER BY rowid DESC LIMIT 1",
        texts({id}));
    out.audit_before = audit.text("before_text");
    out.audit_after = audit.text("after_state");
    for (const auto& row : pool->fetch_all(
             "SELECT o.table_name, o.data_json FROM sync_outbox o WHERE o.record_id IN ($1, $2) "
             "OR (o.table_name = 'transactions' AND o.record_id = (SELECT t.id FROM "
             "transactions t WHERE t.reference_id = $1))",
             texts({id, audit.text("id")})))
      out.payload[row.text("table_name")] = row.text("data_json");
    return out;
  }
  ~World() {
    engine.reset();
    pool->close();
  }

  static void seed(db::Pool& pool, int expenses) {
    fb::seed_owner(pool, "expense:%");
    const std::string category = Uuid::now_v7().to_string();
    pool.execute(
        "INSERT INTO expense_categories (id, tenant_id, code, name, status, version, created_at, "
        "updated_at) VALUES ($1, $2, 'GEN', 'General', 'active', 0, '2026-01-01T00:00:00+00:00', "
        "'2026-01-01T00:00:00+00:00')",
        texts({category, kTenant}));
    auto tx = pool.begin();
    for (int i = 0; i < expenses; ++i) {
      const std::string id = Uuid::now_v7().to_string();
      const bool paid = i % 2 == 0;
      tx.execute(
          "INSERT INTO expenses (id, tenant_id, expense_number, expense_date, category_id, "
          "payee_name, subtotal_amount, tax_amount, total_amount, status, payment_method, "
          "created_by, version, created_at, updated_at) VALUES ($1, $2, $3, '2026-01-02', $4, "
          "'Landlord', '125.5000', '0.0000', '125.5000', $5, $6, $7, 2, "
          "'2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00')",
          {db::Value::text(id), db::Value::text(kTenant),
           db::Value::text("EXP-2025-" + std::to_string(1000000 + i)), db::Value::text(category),
           db::Value::text(paid ? "paid" : "approved"),
           paid ? db::Value::text("cash") : db::Value::null(db::ValueKind::text),
           db::Value::text(kUser)});
      if (!paid) continue;
      tx.execute(
          "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
          "amount, method, status, reference_type, reference_id, created_by, created_at, "
          "updated_at) VALUES ($1, $2, $3, 'out', '2026-01-02', 'other', '125.5000', 'cash', "
          "'posted', 'expense', $4, $5, '2026-01-02T00:00:00+00:00', "
          "'2026-01-02T00:00:00+00:00')",
          texts({Uuid::now_v7().to_string(), kTenant, "TXN-2025-" + std::to_string(1000000 + i), id,
                 kUser}));
    }
    tx.commit();
  }

  std::string call(const std::string& name, const json& payload) {
    return engine->call(name, payload.dump());
  }

  json draft() const {
    return {{"req",
             {{"expenseDate", "2026-03-01"},
              {"categoryId", category},
              {"payeeName", "Landlord"},
              {"subtotalAmount", "100"},
              {"taxAmount", "15.5"},
              {"totalAmount", "115.5"}}}};
  }

  // An approved expense, made through the engine outside the timed part.
  json approved() {
    const json draft_row = json::parse(call("finance_create_expense", draft()));
    return json::parse(call("finance_approve_expense",
                            {{"id", draft_row["id"]}, {"version", draft_row["version"]}}));
  }
};

World& world(int size) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& w = worlds[size];
  if (!w) w = std::make_unique<World>(size);
  return *w;
}

void create_engine(benchmark::State& s, int size) {
  auto& w = world(size);
  const json payload = w.draft();
  CallCounter counted;
  for (auto _ : s) {
    const fb::CallCpu cpu;
    counted.start();
    w.call("finance_create_expense", payload);
    counted.stop();
  }
  counted.report(s);
}

void pay_engine(benchmark::State& s, int size) {
  auto& w = world(size);
  CallCounter counted;
  for (auto _ : s) {
    s.PauseTiming();
    const json e = w.approved();
    const json payload = {
        {"req", {{"id", e["id"]}, {"paymentMethod", "bank"}, {"version", e["version"]}}}};
    s.ResumeTiming();
    const fb::CallCpu cpu;
    counted.start();
    w.call("finance_pay_expense", payload);
    counted.stop();
  }
  counted.report(s);
}

// The fewest statements of a create: the number drawn, the row, the audit
// row, the two outbox rows; one transaction. The audit state and payloads
// are the engine's, so that both sides fill their pages alike.
constexpr int kCreateStatements = 5;
void create_bare(benchmark::State& s, int size) {
  auto& w = world(size);
  static int n = 0;
  CallCounter counted;
  for (auto _ : s) {
    const fb::CallCpu cpu;
    counted.start();
    auto tx = w.pool->begin();
    tx.execute(
        "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, "
        "'bench', 2026, 1) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE SET last_seq = "
        "document_sequences.last_seq + 1",
        texts({kTenant}));
    const std::string id = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO expenses (id, tenant_id, expense_number, expense_date, category_id, "
        "payee_name, subtotal_amount, tax_amount, total_amount, status, created_by, version, "
        "created_at, updated_at) VALUES ($1, $2, $3, '2026-03-01', $4, 'Landlord', '100.0000', "
        "'15.5000', '115.5000', 'draft', $5, 0, '2026-03-01T00:00:00+00:00', "
        "'2026-03-01T00:00:00+00:00')",
        texts({id, kTenant, "BENCH-" + std::to_string(++n), w.category, kUser}));
    tx.execute(
        "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
        "after_state, success, performed_at, version, created_at) VALUES ($1, $2, $3, "
        "'expense:create', 'expense', $4, $5, 1, '2026-03-01T00:00:00+00:00', 0, "
        "'2026-03-01T00:00:00+00:00')",
        texts({Uuid::now_v7().to_string(), kTenant, kUser, id, w.created.audit_after}));
    for (const char* table : {"expenses", "audit_logs"}) {
      tx.execute(
          "INSERT INTO sync_outbox (id, tenant_id, table_name, record_id, action, base_version, "
          "data_json, status, device_id, user_id, created_at, updated_at) VALUES ($1, $2, $3, "
          "$4, 'create', 0, $7, 'pending', $5, $6, '2026-03-01T00:00:00+00:00', "
          "'2026-03-01T00:00:00+00:00') ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE "
          "SET "
          "data_json = excluded.data_json, updated_at = excluded.updated_at",
          texts({Uuid::now_v7().to_string(), kTenant, table, id, kDevice, kUser,
                 w.created.payload.at(table)}));
    }
    tx.commit();
    counted.stop();
  }
  counted.report(s);
}

// The fewest statements of a payment: the expense read, its status written,
// the number drawn, the mirror transaction, the audit row, three outbox rows
// (audit states and payloads the engine's, as for the create).
constexpr int kPayStatements = 8;
void pay_bare(benchmark::State& s, int size) {
  auto& w = world(size);
  static int n = 0;
  CallCounter counted;
  for (auto _ : s) {
    s.PauseTiming();
    const json e = w.approved();
    const std::string id = e["id"];
    s.ResumeTiming();
    const fb::CallCpu cpu;
    counted.start();
    auto tx = w.pool->begin();
    benchmark::DoNotOptimize(tx.fetch_optional(
        "SELECT * FROM expenses WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL",
        texts({kTenant, id})));
    tx.execute(
        "UPDATE expenses SET status = 'paid', payment_method = 'bank', paid_at = "
        "'2026-03-02T00:00:00+00:00', version = version + 1 WHERE tenant_id = $1 AND id = $2",
        texts({kTenant, id}));
    tx.execute(
        "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, "
        "'bench-tx', 2026, 1) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE SET last_seq = "
        "document_sequences.last_seq + 1",
        texts({kTenant}));
    const std::string tx_id = Uuid::now_v7().to_string();
    tx.execute(
        "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
        "amount, method, status, reference_type, reference_id, created_by, created_at, "
        "updated_at) VALUES ($1, $2, $3, 'out', '2026-03-02', 'other', '115.5000', 'bank', "
        "'posted', 'expense', $4, $5, '2026-03-02T00:00:00+00:00', '2026-03-02T00:00:00+00:00')",
        texts({tx_id, kTenant, "BENCH-TX-" + std::to_string(++n), id, kUser}));
    tx.execute(
        "INSERT INTO audit_logs (id, tenant_id, user_id, action, resource_type, resource_id, "
        "before_state, after_state, success, performed_at, version, created_at) VALUES ($1, $2, "
        "$3, 'expense:pay', 'expense', $4, $5, $6, 1, '2026-03-02T00:00:00+00:00', 0, "
        "'2026-03-02T00:00:00+00:00')",
        texts({Uuid::now_v7().to_string(), kTenant, kUser, id, w.paid.audit_before,
               w.paid.audit_after}));
    for (const char* table : {"transactions", "expenses", "audit_logs"}) {
      tx.execute(
          "INSERT INTO sync_outbox (id, tenant_id, table_name, record_id, action, base_version, "
          "data_json, status, device_id, user_id, created_at, updated_at) VALUES ($1, $2, $3, "
          "$4, 'update', 1, $7, 'pending', $5, $6, '2026-03-02T00:00:00+00:00', "
          "'2026-03-02T00:00:00+00:00') ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE "
          "SET "
          "data_json = excluded.data_json, updated_at = excluded.updated_at",
          texts({Uuid::now_v7().to_string(), kTenant, table, id, kDevice, kUser,
                 w.paid.payload.at(table)}));
    }
    tx.commit();
    counted.stop();
  }
  counted.report(s);
}

constexpr int kRounds = 7;

// Each side and size in turns, round after round (rounds.hpp), named
// "create/engine/1000/round:00" and so on.
const bool registered = [] {
  std::vector<fb::Side> sides;
  for (int size : {kSmall, kLarge}) {
    for (const auto& [name, fn] :
         {std::pair{"create/bare/", &create_bare}, std::pair{"create/engine/", &create_engine},
          std::pair{"pay/bare/", &pay_bare}, std::pair{"pay/engine/", &pay_engine}}) {
      sides.push_back({name + std::to_string(size), [fn, size](const std::string& run) {
                         return fb::register_round(run, [fn, size](auto& s) { fn(s, size); })
                             ->UseRealTime()
                             ->Unit(benchmark::kMillisecond)
                             ->MinTime(0.3);
                       }});
    }
  }
  fb::register_rounds(sides, kRounds);
  return true;
}();

void summary(const fb::Times& times) {
  std::printf(
      "\nper call, median of %d rounds (goal: engine at most 1.50 x bare; no growth with size); "
      "%s at the end:\n",
      kRounds, fb::load_average().c_str());
  for (const char* what : {"create", "pay"}) {
    for (int size : {kSmall, kLarge}) {
      char label[64];
      std::snprintf(label, sizeof label, "%-6s %7d expenses", what, size);
      fb::print_pair(times, label, std::string(what) + "/engine/" + std::to_string(size),
                     std::string(what) + "/bare/" + std::to_string(size));
    }
  }
  std::printf(
      "floors: create %d statements, pay %d statements, each in 1 transaction (the engine's in "
      "the runs' \"statements\" column)\n",
      kCreateStatements, kPayStatements);
  std::printf("peak resident memory: %.1f MiB\n", fb::peak_resident_mib());
  for (int size : {kSmall, kLarge}) {
    if (fs::exists(file_of(size)))
      std::printf("database, %7d expenses: %.1f MiB\n", size, fb::database_mib(file_of(size)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  fb::RunOptions options;
  // Both files are seeded before the first round, so that no round waits for a seed.
  options.before = [] {
    world(kSmall);
    world(kLarge);
  };
  // The statements of one call of each command (FV_BENCH_SQL=1 lists them).
  options.after = [] {
    auto& w = world(kSmall);
    auto counted = [](const char* what, const std::function<void()>& run) {
      const auto before = fb::statements_stepped();
      fb::list_statements(true);
      run();
      fb::list_statements(false);
      std::printf("%-28s %3llu statements\n", what,
                  static_cast<unsigned long long>(fb::statements_stepped() - before));
    };
    std::printf("\nstatements of one call, 1,000 expenses:\n");
    counted("finance_create_expense", [&] { w.call("finance_create_expense", w.draft()); });
    const json e = w.approved();
    counted("finance_pay_expense", [&] {
      w.call("finance_pay_expense",
             {{"req", {{"id", e["id"]}, {"paymentMethod", "bank"}, {"version", e["version"]}}}});
    });
  };
  return fb::run_main("expense", argc, argv, summary, options);
}
