#pragma once
// The pages of a large commit encrypted ahead, on a few threads.
//
// The engine encrypts every page a commit writes as it writes the page's WAL
// frame, one page after another on the committing thread: AES-256-CBC (serial
// within a page) and an HMAC-SHA512, about 10 us a page of 4 KiB here, so a
// commit of 450 pages spends some 4 ms in the cipher while it holds the file's
// write lock. Pages are independent of each other. Just before COMMIT, the
// connection hands the main database's dirty pages (the ones the commit is
// about to write) to a small pool of threads, which encrypt each one exactly as
// the engine would write that page number under the codec's write context (a
// fresh IV from the provider's random function, the cipher, the HMAC with the
// page number), keeping a copy of the bytes they encrypted. The committing
// thread takes a share itself.
//
// The engine then commits as always. When it asks the page functions
// (page_memo.cpp) to encrypt a page, an image made ahead is handed out only
// when the page's bytes are byte for byte the copy, under the same key, the IV
// goes where the engine's own layout puts it, and the HMAC that follows is over
// that very image and the same page number; then the image's IV, ciphertext
// and tag are given, and the image is not given again (each IV is used once).
// Anything else is encrypted as before: page 1 (its header is handled apart), a
// page changed after the images were made, one the threads had not taken yet
// when the engine came to it. What reaches the file is therefore always a
// page the stock functions write and read.
//
// At most kEncryptAheadMaxPages images are held at once (a window of slots,
// in the order the engine writes the pages, by number). A commit taken whole
// (the connection's, `whole_commit`) is written as its images are made: the
// constructor returns as soon as the threads have the pages, COMMIT writes
// each page once its image is there (one no thread has taken yet it encrypts
// itself, the ordinary way), page i goes into the slot of page i - window once
// the engine has asked for a page past that one, and the committing thread,
// when the image it asks for is still being made, makes the next pages of the
// window itself meanwhile. So every page of a large commit is encrypted on
// all the threads, not only the first window's: a 600-line dispatch of the
// P&L writes benchmark writes about 6,800 pages, of which 5,800 went one by
// one through the engine's own functions inside COMMIT (128-219 ms at two
// cores), against 100 ms now; and a commit of about one window (the accrual
// run's, some 1,000 pages) no longer makes all its images before its first
// frame, so the frames' writes and the images overlap. Otherwise (not taken
// whole) the first window's images are all made before the constructor
// returns, and the caller may still change pages then. The threads read the
// pager's pages while COMMIT runs, which changes none of them (no page moves: a file that vacuums
// itself goes the ordinary way), and stop as soon as it ends (finish()).
//
// Left to the ordinary way: commits of fewer than kEncryptAheadMinPages pages
// (the hand-off would cost more than it saves), and any codec that is not the
// plain keyed case (no codec, no WAL, no HMAC, a change of key in progress,
// read and write contexts that differ). The pool is min(4, cores - 1) threads
// (the cores the process may run on: with more threads than cores the commit
// waits for a thread that is not running),
// started by the first large commit and idle between commits; one commit uses
// it at a time (another meanwhile goes the ordinary way). A commit made while
// a checkpointer of this process copies a log back (checkpointer.hpp) gets one
// thread fewer for each such copy, one at least: the copy keeps a core busy,
// and under a steady run of large commits it always runs (see
// docs/database.md). Each image is
// remembered by the page memo as the page written when it is made, on the
// thread that made it (the memo is shared by every thread, under its own
// locks), so the committing thread does not pay for that either; the commit
// holds the file's write lock, so no other image of those pages is written
// meanwhile. The images the commit did not write (a page changed since, a
// rollback) are let go from the memo once it is done. A child made by fork
// starts a pool of its own (its parent's threads are not in it, nor their
// IVs). Each copy of a page's plaintext is wiped as soon as the write has
// compared it, the rest and the keys once the commit is done.
#include <cstddef>
#include <cstdint>

struct sqlite3;

namespace ferrovane::persistence::db {

inline constexpr std::size_t kEncryptAheadMinPages = 32;
// At most this many images at once (8 MiB of copies and images held).
inline constexpr std::size_t kEncryptAheadMaxPages = 1024;

// Encrypts ahead the pages `db`'s commit is about to write, when there are
// enough of them and nothing else uses the pool; until it is destroyed, the
// engine's writes on this thread take those images. Make it on the committing
// thread, with the write transaction open, right before COMMIT, and run
// nothing else on the connection meanwhile. Never throws: whatever it cannot
// do goes the ordinary way.
class PagesEncryptedAhead {
 public:
  explicit PagesEncryptedAhead(sqlite3* db, bool whole_commit = false) noexcept;
  ~PagesEncryptedAhead();
  // Stops the threads and lets the images go (the destructor does it too).
  // With `whole_commit`, call it as soon as COMMIT returns or fails: the
  // threads read the pager's pages until then.
  void finish() noexcept;
  PagesEncryptedAhead(const PagesEncryptedAhead&) = delete;
  PagesEncryptedAhead& operator=(const PagesEncryptedAhead&) = delete;

  // How many pages were encrypted ahead (0: the commit goes the ordinary way).
  [[nodiscard]] std::size_t pages() const noexcept { return pages_; }

 private:
  void* pool_ = nullptr;  // the pool it holds, while its images serve
  std::size_t pages_ = 0;
};

struct EncryptAheadStats {
  // commits whose pages were handed to the threads (written as they are
  // made, a commit may still make every image itself when the threads get
  // no core before it is done)
  std::uint64_t handed = 0;
  std::uint64_t made = 0;  // images made ahead
  std::uint64_t used = 0;  // images the engine wrote
  // commits given fewer threads while a log was being copied back
  std::uint64_t short_handed = 0;
};
EncryptAheadStats encrypt_ahead_stats();

// For the page functions (page_memo.cpp).
namespace encrypt_ahead_detail {

// Writes the image made ahead of the page whose bytes are `in` (n of them)
// into `out` (ciphertext) and `iv` (its IV, at out + n) when one fits, as
// above; false otherwise, nothing written.
bool hand_out(const unsigned char* key, std::size_t key_sz, unsigned char* iv,
              const unsigned char* in, std::size_t n, unsigned char* out) noexcept;

// The tag of the image just handed out, when this HMAC is the one the engine
// computes over it (same bytes, key, algorithm and page number); false
// otherwise, nothing written.
bool hand_out_mac(int algorithm, const unsigned char* key, std::size_t key_sz,
                  const unsigned char* in, std::size_t in_sz, const unsigned char* in2,
                  std::size_t in2_sz, unsigned char* out, std::size_t out_sz) noexcept;

}  // namespace encrypt_ahead_detail

}  // namespace ferrovane::persistence::db
