#include "desktop/state/kept_tables.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <utility>

#include "desktop/logging/events.hpp"
#include "migrations/local/desktop_indexes.hpp"

namespace ferrovane::desktop::state {

namespace {

constexpr std::string_view kKeptLog = "desktop_app_lib::state::kept_tables";
constexpr int kWorkerNice = 5;

}  // namespace

KeptTablesWorker::KeptTablesWorker(std::shared_ptr<persistence::db::Pool> pool,
                                   ChunkObserver on_chunk, std::chrono::milliseconds chunk_limit)
    : pool_(std::move(pool)), on_chunk_(std::move(on_chunk)), chunk_limit_(chunk_limit) {}

KeptTablesWorker::~KeptTablesWorker() {
  stop();
}

void KeptTablesWorker::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable() || stopping_ || !pool_) return;
  try {
    if (migrations::local::next_kept_chunk(*pool_).empty()) return;
  } catch (const std::exception& e) {
    logging::write(logging::Level::warn, kKeptLog, "could not read the kept tables' builds",
                   {{"error", e.what()}});
    return;
  }
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

bool KeptTablesWorker::make_stale_empty() {
  try {
    if (!migrations::local::kept_tables_stale(*pool_)) return false;
    logging::write(logging::Level::info, kKeptLog,
                   "a tenant's zone changed: its kept tables are made again");
    migrations::local::create_desktop_indexes(*pool_, migrations::local::KeptBuilds::in_background);
    return !migrations::local::next_kept_chunk(*pool_).empty();
  } catch (const std::exception& e) {
    logging::write(logging::Level::warn, kKeptLog, "could not make the noted kept tables again",
                   {{"error", e.what()}});
    return false;
  }
}

void KeptTablesWorker::remake_stale() {
  std::lock_guard lock(mutex_);
  if (stopping_ || !pool_) return;
  if (running_) {
    remake_requested_ = true;
    return;
  }
  if (!make_stale_empty()) return;
  if (thread_.joinable()) thread_.join();  // ended by itself
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void KeptTablesWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void KeptTablesWorker::join() {
  if (thread_.joinable()) thread_.join();
}

void KeptTablesWorker::copy_log() noexcept {
  try {
    // Until the whole log is copied: a copy that finds the background one
    // running (the checkpoint lock taken) copies nothing.
    for (int tries = 0; tries < kLogCopyTries; ++tries) {
      const auto row = pool_->fetch_optional("PRAGMA wal_checkpoint(PASSIVE)");
      if (!row || (row->i64("busy") == 0 && row->i64("checkpointed") >= row->i64("log"))) return;
      if (!wait(kPause)) return;
    }
  } catch (const std::exception& e) {
    logging::write(logging::Level::debug, kKeptLog, "could not copy the log after a chunk",
                   {{"error", e.what()}});
  }
}

bool KeptTablesWorker::wait(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex_);
  return !woken_.wait_for(lock, pause, [&] { return stopping_; });
}

void KeptTablesWorker::run() {
  [[maybe_unused]] const int niced =
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNice);
  logging::write(logging::Level::info, kKeptLog, "filling the kept tables");
  std::int64_t size = kFirstChunk;
  // What the chunks go on with, and the seconds per line of the last chunk
  // of it (none yet: 0).
  std::string current;
  double last_pace = 0;
  std::chrono::milliseconds backoff{1'000};
  // Chunks taken back in a row for running past their limit.
  int overruns = 0;
  // The commits of the last chunks: a chunk's work is limited to what
  // leaves room for a commit as long as the longest of them.
  std::array<std::chrono::nanoseconds, kCommitsWeighed> commits{};
  std::size_t commit_at = 0;
  std::chrono::milliseconds work_limit = chunk_limit_;
  bool ended_itself = false;
  while (wait(kPause)) {
    const auto began = std::chrono::steady_clock::now();
    migrations::local::KeptChunk chunk;
    try {
      if (auto next = migrations::local::next_kept_chunk(*pool_); next != current) {
        current = std::move(next);
        size = kFirstChunk;
        last_pace = 0;
        overruns = 0;
      }
      // A chunk of one key cannot be made smaller: one that ran past the
      // limit is let run whole the next time (as are chunks that keep
      // running past it however small, so that the build goes on).
      const bool unbounded = overruns >= kOverrunsUnbounded || chunk_limit_.count() <= 0;
      const auto commit = std::chrono::ceil<std::chrono::milliseconds>(
          *std::max_element(commits.begin(), commits.end()));
      work_limit =
          std::max({chunk_limit_ - commit, chunk_limit_ / 2, std::chrono::milliseconds{1}});
      // A chunk after one taken back reads its pages first, the gate not
      // held: one let run whole then runs warm.
      chunk = migrations::local::build_kept_chunk(
          *pool_, {.lines = size,
                   .limit = unbounded ? std::chrono::milliseconds{0} : work_limit,
                   .warm = overruns > 0});
    } catch (const std::exception& e) {
      logging::write(logging::Level::warn, kKeptLog, "a chunk of a kept table failed",
                     {{"error", e.what()}, {"lines", std::to_string(size)}});
      if (!wait(backoff)) break;
      backoff = std::min<std::chrono::milliseconds>(backoff * 2, std::chrono::seconds(30));
      continue;
    }
    backoff = std::chrono::milliseconds(1'000);
    // Its reading beforehand is not paced: the gate was not held for it.
    const auto took = std::chrono::steady_clock::now() - began - chunk.warming;
    if (on_chunk_) on_chunk_(chunk, took);
    if (chunk.overran) {
      // Taken back whole: the same keys again in a smaller chunk, paced at
      // no less than the limit showed.
      const std::int64_t tried = chunk.lines > 0 ? std::min(size, chunk.lines) : size;
      last_pace = std::max(last_pace, std::chrono::duration<double>(work_limit).count() /
                                          static_cast<double>(std::max<std::int64_t>(tried, 1)));
      size = std::max(kSmallestChunk, tried / 2);
      overruns = chunk.orders == 1 && !chunk.freeing ? kOverrunsUnbounded : overruns + 1;
      continue;
    }
    overruns = 0;
    commits[commit_at++ % commits.size()] = chunk.committing;
    if (chunk.freeing || chunk.changed >= kCopyAfterRows) copy_log();
    if (chunk.finished)
      logging::write(logging::Level::info, kKeptLog,
                     chunk.freeing ? "old kept table freed" : "kept table filled",
                     {{"table", chunk.build}});
    if (!chunk.more) {
      // A zone changed while the tables were filled: made empty again and
      // filled on.
      std::lock_guard lock(mutex_);
      const bool again = remake_requested_ && !stopping_;
      remake_requested_ = false;
      if (again && make_stale_empty()) continue;
      running_ = false;
      ended_itself = true;
      break;
    }
    if (!chunk.finished && chunk.lines > 0) {
      const double pace =
          std::chrono::duration<double>(took).count() / static_cast<double>(chunk.lines);
      const double slower = std::max({pace, last_pace, 1e-7});
      last_pace = pace;
      const double paced = std::chrono::duration<double>(kChunkTime).count() / slower;
      const auto next = static_cast<std::int64_t>(std::min(paced, 1e9));
      size = std::clamp(next, kSmallestChunk,
                        std::min(size * 2, chunk.freeing ? kLargestFreeChunk : kLargestChunk));
    }
  }
  // Stopped: a remake asked for meanwhile is left to the next start.
  if (!ended_itself) {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
}

}  // namespace ferrovane::desktop::state
