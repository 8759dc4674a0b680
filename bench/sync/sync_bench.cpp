// Cost of applying pulled pages.
//
// 1. Pages of 5,000 pulled changes (2,500 products and their 2,500 prices)
//    written by the pull's apply (one transaction per page, foreign keys off
//    on its connection, one upsert built per row, the foreign-key check after
//    it) into an encrypted WAL database with all its indexes, against the
//    same rows inserted by one cached prepared statement per table in one
//    transaction. Both run in the same process on the same kind of file.
//    Goal: the apply costs at most twice the bare inserts.
//
// 2. An initial download of 100,000 rows (50,000 products and their prices)
//    through the real cloud stand-in, end to end: a new device signs in and
//    runs one sync cycle (pull pages of 5,000 over HTTP, apply, cursor,
//    reconciliation). It runs in a process of its own so that its peak memory
//    is the program's, not the seeding's. Run alone (with the recovery of 3
//    and the stand-in's peak memory) with --download-only.
//
// 3. A full stale-client recovery of the same 100,000 rows in that process:
//    1,000 local product edits wait unsent, the server compacts its history,
//    and one sync cycle sets the edits aside, clears the tables, downloads
//    everything again and replays the edits into the outbox.
//
// 4. The stand-in on PostgreSQL (--pg, a throw-away cluster of its own): a
//    push of 1,000 new products into an empty workspace and into one holding
//    100,000 rows, against the same rows inserted by one statement each in
//    one transaction (the row trigger runs for both); a pull of 5,000 rows
//    against one query reading the same rows; then the 100,000-row download
//    and the recovery of part 2 against this store. The large workspace is
//    seeded by bulk SQL, not by pushes. The stand-in's peak memory is printed.
//
// 5. A device's push of 500 new products through the real push phase to the
//    memory stand-in, from a device holding 200 and one holding 20,000 other
//    (synced) products: the push's cost must not grow with the local data
//    (goal: the two within 1.5x of each other). Run alone with --push-only.
//
// Both databases are opened with the application's own connection options.
// The ratio, rows per second, the peak memory and the size of both database
// files are printed after the runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <httplib.h>

#include "bench_support.hpp"
#include "desktop/auth/keychain/tokens.hpp"
#include "desktop/sync/change_capture/snapshot.hpp"
#include "desktop/sync/cycle/cycle.hpp"
#include "desktop/sync/push/push.hpp"
#include "domain/errors/error_kind.hpp"
#include "persistence/local/sync_outbox/queue.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/credentials/credentials.hpp"
#include "support/cloud_standin.hpp"

#include "desktop/state/db/encryption.hpp"
#include "desktop/sync/apply/apply.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "migrations/script_runner.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"

extern char** environ;

namespace db = ferrovane::persistence::db;
namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using ferrovane::domain::shared::Uuid;
using ferrovane::records::cloud::PullChangeRow;
using nlohmann::json;

namespace {

constexpr int kPageRows = 5000;
const std::string kTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
const std::string kLevel = "0190f5a2-6c1e-7a3b-9c4d-5e6f708193b1";
const std::string kUnit = "0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1";

fs::path bench_dir() {
  return fb::bench_dir("sync");
}

// The database as the application opens it: its connection and pool options.
std::shared_ptr<db::Pool> open_empty_database(const fs::path& path) {
  auto pool = db::open_sqlite_pool(
      ferrovane::desktop::state::sql_connection_options(path, std::string(64, 'e')),
      ferrovane::desktop::state::sql_pool_options());
  ferrovane::migrations::apply_pending_migrations(*pool, ferrovane::migrations::migrations());
  auto conn = pool->acquire();
  ferrovane::migrations::run_script_migrations(
      conn, ferrovane::migrations::local::kLocalRecordTable,
      ferrovane::migrations::local::desktop_local_migrations());
  return pool;
}

std::shared_ptr<db::Pool> open_database(const std::string& name) {
  auto pool = open_empty_database(bench_dir() / name);
  pool->execute(
      "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, settings, "
      "status, status_changed_at) VALUES ($1, $1, 'Acme', 'acme', 'PKR', 'Asia/Karachi', 'en', "
      "'{}', 'active', '2025-01-01T00:00:00Z')",
      {db::Value::text(kTenant)});
  return pool;
}

// One page: products and their prices, as the server sends them.
std::vector<PullChangeRow> page(int first, std::int64_t version) {
  std::vector<PullChangeRow> rows;
  rows.reserve(kPageRows);
  for (int i = 0; i < kPageRows / 2; ++i) {
    const int n = first + i;
    const std::string product = Uuid::now_v7().to_string();
    rows.push_back(PullChangeRow{"products", product, version, "upsert",
                                 json{{"id", product},
                                      {"tenant_id", kTenant},
                                      {"sku", "SKU-" + std::to_string(n)},
                                      {"name", "Product " + std::to_string(n)},
                                      {"cost_price", "10.5000"},
                                      {"sell_price", "12.2500"},
                                      {"attributes", json::object()},
                                      {"status", "active"},
                                      {"version", version},
                                      {"deleted_at", nullptr},
                                      {"created_at", "2026-01-01T00:00:00.000Z"},
                                      {"updated_at", "2026-01-01T00:00:00.000Z"}}});
    const std::string price = Uuid::now_v7().to_string();
    rows.push_back(PullChangeRow{"product_prices", price, version, "upsert",
                                 json{{"id", price},
                                      {"tenant_id", kTenant},
                                      {"product_id", product},
                                      {"price_level_id", kLevel},
                                      {"price", "12.2500"},
                                      {"min_quantity", "1.0000"},
                                      {"unit_id", kUnit},
                                      {"version", version},
                                      {"deleted_at", nullptr},
                                      {"created_at", "2026-01-01T00:00:00.000Z"},
                                      {"updated_at", "2026-01-01T00:00:00.000Z"}}});
  }
  return rows;
}

// Milliseconds per page of each run, kept by the reporter.
double g_apply_ms = 0;
double g_bare_ms = 0;

void BM_ApplyPulledPage(benchmark::State& state) {
  auto pool = open_database("apply.db");
  const Uuid tenant = Uuid::parse(kTenant).value();
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = page(next, next + 1);
    next += kPageRows;
    state.ResumeTiming();
    ferrovane::desktop::sync::apply::apply_pull_changes(*pool, tenant, rows);
  }
  state.SetItemsProcessed(state.iterations() * kPageRows);
  pool->close();
}

// The floor: the same rows by one prepared statement per table, in one transaction.
void BM_BareInserts(benchmark::State& state) {
  auto pool = open_database("bare.db");
  int next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto rows = page(next, next + 1);
    next += kPageRows;
    state.ResumeTiming();
    auto tx = pool->begin();
    for (const auto& r : rows) {
      const json& d = *r.data;
      if (r.table == "products") {
        tx.execute(
            "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price, attributes, "
            "status, version, deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, "
            "$7, $8, $9, NULL, $10, $11)",
            {db::Value::text(r.id), db::Value::text(kTenant),
             db::Value::text(d["sku"].get<std::string>()),
             db::Value::text(d["name"].get<std::string>()), db::Value::text("10.5000"),
             db::Value::text("12.2500"), db::Value::text("{}"), db::Value::text("active"),
             db::Value::i64(r.version), db::Value::text("2026-01-01T00:00:00.000Z"),
             db::Value::text("2026-01-01T00:00:00.000Z")});
      } else {
        tx.execute(
            "INSERT INTO product_prices (id, tenant_id, product_id, price_level_id, price, "
            "min_quantity, unit_id, version, deleted_at, created_at, updated_at) VALUES ($1, $2, "
            "$3, $4, $5, $6, $7, $8, NULL, $9, $10)",
            {db::Value::text(r.id), db::Value::text(kTenant),
             db::Value::text(d["product_id"].get<std::string>()), db::Value::text(kLevel),
             db::Value::text("12.2500"), db::Value::text("1.0000"), db::Value::text(kUnit),
             db::Value::i64(r.version), db::Value::text("2026-01-01T00:00:00.000Z"),
             db::Value::text("2026-01-01T00:00:00.000Z")});
      }
    }
    tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * kPageRows);
  pool->close();
}

constexpr int kDownloadRows = 100000;
constexpr const char* kDevice = "0190f5a2-6c1e-7a3b-9c4d-5e6f708193d1";
constexpr const char* kEmail = "owner@acme.test";
constexpr const char* kPassword = "pass-owner";

// The stand-in's workspace with 50,000 products and their prices, pushed by
// another device in batches; the number of rows pushed.
int seed_download(const ferrovane::testing::CloudStandin& standin) {
  httplib::Client http(standin.host(), standin.port());
  http.set_read_timeout(300, 0);
  httplib::Headers control;
  for (const auto& [k, v] : standin.control_headers()) control.emplace(k, v);
  const json seed = {
      {"tenant", {{"slug", "acme"}}},
      {"users", {{{"email", kEmail}, {"password", kPassword}, {"roles", {"Owner"}}}}}};
  const auto seeded = http.Post("/__standin/seed", control, seed.dump(), "application/json");
  if (!seeded || seeded->status != 200) return 0;
  const std::string tenant = json::parse(seeded->body)["tenantId"].get<std::string>();
  const json login = {
      {"email", kEmail},      {"password", kPassword},         {"deviceName", "Seeder"},
      {"deviceId", "seeder"}, {"deviceFingerprint", "seeder"}, {"platform", "linux"}};
  const auto signed_in = http.Post("/v1/auth/login", login.dump(), "application/json");
  if (!signed_in || signed_in->status != 200) return 0;
  const httplib::Headers bearer = {
      {"Authorization",
       "Bearer " + json::parse(signed_in->body)["data"]["accessToken"].get<std::string>()}};
  // Pushes of 1,000 changes, the most the stand-in takes in one.
  constexpr std::size_t kSeedPush = 1000;
  int pushed = 0;
  for (int first = 0; first < kDownloadRows; first += kPageRows) {
    const auto rows = page(first, 0);
    for (std::size_t at = 0; at < rows.size(); at += kSeedPush) {
      json changes = json::array();
      for (std::size_t i = at; i < std::min(rows.size(), at + kSeedPush); ++i) {
        const auto& row = rows[i];
        json data = *row.data;
        data["tenant_id"] = tenant;
        changes.push_back({{"change_id", Uuid::now_v7().to_string()},
                           {"table", row.table},
                           {"id", row.id},
                           {"base_version", 0},
                           {"action", "create"},
                           {"data", data},
                           {"tenant_id", tenant}});
      }
      const auto answer =
          http.Post("/v1/sync/push", bearer, json{{"changes", changes}}.dump(), "application/json");
      if (!answer || answer->status != 200) return pushed;
      pushed += static_cast<int>(changes.size());
    }
  }
  return pushed;
}

constexpr int kRecoveryEdits = 1000;

// 1,000 local product edits recorded for the push, as a command records them.
void edit_products(db::Pool& pool, const std::string& user) {
  namespace so = ferrovane::persistence::local::sync_outbox;
  const auto ids = pool.fetch_all("SELECT id, tenant_id, version FROM products ORDER BY id LIMIT " +
                                  std::to_string(kRecoveryEdits));
  for (const auto& row : ids) {
    const std::string id = row.text("id");
    pool.execute(
        "UPDATE products SET name = name || ' (local)', version = version + 1 WHERE id = $1",
        {db::Value::text(id)});
    so::OutboxChange change;
    change.table_name = "products";
    change.tenant_id = Uuid::parse(row.text("tenant_id")).value();
    change.device_id = Uuid::parse(kDevice).value();
    change.user_id = Uuid::parse(user).value();
    change.record_id = Uuid::parse(id).value();
    change.base_version = row.i64("version");
    change.action = so::OutboxAction::Update;
    change.data_json =
        ferrovane::desktop::sync::change_capture::row_snapshot_json(pool, "products", id)->dump();
    so::enqueue(change, pool, false);
  }
}

// The download itself, in the child process: a new device on a new file
// signs in and runs one sync cycle; then the recovery. Prints the seconds
// each took, the rows downloaded and the edits kept through the recovery.
int run_download(const std::string& base_url, const fs::path& path,
                 const std::string& control_token) {
  auto pool = open_empty_database(path);
  ferrovane::desktop::config::DesktopConfig config;
  config.api_base_url = base_url;
  auto http = std::make_shared<ferrovane::desktop::auth::client::CurlHttpClient>();
  ferrovane::desktop::sync::SyncContext ctx;
  ctx.config = config;
  ctx.device_id = kDevice;
  ctx.database_path = path;
  ctx.pool = pool;
  ctx.http = http;
  ctx.cloud = std::make_shared<ferrovane::desktop::auth::client::CloudClient>(
      ferrovane::desktop::auth::client::CloudClientParts{
          config, http, pool,
          std::make_shared<ferrovane::platform::credentials::Credentials>(
              std::make_shared<ferrovane::platform::credentials::MemoryCredentialStore>()),
          std::make_shared<ferrovane::domain::shared::SystemClock>()});
  ctx.emit = [](std::string_view, const json&) {};
  if (!ctx.cloud->login(kEmail, kPassword, kDevice, std::nullopt).success) return 2;
  const auto start = std::chrono::steady_clock::now();
  ferrovane::desktop::sync::run_sync_cycle(ctx);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto rows = pool->fetch_one(
                            "SELECT (SELECT COUNT(*) FROM products) + (SELECT COUNT(*) "
                            "FROM product_prices) AS n")
                        .i64("n");

  // The recovery: the edits wait (the push fails), the history is compacted.
  const std::string user =
      pool->fetch_one("SELECT user_id FROM user_profile_cache").text("user_id");
  const std::string tenant =
      pool->fetch_one("SELECT tenant_id FROM products LIMIT 1").text("tenant_id");
  edit_products(*pool, user);
  httplib::Client control(base_url);
  const httplib::Headers headers = {{"X-Standin-Control", control_token}};
  const json fault = {{"path", "/v1/sync/push"}, {"count", 1}, {"status", 503}};
  if (!control.Post("/__standin/faults", headers, fault.dump(), "application/json")) return 3;
  if (!control.Post("/__standin/sync/compact", headers, json{{"tenantId", tenant}}.dump(),
                    "application/json"))
    return 3;
  const auto recovery_start = std::chrono::steady_clock::now();
  std::string failure;
  try {
    ferrovane::desktop::sync::run_sync_cycle(ctx);
  } catch (const ferrovane::domain::errors::ErrorKind& e) {
    failure = e.text();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::fprintf(stderr, "recovery cycle: %s\n", failure.c_str());
  const double recovery_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - recovery_start).count();
  const auto kept =
      pool->fetch_one(
              "SELECT COUNT(*) AS n FROM sync_outbox o JOIN products p ON p.id = o.record_id "
              "WHERE o.status = 'pending' AND p.name LIKE '% (local)'")
          .i64("n");
  // Where the edits went otherwise: the recovery inbox, and the outbox by status.
  std::string outbox;
  for (const auto& r : pool->fetch_all(
           "SELECT status, COUNT(*) AS n FROM sync_outbox GROUP BY status ORDER BY status"))
    outbox += " " + r.text("status") + "=" + std::to_string(r.i64("n"));
  std::fprintf(stderr, "recovery: %lld in the vault, %lld in the recovery inbox; outbox:%s\n",
               static_cast<long long>(
                   pool->fetch_one("SELECT COUNT(*) AS n FROM sync_recovery_vault").i64("n")),
               static_cast<long long>(
                   pool->fetch_one("SELECT COUNT(*) AS n FROM sync_recovery_inbox").i64("n")),
               outbox.c_str());
  std::printf("%.3f %lld %.3f %lld\n", seconds, static_cast<long long>(rows), recovery_seconds,
              static_cast<long long>(kept));
  pool->close();
  return 0;
}

// Runs the download in a child process against a seeded stand-in and prints
// its time, rows per second and peak memory.
void run_download_child(const ferrovane::testing::CloudStandin& standin, const char* store) {
  std::string program(4096, '\0');
  const auto len = ::readlink("/proc/self/exe", program.data(), program.size() - 1);
  if (len <= 0) return;
  program.resize(static_cast<std::size_t>(len));
  const char* self = program.c_str();
  std::printf("-- %s store --\n", store);
  const fs::path out = bench_dir() / "download.out";
  const std::string url = standin.base_url();
  const std::string db_path = (bench_dir() / "download.db").string();
  // A new device on a new file: the file of an earlier run (the other store's)
  // would hold its rows and its outbox.
  fb::remove_database(db_path);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string token = standin.control_headers().begin()->second;
  const char* argv[] = {self,   "--download-child", url.c_str(), db_path.c_str(), token.c_str(),
                        nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, self, &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    std::printf("initial download: could not start the child process\n");
    return;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  double seconds = 0;
  long long rows = 0;
  double recovery_seconds = 0;
  long long kept = 0;
  if (FILE* f = std::fopen(out.c_str(), "r")) {
    if (std::fscanf(f, "%lf %lld %lf %lld", &seconds, &rows, &recovery_seconds, &kept) != 4)
      seconds = 0;
    std::fclose(f);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || seconds <= 0) {
    std::printf("initial download: the child process failed (status %d)\n", status);
    return;
  }
  std::printf("initial download of %lld rows through the stand-in: %.2f s (%.0f rows/s)\n", rows,
              seconds, static_cast<double>(rows) / seconds);
  std::printf(
      "full recovery of %lld rows with %d unsent edits: %.2f s (%.0f rows/s), %lld of %d edits "
      "kept and queued again\n",
      rows, kRecoveryEdits, recovery_seconds, static_cast<double>(rows) / recovery_seconds, kept,
      kRecoveryEdits);
  std::printf("download and recovery peak memory of the program: %.1f MiB\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
}

// The memory store, seeded by pushes.
void report_download() {
  ferrovane::testing::CloudStandin standin;
  const int pushed = seed_download(standin);
  if (pushed != kDownloadRows) {
    std::printf("initial download: seeding failed after %d rows\n", pushed);
    return;
  }
  run_download_child(standin, "memory");
  std::printf("stand-in peak memory after the download and recovery: %.1f MiB\n",
              fb::status_mib("VmHWM", standin.pid()));
}

// ---- 4. The stand-in on PostgreSQL -----------------------------------------

constexpr int kPushRows = 1000;
constexpr int kPushRounds = 3;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A workspace with its owner, signed in on a device of its own: its id and
// the bearer header.
struct Workspace {
  std::string tenant;
  httplib::Headers bearer;
};

std::optional<Workspace> seed_workspace(httplib::Client& http, const httplib::Headers& control,
                                        const std::string& slug, const std::string& email) {
  const json seed = {
      {"tenant", {{"slug", slug}}},
      {"users", {{{"email", email}, {"password", kPassword}, {"roles", {"Owner"}}}}}};
  const auto seeded = http.Post("/__standin/seed", control, seed.dump(), "application/json");
  if (!seeded || seeded->status != 200) return std::nullopt;
  const json login = {{"email", email},        {"password", kPassword},
                      {"deviceName", "Bench"}, {"deviceId", "bench-" + slug},
                      {"platform", "linux"},   {"deviceFingerprint", "bench-" + slug}};
  const auto signed_in = http.Post("/v1/auth/login", login.dump(), "application/json");
  if (!signed_in || signed_in->status != 200) return std::nullopt;
  return Workspace{
      json::parse(seeded->body)["tenantId"].get<std::string>(),
      {{"Authorization",
        "Bearer " + json::parse(signed_in->body)["data"]["accessToken"].get<std::string>()}}};
}

// 50,000 products and their 50,000 prices, written by set-based inserts (the
// row trigger versions each row as a push would).
void bulk_seed(db::Pool& pg, const std::string& tenant) {
  pg.execute(
      "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price, attributes, "
      "status) SELECT gen_random_uuid(), $1::uuid, 'SKU-' || g, 'Product ' || g, 10.5, 12.25, "
      "'{}'::jsonb, 'active' FROM generate_series(1, $2::int) g",
      {db::Value::text(tenant), db::Value::i64(kDownloadRows / 2)});
  pg.execute(
      "INSERT INTO product_prices (id, tenant_id, product_id, price_level_id, price, "
      "min_quantity, unit_id) SELECT gen_random_uuid(), tenant_id, id, $2::uuid, 12.25, 1, "
      "$3::uuid FROM products WHERE tenant_id = $1::uuid",
      {db::Value::text(tenant), db::Value::text(kLevel), db::Value::text(kUnit)});
}

// 1,000 new products as a device pushes them.
json product_changes(const std::string& tenant, const std::string& prefix) {
  json changes = json::array();
  for (int i = 0; i < kPushRows; ++i) {
    const std::string id = Uuid::now_v7().to_string();
    changes.push_back({{"change_id", Uuid::now_v7().to_string()},
                       {"table", "products"},
                       {"id", id},
                       {"base_version", 0},
                       {"action", "create"},
                       {"data",
                        {{"id", id},
                         {"tenant_id", tenant},
                         {"sku", prefix + std::to_string(i)},
                         {"name", "Pushed " + std::to_string(i)},
                         {"cost_price", "10.5000"},
                         {"sell_price", "12.2500"},
                         {"attributes", json::object()},
                         {"status", "active"},
                         {"version", 0},
                         {"deleted_at", nullptr},
                         {"created_at", "2026-01-01T00:00:00.000Z"},
                         {"updated_at", "2026-01-01T00:00:00.000Z"}}}});
  }
  return changes;
}

// Seconds of one push of 1,000 products; negative when not every change was accepted.
double timed_push(httplib::Client& http, const Workspace& w, const std::string& prefix) {
  const std::string body = json{{"changes", product_changes(w.tenant, prefix)}}.dump();
  const auto start = std::chrono::steady_clock::now();
  const auto answer = http.Post("/v1/sync/push", w.bearer, body, "application/json");
  const double seconds = seconds_since(start);
  if (!answer || answer->status != 200) return -1;
  const json reply = json::parse(answer->body);
  for (const auto& r : reply["data"]["results"])
    if (r["status"] != "accepted") return -1;
  return seconds;
}

// The floor of a push: the same 1,000 rows by one INSERT each in one transaction.
double timed_bare_push(db::Pool& pg, const Workspace& w, const std::string& prefix) {
  const json changes = product_changes(w.tenant, prefix);
  const auto start = std::chrono::steady_clock::now();
  auto tx = pg.begin();
  for (const auto& c : changes) {
    const json& d = c["data"];
    tx.execute(
        "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price, attributes, "
        "status, created_at) VALUES ($1::uuid, $2::uuid, $3, $4, $5::numeric, $6::numeric, "
        "$7::jsonb, $8, $9::timestamptz)",
        {db::Value::text(d["id"].get<std::string>()), db::Value::text(w.tenant),
         db::Value::text(d["sku"].get<std::string>()),
         db::Value::text(d["name"].get<std::string>()), db::Value::text("10.5000"),
         db::Value::text("12.2500"), db::Value::text("{}"), db::Value::text("active"),
         db::Value::text("2026-01-01T00:00:00.000Z")});
  }
  tx.commit();
  return seconds_since(start);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void report_postgres() {
  std::unique_ptr<fb::PgCluster> cluster;
  std::string conninfo;
  try {
    cluster = std::make_unique<fb::PgCluster>();
    conninfo = cluster->create_database("standin");
  } catch (const std::exception& e) {
    std::printf("stand-in on PostgreSQL: %s\n", e.what());
    return;
  }
  ferrovane::testing::CloudStandin standin({"--pg", conninfo});
  httplib::Client http(standin.host(), standin.port());
  http.set_read_timeout(600, 0);
  httplib::Headers control;
  for (const auto& [k, v] : standin.control_headers()) control.emplace(k, v);
  const auto small = seed_workspace(http, control, "small", "owner@small.test");
  const auto large = seed_workspace(http, control, "acme", kEmail);
  if (!small || !large) {
    std::printf("stand-in on PostgreSQL: seeding the workspaces failed\n");
    return;
  }
  auto pg = db::open_postgres_pool(conninfo, {});
  const auto seed_start = std::chrono::steady_clock::now();
  bulk_seed(*pg, large->tenant);
  pg->execute("ANALYZE");
  std::printf("-- stand-in on PostgreSQL --\n");
  std::printf("bulk seeding of %d rows: %.2f s\n", kDownloadRows, seconds_since(seed_start));

  for (const auto& [name, w] : {std::pair{"empty", *small}, std::pair{"100,000-row", *large}}) {
    std::vector<double> pushes;
    std::vector<double> floors;
    for (int round = 0; round < kPushRounds; ++round) {
      const std::string prefix = std::string("P") + name[0] + std::to_string(round) + "-";
      pushes.push_back(timed_push(http, w, prefix));
      floors.push_back(timed_bare_push(*pg, w, "B" + prefix));
    }
    if (std::any_of(pushes.begin(), pushes.end(), [](double s) { return s < 0; })) {
      std::printf("push of %d rows into the %s workspace: refused\n", kPushRows, name);
      continue;
    }
    const double push = median(pushes);
    const double floor = median(floors);
    std::printf(
        "push of %d rows into the %s workspace: %.0f ms (%.0f rows/s); bare inserts %.0f ms; "
        "ratio %.2f\n",
        kPushRows, name, push * 1000, kPushRows / push, floor * 1000, push / floor);
  }

  // A page of 5,000 rows from the middle of the large workspace's history.
  const std::int64_t since =
      pg->fetch_one(
            "SELECT head_version - 60000 AS v FROM tenant_sync_state WHERE tenant_id = "
            "$1::uuid",
            {db::Value::text(large->tenant)})
          .i64("v");
  std::vector<double> pulls;
  std::vector<double> floors;
  std::size_t rows = 0;
  for (int round = 0; round < kPushRounds; ++round) {
    const std::string body = json{{"since_version", since}, {"limit", kPageRows}}.dump();
    const auto start = std::chrono::steady_clock::now();
    const auto answer = http.Post("/v1/sync/pull", large->bearer, body, "application/json");
    pulls.push_back(seconds_since(start));
    if (!answer || answer->status != 200) {
      std::printf("pull of %d rows: failed\n", kPageRows);
      return;
    }
    rows = json::parse(answer->body)["data"]["changes"].size();
    const auto floor_start = std::chrono::steady_clock::now();
    auto tx = pg->begin(db::TransactionMode::Deferred);
    tx.execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    const auto read = tx.fetch_all(
        "SELECT s.version, (to_jsonb(t) || jsonb_build_object('cost_price', t.cost_price::text, "
        "'sell_price', t.sell_price::text))::text AS row FROM sync_row_state s JOIN products t "
        "ON t.id = s.record_id WHERE s.tenant_id = $1::uuid AND s.version > $2 ORDER BY "
        "s.version LIMIT $3",
        {db::Value::text(large->tenant), db::Value::i64(since), db::Value::i64(kPageRows)});
    tx.commit();
    floors.push_back(seconds_since(floor_start));
    benchmark::DoNotOptimize(read.size());
  }
  std::printf(
      "pull of %zu rows from the 100,000-row workspace: %.0f ms (%.0f rows/s); one query "
      "reading them %.0f ms; ratio %.2f\n",
      rows, median(pulls) * 1000, static_cast<double>(rows) / median(pulls), median(floors) * 1000,
      median(pulls) / median(floors));
  std::printf("stand-in peak memory after the pushes and pulls: %.1f MiB\n",
              fb::status_mib("VmHWM", standin.pid()));
  pg->close();

  run_download_child(standin, "PostgreSQL");
  std::printf("stand-in peak memory after the download and recovery: %.1f MiB\n",
              fb::status_mib("VmHWM", standin.pid()));
}

// ---- 5. Push cost against the size of the local database -------------------

constexpr int kDevicePushRows = 500;

// Seconds of one push of 500 new products from a device holding `local`
// other products; negative when the push failed or left rows behind.
double device_push(int local) {
  ferrovane::testing::CloudStandin standin;
  httplib::Client http(standin.host(), standin.port());
  httplib::Headers control;
  for (const auto& [k, v] : standin.control_headers()) control.emplace(k, v);
  const json seed = {
      {"tenant", {{"slug", "acme"}}},
      {"users", {{{"email", kEmail}, {"password", kPassword}, {"roles", {"Owner"}}}}}};
  const auto seeded = http.Post("/__standin/seed", control, seed.dump(), "application/json");
  if (!seeded || seeded->status != 200) return -1;
  const fs::path path = bench_dir() / ("push-" + std::to_string(local) + ".db");
  fb::remove_database(path);
  auto pool = open_empty_database(path);
  ferrovane::desktop::config::DesktopConfig config;
  config.api_base_url = standin.base_url();
  auto client = std::make_shared<ferrovane::desktop::auth::client::CurlHttpClient>();
  auto credentials = std::make_shared<ferrovane::platform::credentials::Credentials>(
      std::make_shared<ferrovane::platform::credentials::MemoryCredentialStore>());
  ferrovane::desktop::sync::SyncContext ctx;
  ctx.config = config;
  ctx.device_id = kDevice;
  ctx.database_path = path;
  ctx.pool = pool;
  ctx.http = client;
  ctx.cloud = std::make_shared<ferrovane::desktop::auth::client::CloudClient>(
      ferrovane::desktop::auth::client::CloudClientParts{
          config, client, pool, credentials,
          std::make_shared<ferrovane::domain::shared::SystemClock>()});
  ctx.emit = [](std::string_view, const json&) {};
  const auto login = ctx.cloud->login(kEmail, kPassword, kDevice, std::nullopt);
  if (!login.success) return -1;
  ferrovane::desktop::sync::run_sync_cycle(ctx);  // the first download: the workspace's rows
  const std::string tenant = login.user->tenant_id;
  const std::string user = login.user->id;
  // The local products, synced long ago: rows without queue entries.
  {
    auto tx = pool->begin(db::TransactionMode::Immediate);
    for (int i = 0; i < local; ++i) {
      tx.execute(
          "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price, version) "
          "VALUES ($1, $2, $3, $4, '1.0000', '2.0000', $5)",
          {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(tenant),
           db::Value::text("LOCAL-" + std::to_string(i)),
           db::Value::text("Local " + std::to_string(i)), db::Value::i64(i + 1)});
    }
    tx.commit();
  }
  // The new products, recorded as the product command records them.
  {
    namespace so = ferrovane::persistence::local::sync_outbox;
    auto tx = pool->begin(db::TransactionMode::Immediate);
    const std::string now = "2026-03-01T10:00:00.000Z";
    for (int i = 0; i < kDevicePushRows; ++i) {
      const Uuid id = Uuid::now_v7();
      tx.execute(
          "INSERT INTO products (id, tenant_id, sku, name, cost_price, sell_price) VALUES ($1, "
          "$2, $3, $4, '1.0000', '2.0000')",
          {db::Value::text(id.to_string()), db::Value::text(tenant),
           db::Value::text("NEW-" + std::to_string(i)),
           db::Value::text("New " + std::to_string(i))});
      so::OutboxChange change;
      change.table_name = "products";
      change.tenant_id = Uuid::parse(tenant).value();
      change.device_id = Uuid::parse(kDevice).value();
      change.user_id = Uuid::parse(user).value();
      change.record_id = id;
      change.action = so::OutboxAction::Create;
      change.data_json = ferrovane::desktop::sync::change_capture::row_snapshot_json(tx, "products",
                                                                                     id.to_string())
                             ->dump();
      so::record(tx, change, now);
    }
    tx.commit();
  }
  auto token = credentials->read_credential(ferrovane::desktop::auth::keychain::token_key(
      tenant, user, kDevice, ferrovane::desktop::auth::keychain::kLastAccessToken));
  if (!token) return -1;
  const ferrovane::desktop::sync::SyncSession session{kDevice, Uuid::parse(tenant).value(), user,
                                                      *token};
  const auto start = std::chrono::steady_clock::now();
  try {
    ferrovane::desktop::sync::push::push_outbox(ctx, session);
  } catch (const std::exception& e) {
    std::printf("push from %d local products: %s\n", local, e.what());
    return -1;
  }
  const double seconds = seconds_since(start);
  const auto left = pool->fetch_one("SELECT COUNT(*) AS n FROM sync_outbox").i64("n");
  pool->close();
  return left == 0 ? seconds : -1;
}

void report_device_push() {
  std::printf("-- push of %d products against the local data --\n", kDevicePushRows);
  double small = 0;
  double large = 0;
  for (const int local : {200, 20000}) {
    std::vector<double> runs;
    for (int round = 0; round < 3; ++round) runs.push_back(device_push(local));
    if (std::any_of(runs.begin(), runs.end(), [](double s) { return s < 0; })) {
      std::printf("push from a device with %d products: failed\n", local);
      return;
    }
    const double m = median(runs);
    (local == 200 ? small : large) = m;
    std::printf(
        "push of %d products from a device holding %d others: %.0f ms (%.0f rows/s); "
        "peak memory so far %ld MiB\n",
        kDevicePushRows, local, m * 1000, kDevicePushRows / m,
        static_cast<long>(fb::peak_resident_mib()));
  }
  std::printf("ratio 20,000 / 200 local products: %.2f (goal: at most 1.50)\n", large / small);
}

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      const double per_page = r.GetAdjustedRealTime();  // in the run's time unit (ms below)
      if (r.benchmark_name().rfind("BM_ApplyPulledPage", 0) == 0) g_apply_ms = per_page;
      if (r.benchmark_name().rfind("BM_BareInserts", 0) == 0) g_bare_ms = per_page;
    }
  }
};

}  // namespace

BENCHMARK(BM_ApplyPulledPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BareInserts)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--download-child") == 0)
    return run_download(argv[2], argv[3], argv[4]);
  // --postgres-only: part 4 alone.
  bool postgres_only = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--postgres-only") != 0) continue;
    postgres_only = true;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    break;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--push-only") == 0) {
      report_device_push();
      fb::remove_bench_dir();
      return 0;
    }
    // --download-only: the 100k download from the memory store alone, with
    // the stand-in's peak memory.
    if (std::strcmp(argv[i], "--download-only") == 0) {
      report_download();
      fb::remove_bench_dir();
      return 0;
    }
  }
  if (postgres_only) {
    report_postgres();
    fb::remove_bench_dir();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_apply_ms > 0 && g_bare_ms > 0) {
    std::printf("apply of a pulled page of %d rows: %.1f ms (%.0f rows/s)\n", kPageRows, g_apply_ms,
                kPageRows / (g_apply_ms / 1000.0));
    std::printf("bare inserts of the same rows:    %.1f ms (%.0f rows/s)\n", g_bare_ms,
                kPageRows / (g_bare_ms / 1000.0));
    std::printf("ratio apply / bare inserts: %.2f (goal: at most 2.00)\n", g_apply_ms / g_bare_ms);
  }
  std::printf("peak memory: %ld MiB\n", static_cast<long>(fb::peak_resident_mib()));
  report_download();
  report_postgres();
  report_device_push();
  // Both files after their runs, with their write-ahead logs.
  for (const char* name : {"apply.db", "bare.db", "download.db"}) {
    const fs::path file = bench_dir() / name;
    std::printf("database %-9s %.1f MiB (log %.1f MiB)\n", name, fb::file_mib(file),
                fb::file_mib(fs::path(file.string() + "-wal")));
  }
  fb::remove_bench_dir();
  return 0;
}
