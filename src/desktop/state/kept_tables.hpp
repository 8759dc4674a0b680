#pragma once
// The worker that fills the kept tables a start made empty
// (migrations/local/desktop_indexes.hpp, KeptBuilds::in_background): on a
// thread of its own, below the command workers' priority, one chunk of sales
// orders at a time, each its own short write transaction on a pooled
// connection, so that the program answers and other writes wait at most one
// chunk. A chunk is sized by the order lines it holds (what its statements
// work through; read from the lines' order index alone, so orders of many
// lines make fewer per chunk): the next one is sized to take kChunkTime at
// the slower pace of the last two chunks of the same table (lines per
// second), at most twice the last one's size and never past kLargestChunk.
// The first chunk of each table is kFirstChunk lines again: its pages are
// read cold, and a table's orders may take far longer each than the last
// table's. Tables of an earlier form that a start set aside are freed
// first, sized the same way by the rows each chunk deletes. Whatever the
// pace foretold, no chunk holds the write gate past kChunkLimit: one still
// working then is taken back and made again smaller. A failed chunk (the
// write gate stayed taken, the file is busy) is tried again after a pause
// that grows to half a minute. The worker ends when no table is left to
// fill or when stopped; what it did stays done, and the next start goes on
// from there.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "migrations/local/desktop_indexes.hpp"
#include "persistence/db/pool.hpp"

namespace ferrovane::desktop::state {

class KeptTablesWorker {
 public:
  // In order lines (an order without lines counts as one).
  static constexpr std::int64_t kFirstChunk = 50;
  static constexpr std::int64_t kSmallestChunk = 10;
  static constexpr std::int64_t kLargestChunk = 4'000;
  // The rows of a table of an earlier form freed in one chunk, at most.
  static constexpr std::int64_t kLargestFreeChunk = 50'000;
  static constexpr std::chrono::milliseconds kChunkTime{60};
  // The longest a chunk may hold the write gate for: its work is limited to
  // this less the longest commit of the last kCommitsWeighed chunks (its
  // pages written to the log come after its work; at least half of it), and
  // one still working then is taken back whole and its keys taken again in
  // a chunk of half its lines (KeptChunkSize::limit), since the pace of the
  // last chunks foretells the next one's time only roughly (a busier
  // machine, a key of far more lines, pages read cold). After
  // kOverrunsUnbounded chunks taken back in a row, or one of a single key
  // (which no smaller chunk holds), the next runs whole. Under the 250 ms a
  // save may wait beside the build: one taken back holds the gate a little
  // past the limit while it rolls back (277 ms at a limit of 250).
  static constexpr std::chrono::milliseconds kChunkLimit{200};
  static constexpr std::size_t kCommitsWeighed = 8;
  static constexpr int kOverrunsUnbounded = 4;
  // The pause between chunks. The writers that came meanwhile wait in the
  // write gate's queue, which hands it to them before the next chunk asks
  // again; 5 ms a chunk was some 27 s of a build of 5,400 chunks.
  static constexpr std::chrono::milliseconds kPause{1};

  // Told of each chunk made and the time it took (less its reading
  // beforehand, KeptChunk::warming), on the worker's thread.
  using ChunkObserver =
      std::function<void(const migrations::local::KeptChunk&, std::chrono::nanoseconds)>;

  // `chunk_limit`: kChunkLimit but in tests.
  explicit KeptTablesWorker(std::shared_ptr<persistence::db::Pool> pool,
                            ChunkObserver on_chunk = {},
                            std::chrono::milliseconds chunk_limit = kChunkLimit);
  ~KeptTablesWorker();
  KeptTablesWorker(const KeptTablesWorker&) = delete;
  KeptTablesWorker& operator=(const KeptTablesWorker&) = delete;

  // Starts the thread when a kept table is left to fill (once).
  void start();
  // A change of a tenant's zone (pulled, or saved here) leaves its kept
  // rows noted as made on other days: the kept tables are made empty as a
  // start makes them (create_desktop_indexes, in the background) and filled
  // again by the thread, started anew, while the reports read the
  // documents and the preparation shows its notice. Nothing noted: nothing
  // done. A thread still filling does it once its tables are filled. Called
  // after every pull, so it costs a read when nothing is noted.
  void remake_stale();
  // Ends the thread after the chunk it is making.
  void stop();
  // Waits for the thread to end by itself (every table filled); for tests.
  void join();

 private:
  void run();
  // Makes the noted tables empty for the thread to fill; true when one is
  // left to fill. Logs and answers false on a failure.
  bool make_stale_empty();
  // Copies the write-ahead log into the file after a chunk, the write gate
  // not held (a passive checkpoint: it waits for no reader or writer). Left
  // to the background copies, which a chunk's thousands of pages outrun,
  // the log grew past its bound every few chunks, and a chunk's commit
  // then copied it itself, two syncs with it, holding the gate: up to half
  // a second at a million lines. Copied here, the next write starts the log
  // over.
  void copy_log() noexcept;
  // Copies of the log tried after a chunk, kPause apart, until one copies
  // the whole of it.
  static constexpr int kLogCopyTries = 4;
  // A chunk that changed fewer rows than this (one that found its rows
  // right, most of a build after an update that wrote only the triggers
  // differently) leaves the log to the background copies: each copy of a
  // few pages syncs the file (the time between the chunks was some 80 s of
  // a build of 368 s and 5,400 chunks at a million order lines).
  static constexpr std::int64_t kCopyAfterRows = 100;
  // Waits `pause` or until stopped; false when stopped.
  bool wait(std::chrono::milliseconds pause);

  std::shared_ptr<persistence::db::Pool> pool_;
  ChunkObserver on_chunk_;
  std::chrono::milliseconds chunk_limit_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopping_ = false;
  bool running_ = false;           // the thread is filling
  bool remake_requested_ = false;  // a zone changed while it was
  std::thread thread_;
};

}  // namespace ferrovane::desktop::state
