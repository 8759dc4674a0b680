#pragma once
// Checkpoints of a WAL file on a thread of their own.
//
// By default the connection whose commit takes the write-ahead log past its
// threshold copies the log back into the database file there and then, and
// syncs both files, before its command may answer; it still holds the
// file's write gate, so every write waiting behind it waits for the copy
// and the two syncs as well. A file's connections instead tell its
// checkpointer, which runs a passive checkpoint on a connection of its own:
// it copies what no reader still needs, never waits for readers or writers,
// and blocks nobody. The log is restarted by the first write after a
// checkpoint that copied all of it, as before.
//
// A log is restarted only by a write that finds all of it copied, and under
// a steady run of writes the background copy is always a commit or two
// behind. So that the log does not grow without bound, a commit that leaves
// it at sixteen times the threshold or more (`kBoundFactor`; 64 MiB of log at
// the desktop's 1,000 frames) checkpoints itself, as the engine would: the
// background copies have done most of that work already, so it copies the
// last frames only, and the next write restarts the log. That copy still
// syncs both files while its commit holds the write gate (about 15 ms here),
// so the bound is set high enough for a long run of writes to meet it rarely:
// at four times the threshold an accrual run of 24,000 entries met it about
// twenty times and waited 0.3 s in those syncs. Only
// while the background copies keep up, though: when readers hold them back
// (their snapshots keep the log from restarting, whoever checkpoints) a
// commit's own copy would only add two syncs to the write; and at most once
// for every threshold's worth of frames the log grows.
//
// One checkpointer per file (`for_file`), shared by that file's connections;
// its thread starts with the first request and stops when the last of them
// is gone (its own connection, closed then, checkpoints once more). When it
// cannot run (its connection cannot be opened), the connection that asked
// checkpoints itself, as the engine would have.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace ferrovane::persistence::db {

class Checkpointer {
 public:
  // Runs one passive checkpoint of the file: true when it copied the whole
  // log; throws when it cannot run.
  using Run = std::function<bool()>;

  // The checkpointer of the file at `path`: the same object for every caller
  // while any holds it. `run` is used by the first caller's checkpointer only.
  static std::shared_ptr<Checkpointer> for_file(const std::filesystem::path& path,
                                                std::size_t threshold_frames, Run run);

  Checkpointer(std::size_t threshold_frames, Run run);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Puts the checkpointer in place of the engine's own checkpoints on `db`
  // (a connection to its file); `remove_from` before `db` closes.
  void attach(sqlite3* db);
  static void remove_from(sqlite3* db) noexcept;

  // Called after a commit left `frames` frames in the log: asks for a
  // checkpoint once they reach the threshold. False when the caller should
  // checkpoint itself: the log is at its bound (`kBoundFactor`) while the
  // background copies keep up (see above), or the checkpointer cannot run.
  bool committed(int frames);

  // Checkpoints run so far (for tests and benchmarks).
  std::size_t runs() const;
  // How many checkpointers of this process are copying a log right now (each
  // on a thread of its own, so a core busy; the pages encrypted ahead ask).
  static unsigned copying_now() noexcept;

 private:
  void work();

  // The log's length, in thresholds, at which a commit checkpoints itself.
  static constexpr std::size_t kBoundFactor = 16;

  const std::size_t threshold_;
  const Run run_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  bool broken_ = false;
  std::size_t inline_at_ = 0;  // the log's length at the last commit told to checkpoint itself
  bool kept_up_ = false;       // the last background run copied the whole log
  std::size_t runs_ = 0;
  std::thread thread_;
};

}  // namespace ferrovane::persistence::db
