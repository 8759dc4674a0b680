// The real program's start on a workspace of a million order lines: the
// program spawned until its first command answers.
//
// The workspace is the trading workspace of the report benchmarks
// (`bench_reporting --order-lines 1000000 --trading-db FILE ...`), opened
// where it lies: the program's home (a scratch folder) holds the database's
// name as a link to the file, its key in the file credential store and the
// device id of the workspace's signed-in owner, so the program starts on it as
// on its own. Each round, holding the file's lock (`FILE`'s folder's
// W1M.lock, or --lock PATH) while the program runs:
//
// - spawned until it prints its bridge's address (read every 50 ms, as the
//   tests read it);
// - until await_app_ready answers (the local state made: the file opened and
//   keyed, the migrations checked, the desktop's indexes and kept tables
//   checked, the kept tables that are not complete noted for the background);
// - until the first command a page sends answers: the sales orders' first
//   page (trading_list_sales_orders_page), with its answer's kind;
// - and whether the kept tables are being filled in the background meanwhile
//   (reporting_kept_tables_progress): that filling must not hold up the start.
//
// A start with migrations pending first copies the whole file aside (the
// pre-migration copy, minutes at this size and as much disk again): the
// bench refuses such a workspace rather than measure it, unless --migrate,
// which applies them itself first (timed and printed, without the copy) as
// a start after the update would. Goal: the first command's answer under 2 s
// from the spawn, the median of the rounds.
//
// With --cold each round first drops the file's pages (and its log's) from the
// system's page cache (posix_fadvise, that file alone), as after a reboot:
// the start then reads what it needs from the disk.
//
//   bench_start [--workspace FILE] [--rounds N] [--lock PATH] [--migrate] [--cold]
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "desktop/state/db/files.hpp"
#include "migrations/local/desktop_local_migrations.hpp"
#include "migrations/migrator.hpp"
#include "migrations/runner.hpp"
#include "platform/credentials/credential_store.hpp"
#include "platform/credentials/credentials.hpp"
#include "rounds.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace fb = ferrovane::bench;
using ferrovane::testing::BridgeClient;
using ferrovane::testing::ProgramRun;
using ferrovane::testing::TempDir;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr double kGoalSeconds = 2.0;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The migrations of this build the workspace has not had, by name.
std::vector<std::string> pending_migrations(const fs::path& workspace) {
  auto pool = fb::open_app_pool(workspace);
  std::vector<std::string> pending;
  namespace m = ferrovane::migrations;
  const auto local =
      ferrovane::desktop::state::read_migration_state(*pool, m::local::kLocalRecordTable);
  for (const auto& migration : m::local::desktop_local_migrations())
    if (!local.contains(std::to_string(migration.version)))
      pending.push_back("desktop " + std::to_string(migration.version));
  const auto shared = ferrovane::desktop::state::read_migration_state(*pool, m::kSharedRecordTable);
  for (const auto& migration : m::migrations())
    if (!shared.contains(std::string(migration->name())))
      pending.push_back(std::string(migration->name()));
  pool->close();
  return pending;
}

// The program's home on the workspace: its database a link to the file, the
// key the benchmarks key their files with, the owner's device.
void make_home(const fs::path& home, const fs::path& workspace) {
  const fs::path data = home / "data" / "ferrovane";
  const fs::path config = home / "config" / "ferrovane";
  fs::create_directories(data);
  fs::create_directories(config);
  fs::create_symlink(fs::absolute(workspace), data / "ferrovane-desktop.sqlite");
  auto store =
      std::make_shared<ferrovane::platform::credentials::FileCredentialStore>(home / "credentials");
  ferrovane::platform::credentials::Credentials credentials(store);
  credentials.write_credential(ferrovane::platform::credentials::database_key_entry(),
                               std::string(64, 'd'));
  std::FILE* id = std::fopen((config / "device_id.txt").c_str(), "w");
  if (id == nullptr) throw std::runtime_error("cannot write the device id");
  std::fputs(fb::kDevice.c_str(), id);
  std::fclose(id);
}

struct Round {
  double address = 0;
  double ready = 0;
  double first = 0;
  std::string first_answer;
  std::string kept;
};

// Holds the workspace's lock for the life of the object.
class FileLock {
 public:
  explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
      throw std::runtime_error("cannot lock " + path.string());
  }
  ~FileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// The file's pages out of the system's page cache.
void drop_cached(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

Round start_once(const fs::path& home) {
  Round r;
  const auto spawned = Clock::now();
  ProgramRun program(FV_PROGRAM_BIN, home, {});
  r.address = seconds_since(spawned);
  BridgeClient client(program.port(), program.token());
  const json ready = client.call("await_app_ready", json::object(), std::chrono::seconds(120));
  r.ready = seconds_since(spawned);
  if (!ready.value("ok", false))
    throw std::runtime_error("the program did not get ready: " + ready.dump());
  const json page =
      client.call("trading_list_sales_orders_page", {{"filter", {{"page", 1}, {"pageSize", 25}}}},
                  std::chrono::seconds(120));
  r.first = seconds_since(spawned);
  if (page.value("ok", false)) {
    r.first_answer = std::to_string(page["value"].value("total", 0)) + " orders, page of " +
                     std::to_string(page["value"]["items"].size());
  } else {
    r.first_answer = "refused: " + page.dump().substr(0, 200);
  }
  const json kept = client.call("reporting_kept_tables_progress");
  r.kept = kept.value("ok", false) ? kept["value"].dump().substr(0, 300) : kept.dump();
  program.stop();
  return r;
}

int run(int argc, char** argv) {
  fs::path workspace = "/work/wt/bench/W1M.db";
  fs::path lock;
  int rounds = 3;
  bool migrate = false;
  bool cold = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--migrate") == 0 || std::strcmp(argv[i], "--cold") == 0) {
      (argv[i][2] == 'm' ? migrate : cold) = true;
      continue;
    }
    if (i + 1 == argc) throw std::runtime_error(std::string("no value after ") + argv[i]);
    if (std::strcmp(argv[i], "--workspace") == 0)
      workspace = argv[++i];
    else if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--lock") == 0)
      lock = argv[++i];
    else
      throw std::runtime_error(std::string("unknown argument ") + argv[i]);
  }
  if (!fs::exists(workspace)) throw std::runtime_error("no workspace at " + workspace.string());
  if (lock.empty()) lock = workspace.parent_path() / "W1M.lock";
  std::printf("the workspace: %s, %.0f MiB\n", workspace.c_str(), fb::database_mib(workspace));
  {
    const FileLock held(lock);
    const auto pending = pending_migrations(workspace);
    if (!pending.empty() && !migrate) {
      std::printf(
          "%zu migrations pending (first: %s): a start would copy the whole file aside first; "
          "not measured (--migrate applies them)\n",
          pending.size(), pending.front().c_str());
      return 1;
    }
    if (!pending.empty()) {
      const auto started = Clock::now();
      auto pool = fb::open_app_pool(workspace);
      fb::migrate(*pool, false);
      pool->close();
      std::printf("%zu migrations applied (first: %s) in %.2f s, without the copy a start makes\n",
                  pending.size(), pending.front().c_str(), seconds_since(started));
    }
  }
  std::vector<double> firsts;
  for (int r = 0; r < rounds; ++r) {
    TempDir scratch;
    make_home(scratch / "home", workspace);
    Round round;
    {
      const FileLock held(lock);
      if (cold) {
        drop_cached(workspace);
        drop_cached(workspace.string() + "-wal");
      }
      round = start_once(scratch / "home");
    }
    firsts.push_back(round.first);
    std::printf(
        "round %d: bridge address %.2f s, ready %.2f s, first command %.2f s (%s); kept tables "
        "meanwhile: %s\n",
        r + 1, round.address, round.ready, round.first, round.first_answer.c_str(),
        round.kept.c_str());
    std::fflush(stdout);
  }
  const double median = fb::median(firsts);
  const auto [lo, hi] = std::minmax_element(firsts.begin(), firsts.end());
  std::printf(
      "\nthe start%s, spawn to the first command's answer: median %.2f s (%.2f-%.2f s, %d "
      "rounds); goal under %.1f s: %s; %s at the end\n",
      cold ? " with the file out of the page cache" : "", median, *lo, *hi, rounds, kGoalSeconds,
      median < kGoalSeconds ? "met" : "MISSED", fb::load_average().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_start: %s\n", e.what());
    return 1;
  }
}
