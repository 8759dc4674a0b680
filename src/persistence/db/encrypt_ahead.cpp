#include "persistence/db/encrypt_ahead.hpp"

#include <openssl/crypto.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "persistence/db/page_memo.hpp"
#include "persistence/db/sqlcipher_engine.h"

namespace ferrovane::persistence::db {
namespace encrypt_ahead_detail {
namespace {

constexpr std::size_t kIv = FV_SQLCIPHER_IV_SIZE;
constexpr unsigned kMostThreads = 4;

// One page encrypted ahead: where its bytes are in the pager's cache, and its
// copy and image at `slot` of the batch's buffers.
struct Image {
  const unsigned char* data = nullptr;
  std::size_t slot = 0;
  unsigned char number[4]{};
  bool made = false;     // encrypted (and remembered by the page memo as written)
  bool usable = false;   // made, and not handed out (nor refused) yet
  bool written = false;  // handed out to the engine's write
  bool wiped = true;     // its copy (none before it is made)
};

// The pages of one commit. Its buffers stay between commits (reused, the
// copies wiped each time).
struct Batch {
  fv_sqlcipher_commit commit{};
  std::vector<fv_sqlcipher_page> pages;
  std::vector<Image> images;          // by `data`, once made
  std::vector<unsigned char> plain;   // a copy of each page as encrypted
  std::vector<unsigned char> cipher;  // each page's image, reserved tail included
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  // The image handed out last, until the HMAC the engine computes over it.
  const Image* pending = nullptr;
  const unsigned char* pending_out = nullptr;

  [[nodiscard]] std::size_t page_sz() const { return static_cast<std::size_t>(commit.page_sz); }
  [[nodiscard]] std::size_t data_sz() const { return static_cast<std::size_t>(commit.data_sz); }
  unsigned char* plain_of(std::size_t slot) { return plain.data() + slot * page_sz(); }
  unsigned char* cipher_of(std::size_t slot) { return cipher.data() + slot * page_sz(); }

  // Encrypts pages until none is left to take.
  void work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      const fv_sqlcipher_page& p = pages[i];
      unsigned char* copy = plain_of(i);
      // The bytes the cipher reads: the page without its reserved tail.
      std::memcpy(copy, p.data, data_sz());
      images[i].data = p.data;
      images[i].slot = i;
      std::memcpy(images[i].number, p.number, sizeof p.number);
      images[i].made =
          fv_sqlcipher_encrypt_page(commit.codec, p.pgno, copy, cipher_of(i)) == FV_SQLCIPHER_OK;
      images[i].usable = images[i].made;
      images[i].written = false;
      images[i].wiped = false;
    }
  }

  // Lets the page memo forget the images the commit did not write (they are
  // no page of the file), and wipes the copies no write compared with.
  void forget_unwritten() noexcept {
    for (std::size_t i = 0; i < count; ++i) {
      Image& im = images[i];
      if (im.made && !im.written) forget_page_image(cipher_of(im.slot) + data_sz());
      if (!im.wiped) wipe_copy(im);
    }
  }

  // Each copy is wiped once compared, while its bytes are still in the
  // cache: wiping them all after the commit instead costs the next
  // transaction (the megabytes written push its pages out of the cache).
  void wipe_copy(Image& im) noexcept {
    OPENSSL_cleanse(plain_of(im.slot), data_sz());
    im.wiped = true;
  }

  void wipe() noexcept {
    OPENSSL_cleanse(&commit, sizeof commit);
    count = 0;
    pending = nullptr;
    pending_out = nullptr;
  }
};

// The batch whose images this thread's writes take, while its commit lasts.
thread_local Batch* t_batch = nullptr;

std::atomic<std::uint64_t> g_made{0};
std::atomic<std::uint64_t> g_used{0};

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

  // Encrypts the batch's pages on the pool's threads and this one. Only by
  // the commit that took the pool. False when there are no threads to help.
  bool run() {
    start_threads();
    if (threads_ == 0) return false;
    {
      std::lock_guard lock(mutex_);
      job_ = &batch_;
      ++generation_;
    }
    work_.notify_all();
    batch_.work();
    std::unique_lock lock(mutex_);
    // A thread that wakes from now on finds no job; those inside finish theirs.
    job_ = nullptr;
    done_.wait(lock, [this] { return working_ == 0; });
    return true;
  }

 private:
  void start_threads() {
    if (started_) return;
    started_ = true;
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned wanted = std::min(kMostThreads, cores > 1 ? cores - 1 : 0U);
    for (unsigned i = 0; i < wanted; ++i) {
      try {
        std::thread([this] { serve(); }).detach();
        ++threads_;
      } catch (...) {
        break;  // fewer threads: the commit still gets what there is
      }
    }
  }

  void serve() {
    std::uint64_t seen = 0;
    for (;;) {
      Batch* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        job = job_;
        if (job == nullptr) continue;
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

PagesEncryptedAhead::PagesEncryptedAhead(sqlite3* db) noexcept {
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
    if (b.pages.size() < kEncryptAheadMaxPages) b.pages.resize(kEncryptAheadMaxPages);
    const int found =
        fv_sqlcipher_commit_pages(db, b.pages.data(), static_cast<int>(kEncryptAheadMinPages),
                                  static_cast<int>(kEncryptAheadMaxPages), &b.commit);
    const bool pays = found >= static_cast<int>(kEncryptAheadMinPages) && b.commit.data_sz > 0 &&
                      b.commit.page_sz - b.commit.data_sz >= static_cast<int>(kIv);
    if (pays) {
      const auto n = static_cast<std::size_t>(found);
      const std::size_t bytes = n * b.page_sz();
      if (b.plain.size() < bytes) b.plain.resize(bytes);
      if (b.cipher.size() < bytes) b.cipher.resize(bytes);
      if (b.images.size() < n) b.images.resize(n);
      b.count = n;
      b.next.store(0, std::memory_order_relaxed);
      if (p->run()) {
        std::sort(b.images.begin(), b.images.begin() + static_cast<std::ptrdiff_t>(n),
                  [](const Image& x, const Image& y) { return x.data < y.data; });
        g_made.fetch_add(n, std::memory_order_relaxed);
        pages_ = n;
        pool_ = p;
        t_batch = &b;
        return;
      }
    }
  } catch (...) {
    // Out of memory: the ordinary way.
  }
  b.forget_unwritten();
  b.wipe();
  p->give_back();
}

PagesEncryptedAhead::~PagesEncryptedAhead() {
  using namespace encrypt_ahead_detail;
  if (pool_ == nullptr) return;
  t_batch->forget_unwritten();
  t_batch->wipe();
  t_batch = nullptr;
  static_cast<Workers*>(pool_)->give_back();
}

EncryptAheadStats encrypt_ahead_stats() {
  using namespace encrypt_ahead_detail;
  return {.made = g_made.load(), .used = g_used.load()};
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
  const auto end = b->images.begin() + static_cast<std::ptrdiff_t>(b->count);
  const auto it =
      std::lower_bound(b->images.begin(), end, in,
                       [](const Image& x, const unsigned char* p) { return x.data < p; });
  if (it == end || it->data != in || !it->usable) return false;
  // Once, whether it fits or not: a page changed since is not changed back.
  it->usable = false;
  const bool unchanged = same(b->plain_of(it->slot), in, n);
  b->wipe_copy(*it);
  if (!unchanged) return false;
  const unsigned char* image = b->cipher_of(it->slot);
  std::memcpy(out, image, n);
  std::memcpy(iv, image + n, kIv);
  it->written = true;
  b->pending = &*it;
  b->pending_out = out;
  return true;
}

bool hand_out_mac(int algorithm, const unsigned char* key, std::size_t key_sz,
                  const unsigned char* in, std::size_t in_sz, const unsigned char* in2,
                  std::size_t in2_sz, unsigned char* out, std::size_t out_sz) noexcept {
  Batch* b = t_batch;
  if (b == nullptr || b->pending == nullptr) return false;
  const Image& im = *b->pending;
  const unsigned char* handed_to = b->pending_out;
  b->pending = nullptr;
  b->pending_out = nullptr;
  const std::size_t n = b->data_sz();
  const unsigned char* image = b->cipher_of(im.slot);
  if (in != handed_to || in_sz != n + kIv || algorithm != b->commit.hmac_algorithm ||
      key_sz != static_cast<std::size_t>(b->commit.key_sz) ||
      !same(key, b->commit.hmac_key, key_sz) || in2 == nullptr || in2_sz != sizeof im.number ||
      !same(in2, im.number, in2_sz) || out_sz > b->page_sz() - n - kIv || !same(in, image, n + kIv))
    return false;
  std::memcpy(out, image + n + kIv, out_sz);
  g_used.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace encrypt_ahead_detail

}  // namespace ferrovane::persistence::db
