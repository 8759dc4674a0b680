/*
 * Each commit on an attached connection passes the log's length to committed(), which either sets
 * a flag and wakes the background thread or answers false, so that the hook checkpoints on the
 * committing connection itself. The flags and the outcome of the last run share one mutex, which
 * work() releases while the copy runs. The hook holds a bare pointer, so remove_from must come
 * before the checkpointer is destroyed.
 */
#include "persistence/db/checkpointer.hpp"

#include <sqlite3.h>

#include <atomic>
#include <exception>
#include <utility>

#include "persistence/db/per_file.hpp"
#include "persistence/db/write_gate.hpp"
#include "persistence/logging.hpp"

namespace ferrovane::persistence::db {
namespace {

std::atomic<unsigned> g_copying{0};

// The engine's commit hook: `frames` is the log's length after the commit.
int after_commit(void* checkpointer, sqlite3* db, const char* schema, int frames) {
  if (!static_cast<Checkpointer*>(checkpointer)->committed(frames))
    sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  // The commit already stands, so a checkpoint that fails here is not reported as its error.
  return SQLITE_OK;
}

}  // namespace

std::shared_ptr<Checkpointer> Checkpointer::for_file(const std::filesystem::path& path,
                                                     std::size_t threshold_frames, Run run) {
  static PerFile<Checkpointer> checkpointers;
  return checkpointers.get(
      path, [&] { return std::make_shared<Checkpointer>(threshold_frames, std::move(run)); });
}

Checkpointer::Checkpointer(std::size_t threshold_frames, Run run)
    : threshold_(threshold_frames), run_(std::move(run)) {}

Checkpointer::~Checkpointer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the thread cannot miss it between testing its condition and going to
    // sleep.
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Checkpointer::attach(sqlite3* db) {
  sqlite3_wal_hook(db, &after_commit, this);
}

void Checkpointer::remove_from(sqlite3* db) noexcept {
  if (db != nullptr) sqlite3_wal_hook(db, nullptr, nullptr);
}

bool Checkpointer::committed(int frames) {
  if (frames < 0 || static_cast<std::size_t>(frames) < threshold_) return true;
  const auto length = static_cast<std::size_t>(frames);
  {
    std::lock_guard lock(mutex_);
    if (broken_) return false;
    // Past the bound, once for every threshold's worth of frames: readers
    // that never all let go keep any checkpoint from restarting the log, and
    // a sync in every commit would only slow the writes down.
    if (length >= kBoundFactor * threshold_ && kept_up_ &&
        (length < inline_at_ || length - inline_at_ >= threshold_ || inline_at_ == 0)) {
      // With a threshold of 1,000, a commit at 16,000 frames copies, one at 16,400 does not and
      // one at 17,000 does again.
      inline_at_ = length;
      return false;
    }
    if (stopping_) return true;
    requested_ = true;
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { work(); });
      } catch (const std::system_error&) {
        broken_ = true;
        return false;
      }
    }
  }
  wake_.notify_one();
  return true;
}

unsigned Checkpointer::copying_now() noexcept {
  return g_copying.load(std::memory_order_relaxed);
}

std::size_t Checkpointer::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

void Checkpointer::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return requested_ || stopping_; });
    if (stopping_) return;
    // Cleared before the copy starts, so a commit that asks while it runs gets another run
    // afterwards.
    requested_ = false;
    lock.unlock();
    bool ok = true;
    bool whole = false;
    g_copying.fetch_add(1, std::memory_order_relaxed);
    try {
      whole = run_();
    } catch (const std::exception& e) {
      ok = false;
      logging::write(logging::Level::warn, kWriteGateLog,
                     "checkpoint: failed in the background ({}); commits checkpoint themselves",
                     e.what());
    }
    g_copying.fetch_sub(1, std::memory_order_relaxed);
    lock.lock();
    ++runs_;
    kept_up_ = whole;
    if (!ok) {
      // Final: the thread ends here, and later commits that reach the threshold are answered
      // false.
      broken_ = true;
      return;
    }
  }
}

}  // namespace ferrovane::persistence::db
