/*
 * Sets up and measures benchmark runs: it builds temporary SQLite databases with fixed seed rows,
 * hosts the command engine in the bench's own process, and reports statement counts, log pages,
 * memory and CPU time. run_main fixes the temporary directory, runs the benchmarks and passes
 * their times to a summary before that directory is removed. Connections from open_app_pool report
 * to one trace callback, which feeds a process-wide statement counter and, between profile_start
 * and profile_stop, a profile kept per SQL text. Seeding can run in a forked child, and the fork
 * takes the same lock as the memory sampler. EngineHost sends a command to the engine and waits on
 * a Handover for its reply, whichever thread ran it.
 */
#include "bench_support.hpp"

#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/auth/cache/profile_cache.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/state/db/encryption.hpp"
#include "domain/shared/uuid.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "migrations/script_runner.hpp"
#include "persistence/db/page_memo.hpp"
#include "platform/memory/heap_trimmer.hpp"
#include "platform/memory/program_heaps.hpp"
#include "platform/threads/handover.hpp"

namespace ferrovane::bench {

namespace {
// The C library's heaps as the program keeps them, so that a bench hosting
// the engine in its own process measures the program's memory, not that of
// a heap for each worker thread.
[[maybe_unused]] const bool g_program_heaps = platform::memory::keep_program_heaps();
// And gives their free pages back as the program does (desktop::shell::run).
platform::memory::HeapTrimmer g_heap_trimmer;
}  // namespace

namespace cmd = desktop::commands;
namespace db = persistence::db;
namespace fs = std::filesystem;
using domain::shared::Uuid;

// The first call decides the directory for the whole process, and the area of later calls is
// ignored, which is why run_main calls this before anything else. With area "auth" and process
// 4242 the name is fv-auth-bench-4242, and an empty area gives fv-bench-bench-4242.
fs::path bench_dir(std::string_view area) {
  static const fs::path dir = [area] {
    auto d = fs::temp_directory_path() / ("fv-" + std::string(area.empty() ? "bench" : area) +
                                          "-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void remove_bench_dir() {
  // The error code form keeps a failed removal from throwing at the end of a run.
  std::error_code ec;
  fs::remove_all(bench_dir(), ec);
}

void remove_database(const fs::path& path) {
  // The log and shared-memory files go with the database, or a new database at the same path could
  // meet the old one's log. Removing a file that does not exist is no error here.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

db::Values texts(std::initializer_list<std::string> values) {
  db::Values out;
  for (const auto& v : values) out.push_back(db::Value::text(v));
  return out;
}

// A missing or unreadable file counts as 0, so that database_mib can add a log that may not exist.
// 3,145,728 bytes give 3.0.
double file_mib(const fs::path& path) {
  std::error_code ec;
  const auto bytes = fs::file_size(path, ec);
  return ec ? 0.0 : static_cast<double>(bytes) / (1024.0 * 1024.0);
}

std::string now_text() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Only the part below a second is kept, as the whole seconds come from strftime. It is padded to
  // six digits: 42 microseconds after 1,700,000,000 s the text is
  // 2023-11-14T22:13:20.000042+00:00.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1'000'000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char out[64];
  std::snprintf(out, sizeof out, "%s.%06lld+00:00", text, static_cast<long long>(micros));
  return out;
}

// Pages written but not yet checkpointed exist only in the log, so the main file alone would miss
// them.
double database_mib(const fs::path& path) {
  return file_mib(path) + file_mib(path.string() + "-wal");
}

namespace {

// Counts over all traced connections and is never set back, so a caller measures a stretch of work
// as the difference of two statements_stepped readings.
std::atomic<std::uint64_t> g_statements{0};
std::atomic<bool> g_listing{false};

// Guards both g_profiling and g_profile, since statements finish on whichever threads use the
// pool's connections.
std::mutex g_profile_lock;
bool g_profiling = false;
std::map<std::string, ProfiledStatement> g_profile;

// SQLite calls this for two kinds of event, and the type behind `detail` depends on the kind: a
// pointer to the elapsed nanoseconds for a profile event as a statement finishes, and the SQL text
// for a statement event as it starts. One run of a statement adds one to g_statements however many
// rows it yields.
int count_statement(unsigned kind, void*, void* statement, void* detail) {
  if (kind == SQLITE_TRACE_PROFILE) {
    std::lock_guard guard(g_profile_lock);
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    if (!g_profiling) {
      // Reset what a profiled call reads, so each counts only its own work.
      sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1);
      int now = 0;
      int highest = 0;
      for (const int what : {SQLITE_DBSTATUS_CACHE_MISS, SQLITE_DBSTATUS_CACHE_HIT,
                             SQLITE_DBSTATUS_CACHE_SPILL, SQLITE_DBSTATUS_CACHE_WRITE})
        sqlite3_db_status(sqlite3_db_handle(stmt), what, &now, &highest, 1);
      return 0;
    }
    const char* sql = sqlite3_sql(stmt);
    // The key is the SQL with its placeholders, so runs that differ only in bound values add up in
    // one entry.
    auto& kept = g_profile[sql != nullptr ? sql : ""];
    if (kept.calls++ == 0) {
      kept.sql = sql != nullptr ? sql : "";
      // The text with its values filled in is taken from the first run only, as an example. SQLite
      // returns null when it cannot build it, and otherwise the string is the caller's to free.
      if (char* expanded = sqlite3_expanded_sql(stmt)) {
        kept.expanded = expanded;
        sqlite3_free(expanded);
      }
    }
    kept.nanoseconds += static_cast<std::uint64_t>(*static_cast<sqlite3_int64*>(detail));
    // The last argument resets the counter as it is read, so a cached statement that runs again
    // adds only its new steps.
    kept.vm_steps +=
        static_cast<std::uint64_t>(sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1));
    // The misses since the connection's previous statement reset them.
    int misses = 0;
    int highest = 0;
    sqlite3_db_status(sqlite3_db_handle(stmt), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 1);
    kept.cache_misses += static_cast<std::uint64_t>(misses);
    // Reads one page-cache counter of the connection and sets it back to zero. These counters
    // belong to the connection, not to the statement, so what is read is everything since the
    // previous reset.
    const auto take = [&](int what) {
      int now = 0;
      int high = 0;
      sqlite3_db_status(sqlite3_db_handle(stmt), what, &now, &high, 1);
      return static_cast<std::uint64_t>(now);
    };
    kept.cache_hits += take(SQLITE_DBSTATUS_CACHE_HIT);
    kept.cache_spills += take(SQLITE_DBSTATUS_CACHE_SPILL);
    kept.cache_writes += take(SQLITE_DBSTATUS_CACHE_WRITE);
    return 0;
  }
  // A trigger's program is reported too, as a comment naming the trigger:
  // only the statements themselves are counted.
  const char* sql = static_cast<const char*>(detail);
  // Without this test an INSERT that fires two triggers would count as three statements.
  if (sql != nullptr && sql[0] == '-' && sql[1] == '-') return 0;
  g_statements.fetch_add(1, std::memory_order_relaxed);
  if (g_listing.load(std::memory_order_relaxed) && sql != nullptr) std::printf("    %.120s\n", sql);
  return 0;
}

}  // namespace

// Listing needs both the caller's `on` and FV_BENCH_SQL set to exactly 1. The variable is read
// once, at the first call, so changing it later has no effect.
void list_statements(bool on) {
  static const bool wanted = [] {
    const char* v = std::getenv("FV_BENCH_SQL");
    return v != nullptr && std::string_view(v) == "1";
  }();
  g_listing = on && wanted;
}

std::uint64_t statements_stepped() {
  return g_statements.load(std::memory_order_relaxed);
}

// Read once and then fixed. open_app_pool asks this as it opens each connection, and with the
// answer false its connections send no profile events, so profile_start would then gather nothing.
bool profiling_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("FV_BENCH_PROFILE");
    return v != nullptr && std::string_view(v) == "1";
  }();
  return on;
}

// Drops the earlier profile. The counters need no reset here, because count_statement clears them
// after each statement that ends while profiling is off.
void profile_start() {
  std::lock_guard guard(g_profile_lock);
  g_profile.clear();
  g_profiling = true;
  // The engine heap's high-water mark starts again here.
  sqlite3_int64 now = 0;
  sqlite3_int64 highest = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &now, &highest, 1);
}

void profile_stop() {
  std::lock_guard guard(g_profile_lock);
  g_profiling = false;
}

// Returns copies ordered by virtual machine steps, the most first, not by time: steps depend on
// the work done and vary less between runs than nanoseconds do. It takes g_profile_lock itself, so
// a caller must not hold it.
std::vector<ProfiledStatement> profiled_statements() {
  std::lock_guard guard(g_profile_lock);
  std::vector<ProfiledStatement> out;
  for (const auto& [sql, kept] : g_profile) out.push_back(kept);
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.vm_steps > b.vm_steps; });
  return out;
}

void print_profile(int shown_at_most) {
  // Stops first, so that the totals below and the lines after them, which come from two separate
  // copies, describe the same statements.
  profile_stop();
  int shown = 0;
  ProfiledStatement all;
  for (const auto& st : profiled_statements()) {
    all.calls += st.calls;
    all.nanoseconds += st.nanoseconds;
    all.vm_steps += st.vm_steps;
    all.cache_hits += st.cache_hits;
    all.cache_misses += st.cache_misses;
    all.cache_spills += st.cache_spills;
    all.cache_writes += st.cache_writes;
  }
  sqlite3_int64 heap = 0;
  sqlite3_int64 heap_peak = 0;
  // Reading the peak also starts it again from the current use, so a second print reports only the
  // peak since this one.
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &heap, &heap_peak, 1);
  std::printf("  the engine's heap at most %.1f MiB (now %.1f)\n",
              static_cast<double>(heap_peak) / (1 << 20), static_cast<double>(heap) / (1 << 20));
  // One statement's (or all statements') counters, as a line starts.
  const auto counters = [](const char* label, const ProfiledStatement& st) {
    std::printf(
        "  %s%llu calls, %.1f ms, %llu steps, pages %llu hit %llu missed %llu spilled %llu "
        "written",
        label, static_cast<unsigned long long>(st.calls), static_cast<double>(st.nanoseconds) / 1e6,
        static_cast<unsigned long long>(st.vm_steps),
        static_cast<unsigned long long>(st.cache_hits),
        static_cast<unsigned long long>(st.cache_misses),
        static_cast<unsigned long long>(st.cache_spills),
        static_cast<unsigned long long>(st.cache_writes));
  };
  counters("all: ", all);
  std::printf("\n");
  for (const auto& st : profiled_statements()) {
    // COMMIT is printed even past the limit, as it is where the log gets written. With a limit of
    // 5 and COMMIT ranked ninth, six lines appear.
    if (++shown > shown_at_most && st.sql != "COMMIT") continue;
    counters("", st);
    std::printf(": %.110s\n", st.sql.c_str());
  }
}

namespace {

// Sizes in bytes of the headers in SQLite's write-ahead log: one for the file and one before each
// page image.
constexpr std::uint64_t kLogHeader = 32;
constexpr std::uint64_t kFrameHeader = 24;

// The log's header fields are stored with the highest byte first whatever the machine. The bytes
// 00 00 10 00 give 4096.
std::uint32_t big_endian(const unsigned char* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
         std::uint32_t{at[3]};
}

// The log's salt and page size, and its frames' page numbers (those of the
// current salt), in the order written.
struct LogFrames {
  std::uint32_t salt = 0;
  std::vector<std::uint32_t> pages;
};

// Walks the log frame by frame without asking the engine. A missing log, or one shorter than its
// header, gives salt 0 and no pages, and a frame cut short at the end is left out.
LogFrames read_log(const fs::path& database) {
  LogFrames out;
  std::ifstream in(database.string() + "-wal", std::ios::binary);
  unsigned char header[kLogHeader];
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return out;
  const std::uint32_t page_size = big_endian(header + 8);
  out.salt = big_endian(header + 16);
  std::vector<char> page(page_size);
  unsigned char frame[kFrameHeader];
  // The page image is read only to move on to the next frame header; its content is not used.
  while (in.read(reinterpret_cast<char*>(frame), sizeof frame) &&
         in.read(page.data(), static_cast<std::streamsize>(page_size))) {
    // A restarted log is overwritten from its beginning under a new salt, so older frames can
    // still follow the new ones. The first frame with another salt therefore ends the walk.
    if (big_endian(frame + 8) != out.salt) break;  // left from the log's previous start
    out.pages.push_back(big_endian(frame));
  }
  return out;
}

}  // namespace

// Taken before the work to be measured and given to print_log_pages afterwards. The salt tells
// whether the log started again in between, and the frame count tells where the new frames begin.
LogMark log_mark(const fs::path& database) {
  const LogFrames log = read_log(database);
  return {log.salt, log.pages.size()};
}

void print_log_pages(db::Executor& db, const fs::path& database, const LogMark& since, int shown) {
  const LogFrames log = read_log(database);
  // With the same salt only frames after the mark count: a mark at 100 and a log of 130 frames
  // leave 30. With another salt the mark's count belongs to a log already overwritten, so all
  // present frames are taken.
  const std::uint64_t from = log.salt == since.salt ? since.frames : 0;
  // A set, because a page changed by several transactions has a frame for each. Thirty frames may
  // come down to twelve pages.
  std::set<std::uint32_t> pages;
  for (std::uint64_t i = from; i < log.pages.size(); ++i) pages.insert(log.pages[i]);
  std::map<std::string, std::uint64_t> by_btree;
  std::uint64_t placed = 0;
  // dbstat names the table or index that owns each page, which is how page numbers from the log
  // become names. It walks the whole database, so this call belongs outside any timed part.
  for (const auto& row : db.fetch_all("SELECT name, pageno FROM dbstat")) {
    if (pages.contains(static_cast<std::uint32_t>(row.i64("pageno")))) {
      ++by_btree[row.text("name")];
      ++placed;
    }
  }
  std::vector<std::pair<std::uint64_t, std::string>> most;
  for (const auto& [name, n] : by_btree) most.emplace_back(n, name);
  // Sorting through reverse iterators puts the highest count first; equal counts come in reverse
  // order of name.
  std::sort(most.rbegin(), most.rend());
  std::printf("  the log: %zu pages written (%llu frames%s); by table or index:", pages.size(),
              static_cast<unsigned long long>(log.pages.size() - from),
              log.salt == since.salt ? "" : ", the log started again meanwhile");
  int n = 0;
  for (const auto& [count, name] : most) {
    if (n++ == shown) break;
    std::printf("%s %s %llu", n == 1 ? "" : ",", name.c_str(),
                static_cast<unsigned long long>(count));
  }
  // Pages that no dbstat row claimed are shown apart, so the counts by name need not add up to the
  // total.
  if (placed < pages.size())
    std::printf("; %llu in no b-tree (free)",
                static_cast<unsigned long long>(pages.size() - placed));
  std::printf("\n");
}

std::shared_ptr<db::Pool> open_app_pool(const fs::path& path,
                                        std::function<void(db::SqliteConnection&)> on_open) {
  const db::SqliteOptions options =
      desktop::state::sql_connection_options(path, std::string(64, 'd'));
  // As db::open_sqlite_pool opens it (the file's write gate), each
  // connection also counting its statements.
  db::PoolOptions pool_options = desktop::state::sql_pool_options();
  if (!pool_options.write_gate) {
    pool_options.write_gate = db::WriteGate::for_file(options.path);
    pool_options.write_wait = options.busy_timeout;
  }
  return db::Pool::create(
      db::BackendKind::Sqlite,
      [options, on_open]() -> std::unique_ptr<db::Connection> {
        auto conn = db::SqliteConnection::open(options);
        sqlite3_trace_v2(conn->handle(),
                         SQLITE_TRACE_STMT | (profiling_enabled() ? SQLITE_TRACE_PROFILE : 0),
                         count_statement, nullptr);
        if (const char* kib = std::getenv("FV_BENCH_CACHE_KIB"))
          conn->execute("PRAGMA cache_size = -" + std::to_string(std::atoi(kib)), {});
        if (on_open) on_open(*conn);
        return conn;
      },
      pool_options);
}

void create_desktop_indexes(db::Pool& pool) {
  migrations::local::create_desktop_indexes(pool);
}

// Applies the shared migrations, then the desktop's own scripts, and the indexes last, as they
// need the tables. Pass false to load rows first and create the indexes afterwards, as
// seed_file_in_child does.
void migrate(db::Pool& pool, bool desktop_indexes) {
  migrations::apply_pending_migrations(pool, migrations::migrations());
  {
    // The inner block ends this connection's hold before the index step is given the pool.
    auto conn = pool.acquire();
    migrations::run_script_migrations(conn, migrations::local::kLocalRecordTable,
                                      migrations::local::desktop_local_migrations());
  }
  if (desktop_indexes) create_desktop_indexes(pool);
}

// Writes the tenant, user, unit, session and role rows that the other seeds and EngineHost refer
// to by the same constants. The tables must be migrated first. permission_like is an SQL LIKE
// pattern over permission codes: '%' grants every one, and a pattern that matches none grants
// nothing without an error.
void seed_owner(db::Pool& pool, std::string_view permission_like) {
  pool.execute(
      "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
      "settings, status, status_changed_at) VALUES ($1, $1, 'Acme', 'acme', 'PKR', "
      "'Asia/Karachi', 'en', '{}', 'active', '2025-01-01T00:00:00Z')",
      texts({kTenant}));
  pool.execute(
      "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, "
      "$2, 'o@x.pk', 'x', 'Olive Owner', 'active')",
      texts({kUser, kTenant}));
  pool.execute(
      "INSERT INTO unit_catalog (id, tenant_id, dimension_kind, code, name) VALUES ($1, $2, "
      "'count', 'PC', 'Piece')",
      texts({kUnit, kTenant}));
  // The session row is stored under kDevice, the device id that EngineHost puts in its state and
  // read_session looks up.
  pool.execute(
      "INSERT INTO user_profile_cache (device_id, tenant_id, tenant_name, user_id, email, "
      "full_name, role, roles_json, permissions_json, all_locations, access_token_expires_at, "
      "created_at, updated_at) VALUES ($3, $1, 'Acme', $2, 'o@x.pk', 'Olive Owner', 'owner', "
      "'[]', '[]', 1, '2030-01-01T00:00:00Z', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
      texts({kTenant, kUser, kDevice}));
  const std::string role = Uuid::new_v4().to_string();
  pool.execute(
      "INSERT INTO roles (id, tenant_id, name, slug, is_system) VALUES ($1, $2, 'Owner', "
      "'owner', 1)",
      texts({role, kTenant}));
  pool.execute("INSERT INTO user_roles (id, tenant_id, user_id, role_id) VALUES ($1, $2, $3, $4)",
               texts({Uuid::new_v4().to_string(), kTenant, kUser, role}));
  pool.execute(
      "INSERT INTO role_permissions (id, tenant_id, role_id, permission_id) SELECT "
      "lower(hex(randomblob(16))), $1, $2, id FROM permissions WHERE code LIKE $3",
      texts({kTenant, role, std::string(permission_like)}));
}

void seed_location(db::Pool& pool) {
  pool.execute("INSERT INTO locations (id, tenant_id, name, code) VALUES ($1, $2, 'Main', 'M')",
               texts({kLocation, kTenant}));
}

// One product takes three rows: the product, its unit profile and the edge to its unit. The SKU
// also serves as the name, and kUnit is the stock, purchase and sales unit alike, so the factor to
// stock is 1. It needs the tenant and unit from seed_owner.
void seed_product(db::Executor& db, const std::string& id, const std::string& sku,
                  const std::string& cost_price) {
  db.execute(
      "INSERT INTO products (id, tenant_id, sku, name, cost_price, attributes, status, version, "
      "created_at, updated_at) VALUES ($1, $2, $3, $3, $4, '{}', 'active', 0, "
      "'2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')",
      texts({id, kTenant, sku, cost_price}));
  db.execute(
      "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
      "default_purchase_unit_id, default_sales_unit_id) VALUES ($1, $2, $3, $3, $3)",
      texts({id, kTenant, kUnit}));
  db.execute(
      "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, "
      "is_stock, is_sales) VALUES ($1, $2, $3, $4, '1', 1, 1)",
      texts({Uuid::now_v7().to_string(), kTenant, id, kUnit}));
}

// Does for all of the tenant's products in two statements what the last two inserts of
// seed_product do for one, for products loaded in bulk. It selects every product, including those
// that already have a profile.
void seed_piece_profiles(db::Executor& db) {
  db.execute(
      "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
      "default_purchase_unit_id, default_sales_unit_id) SELECT id, tenant_id, $2, $2, $2 FROM "
      "products WHERE tenant_id = $1",
      texts({kTenant, kUnit}));
  db.execute(std::string("INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, "
                         "to_stock_factor, is_stock, is_sales) SELECT ") +
                 kSqlUuid + ", tenant_id, id, $2, '1', 1, 1 FROM products WHERE tenant_id = $1",
             texts({kTenant, kUnit}));
}

// Held by the memory sampler while it samples and keeps its highest sample:
// it takes the engine's and the memo's locks, which a child forked meanwhile
// would find taken forever.
namespace {
std::mutex g_sampling;
}  // namespace

// Runs `seed` in a forked process, so the memory and caches it uses end with that process and do
// not raise this one's peak. Objects the seed changes in memory are changed only in the child;
// what it writes to files is what stays.
void seed_in_child(const std::function<void()>& seed, std::string_view what) {
  // Output still buffered at the fork would be copied into the child and printed twice.
  std::fflush(nullptr);
  std::unique_lock sampling(g_sampling);
  // The engine's allocator lock too: a world made earlier may be allocating
  // on its own threads (a checkpoint after the writes), and a child forked
  // while one of them held it would wait for it forever.
  sqlite3_initialize();
  sqlite3_mutex* allocating = sqlite3_mutex_alloc(SQLITE_MUTEX_STATIC_MEM);
  sqlite3_mutex_enter(allocating);
  const pid_t child = ::fork();
  // Both processes run this line and the next, so the child too starts with the two locks free.
  sqlite3_mutex_leave(allocating);
  sampling.unlock();
  if (child < 0) throw std::runtime_error("cannot start the seeding process");
  if (child == 0) {
    try {
      seed();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "seeding %.*s failed: %s\n", static_cast<int>(what.size()), what.data(),
                   e.what());
      // _Exit flushes nothing, hence the flush before it. It also skips exit handlers and static
      // destructors, which belong to the parent's state that the child merely copied.
      std::fflush(nullptr);
      std::_Exit(1);
    }
    std::fflush(nullptr);
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit code, so that is tested first, and either case reaches
  // the caller as an exception.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("seeding " + std::string(what) + " failed");
}

void checkpoint(db::Pool& pool) {
  pool.fetch_all("PRAGMA wal_checkpoint(TRUNCATE)");
}

void seed_file_in_child(const fs::path& path, const std::function<void(db::Pool&)>& seed,
                        std::string_view what) {
  seed_in_child(
      [&] {
        auto pool = open_app_pool(path);
        // Indexes wait until the rows are in, which spares updating them at each insert. ANALYZE
        // follows them because its statistics cover the indexes too, and the checkpoint comes last
        // so that it takes in all these writes.
        migrate(*pool, false);
        seed(*pool);
        create_desktop_indexes(*pool);
        pool->execute("ANALYZE");
        checkpoint(*pool);
        pool->close();
      },
      what);
}

// Fails at once when the session row written by seed_owner is absent.
void read_session(db::Executor& db) {
  if (!desktop::auth::cache::read_session_profile(db, kDevice))
    throw std::runtime_error("the bench's device has no session row");
}

// Builds the state first, then the services, then the engine that takes them. The service
// functions capture `this`, so the host must stay at its address while the engine lives.
EngineHost::EngineHost(std::shared_ptr<db::Pool> pool, TaskPlace place)
    : pool_(std::move(pool)), place_(place) {
  state_ = std::make_shared<cmd::CommandState>();
  state_->device_id_file = bench_dir() / "device_id";
  state_->device_id = kDevice;
  state_->db = pool_;
  std::ofstream(state_->device_id_file) << kDevice << "\n";
  cmd::EngineServices services{[this] { return state_; }};
  // Running the task inline means a command's work is done before the dispatcher returns. The
  // other places pass it to runtime_.
  if (place_ == TaskPlace::CallingThread)
    services.spawn = [](std::function<void()> task) { task(); };
  else
    services.spawn = [this](std::function<void()> task) { runtime_.spawn(std::move(task)); };
  services.quick_reads_here = place_ != TaskPlace::RuntimeEveryCommand;
  services.save_dialog = [this](const cmd::SaveDialogRequest&,
                                std::function<void(std::optional<std::filesystem::path>)> done) {
    std::optional<std::filesystem::path> answer;
    {
      std::lock_guard lock(dialog_mutex_);
      answer = dialog_answer_;
    }
    // The answer is copied under the lock and `done` runs after it is released, so a continuation
    // that sets a new answer does not block on dialog_mutex_.
    done(answer);
  };
  engine_ = std::make_unique<cmd::Engine>(cmd::command_table(), std::move(services));
}

// The path stays in force for every later dialog until the next call; an empty optional stands for
// no path chosen.
void EngineHost::answer_save_dialogs(std::optional<std::filesystem::path> path) {
  std::lock_guard lock(dialog_mutex_);
  dialog_answer_ = std::move(path);
}

namespace {

// `work` timed from its start to its end, and what it threw.
std::pair<double, std::exception_ptr> timed_work(const std::function<void()>& work) {
  std::exception_ptr failed;
  const auto start = std::chrono::steady_clock::now();
  try {
    work();
  } catch (...) {
    failed = std::current_exception();
  }
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), failed};
}

double took_or_throw(const std::pair<double, std::exception_ptr>& result) {
  if (result.second) std::rethrow_exception(result.second);
  return result.first;
}

}  // namespace

// The clock starts inside the task, so time spent queued is not in the result.
double time_on(desktop::shell::Runtime& runtime, const std::function<void()>& work) {
  platform::threads::Handover<std::pair<double, std::exception_ptr>> answer;
  // The task refers to this frame's `answer` and `work`, so the function must not return before
  // the task has answered; take() makes it wait.
  runtime.spawn([&answer, &work] { answer.give(timed_work(work)); });
  return took_or_throw(answer.take());
}

double EngineHost::time_on_worker(const std::function<void()>& work) {
  if (place_ == TaskPlace::CallingThread) return took_or_throw(timed_work(work));
  return time_on(runtime_, work);
}

EngineHost::~EngineHost() {
  // Tasks still running use the engine, so the threads are joined before it is destroyed.
  runtime_.join();
  engine_.reset();
}

// Parses the text before call_with starts its clock. call_text hands the text on unparsed instead.
std::string EngineHost::call(const std::string& name, const std::string& payload_text) {
  return call_value(name, nlohmann::json::parse(payload_text));
}

std::string EngineHost::call_value(const std::string& name, nlohmann::json payload) {
  return call_with(name, std::move(payload));
}

std::string EngineHost::call_text(const std::string& name, std::string payload_text) {
  return call_with(name, cmd::PayloadText{std::move(payload_text)});
}

// Does not wait: the reply goes to whatever the caller put in `call`, and the result is the
// dispatcher's own.
bool EngineHost::dispatch(cmd::Call call) {
  return engine_->invoke_dispatcher(std::move(call));
}

// Sends one command and blocks until its reply, turning a failed one into an exception that
// carries the command's name and message.
std::string EngineHost::call_with(const std::string& name, cmd::Payload payload) {
  // The answer is waited for by the plan of this command's recent answer
  // times before this thread sleeps, as the program's bridge waits for it
  // (platform/threads/handover.hpp).
  namespace pt = platform::threads;
  pt::Handover<std::pair<bool, std::string>> answer;
  const pt::WaitPlan plan = pt::answer_times().plan(name);
  const auto since = pt::WaitClock::now();
  // A host that runs its tasks on the calling thread has its answer before
  // it waits and keeps no times (they would change the program's waits).
  const bool timed = place_ != TaskPlace::CallingThread;
  cmd::Call c{name, std::move(payload), "main",
              cmd::Reply([&answer, &name, since, timed](bool good, std::string text) {
                // The time is added before the answer is given. Once it is given, the waiting
                // thread may return and end `answer` and the string behind `name`, both held here
                // by reference.
                if (timed) pt::answer_times().add(name, pt::WaitClock::now() - since);
                answer.give({good, std::move(text)});
              })};
  engine_->invoke_dispatcher(std::move(c));
  auto [ok, reply] = answer.take(plan, since);
  if (!ok) throw std::runtime_error(name + " failed: " + reply);
  // `reply` is a structured binding, which a plain return would copy, so the move is written out.
  return std::move(reply);
}

// Passes the reply to `each` as it arrives and returns its size in bytes. Pieces of 1000 and 500
// bytes and an empty final text give 1500. When a command fails halfway, `each` has already had
// the earlier pieces before the exception comes.
std::size_t EngineHost::call_in_pieces(const std::string& name, const std::string& payload_text,
                                       const std::function<void(std::string_view)>& each) {
  namespace pt = platform::threads;
  pt::Handover<std::pair<bool, std::string>> answer;
  const pt::WaitPlan plan = pt::answer_times().plan(name);
  const auto since = pt::WaitClock::now();
  std::size_t bytes = 0;
  // Pieces come on the command's task, before its answer, one at a time.
  cmd::Call c{name, nlohmann::json::parse(payload_text), "main",
              cmd::Reply(
                  [&](bool good, std::string text) {
                    // A good final text is the last piece, or the whole reply when no pieces came.
                    // `each` is called for it even when it is empty. Failure text is neither
                    // counted nor passed on, but kept for the exception.
                    if (good) {
                      bytes += text.size();
                      each(text);
                      text.clear();
                    }
                    if (place_ != TaskPlace::CallingThread)
                      pt::answer_times().add(name, pt::WaitClock::now() - since);
                    answer.give({good, std::move(text)});
                  },
                  [&](std::string piece) {
                    bytes += piece.size();
                    each(piece);
                  })};
  engine_->invoke_dispatcher(std::move(c));
  auto [ok, failure] = answer.take(plan, since);
  if (!ok) throw std::runtime_error(name + " failed: " + failure);
  return bytes;
}

// The process id in the directory name lets several benches run their own clusters at once.
PgCluster::PgCluster()
    : dir_(fs::temp_directory_path() / ("fv-bench-pg-" + std::to_string(::getpid()))) {
  const std::string command = std::string(FV_SOURCE_DIR) + "/scripts/pg-test-cluster start " +
                              dir_.string() + " >/dev/null";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("cannot start a PostgreSQL cluster in " + dir_.string());
}

PgCluster::~PgCluster() {
  const std::string command = std::string(FV_SOURCE_DIR) + "/scripts/pg-test-cluster stop " +
                              dir_.string() + " >/dev/null 2>&1";
  // A destructor should not throw, so the stop script's status is dropped.
  [[maybe_unused]] const int status = std::system(command.c_str());
}

std::string PgCluster::create_database(const std::string& name) {
  // A host that begins with a slash is taken by libpq as the directory of a Unix socket. The
  // connection goes to the postgres database, as the new one does not exist yet, and the returned
  // string names the new one.
  const std::string base = "host=" + dir_.string() + " user=fv dbname=";
  PGconn* conn = PQconnectdb((base + "postgres").c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it. The
    // result's message below is copied before PQclear for the same reason.
    const std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    throw std::runtime_error("cannot reach the bench's PostgreSQL cluster: " + message);
  }
  PGresult* res = PQexec(conn, ("CREATE DATABASE " + name).c_str());
  const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
  const std::string message = ok ? "" : PQresultErrorMessage(res);
  PQclear(res);
  PQfinish(conn);
  if (!ok) throw std::runtime_error("CREATE DATABASE " + name + ": " + message);
  return base + name;
}

// Process 0 means this one. The kernel gives these fields in kB, so "VmRSS:   20480 kB" becomes
// 20.0; stod skips the blanks and stops at the unit. An absent process or field gives 0.
double status_mib(std::string_view field, long pid) {
  std::ifstream in("/proc/" + (pid == 0 ? std::string("self") : std::to_string(pid)) + "/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(key.size())) / 1024.0;
  return 0;
}

void reset_peak() {
  // Linux answers this write by lowering the recorded peak resident size to the current one, so a
  // later peak reading covers only what follows.
  std::ofstream("/proc/self/clear_refs") << "5";
}

void trim_heap() {
  malloc_trim(0);
}

double peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB: 204800 gives 200.0.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

namespace {
MemoryAtPeak g_sampled;  // under g_sampling

// Splits resident memory into parts by subtraction. With 100 MiB of heap in use, 60 of it the
// engine's and 10 the memo's, 30 are other; with 120 anonymous MiB resident, 20 are left as free
// or overhead. The figures are read one after another, and memory allocated but never touched is
// not resident, so the last part is an estimate.
MemoryAtPeak sample_memory() {
  MemoryAtPeak m;
  m.resident = status_mib("VmRSS");
  m.mapped_files = status_mib("RssFile");
  constexpr double kMiB = 1024.0 * 1024.0;
  m.engine_heap = static_cast<double>(sqlite3_memory_used()) / kMiB;
  m.page_memo = static_cast<double>(persistence::db::page_memo_stats().bytes) / kMiB;
  // uordblks covers blocks in use inside the heaps and hblkhd the large ones mapped on their own,
  // so both are needed for the total.
  const struct mallinfo2 heap = mallinfo2();
  m.other_heap_in_use =
      static_cast<double>(heap.uordblks + heap.hblkhd) / kMiB - m.engine_heap - m.page_memo;
  // Anonymous resident pages beyond what the heap has in use: the heap's
  // free pages not given back, the threads' stacks and the heap's own
  // bookkeeping.
  m.free_resident = status_mib("RssAnon") - m.engine_heap - m.page_memo - m.other_heap_in_use;
  return m;
}
}  // namespace

void start_memory_sampler() {
  // The static makes repeated calls start a single thread. It is detached and samples until the
  // process ends.
  static const bool started = [] {
    std::thread([] {
      for (;;) {
        {
          std::lock_guard sampling(g_sampling);
          const MemoryAtPeak now = sample_memory();
          // The whole sample is replaced at once, so the parts kept were all measured together. A
          // peak that rises and falls between two samples, 10 ms apart, can be missed.
          if (now.resident > g_sampled.resident) g_sampled = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }).detach();
    return true;
  }();
  (void)started;
}

MemoryAtPeak memory_at_peak() {
  std::lock_guard sampling(g_sampling);
  return g_sampled;
}

void print_memory_at_peak() {
  const MemoryAtPeak m = memory_at_peak();
  // Zero means that no sample has been kept, so nothing is printed.
  if (m.resident == 0) return;
  std::printf(
      "resident memory at its highest sample: %.1f MiB = database engine's heap %.1f (page "
      "caches, statements, sorts) + page memo %.1f + other heap in use %.1f + free heap pages "
      "still resident, stacks and heap bookkeeping %.1f + code and mapped files %.1f\n",
      m.resident, m.engine_heap, m.page_memo, m.other_heap_in_use, m.free_resident, m.mapped_files);
}

// Sums user and system time over all threads, so two busy threads can add two seconds in one
// second of wall time.
double process_cpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double process_cpu(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name (which may hold blanks) in parentheses;
  // the 14th and 15th are the user and system ticks.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Takes the running value as `h`, so text can be digested in pieces: passing each result into the
// next call gives the same value as the joined text. The product wraps at 64 bits, and an empty
// text returns `h` unchanged.
std::uint64_t digest(std::string_view text, std::uint64_t h) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

RatioReporter::RatioReporter(std::function<void(const Times&)> summary, Measure measure)
    : summary_(std::move(summary)), measure_(measure) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const auto& r : runs) {
    // Leaves out runs without iterations and the aggregates, such as mean and median, that
    // repetitions add.
    if (r.iterations <= 0 || r.run_type != Run::RT_Iteration) continue;
    // The key is the function's name without its arguments, so a later run of the same function
    // replaces the earlier value. Wall time is turned into seconds, 250 in milliseconds becoming
    // 0.25, while CPU time stays in the benchmark's own unit.
    times_[r.run_name.function_name] =
        measure_ == Measure::WallSeconds
            ? r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit)
            : r.GetAdjustedCPUTime();
  }
  ConsoleReporter::ReportRuns(runs);
}

void RatioReporter::Finalize() {
  // The console output is finished first, so the summary prints below the table.
  ConsoleReporter::Finalize();
  if (summary_) summary_(times_);
}

// `before` runs ahead of all benchmarks. The summary is called from the reporter's Finalize inside
// the run, then comes `after`, which can still read the bench directory because it is removed
// last.
int run_main(std::string_view area, int argc, char** argv,
             std::function<void(const Times&)> summary, const RunOptions& options) {
  bench_dir(area);
  // Takes the library's own flags out of argv, so the check that follows sees only those it does
  // not know.
  benchmark::Initialize(&argc, argv);
  if (options.refuse_unknown_arguments && benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (options.before) options.before();
  RatioReporter reporter(std::move(summary), options.measure);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (options.after) options.after();
  benchmark::Shutdown();
  remove_bench_dir();
  return 0;
}

}  // namespace ferrovane::bench
