// What every benchmark program under bench/ shares: its scratch folder, the
// database opened exactly as the application opens its own, the schema and
// the signed-in owner every engine run needs, seeding in a child process,
// calling a command through the engine, the process's memory and CPU
// figures, and a reporter that keeps each run's wall time per call for the
// ratios a program prints at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/commands/engine.hpp"
#include "desktop/shell/runtime.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/value.hpp"

namespace ferrovane::bench {

// The identities every seeded database uses.
inline const std::string kTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
inline const std::string kUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";
inline const std::string kLocation = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819205";
inline const std::string kUnit = "0190f5a2-6c1e-7a3b-9c4d-5e6f708193a1";
inline const std::string kDevice = "0190f5a2-6c1e-4a3b-9c4d-5e6f708193d1";

// A UUID text made by SQLite from random bytes (version 4 layout), drawn
// afresh for every row of a set-based INSERT ... SELECT.
inline constexpr const char* kSqlUuid =
    "(lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || "
    "substr(lower(hex(randomblob(2))), 2) || '-8' || substr(lower(hex(randomblob(2))), 2) || "
    "'-' || lower(hex(randomblob(6))))";

// The program's scratch folder "fv-<area>-bench-<pid>" under the temporary
// folder, made on the first call; later calls return the same folder.
std::filesystem::path bench_dir(std::string_view area = {});
// Removes the scratch folder and everything in it.
void remove_bench_dir();
// Removes a database file and its "-wal" and "-shm" companions, where they are.
void remove_database(const std::filesystem::path& path);

persistence::db::Values texts(std::initializer_list<std::string> values);

// Size of a database file and of its write-ahead log, in MiB (0 when absent).
double file_mib(const std::filesystem::path& path);
double database_mib(const std::filesystem::path& path);  // file and log together
// The moment as the program stores one ("2027-01-02T10:00:00.123456+00:00").
std::string now_text();

// The application's pool on `path`: its connection options (SQLCipher key,
// WAL, synchronous NORMAL, foreign keys) and pool options. `on_open` runs on
// every new connection (a trace of its own replaces the statement count
// below). FV_BENCH_CACHE_KIB=N in the environment gives every connection a
// page cache of N KiB instead of the program's 16 MiB, to measure what a
// write's time owes to the pages it reads again (docs/database.md).
std::shared_ptr<persistence::db::Pool> open_app_pool(
    const std::filesystem::path& path,
    std::function<void(persistence::db::SqliteConnection&)> on_open = {});

// The statements stepped so far by every connection open_app_pool opened
// (each carries a statement trace), BEGIN and COMMIT included: the count of
// one call is the difference around it.
std::uint64_t statements_stepped();
// With FV_BENCH_SQL=1 in the environment, every statement counted while the
// listing is on is printed as it starts (its text cut at 120 characters).
void list_statements(bool on);

// The statements of one run's measured calls: start() before each call,
// stop() after it; report() puts the mean per call into the run's
// "statements" counter.
class StatementCounter {
 public:
  void start() { at_ = statements_stepped(); }
  void stop() {
    total_ += statements_stepped() - at_;
    ++calls_;
  }
  void report(benchmark::State& state) const {
    if (calls_ > 0)
      state.counters["statements"] = static_cast<double>(total_) / static_cast<double>(calls_);
  }

 private:
  std::uint64_t at_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t calls_ = 0;
};

// The statements stepped while a profile is on, by their text: how often and
// how long each took (its triggers' work included). Only pools opened while
// the environment holds FV_BENCH_PROFILE=1 are timed (timing every statement
// costs a little, so the ordinary runs leave it off). Each text keeps the
// first call's values written in (sqlite3_expanded_sql), so its plan can be
// asked for as the planner saw those values.
struct ProfiledStatement {
  std::string sql;       // as prepared, with its placeholders
  std::string expanded;  // the first call's, values in
  std::uint64_t calls = 0;
  std::uint64_t nanoseconds = 0;   // as SQLite times them: in whole milliseconds
  std::uint64_t vm_steps = 0;      // its virtual machine's steps, triggers included
  std::uint64_t cache_misses = 0;  // pages its connection read past its cache
  std::uint64_t cache_hits = 0;    // pages found in the cache
  std::uint64_t cache_spills = 0;  // changed pages written out ahead of the commit
  std::uint64_t cache_writes = 0;  // pages written to the log
};
bool profiling_enabled();  // FV_BENCH_PROFILE=1 in the environment
void profile_start();      // clears what was kept (and the engine heap's peak), starts keeping
void profile_stop();
// What was kept, the most virtual machine steps first.
std::vector<ProfiledStatement> profiled_statements();
// Stops the profile and prints the most the engine's heap held since it
// started, the sums of every statement, then the statements themselves, the
// most work first (the first `shown`, and the commit).
void print_profile(int shown = 25);

// The pages a write sends to the file's write-ahead log, by the table or
// index each belongs to: mark the log before the write, and after its commit
// print the frames written since the mark (each page once, as the next
// checkpoint copies it) under the b-tree that holds the page now (read from
// the dbstat table, every page of the file). A checkpoint that starts the
// log again meanwhile is seen (the log's salt changes): the frames are then
// those of the log's new start.
struct LogMark {
  std::uint32_t salt = 0;
  std::uint64_t frames = 0;
};
LogMark log_mark(const std::filesystem::path& database);
void print_log_pages(persistence::db::Executor& db, const std::filesystem::path& database,
                     const LogMark& since, int shown = 15);

// The shared and desktop-only migrations, then (unless the caller adds them
// after its seeding) the desktop's own indexes, as start-up runs them.
void migrate(persistence::db::Pool& pool, bool desktop_indexes = true);
void create_desktop_indexes(persistence::db::Pool& pool);

// The tenant, its owner, the piece unit and the owner's profile cache on
// this device (all locations), and a role granting the permissions whose
// codes match `permission_like` (an SQL LIKE pattern).
void seed_owner(persistence::db::Pool& pool, std::string_view permission_like);
// What every command's frame reads first: this device's session row, by the
// columns the frame uses (as the command context reads it).
void read_session(persistence::db::Executor& db);
// Also the location kLocation ("Main").
void seed_location(persistence::db::Pool& pool);
// A product `id` in pieces: its unit profile with kUnit as the stock, purchase
// and sales unit at factor 1, as the catalogue writes it.
void seed_product(persistence::db::Executor& db, const std::string& id, const std::string& sku,
                  const std::string& cost_price = "1");
// The same profile for every product of the tenant, in two set-based
// statements: for products inserted in bulk.
void seed_piece_profiles(persistence::db::Executor& db);

// Runs `seed` in a child process and waits for it, so that this process
// holds what the application holds after its start, not what writing the
// seed left behind. Throws when the child fails.
void seed_in_child(const std::function<void()>& seed, std::string_view what);

// Folds the write-ahead log into the file, as a database at rest has it.
void checkpoint(persistence::db::Pool& pool);

// Seeds the file `path` in a child process, as seed_in_child: migrated,
// `seed(pool)` before the desktop's indexes (the bulk rows go in faster
// without them), then the indexes, ANALYZE and a checkpoint, as a file at
// rest after the application's start has it.
void seed_file_in_child(const std::filesystem::path& path,
                        const std::function<void(persistence::db::Pool&)>& seed,
                        std::string_view what);

// Where an engine host runs its commands' tasks: on the program's own
// runtime, as the program runs them (every figure a goal is set on; the
// quick reads answer on the calling thread, as in the program), on the
// runtime with the quick reads started as tasks too (what the hand-over to a
// worker and back would cost them), or on the thread that calls, which the
// program does for its quick reads only. The last takes the hand-over to a
// worker and back out of a call, so that a figure can tell what a command's
// own work costs from what running it on a worker costs.
enum class TaskPlace { Runtime, RuntimeEveryCommand, CallingThread };

// The command state of this device on `pool` and an engine over the real
// command table, its tasks run by the program's own runtime with its default
// number of workers (one per core the bench may run on, within [2, 4]), or
// on the calling thread (TaskPlace::CallingThread); see TaskPlace.
class EngineHost {
 public:
  explicit EngineHost(std::shared_ptr<persistence::db::Pool> pool,
                      TaskPlace place = TaskPlace::Runtime);
  ~EngineHost();
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  // One call with its payload given as JSON text; returns the reply text and
  // throws with the reply when the call failed.
  std::string call(const std::string& name, const std::string& payload_text);
  // The same call through a channel that takes the reply in pieces, as the
  // bridge does: `each` sees every piece of the text in order (the last is
  // the answer's own text) and nothing keeps the whole. Returns the length
  // of the text; throws with the reply when the call failed.
  std::size_t call_in_pieces(const std::string& name, const std::string& payload_text,
                             const std::function<void(std::string_view)>& each);
  // The same call with a payload that is already a JSON value (what the
  // bridge hands the engine after its own parse).
  std::string call_value(const std::string& name, nlohmann::json payload);
  // The same call with its JSON text handed over by move, as it came
  // (PayloadText): a command that reads its text itself gets it whole.
  std::string call_text(const std::string& name, std::string payload_text);
  // Hands the call to the engine as the program's shell does, its reply
  // answered (and its pieces taken) where `call.reply` says, and returns at
  // once; false when no command has the call's name.
  bool dispatch(desktop::commands::Call call);
  // Every save dialog from now on answers with `path` (none: dismissed).
  void answer_save_dialogs(std::optional<std::filesystem::path> path);
  // Runs `work` as a task where this host runs its commands' tasks (on the
  // runtime: the worker that takes the host's next call, the one that went
  // idle last) and returns the seconds it took there, from its start to its
  // end: a floor's statements timed on the thread and core that run the
  // commands, without the hand-over there and back. Rethrows what `work`
  // threw.
  double time_on_worker(const std::function<void()>& work);

 private:
  std::string call_with(const std::string& name, desktop::commands::Payload payload);
  std::shared_ptr<persistence::db::Pool> pool_;
  TaskPlace place_;
  std::shared_ptr<desktop::commands::CommandState> state_;
  desktop::shell::Runtime runtime_;
  std::unique_ptr<desktop::commands::Engine> engine_;
  std::mutex dialog_mutex_;
  std::optional<std::filesystem::path> dialog_answer_;
};

// Runs `work` as a task of `runtime` and waits for it; returns the seconds it
// took there, from its start to its end. Rethrows what `work` threw.
double time_on(desktop::shell::Runtime& runtime, const std::function<void()>& work);

// A thread of its own (a runtime of one worker) for work that must fall
// outside both sides of a measured pair: the write a timed part follows, so
// that neither the engine's worker nor the bench's thread finds what it
// wrote warm in its own core's caches (in the program a command follows
// writes made by other commands' workers and by the sync).
class Elsewhere {
 public:
  Elsewhere() : runtime_(1, 1) {}
  void run(const std::function<void()>& work) { time_on(runtime_, work); }

 private:
  desktop::shell::Runtime runtime_;
};

// A throw-away PostgreSQL cluster for the life of the object: initdb, a
// server on a Unix socket only (no TCP), fsync off, as the tests' cluster is
// started (scripts/pg-test-cluster); stopped and removed at the end. Throws
// when it cannot be started.
class PgCluster {
 public:
  PgCluster();
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // Creates the database `name` and returns its libpq connection string.
  std::string create_database(const std::string& name);

 private:
  std::filesystem::path dir_;
};

// A field of /proc/<pid>/status in MiB ("VmRSS", "VmHWM"); pid 0 is this process.
double status_mib(std::string_view field, long pid = 0);
// Starts the resident high-water mark again from the current level.
void reset_peak();
// Gives the C library's free heap pages back to the system, as the program's
// heap trimmer does once it has been quiet a while: a list measured after
// reads that held many rows (a floor's) then starts from what is in use.
void trim_heap();
// The process's peak resident memory since it started, in MiB.
double peak_resident_mib();
// CPU seconds of the whole process (every thread).
double process_cpu();
// CPU seconds another process has used so far (user and system, every thread).
double process_cpu(long pid);

// What the process's resident memory held at its highest, in MiB, from a
// thread that samples it every 10 ms once start_memory_sampler() ran: the
// engine's heap (page caches, statements, sorts), the page memo, the rest of
// the C library's heap in use, the other anonymous pages (free heap pages not
// given back, stacks), and the resident pages of code and mapped files.
struct MemoryAtPeak {
  double resident = 0;
  double engine_heap = 0;
  double page_memo = 0;
  double other_heap_in_use = 0;
  double free_resident = 0;
  double mapped_files = 0;
};
void start_memory_sampler();
MemoryAtPeak memory_at_peak();
void print_memory_at_peak();

// FNV-1a over a text: equal digests in two builds mean equal replies.
// Going on from the digest of what came before gives the digest of the
// whole, so a text taken in pieces has the same digest.
inline constexpr std::uint64_t kDigestStart = 14695981039346656037ull;
std::uint64_t digest(std::string_view text, std::uint64_t from = kDigestStart);

// Wall time per call (seconds) of every run, by the run's name.
using Times = std::map<std::string, double>;

// What a reporter keeps of each run: the wall time per call in seconds (the
// engine works on its own threads), or the CPU time per iteration in the
// run's own time unit (single-threaded micro benchmarks).
enum class Measure { WallSeconds, CpuPerIteration };

// Keeps each run's time by the run's name, then hands them to `summary`
// after the console table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::function<void(const Times&)> summary,
                         Measure measure = Measure::WallSeconds);
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  std::function<void(const Times&)> summary_;
  Measure measure_;
  Times times_;
};

// The body of every program's main: names the scratch folder after `area`,
// runs `before`, the registered benchmarks with a RatioReporter handing its
// times to `summary`, then `after`, and removes the scratch folder.
struct RunOptions {
  Measure measure = Measure::WallSeconds;
  std::function<void()> before;  // after the library read its arguments
  std::function<void()> after;   // after the runs and their summary
  bool refuse_unknown_arguments = false;
};
int run_main(std::string_view area, int argc, char** argv,
             std::function<void(const Times&)> summary, const RunOptions& options = {});

}  // namespace ferrovane::bench
