// Cost of recording an expense and of paying it, at two database sizes.
//
// finance_create_expense of a draft, and the payment road of an approved
// expense (finance_pay_expense: the status change, the mirror transaction
// with its number, the audit row and the outbox rows), each through the
// engine (JSON argument text parsed, dispatched, context, permission, the
// reads and writes, the change capture, the reply text) against bare SQL
// doing the fewest statements the same change needs, in one transaction on
// the same file. Each runs over a small tenant (1,000 expenses) and a large
// one (200,000 expenses, 100,000 of them paid with their mirror
// transactions): the write's cost must not grow with the data it does not
// touch. Goal: the engine at most 3 x the bare floor (the engine also reads
// the permission, the session, the row back and each outbox snapshot).
// Printed after the runs: the ratios, the time per call at both sizes, the
// statements per floor, the peak memory. The databases are opened with the
// application's own connection options.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

constexpr int kSmall = 1'000;
constexpr int kLarge = 200'000;
const std::string kTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819303";
const std::string kUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819304";
const std::string kDevice = "0190f5a2-6c1e-4a3b-9c4d-5e6f708193e1";

fs::path bench_dir() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("fv-expense-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

db::Values texts(std::initializer_list<std::string> values) {
  db::Values out;
  for (const auto& v : values) out.push_back(db::Value::text(v));
  return out;
}

// One tenant with `expenses` expenses on its own database file.
struct World {
  std::shared_ptr<db::Pool> pool;
  std::shared_ptr<cmd::CommandState> state;
  std::unique_ptr<cmd::Engine> engine;
  std::string category;

  explicit World(int expenses) {
    const fs::path dir = bench_dir() / std::to_string(expenses);
    fs::create_directories(dir);
    pool = db::open_sqlite_pool(
        ferrovane::desktop::state::sql_connection_options(dir / "finance.db", std::string(64, 'e')),
        {});
    ferrovane::migrations::apply_pending_migrations(*pool, ferrovane::migrations::migrations());
    {
      auto conn = pool->acquire();
      ferrovane::migrations::run_script_migrations(
          conn, ferrovane::migrations::local::kLocalRecordTable,
          ferrovane::migrations::local::desktop_local_migrations());
    }
    ferrovane::migrations::local::create_desktop_indexes(*pool);
    state = std::make_shared<cmd::CommandState>();
    state->device_id_file = dir / "device_id";
    state->device_id = kDevice;
    state->db = pool;
    std::ofstream(state->device_id_file) << kDevice << "\n";
    seed(expenses);
    engine = std::make_unique<cmd::Engine>(cmd::command_table(),
                                           cmd::EngineServices{[this] { return state; }}, 2);
  }
  ~World() {
    engine->join();
    pool->close();
  }

  void seed(int expenses) {
    pool->execute(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, status_changed_at) VALUES ($1, $1, 'Acme', 'acme', 'PKR', "
        "'Asia/Karachi', 'en', '{}', 'active', '2025-01-01T00:00:00Z')",
        texts({kTenant}));
    pool->execute(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, "
        "$2, 'o@x.pk', 'x', 'Olive Owner', 'active')",
        texts({kUser, kTenant}));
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
        "lower(hex(randomblob(16))), $1, $2, id FROM permissions WHERE code LIKE 'expense:%'",
        texts({kTenant, role}));
    category = Uuid::now_v7().to_string();
    pool->execute(
        "INSERT INTO expense_categories (id, tenant_id, code, name, status, version, created_at, "
        "updated_at) VALUES ($1, $2, 'GEN', 'General', 'active', 0, '2026-01-01T00:00:00+00:00', "
        "'2026-01-01T00:00:00+00:00')",
        texts({category, kTenant}));
    auto tx = pool->begin();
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
    pool->execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }

  std::string call(const std::string& name, const json& payload) {
    std::mutex m;
    std::condition_variable done;
    bool answered = false;
    bool ok = false;
    std::string reply;
    cmd::Call c{name, payload, "main", cmd::Reply([&](bool good, std::string text) {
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
    const json created = json::parse(call("finance_create_expense", draft()));
    return json::parse(
        call("finance_approve_expense", {{"id", created["id"]}, {"version", created["version"]}}));
  }
};

World& world(int size) {
  static std::map<int, std::unique_ptr<World>> worlds;
  auto& w = worlds[size];
  if (!w) w = std::make_unique<World>(size);
  return *w;
}

void create_engine(benchmark::State& s) {
  auto& w = world(static_cast<int>(s.range(0)));
  const json payload = w.draft();
  for (auto _ : s) w.call("finance_create_expense", payload);
}

void pay_engine(benchmark::State& s) {
  auto& w = world(static_cast<int>(s.range(0)));
  for (auto _ : s) {
    s.PauseTiming();
    const json e = w.approved();
    s.ResumeTiming();
    w.call("finance_pay_expense",
           {{"req", {{"id", e["id"]}, {"paymentMethod", "bank"}, {"version", e["version"]}}}});
  }
}

// The fewest statements of a create: the number drawn, the row, the audit
// row, the two outbox rows; one transaction.
constexpr int kCreateStatements = 5;
void create_bare(benchmark::State& s) {
  auto& w = world(static_cast<int>(s.range(0)));
  static int n = 0;
  for (auto _ : s) {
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
        "success, performed_at, version, created_at) VALUES ($1, $2, $3, 'expense:create', "
        "'expense', $4, 1, '2026-03-01T00:00:00+00:00', 0, '2026-03-01T00:00:00+00:00')",
        texts({Uuid::now_v7().to_string(), kTenant, kUser, id}));
    for (const char* table : {"expenses", "audit_logs"}) {
      tx.execute(
          "INSERT INTO sync_outbox (id, tenant_id, table_name, record_id, action, base_version, "
          "data_json, status, device_id, user_id, created_at, updated_at) VALUES ($1, $2, $3, "
          "$4, 'create', 0, '{}', 'pending', $5, $6, '2026-03-01T00:00:00+00:00', "
          "'2026-03-01T00:00:00+00:00') ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE "
          "SET "
          "data_json = excluded.data_json, updated_at = excluded.updated_at",
          texts({Uuid::now_v7().to_string(), kTenant, table, id, kDevice, kUser}));
    }
    tx.commit();
  }
}

// The fewest statements of a payment: the expense read, its status written,
// the number drawn, the mirror transaction, the audit row, three outbox rows.
constexpr int kPayStatements = 8;
void pay_bare(benchmark::State& s) {
  auto& w = world(static_cast<int>(s.range(0)));
  static int n = 0;
  for (auto _ : s) {
    s.PauseTiming();
    const json e = w.approved();
    const std::string id = e["id"];
    s.ResumeTiming();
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
        "success, performed_at, version, created_at) VALUES ($1, $2, $3, 'expense:pay', "
        "'expense', $4, 1, '2026-03-02T00:00:00+00:00', 0, '2026-03-02T00:00:00+00:00')",
        texts({Uuid::now_v7().to_string(), kTenant, kUser, id}));
    for (const char* table : {"transactions", "expenses", "audit_logs"}) {
      tx.execute(
          "INSERT INTO sync_outbox (id, tenant_id, table_name, record_id, action, base_version, "
          "data_json, status, device_id, user_id, created_at, updated_at) VALUES ($1, $2, $3, "
          "$4, 'update', 1, '{}', 'pending', $5, $6, '2026-03-02T00:00:00+00:00', "
          "'2026-03-02T00:00:00+00:00') ON CONFLICT (tenant_id, table_name, record_id) DO UPDATE "
          "SET "
          "data_json = excluded.data_json, updated_at = excluded.updated_at",
          texts({Uuid::now_v7().to_string(), kTenant, table, id, kDevice, kUser}));
    }
    tx.commit();
  }
}

#define FV_SIZES(b) \
  b->Arg(kSmall)->Arg(kLarge)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)
BENCHMARK(create_bare)->Name("create/bare")->Apply([](auto* b) { FV_SIZES(b); });
BENCHMARK(create_engine)->Name("create/engine")->Apply([](auto* b) { FV_SIZES(b); });
BENCHMARK(pay_bare)->Name("pay/bare")->Apply([](auto* b) { FV_SIZES(b); });
BENCHMARK(pay_engine)->Name("pay/engine")->Apply([](auto* b) { FV_SIZES(b); });

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.iterations > 0)
        per_call_[r.benchmark_name()] =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nwall time per call (goal: engine at most 3.00 x bare; no growth with size):\n");
    for (const char* what : {"create", "pay"}) {
      for (int size : {kSmall, kLarge}) {
        const std::string suffix = "/" + std::to_string(size) + "/min_time:1.000/real_time";
        const std::string e = std::string(what) + "/engine" + suffix;
        const std::string b = std::string(what) + "/bare" + suffix;
        if (per_call_.count(e) == 0 || per_call_.count(b) == 0) continue;
        std::printf("%-7s %7d expenses: engine %7.3f ms  bare %7.3f ms  ratio %.2f\n", what, size,
                    per_call_[e] * 1e3, per_call_[b] * 1e3, per_call_[e] / per_call_[b]);
      }
    }
    std::printf("floors: create %d statements, pay %d statements, each in 1 transaction\n",
                kCreateStatements, kPayStatements);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024);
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
