#include "persistence/db/encrypt_ahead.hpp"

#include <openssl/crypto.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "persistence/db/checkpointer.hpp"
#include "persistence/db/page_memo.hpp"
#include "persistence/db/sqlcipher_engine.h"

namespace ferrovane::persistence::db {
namespace encrypt_ahead_detail {
namespace {

constexpr std::size_t kIv = FV_SQLCIPHER_IV_SIZE;
constexpr unsigned kMostThreads = 4;

std::atomic<std::uint64_t> g_handed{0};
std::atomic<std::uint64_t> g_made{0};
std::atomic<std::uint64_t> g_used{0};
std::atomic<std::uint64_t> g_short_handed{0};

// A short wait on this core.
inline void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

struct Batch;
// The batch whose images this thread's writes take, while its commit lasts.
thread_local Batch* t_batch = nullptr;

// What a slot of the window holds: the image of one page of the commit (its
// index in `pages`), with its copy of the page's bytes beside it.
struct Slot {
  std::size_t index = 0;
  bool usable = false;   // made, and not asked for (nor refused) yet
  bool written = false;  // handed out to the engine's write
  bool wiped = true;     // its copy (none before it is made)
};

// Where a page of the commit stands. Free until a thread takes it to make its
// image, or the commit takes it to encrypt it the ordinary way (Claimed).
enum State : int { kFree = 0, kMaking = 1, kMade = 2, kFailed = 3, kClaimed = 4 };

// The pages of one commit, in the order the engine writes them (by page
// number), and a window of slots for their images: page i's image is made
// into slot i % window, only once the commit is done with page i - window
// (`open_to`). Its buffers stay between commits (reused, the copies wiped
// each time).
struct Batch {
  fv_sqlcipher_commit commit{};
  std::vector<fv_sqlcipher_page> pages;
  std::vector<std::size_t> by_data;  // indices of `pages`, by the address of their bytes
  std::unique_ptr<std::atomic<int>[]> states;
  std::size_t states_size = 0;
  std::vector<Slot> slots;
  std::vector<unsigned char> plain;   // a copy of each page as encrypted, by slot
  std::vector<unsigned char> cipher;  // each page's image, reserved tail included, by slot
  std::size_t count = 0;
  std::size_t window = 0;
  std::atomic<std::size_t> next{0};
  // Pages below it may have their images made (the commit's first page not
  // yet let go, plus the window).
  std::atomic<int> open_to{0};
  std::atomic<bool> stopping{false};
  // The committing thread's own: the first page it has not let go of, and
  // the page it expects to be asked for next.
  std::size_t released = 0;
  std::size_t cursor = 0;
  // The image handed out last, until the HMAC the engine computes over it.
  const Slot* pending = nullptr;
  const unsigned char* pending_out = nullptr;

  [[nodiscard]] std::size_t page_sz() const { return static_cast<std::size_t>(commit.page_sz); }
  [[nodiscard]] std::size_t data_sz() const { return static_cast<std::size_t>(commit.data_sz); }
  Slot& slot_of(std::size_t i) { return slots[i % window]; }
  unsigned char* plain_of(std::size_t i) { return plain.data() + (i % window) * page_sz(); }
  unsigned char* cipher_of(std::size_t i) { return cipher.data() + (i % window) * page_sz(); }

  // Sizes the buffers for `n` pages (found in `pages`), at most `most` held at once.
  void prepare(std::size_t n, std::size_t most) {
    count = n;
    window = std::min(n, most);
    const std::size_t bytes = window * page_sz();
    if (plain.size() < bytes) plain.resize(bytes);
    if (cipher.size() < bytes) cipher.resize(bytes);
    if (slots.size() < window) slots.resize(window);
    if (states_size < n) {
      states = std::make_unique<std::atomic<int>[]>(n);
      states_size = n;
    }
    for (std::size_t i = 0; i < n; ++i) states[i].store(kFree, std::memory_order_relaxed);
    for (std::size_t k = 0; k < window; ++k) slots[k] = Slot{};
    std::sort(
        pages.begin(), pages.begin() + static_cast<std::ptrdiff_t>(n),
        [](const fv_sqlcipher_page& a, const fv_sqlcipher_page& b) { return a.pgno < b.pgno; });
    by_data.resize(n);
    for (std::size_t i = 0; i < n; ++i) by_data[i] = i;
    std::sort(by_data.begin(), by_data.end(),
              [this](std::size_t a, std::size_t b) { return pages[a].data < pages[b].data; });
    next.store(0, std::memory_order_relaxed);
    open_to.store(static_cast<int>(window), std::memory_order_relaxed);
    stopping.store(false, std::memory_order_relaxed);
    released = 0;
    cursor = 0;
    pending = nullptr;
    pending_out = nullptr;
  }

  // Makes the image of page i into its slot, unless the commit took it.
  void make(std::size_t i) {
    int free = kFree;
    if (!states[i].compare_exchange_strong(free, kMaking, std::memory_order_acq_rel)) return;
    const fv_sqlcipher_page& p = pages[i];
    unsigned char* copy = plain_of(i);
    // The bytes the cipher reads: the page without its reserved tail.
    std::memcpy(copy, p.data, data_sz());
    Slot& sl = slot_of(i);
    sl.index = i;
    sl.written = false;
    sl.wiped = false;
    const bool made =
        fv_sqlcipher_encrypt_page(commit.codec, p.pgno, copy, cipher_of(i)) == FV_SQLCIPHER_OK;
    sl.usable = made;
    if (made) g_made.fetch_add(1, std::memory_order_relaxed);
    states[i].store(made ? kMade : kFailed, std::memory_order_release);
    states[i].notify_all();
  }

  // A pool thread's share: pages in turn, each once its slot is free, until
  // none is left or the commit is done.
  void work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      for (;;) {
        const int open = open_to.load(std::memory_order_acquire);
        if (stopping.load(std::memory_order_acquire)) return;
        if (i < static_cast<std::size_t>(open)) break;
        open_to.wait(open, std::memory_order_acquire);
      }
      make(i);
    }
  }

  // The committing thread's share before the commit: pages of the first
  // window only (it never waits for a slot).
  void work_first_window() {
    for (std::size_t i = next.load(std::memory_order_relaxed); i < window;) {
      if (next.compare_exchange_weak(i, i + 1, std::memory_order_relaxed)) {
        make(i);
        i = next.load(std::memory_order_relaxed);
      }
    }
  }

  // Makes the next page in the window on the committing thread, if there is
  // one; false otherwise.
  bool help() {
    const auto open = static_cast<std::size_t>(open_to.load(std::memory_order_acquire));
    for (std::size_t i = next.load(std::memory_order_relaxed); i < std::min(count, open);) {
      if (next.compare_exchange_weak(i, i + 1, std::memory_order_relaxed)) {
        // Its own encryption is not one of the commit's writes.
        Batch* const writing = std::exchange(t_batch, nullptr);
        make(i);
        t_batch = writing;
        return true;
      }
    }
    return false;
  }

  // Page i's state once no thread is making it: a page nobody took yet is
  // taken by the commit (Claimed), one being made is waited for.
  int settled(std::size_t i) {
    int s = states[i].load(std::memory_order_acquire);
    if (s == kFree && states[i].compare_exchange_strong(s, kClaimed, std::memory_order_acq_rel))
      return kClaimed;
    // Meanwhile the commit makes pages further on itself, while there are
    // any in the window; then it waits on this core a little, since
    // sleeping and waking again costs more than a page takes.
    for (int spins = 0; s == kMaking && (help() || spins++ < 20000);) {
      pause();
      s = states[i].load(std::memory_order_acquire);
    }
    while (s == kMaking) {
      states[i].wait(s, std::memory_order_acquire);
      s = states[i].load(std::memory_order_acquire);
    }
    return s;
  }

  // The commit is done with page i: an image it did not write is let go by
  // the page memo (it is no page of the file), a copy not compared is wiped.
  void let_go(std::size_t i) noexcept {
    if (settled(i) != kMade) return;
    Slot& sl = slot_of(i);
    if (!sl.written) forget_page_image(cipher_of(i) + data_sz());
    if (!sl.wiped) wipe_copy(sl, i);
  }

  // Lets go of every page before `i` and opens their slots to the pages a
  // window further on.
  void let_go_before(std::size_t i) noexcept {
    if (i <= released) return;
    for (std::size_t j = released; j < i; ++j) let_go(j);
    released = i;
    open_to.store(static_cast<int>(std::min(count, released + window)), std::memory_order_release);
    open_to.notify_all();
  }

  // The index of the page whose bytes are at `data`, or count.
  std::size_t find(const unsigned char* data) const {
    if (cursor < count && pages[cursor].data == data) return cursor;
    const auto it = std::lower_bound(
        by_data.begin(), by_data.end(), data,
        [this](std::size_t i, const unsigned char* d) { return pages[i].data < d; });
    return it != by_data.end() && pages[*it].data == data ? *it : count;
  }

  // Each copy is wiped once compared, while its bytes are still in the
  // cache: wiping them all after the commit instead costs the next
  // transaction (the megabytes written push its pages out of the cache).
  void wipe_copy(Slot& sl, std::size_t i) noexcept {
    OPENSSL_cleanse(plain_of(i), data_sz());
    sl.wiped = true;
  }

  void wipe() noexcept {
    OPENSSL_cleanse(&commit, sizeof commit);
    count = 0;
    window = 0;
    pending = nullptr;
    pending_out = nullptr;
  }
};

// The threads and the one batch they work on. Never destroyed: its threads
// wait on it for the life of the process.
class Workers {
 public:
  explicit Workers(std::uint64_t owner) : owner_(owner) {}
  // The fork generation of the process that made it.
  [[nodiscard]] std::uint64_t owner() const { return owner_; }

  // Takes the pool for one commit; false when another commit has it.
  bool take() { return !in_use_.exchange(true, std::memory_order_acquire); }
  void give_back() { in_use_.store(false, std::memory_order_release); }
  Batch& batch() { return batch_; }

  // Starts the pool's threads on the batch's pages. With `stream` that is all:
  // the commit that follows writes the pages as their images are made (and
  // makes some itself), and finish() stops the threads. Otherwise this thread
  // makes pages of the first window too, until each is made; when the window
  // holds every page the threads are done with the batch as this returns, and
  // else they go on with the rest as the commit lets go of pages, until
  // finish(). Only by the commit that took the pool. False when there are no
  // threads to help.
  bool run(bool stream) {
    start_threads();
    if (threads_ == 0) return false;
    {
      std::lock_guard lock(mutex_);
      job_ = &batch_;
      ++generation_;
      // A log being copied back in the background keeps a core busy: one
      // thread fewer for each (one at least), so that the threads, the
      // committing one and the copy are not more than the cores.
      const unsigned busy = std::min(threads_ - 1, Checkpointer::copying_now());
      helpers_ = threads_ - busy;
      if (busy > 0) g_short_handed.fetch_add(1, std::memory_order_relaxed);
    }
    work_.notify_all();
    if (stream) return true;
    batch_.work_first_window();
    for (std::size_t i = 0; i < batch_.window; ++i) {
      // Taken by a thread already: it is being made, or about to be.
      for (int s = batch_.states[i].load(std::memory_order_acquire); s == kFree || s == kMaking;
           s = batch_.states[i].load(std::memory_order_acquire))
        batch_.states[i].wait(s, std::memory_order_acquire);
    }
    if (batch_.window == batch_.count) finish();
    return true;
  }

  // Stops the threads and waits until none works on the batch any more.
  void finish() noexcept {
    batch_.stopping.store(true, std::memory_order_release);
    batch_.open_to.store(std::numeric_limits<int>::max(), std::memory_order_release);
    batch_.open_to.notify_all();
    std::unique_lock lock(mutex_);
    // A thread that wakes from now on finds no job; those inside finish theirs.
    job_ = nullptr;
    done_.wait(lock, [this] { return working_ == 0; });
  }

 private:
  void start_threads() {
    if (started_) return;
    started_ = true;
    // The cores this process may run on: with more threads than those, a
    // thread making a page the commit waits for is often not running.
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
      cores = std::min(cores, static_cast<unsigned>(CPU_COUNT(&allowed)));
    const unsigned wanted = std::min(kMostThreads, cores > 1 ? cores - 1 : 0U);
    for (unsigned i = 0; i < wanted; ++i) {
      try {
        std::thread([this, i] { serve(i); }).detach();
        ++threads_;
      } catch (...) {
        break;  // fewer threads: the commit still gets what there is
      }
    }
  }

  void serve(unsigned index) {
    std::uint64_t seen = 0;
    for (;;) {
      Batch* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        job = job_;
        if (job == nullptr || index >= helpers_) continue;
        ++working_;
      }
      job->work();
      std::lock_guard lock(mutex_);
      if (--working_ == 0) done_.notify_all();
    }
  }

  const std::uint64_t owner_;
  std::atomic<bool> in_use_{false};
  Batch batch_;
  bool started_ = false;  // by the commit holding the pool
  unsigned threads_ = 0;
  unsigned helpers_ = 0;  // the threads that work on this batch: the first ones
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;
  Batch* job_ = nullptr;
  int working_ = 0;
};

std::atomic<Workers*> g_pool{nullptr};

// Counts a new generation in a child made by fork; each process's pool is
// the one made in its own generation.
std::atomic<std::uint64_t> g_fork_generation{1};
void count_fork_in_child() {
  g_fork_generation.fetch_add(1, std::memory_order_relaxed);
}

// This process's pool. A child made by fork does not use its parent's: the
// threads are not in the child, and the batch may be halfway through a commit
// of another thread of the parent. (Told by a fork handler rather than the
// process id, which costs a system call on every commit.)
Workers& pool() {
  static const bool counted = ::pthread_atfork(nullptr, nullptr, &count_fork_in_child) == 0;
  const std::uint64_t self = counted ? g_fork_generation.load(std::memory_order_relaxed)
                                     : static_cast<std::uint64_t>(::getpid()) << 32;
  Workers* current = g_pool.load(std::memory_order_acquire);
  if (current != nullptr && current->owner() == self) return *current;
  auto fresh = std::make_unique<Workers>(self);
  if (g_pool.compare_exchange_strong(current, fresh.get(), std::memory_order_acq_rel))
    return *fresh.release();  // the parent's, if any, is left as it was
  return *current;            // another thread of this process made it first
}

bool same(const unsigned char* a, const unsigned char* b, std::size_t n) {
  return std::memcmp(a, b, n) == 0;
}

}  // namespace
}  // namespace encrypt_ahead_detail

PagesEncryptedAhead::PagesEncryptedAhead(sqlite3* db, bool whole_commit) noexcept {
  using namespace encrypt_ahead_detail;
  if (db == nullptr || t_batch != nullptr) return;
  Workers* p = nullptr;
  try {
    p = &pool();
  } catch (...) {
    return;  // out of memory: the ordinary way
  }
  if (!p->take()) return;
  Batch& b = p->batch();
  try {
    // The pages of the commit: every one when it is taken whole, else the
    // first window's worth.
    std::size_t most = std::max(whole_commit ? b.pages.size() : 0, kEncryptAheadMaxPages);
    int found = 0;
    for (;;) {
      if (b.pages.size() < most) b.pages.resize(most);
      found = fv_sqlcipher_commit_pages(db, b.pages.data(), static_cast<int>(kEncryptAheadMinPages),
                                        static_cast<int>(most), &b.commit);
      if (!whole_commit || found < static_cast<int>(most)) break;
      most *= 2;
    }
    const bool pays = found >= static_cast<int>(kEncryptAheadMinPages) && b.commit.data_sz > 0 &&
                      b.commit.page_sz - b.commit.data_sz >= static_cast<int>(kIv);
    if (pays) {
      b.prepare(static_cast<std::size_t>(found), kEncryptAheadMaxPages);
      if (p->run(whole_commit)) {
        g_handed.fetch_add(1, std::memory_order_relaxed);
        pages_ = b.count;
        pool_ = p;
        t_batch = &b;
        return;
      }
    }
  } catch (...) {
    // Out of memory: the ordinary way.
  }
  b.let_go_before(b.count);
  b.wipe();
  p->give_back();
}

void PagesEncryptedAhead::finish() noexcept {
  using namespace encrypt_ahead_detail;
  if (pool_ == nullptr) return;
  auto* workers = static_cast<Workers*>(pool_);
  pool_ = nullptr;
  workers->finish();
  t_batch->let_go_before(t_batch->count);
  t_batch->wipe();
  t_batch = nullptr;
  workers->give_back();
}

PagesEncryptedAhead::~PagesEncryptedAhead() {
  finish();
}

EncryptAheadStats encrypt_ahead_stats() {
  using namespace encrypt_ahead_detail;
  return {.handed = g_handed.load(),
          .made = g_made.load(),
          .used = g_used.load(),
          .short_handed = g_short_handed.load()};
}

namespace encrypt_ahead_detail {

bool hand_out(const unsigned char* key, std::size_t key_sz, unsigned char* iv,
              const unsigned char* in, std::size_t n, unsigned char* out) noexcept {
  Batch* b = t_batch;
  if (b == nullptr) return false;
  b->pending = nullptr;
  b->pending_out = nullptr;
  // The engine's layout: the IV right after the ciphertext, in the same buffer.
  if (n != b->data_sz() || iv != out + n || key_sz != static_cast<std::size_t>(b->commit.key_sz) ||
      !same(key, b->commit.key, key_sz))
    return false;
  const std::size_t i = b->find(in);
  // A page let go of already may have its slot taken by a later page.
  if (i >= b->count || i < b->released) return false;
  // The pages before it are done with (the engine writes them in order).
  b->let_go_before(i);
  b->cursor = i + 1;
  // Not taken yet: encrypted the ordinary way, here.
  if (b->settled(i) != kMade) return false;
  Slot& sl = b->slot_of(i);
  // Once, whether it fits or not: a page changed since is not changed back.
  if (!sl.usable) return false;
  sl.usable = false;
  const bool unchanged = same(b->plain_of(i), in, n);
  b->wipe_copy(sl, i);
  if (!unchanged) return false;
  const unsigned char* image = b->cipher_of(i);
  std::memcpy(out, image, n);
  std::memcpy(iv, image + n, kIv);
  sl.written = true;
  b->pending = &sl;
  b->pending_out = out;
  return true;
}

bool hand_out_mac(int algorithm, const unsigned char* key, std::size_t key_sz,
                  const unsigned char* in, std::size_t in_sz, const unsigned char* in2,
                  std::size_t in2_sz, unsigned char* out, std::size_t out_sz) noexcept {
  Batch* b = t_batch;
  if (b == nullptr || b->pending == nullptr) return false;
  const Slot& sl = *b->pending;
  const unsigned char* handed_to = b->pending_out;
  b->pending = nullptr;
  b->pending_out = nullptr;
  const std::size_t n = b->data_sz();
  // Its slot stays its own until the next page is asked for (let_go_before).
  const unsigned char* image = b->cipher_of(sl.index);
  const unsigned char* number = b->pages[sl.index].number;
  if (in != handed_to || in_sz != n + kIv || algorithm != b->commit.hmac_algorithm ||
      key_sz != static_cast<std::size_t>(b->commit.key_sz) ||
      !same(key, b->commit.hmac_key, key_sz) || in2 == nullptr || in2_sz != 4 ||
      !same(in2, number, in2_sz) || out_sz > b->page_sz() - n - kIv || !same(in, image, n + kIv))
    return false;
  std::memcpy(out, image + n + kIv, out_sz);
  g_used.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace encrypt_ahead_detail

}  // namespace ferrovane::persistence::db
