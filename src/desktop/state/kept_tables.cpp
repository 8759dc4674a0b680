#include "desktop/state/kept_tables.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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
                                   ChunkObserver on_chunk)
    : pool_(std::move(pool)), on_chunk_(std::move(on_chunk)) {}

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
  while (wait(kPause)) {
    const auto began = std::chrono::steady_clock::now();
    migrations::local::KeptChunk chunk;
    try {
      if (auto next = migrations::local::next_kept_chunk(*pool_); next != current) {
        current = std::move(next);
        size = kFirstChunk;
        last_pace = 0;
      }
      chunk = migrations::local::build_kept_chunk(*pool_, {.lines = size});
    } catch (const std::exception& e) {
      logging::write(logging::Level::warn, kKeptLog, "a chunk of a kept table failed",
                     {{"error", e.what()}, {"lines", std::to_string(size)}});
      if (!wait(backoff)) break;
      backoff = std::min<std::chrono::milliseconds>(backoff * 2, std::chrono::seconds(30));
      continue;
    }
    backoff = std::chrono::milliseconds(1'000);
    const auto took = std::chrono::steady_clock::now() - began;
    if (on_chunk_) on_chunk_(chunk, took);
    if (chunk.finished)
      logging::write(logging::Level::info, kKeptLog,
                     chunk.freeing ? "old kept table freed" : "kept table filled",
                     {{"table", chunk.build}});
    if (!chunk.more) break;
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
}

}  // namespace ferrovane::desktop::state
