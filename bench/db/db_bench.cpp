// Cost of the SQL access layer and of encryption.
//
// 1. Inserts and point reads through our layer (SqliteConnection: $N rewrite,
//    statement cache, typed values, Row) against the raw sqlite3 C API doing
//    the same statements on the same SQLCipher file. Goal: the layer costs
//    under 10% (ratio below 1.10).
// 2. The same raw workload on a keyed file against an unkeyed file of the
//    same build: the price of SQLCipher itself.
//
// Inserts run in transactions of kBatch rows so the figures show statement
// cost, not the commit's disk flush. The ratios are printed after the runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>

#include "bench_support.hpp"
#include "desktop/state/db/encryption.hpp"
#include "persistence/db/sqlite_connection.hpp"

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;

namespace {

constexpr int kBatch = 1000;
const auto kTransient = reinterpret_cast<sqlite3_destructor_type>(static_cast<std::intptr_t>(-1));
constexpr int kRows = 20000;
const std::string kKey = "2dd29ca851e7b56e4697b0e1f08507293d761a05ce4d1b628663f411a8086d99";

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS items (id INTEGER PRIMARY KEY, tenant_id TEXT NOT NULL, code TEXT "
    "NOT NULL, "
    "qty TEXT NOT NULL)";
constexpr const char* kInsertRaw =
    "INSERT INTO items (id, tenant_id, code, qty) VALUES (?, ?, ?, ?)";
constexpr const char* kInsertOurs =
    "INSERT INTO items (id, tenant_id, code, qty) VALUES ($1, $2, $3, $4)";
constexpr const char* kReadRaw = "SELECT id, tenant_id, code, qty FROM items WHERE id = ?";
constexpr const char* kReadOurs = "SELECT id, tenant_id, code, qty FROM items WHERE id = $1";
const std::string kTenant = "0190f3a2-7b1c-7cde-8f00-112233445566";

// The application's own connection options; the unkeyed run drops only the
// key, so the two runs differ in encryption alone.
db::SqliteOptions options(const fs::path& path, bool keyed) {
  db::SqliteOptions o = ferrovane::desktop::state::sql_connection_options(path, kKey);
  if (!keyed) o.key_hex.reset();
  return o;
}

// Raw C API on a file opened exactly as the layer opens it.
struct Raw {
  sqlite3* h = nullptr;
  Raw(const fs::path& path, bool keyed) {
    sqlite3_open_v2(path.c_str(), &h,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (keyed) {
      const std::string raw_key = "x'" + kKey + "'";
      sqlite3_key_v2(h, "main", raw_key.data(), static_cast<int>(raw_key.size()));
    }
    sqlite3_exec(h,
                 "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(h, kSchema, nullptr, nullptr, nullptr);
  }
  ~Raw() { sqlite3_close_v2(h); }
};

void insert_raw(benchmark::State& state, bool keyed) {
  const auto path = fb::bench_dir() / (keyed ? "raw-keyed.sqlite" : "raw-plain.sqlite");
  fs::remove(path);
  Raw raw(path, keyed);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v3(raw.h, kInsertRaw, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  std::int64_t id = 0;
  sqlite3_exec(raw.h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    ++id;
    const std::string code = "P-" + std::to_string(id);
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_text(st, 2, kTenant.c_str(), static_cast<int>(kTenant.size()), nullptr);
    sqlite3_bind_text(st, 3, code.c_str(), static_cast<int>(code.size()), kTransient);
    sqlite3_bind_text(st, 4, "12.5000", 7, nullptr);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(raw.h));
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (id % kBatch == 0) sqlite3_exec(raw.h, "COMMIT; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  sqlite3_exec(raw.h, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations());
}

void insert_ours(benchmark::State& state) {
  const auto path = fb::bench_dir() / "ours-keyed.sqlite";
  fs::remove(path);
  auto conn = db::SqliteConnection::open(options(path, true));
  conn->run_script(kSchema);
  std::int64_t id = 0;
  conn->begin(db::TransactionMode::Immediate);
  for (auto _ : state) {
    ++id;
    conn->execute(kInsertOurs,
                  {db::Value::i64(id), db::Value::text(kTenant),
                   db::Value::text("P-" + std::to_string(id)), db::Value::text("12.5000")});
    if (id % kBatch == 0) {
      conn->commit();
      conn->begin(db::TransactionMode::Immediate);
    }
  }
  conn->commit();
  state.SetItemsProcessed(state.iterations());
}

// A file with kRows rows for the read benchmarks.
fs::path seeded(bool keyed) {
  const auto path = fb::bench_dir() / (keyed ? "read-keyed.sqlite" : "read-plain.sqlite");
  if (fs::exists(path)) return path;
  auto conn = db::SqliteConnection::open(options(path, keyed));
  conn->run_script(kSchema);
  conn->begin(db::TransactionMode::Immediate);
  for (int i = 1; i <= kRows; ++i)
    conn->execute(kInsertOurs,
                  {db::Value::i64(i), db::Value::text(kTenant),
                   db::Value::text("P-" + std::to_string(i)), db::Value::text("12.5000")});
  conn->commit();
  return path;
}

void read_raw(benchmark::State& state, bool keyed) {
  Raw raw(seeded(keyed), keyed);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v3(raw.h, kReadRaw, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int64_t> pick(1, kRows);
  for (auto _ : state) {
    sqlite3_bind_int64(st, 1, pick(rng));
    if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("row missing");
    // Copy the columns out, as any caller would.
    std::int64_t id = sqlite3_column_int64(st, 0);
    std::string tenant(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    std::string code(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
    std::string qty(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(code);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  state.SetItemsProcessed(state.iterations());
}

void read_ours(benchmark::State& state) {
  auto conn = db::SqliteConnection::open(options(seeded(true), true));
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int64_t> pick(1, kRows);
  for (auto _ : state) {
    const auto row = conn->fetch_optional(kReadOurs, {db::Value::i64(pick(rng))});
    if (!row) state.SkipWithError("row missing");
    std::int64_t id = row->i64("id");
    std::string code = row->text("code");
    benchmark::DoNotOptimize(id);
    benchmark::DoNotOptimize(code);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(insert_raw, keyed, true)->Name("insert/raw_keyed");
BENCHMARK(insert_ours)->Name("insert/ours_keyed");
BENCHMARK_CAPTURE(insert_raw, plain, false)->Name("insert/raw_plain");
BENCHMARK_CAPTURE(read_raw, keyed, true)->Name("read/raw_keyed");
BENCHMARK(read_ours)->Name("read/ours_keyed");
BENCHMARK_CAPTURE(read_raw, plain, false)->Name("read/raw_plain");

// CPU time per statement.
void summary(const fb::Times& times) {
  auto per_item = times;
  auto ratio = [&](const char* what, const std::string& a, const std::string& b) {
    if (per_item.count(a) == 0 || per_item.count(b) == 0) return;
    std::printf("%-44s %.3f\n", what, per_item[a] / per_item[b]);
  };
  std::printf("\nratios (CPU time per statement; 1.00 = equal):\n");
  ratio("insert: our layer / raw C API (keyed)", "insert/ours_keyed", "insert/raw_keyed");
  ratio("point read: our layer / raw C API (keyed)", "read/ours_keyed", "read/raw_keyed");
  ratio("insert: keyed / unkeyed (raw C API)", "insert/raw_keyed", "insert/raw_plain");
  ratio("point read: keyed / unkeyed (raw C API)", "read/raw_keyed", "read/raw_plain");
}

}  // namespace

int main(int argc, char** argv) {
  fb::RunOptions options;
  options.measure = fb::Measure::CpuPerIteration;
  return fb::run_main("db", argc, argv, summary, options);
}
