#include "persistence/db/page_memo.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "persistence/db/encrypt_ahead.hpp"
#include "persistence/db/sqlcipher_engine.h"

namespace ferrovane::persistence::db {
namespace page_memo_detail {

constexpr std::size_t kIv = FV_SQLCIPHER_IV_SIZE;
// Inputs shorter than this are not pages (the engine's other HMAC uses).
constexpr int kSmallestPage = 512;
constexpr std::size_t kShards = 16;
// What an entry holds beyond its two page images, at most: its keys, tag,
// page number and list and index slots.
constexpr std::size_t kEntryExtras = 512;
// Read misses a shard remembers without an entry (see Memo::admits_read).
constexpr std::size_t kDoorSlots = 256;

using Iv = std::array<unsigned char, kIv>;
using Bytes = std::vector<unsigned char>;

bool same(const Bytes& held, const unsigned char* p, std::size_t n) {
  return held.size() == n && std::memcmp(held.data(), p, n) == 0;
}

// Wiped when it leaves: keys and plaintext.
struct Secret {
  Bytes bytes;
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { wipe(); }
  void wipe() noexcept {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
  }
  void assign(const unsigned char* p, std::size_t n) {
    wipe();
    bytes.assign(p, p + n);
  }
  [[nodiscard]] bool equals(const unsigned char* p, std::size_t n) const {
    return same(bytes, p, n);
  }
};

// One page image: its ciphertext under one IV, and what either function gave for it.
struct Entry {
  Iv iv{};
  // Which ciphertext this is: a new number whenever the entry starts over.
  std::uint64_t image = 0;
  // Which page of which file it is an image of (page_of), once its HMAC is known; 0 before.
  std::uint64_t page = 0;
  Bytes ciphertext;
  // The HMAC over ciphertext || IV || in2 under mac_key.
  bool has_mac = false;
  int algorithm = 0;
  Secret mac_key;
  Bytes in2;
  Bytes mac;
  // The plaintext of the ciphertext under cipher_key.
  bool has_plain = false;
  Secret cipher_key;
  Secret plain;
  // Whether a read asked for this image or for an older image of its page
  // (a page read, or one written and then read by a connection without it
  // in its own cache).
  bool read = false;

  [[nodiscard]] std::size_t bytes() const {
    return sizeof(Entry) + ciphertext.capacity() + mac_key.bytes.capacity() + in2.capacity() +
           mac.capacity() + cipher_key.bytes.capacity() + plain.bytes.capacity() +
           4 * sizeof(void*);  // its list node and index slot
  }
  // Holds the HMAC the engine's function gave for this image.
  void keep_mac(int algo, const unsigned char* key, std::size_t key_sz, const unsigned char* in2_p,
                std::size_t in2_sz, const unsigned char* tag, std::size_t tag_sz,
                std::uint64_t page_id) {
    has_mac = true;
    algorithm = algo;
    mac_key.assign(key, key_sz);
    in2.assign(in2_p, in2_p + in2_sz);
    mac.assign(tag, tag + tag_sz);
    page = page_id;
  }
  // Starts over as the image of another ciphertext under the same IV.
  void reset(const unsigned char* ct, std::size_t n, std::uint64_t next_image) {
    image = next_image;
    page = 0;
    ciphertext.assign(ct, ct + n);
    has_mac = false;
    mac_key.wipe();
    in2.clear();
    mac.clear();
    has_plain = false;
    cipher_key.wipe();
    plain.wipe();
    read = false;
  }
};

struct IvHash {
  std::uint64_t seed = 0;
  std::size_t operator()(const Iv& iv) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, iv.data(), 8);
    std::memcpy(&b, iv.data() + 8, 8);
    std::uint64_t x = a ^ (b * 0x9E3779B97F4A7C15ULL) ^ seed;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    return static_cast<std::size_t>(x);
  }
};

struct Shard {
  std::mutex mutex;
  std::list<Entry> lru;  // most recently used first
  std::unordered_map<Iv, std::list<Entry>::iterator, IvHash> index;
  std::size_t bytes = 0;
  // Fingerprints of recent read misses that got no entry, one per slot.
  std::array<std::uint64_t, kDoorSlots> door{};
};

// The IV of the newest image the memo holds of each page. Taken inside a
// shard's lock, never the other way round.
struct PageShard {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, Iv> latest;
};

struct Memo {
  std::array<Shard, kShards> shards;
  std::array<PageShard, kShards> pages;
  std::atomic<std::size_t> capacity{kPageMemoDefaultCapacity};
  std::atomic<std::uint64_t> mac_hits{0}, mac_misses{0}, decrypt_hits{0}, decrypt_misses{0};
  fv_sqlcipher_hmac_fn stock_hmac = nullptr;
  fv_sqlcipher_cipher_fn stock_cipher = nullptr;
  fv_sqlcipher_random_fn stock_random = nullptr;
  std::uint64_t seed = 0;
  std::atomic<std::uint64_t> images{0};

  Memo() {
    // The IVs come from the file, so the index is seeded against chosen collisions.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&seed), sizeof seed) != 1)
      seed = 0x5DEECE66DULL;
    for (auto& s : shards) s.index = decltype(s.index)(64, IvHash{seed});
  }

  Shard& shard_of(const Iv& iv) { return shards[(iv[0] ^ iv[15]) % kShards]; }
  PageShard& page_shard_of(std::uint64_t page) { return pages[(page >> 59) % kShards]; }

  // Names a page of a file by its HMAC key (one per file and key) and its
  // number. Never 0. Two pages that hash alike only cost an entry.
  [[nodiscard]] std::uint64_t page_of(const unsigned char* key, std::size_t key_sz,
                                      const unsigned char* number, std::size_t number_sz) const {
    std::uint64_t h = seed ^ 0x243F6A8885A308D3ULL;
    const auto mix = [&h](const unsigned char* p, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        h ^= p[i];
        h *= 0x100000001B3ULL;
      }
      h ^= h >> 32;
    };
    mix(key, key_sz);
    mix(number, number_sz);
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
    return h == 0 ? 1 : h;
  }

  [[nodiscard]] std::size_t shard_capacity() const { return capacity.load() / kShards; }

  // The entry of `iv`, moved to the front; null when there is none.
  static Entry* find(Shard& s, const Iv& iv) {
    auto it = s.index.find(iv);
    if (it == s.index.end()) return nullptr;
    s.lru.splice(s.lru.begin(), s.lru, it->second);
    return &*it->second;
  }

  // The entry of `iv` for this ciphertext, made (or started over) as needed.
  Entry& entry_for(Shard& s, const Iv& iv, const unsigned char* ct, std::size_t n) {
    if (Entry* e = find(s, iv)) {
      s.bytes -= e->bytes();
      if (!same(e->ciphertext, ct, n)) e->reset(ct, n, images.fetch_add(1) + 1);
      return *e;
    }
    s.lru.emplace_front();
    Entry& e = s.lru.front();
    e.iv = iv;
    e.image = images.fetch_add(1) + 1;
    e.ciphertext.assign(ct, ct + n);
    s.index.emplace(iv, s.lru.begin());
    return e;
  }

  static bool holds(const Shard& s, const Iv& iv) { return s.index.count(iv) != 0; }

  // Whether a page read (not written) by the process gets an entry. Pages
  // this process writes always do: they are the ones other connections read
  // next. A read that misses gets one while there is room. Once the memo is
  // full, a page read again soon after a miss does (its IV is still in the
  // shard's door), and one in eight others (the IV is random, so which ones
  // is as well). Pages that every read of a kind needs are so in after their
  // second read, while a walk over more pages than the memo holds does not
  // push every entry out before its next use, paying for copies that never
  // serve; part of such a walk stays and is served on the next one.
  // The door is kept by the HMAC, which every read of a page begins with
  // (`at_door`); the decryption after it asks without it.
  bool admits_read(Shard& s, const Iv& iv, std::size_t n, bool at_door) const {
    if (s.bytes + 2 * n + sizeof(Entry) <= shard_capacity() || (iv[1] & 7) == 0) return true;
    if (!at_door) return false;
    // Two slots a bucket, newest first: two pages that share a bucket both
    // get in on their second read instead of each pushing the other out.
    const std::uint64_t print = s.index.hash_function()(iv) | 1;
    std::uint64_t* bucket = &s.door[2 * ((print >> 40) % (kDoorSlots / 2))];
    if (bucket[0] == print || bucket[1] == print) return true;
    bucket[1] = std::exchange(bucket[0], print);
    return false;
  }

  // Records `iv` as the newest image of `page`, and lets the one it
  // replaces go: a page is written with a new IV every time, and readers
  // after the commit read the new image, so the old one would only take room.
  // Called without any shard's lock.
  void replaces_older_image(std::uint64_t page, const Iv& iv) {
    Iv older;
    {
      PageShard& p = page_shard_of(page);
      std::lock_guard lock(p.mutex);
      auto [it, added] = p.latest.try_emplace(page, iv);
      if (added || it->second == iv) return;
      older = std::exchange(it->second, iv);
    }
    Shard& o = shard_of(older);
    std::lock_guard lock(o.mutex);
    auto it = o.index.find(older);
    if (it != o.index.end() && it->second->page == page) drop(o, it->second);
  }

  // Calls `act(shard, entry)` on the newest image the memo holds of `page`,
  // inside that shard's lock; false when it holds none. Called without any
  // shard's lock.
  template <class Act>
  bool at_newest_image(std::uint64_t page, Act act) {
    Iv newest;
    {
      PageShard& p = page_shard_of(page);
      std::lock_guard lock(p.mutex);
      auto it = p.latest.find(page);
      if (it == p.latest.end()) return false;
      newest = it->second;
    }
    Shard& o = shard_of(newest);
    std::lock_guard lock(o.mutex);
    auto it = o.index.find(newest);
    if (it == o.index.end() || it->second->page != page) return false;
    act(o, it->second);
    return true;
  }

  // Whether the memo holds an image of `page` that a read asked for.
  bool newest_image_was_read(std::uint64_t page) {
    bool read = false;
    at_newest_image(page, [&](Shard&, std::list<Entry>::iterator e) { read = e->read; });
    return read;
  }

  // Lets the image the memo holds of `page` go.
  void forget_page(std::uint64_t page) {
    at_newest_image(page, [this](Shard& o, std::list<Entry>::iterator e) { drop(o, e); });
  }

  // Counts the entry back in and lets the oldest go while the shard is over its share.
  void settle(Shard& s, const Entry& e) {
    s.bytes += e.bytes();
    const std::size_t cap = shard_capacity();
    while (s.bytes > cap && !s.lru.empty()) drop_oldest(s);
  }

  void drop_oldest(Shard& s) { drop(s, std::prev(s.lru.end())); }

  // Lets an entry go, with its page's record when it is that page's newest image.
  void drop(Shard& s, std::list<Entry>::iterator e) {
    if (e->page != 0) {
      PageShard& p = page_shard_of(e->page);
      std::lock_guard lock(p.mutex);
      auto it = p.latest.find(e->page);
      if (it != p.latest.end() && it->second == e->iv) p.latest.erase(it);
    }
    s.bytes -= e->bytes();
    s.index.erase(e->iv);
    s.lru.erase(e);
  }
};

// The page image this thread's last HMAC matched or computed. The engine
// checks a page's HMAC and then decrypts the same buffer, so the decryption
// that follows need not compare the ciphertext a second time.
struct Verified {
  const Entry* entry = nullptr;
  const unsigned char* in = nullptr;
  std::uint64_t image = 0;
};
thread_local Verified t_verified;

// The page this thread encrypted last, until the HMAC the engine computes
// over it right after: the page's image is remembered then, once its number
// is known (the HMAC's second input). Only pointers into the engine's
// buffers, which stay as they are between the two calls.
struct Written {
  const unsigned char* ciphertext = nullptr;
  const unsigned char* plaintext = nullptr;
  std::size_t n = 0;
  Iv iv{};
  const unsigned char* key = nullptr;
  std::size_t key_sz = 0;
};
thread_local Written t_written;

Memo& memo() {
  static Memo m;
  return m;
}

std::size_t mac_size(int algorithm) {
  switch (algorithm) {
    case 0:
      return 20;  // HMAC-SHA1
    case 1:
      return 32;  // HMAC-SHA256
    case 2:
      return 64;  // HMAC-SHA512
    default:
      return 0;
  }
}

bool overlaps(const unsigned char* a, std::size_t an, const unsigned char* b, std::size_t bn) {
  const auto pa = reinterpret_cast<std::uintptr_t>(a);
  const auto pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + bn && pb < pa + an;
}

// The page functions of a miss without their set-up on every page. The
// engine's own fetch the HMAC and the cipher from the crypto library by name,
// make a context, set its key and free it again for each page: about a fifth
// of the 10-15 us a page of 4 KiB takes here, for every page read past the
// caches. These keep, on each thread, one HMAC-SHA512 context keyed with the
// last key and one AES-256-CBC context, and set only what changed. Both
// functions are deterministic, and each is used only once it gave the very
// bytes of the engine's function for the same input (QuickCheck below);
// whatever they cannot do goes to the engine's function.
namespace quick {

constexpr int kHmacSha512 = 2;  // the engine's number for HMAC-SHA512
constexpr std::size_t kSha512Size = 64;
constexpr std::size_t kAes256KeySize = 32;

EVP_MAC* hmac_algorithm() {
  // Fetched once for the life of the process.
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}
EVP_CIPHER* aes_256_cbc() {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return cipher;
}

struct ThreadMac {
  EVP_MAC_CTX* ctx = nullptr;
  Secret key;  // the key ctx holds; empty when none
  ThreadMac() = default;
  ThreadMac(const ThreadMac&) = delete;
  ThreadMac& operator=(const ThreadMac&) = delete;
  ~ThreadMac() { EVP_MAC_CTX_free(ctx); }
};

struct ThreadCipher {
  EVP_CIPHER_CTX* ctx = nullptr;
  Secret key;     // the key ctx holds; empty when none
  int mode = -1;  // the direction it was keyed for
  ThreadCipher() = default;
  ThreadCipher(const ThreadCipher&) = delete;
  ThreadCipher& operator=(const ThreadCipher&) = delete;
  ~ThreadCipher() { EVP_CIPHER_CTX_free(ctx); }
};

// HMAC-SHA512 of in || in2 under key into out (64 bytes); false when the
// library refused a step (out is then to be computed again).
bool hmac_sha512(const unsigned char* key, std::size_t key_sz, const unsigned char* in,
                 std::size_t in_sz, const unsigned char* in2, std::size_t in2_sz,
                 unsigned char* out) {
  thread_local ThreadMac t;
  if (t.ctx == nullptr) {
    if (hmac_algorithm() == nullptr) return false;
    t.ctx = EVP_MAC_CTX_new(hmac_algorithm());
    if (t.ctx == nullptr) return false;
  }
  bool ok = false;
  if (!t.key.bytes.empty() && t.key.equals(key, key_sz)) {
    // Started again under the key it holds.
    ok = EVP_MAC_init(t.ctx, nullptr, 0, nullptr) == 1;
  } else {
    char digest[] = "SHA512";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_END};
    t.key.wipe();
    ok = EVP_MAC_init(t.ctx, key, key_sz, params) == 1;
    if (ok) t.key.assign(key, key_sz);
  }
  std::size_t written = 0;
  ok = ok && EVP_MAC_update(t.ctx, in, in_sz) == 1 &&
       (in2_sz == 0 || EVP_MAC_update(t.ctx, in2, in2_sz) == 1) &&
       EVP_MAC_final(t.ctx, out, &written, kSha512Size) == 1 && written == kSha512Size;
  if (!ok) t.key.wipe();
  return ok;
}

// AES-256-CBC without padding of n bytes (a multiple of the block) from in
// to out; false when the library refused a step.
bool aes_256_cbc(int mode, const unsigned char* key, std::size_t key_sz, const unsigned char* iv,
                 const unsigned char* in, std::size_t n, unsigned char* out) {
  if (key_sz != kAes256KeySize || n % 16 != 0 || n > static_cast<std::size_t>(INT32_MAX))
    return false;
  thread_local ThreadCipher t;
  if (t.ctx == nullptr) {
    if (aes_256_cbc() == nullptr) return false;
    t.ctx = EVP_CIPHER_CTX_new();
    if (t.ctx == nullptr) return false;
  }
  const int enc = mode == FV_SQLCIPHER_ENCRYPT ? 1 : 0;
  bool ok = false;
  if (t.mode == mode && !t.key.bytes.empty() && t.key.equals(key, key_sz)) {
    // Only the IV is new: the key schedule stays.
    ok = EVP_CipherInit_ex2(t.ctx, nullptr, nullptr, iv, enc, nullptr) == 1;
  } else {
    t.key.wipe();
    t.mode = -1;
    ok = EVP_CipherInit_ex2(t.ctx, aes_256_cbc(), key, iv, enc, nullptr) == 1;
    if (ok) {
      t.key.assign(key, key_sz);
      t.mode = mode;
    }
  }
  int part = 0;
  int last = 0;
  ok = ok && EVP_CIPHER_CTX_set_padding(t.ctx, 0) == 1 &&
       EVP_CipherUpdate(t.ctx, out, &part, in, static_cast<int>(n)) == 1 &&
       EVP_CipherFinal_ex(t.ctx, out + part, &last) == 1 &&
       static_cast<std::size_t>(part + last) == n;
  if (!ok) {
    t.key.wipe();
    t.mode = -1;
  }
  return ok;
}

}  // namespace quick

// Whether a quick function gives the engine's bytes: unknown until its first
// use, which computes both and compares them.
class QuickCheck {
 public:
  enum class Verdict { Unknown, Same, Differs };
  Verdict verdict() const { return verdict_.load(std::memory_order_acquire); }
  void decide(bool same_bytes) {
    Verdict unknown = Verdict::Unknown;
    verdict_.compare_exchange_strong(unknown, same_bytes ? Verdict::Same : Verdict::Differs);
  }

 private:
  std::atomic<Verdict> verdict_{Verdict::Unknown};
};

QuickCheck& quick_mac_check() {
  static QuickCheck c;
  return c;
}
QuickCheck& quick_cipher_check(int mode) {
  static QuickCheck decrypt;
  static QuickCheck encrypt;
  return mode == FV_SQLCIPHER_ENCRYPT ? encrypt : decrypt;
}

// A page HMAC the memo does not hold.
int page_hmac(Memo& m, void* ctx, int algorithm, unsigned char* key, int key_sz, unsigned char* in,
              int in_sz, unsigned char* in2, int in2_sz, unsigned char* out) {
  QuickCheck& check = quick_mac_check();
  const auto verdict = check.verdict();
  if (algorithm != quick::kHmacSha512 || key_sz < 0 || verdict == QuickCheck::Verdict::Differs)
    return m.stock_hmac(ctx, algorithm, key, key_sz, in, in_sz, in2, in2_sz, out);
  const auto ksz = static_cast<std::size_t>(key_sz);
  const auto n = static_cast<std::size_t>(in_sz);
  const auto n2 = static_cast<std::size_t>(in2_sz);
  if (verdict == QuickCheck::Verdict::Same && quick::hmac_sha512(key, ksz, in, n, in2, n2, out))
    return FV_SQLCIPHER_OK;
  std::array<unsigned char, quick::kSha512Size> mine{};
  const bool computed = verdict == QuickCheck::Verdict::Unknown &&
                        quick::hmac_sha512(key, ksz, in, n, in2, n2, mine.data());
  const int rc = m.stock_hmac(ctx, algorithm, key, key_sz, in, in_sz, in2, in2_sz, out);
  if (computed && rc == FV_SQLCIPHER_OK)
    check.decide(std::memcmp(mine.data(), out, mine.size()) == 0);
  OPENSSL_cleanse(mine.data(), mine.size());
  return rc;
}

// A page encryption, or a decryption the memo does not hold.
int page_cipher(Memo& m, void* ctx, int mode, unsigned char* key, int key_sz, unsigned char* iv,
                unsigned char* in, int in_sz, unsigned char* out) {
  QuickCheck& check = quick_cipher_check(mode);
  const auto verdict = check.verdict();
  if (key_sz < 0 || in_sz < 0 || verdict == QuickCheck::Verdict::Differs)
    return m.stock_cipher(ctx, mode, key, key_sz, iv, in, in_sz, out);
  const auto ksz = static_cast<std::size_t>(key_sz);
  const auto n = static_cast<std::size_t>(in_sz);
  if (verdict == QuickCheck::Verdict::Same && quick::aes_256_cbc(mode, key, ksz, iv, in, n, out))
    return FV_SQLCIPHER_OK;
  Secret mine;
  mine.bytes.resize(n);
  const bool computed = verdict == QuickCheck::Verdict::Unknown &&
                        quick::aes_256_cbc(mode, key, ksz, iv, in, n, mine.bytes.data());
  const int rc = m.stock_cipher(ctx, mode, key, key_sz, iv, in, in_sz, out);
  if (computed && rc == FV_SQLCIPHER_OK) check.decide(mine.equals(out, n));
  return rc;
}

// The page HMAC: the engine passes ciphertext || IV as `in` and the page number as `in2`.
extern "C" int fv_page_memo_hmac(void* ctx, int algorithm, unsigned char* key, int key_sz,
                                 unsigned char* in, int in_sz, unsigned char* in2, int in2_sz,
                                 unsigned char* out) {
  Memo& m = memo();
  const Written written = std::exchange(t_written, Written{});
  const std::size_t out_sz = mac_size(algorithm);
  const bool memo_off = m.capacity.load(std::memory_order_relaxed) == 0;
  const bool usual = in != nullptr && key != nullptr && key_sz >= 0 && in_sz >= kSmallestPage &&
                     in2_sz >= 0 && (in2_sz == 0 || in2 != nullptr) && out_sz != 0 &&
                     !overlaps(in, static_cast<std::size_t>(in_sz), out, out_sz);
  // The tag of an image made ahead of this commit that the cipher just handed
  // out, over the same bytes and page number: what the HMAC would compute.
  // The image was remembered as a page written when it was made
  // (encrypt_ahead.hpp).
  if (usual && encrypt_ahead_detail::hand_out_mac(algorithm, key, static_cast<std::size_t>(key_sz),
                                                  in, static_cast<std::size_t>(in_sz), in2,
                                                  static_cast<std::size_t>(in2_sz), out, out_sz))
    return FV_SQLCIPHER_OK;
  if (memo_off || !usual)
    return m.stock_hmac(ctx, algorithm, key, key_sz, in, in_sz, in2, in2_sz, out);

  const std::size_t ct_sz = static_cast<std::size_t>(in_sz) - kIv;
  Iv iv;
  std::memcpy(iv.data(), in + ct_sz, kIv);
  const auto ksz = static_cast<std::size_t>(key_sz);
  const auto n2 = static_cast<std::size_t>(in2_sz);
  Shard& s = m.shard_of(iv);
  {
    std::lock_guard lock(s.mutex);
    if (Entry* e = Memo::find(s, iv); e != nullptr && e->has_mac && e->algorithm == algorithm &&
                                      e->mac_key.equals(key, ksz) && same(e->in2, in2, n2) &&
                                      same(e->ciphertext, in, ct_sz)) {
      std::memcpy(out, e->mac.data(), out_sz);
      e->read = true;
      t_verified = {e, in, e->image};
      m.mac_hits.fetch_add(1, std::memory_order_relaxed);
      return FV_SQLCIPHER_OK;
    }
  }
  m.mac_misses.fetch_add(1, std::memory_order_relaxed);
  const int rc = page_hmac(m, ctx, algorithm, key, key_sz, in, in_sz, in2, in2_sz, out);
  if (rc != FV_SQLCIPHER_OK) return rc;
  const std::uint64_t page = m.page_of(key, ksz, in2, n2);
  if (written.ciphertext == in && written.n == ct_sz && written.iv == iv) {
    // The HMAC of a page this thread just encrypted: its image is kept while
    // there is room, or when readers asked for the image it replaces (they
    // are the ones to read it next). The images of pages only the writer
    // reads (it has them in its own cache) would only push others out.
    // A page readers asked for stays asked for through later writes, until
    // the memo lets it age out.
    const bool asked = m.newest_image_was_read(page);
    bool keep = asked;
    if (!keep) {
      std::lock_guard lock(s.mutex);
      // Room without letting another entry go (keys and tags included).
      keep = s.bytes + 2 * ct_sz + sizeof(Entry) + kEntryExtras <= m.shard_capacity();
    }
    if (!keep) {
      m.forget_page(page);
      return rc;
    }
    // The image it replaces goes first, so that it is not another entry
    // that makes room for this one.
    m.replaces_older_image(page, iv);
    {
      std::lock_guard lock(s.mutex);
      Entry& e = m.entry_for(s, iv, in, ct_sz);
      e.has_plain = true;
      e.cipher_key.assign(written.key, written.key_sz);
      e.plain.assign(written.plaintext, ct_sz);
      e.keep_mac(algorithm, key, ksz, in2, n2, out, out_sz, page);
      e.read = asked;
      // One no read asked for yet is the first to go when room is needed.
      if (!asked) s.lru.splice(s.lru.end(), s.lru, s.index.at(iv));
      m.settle(s, e);
    }
    return rc;
  }
  {
    std::lock_guard lock(s.mutex);
    if (!m.holds(s, iv) && !m.admits_read(s, iv, ct_sz, true)) return rc;
    Entry& e = m.entry_for(s, iv, in, ct_sz);
    e.read = true;
    t_verified = {&e, in, e.image};
    e.keep_mac(algorithm, key, ksz, in2, n2, out, out_sz, page);
    m.settle(s, e);
  }
  m.replaces_older_image(page, iv);
  return rc;
}

// The page cipher: a decryption is answered from the memo; an encryption is
// remembered with its plaintext for the reads that follow the commit.
extern "C" int fv_page_memo_cipher(void* ctx, int mode, unsigned char* key, int key_sz,
                                   unsigned char* iv_in, unsigned char* in, int in_sz,
                                   unsigned char* out) {
  Memo& m = memo();
  t_written = Written{};
  const auto n = static_cast<std::size_t>(in_sz < 0 ? 0 : in_sz);
  const bool memo_on =
      m.capacity.load(std::memory_order_relaxed) != 0 && in != nullptr && key != nullptr &&
      iv_in != nullptr && key_sz >= 0 && in_sz >= kSmallestPage - static_cast<int>(kIv) &&
      (mode == FV_SQLCIPHER_DECRYPT || mode == FV_SQLCIPHER_ENCRYPT) && !overlaps(in, n, out, n);
  // The page's image made ahead of this commit, when it is still this page's
  // (encrypt_ahead.hpp). It was remembered when it was made.
  if (mode == FV_SQLCIPHER_ENCRYPT && in != nullptr && key != nullptr && iv_in != nullptr &&
      out != nullptr && key_sz >= 0 &&
      encrypt_ahead_detail::hand_out(key, static_cast<std::size_t>(key_sz), iv_in, in, n, out))
    return FV_SQLCIPHER_OK;
  if (!memo_on) return m.stock_cipher(ctx, mode, key, key_sz, iv_in, in, in_sz, out);

  Iv iv;
  std::memcpy(iv.data(), iv_in, kIv);
  const auto ksz = static_cast<std::size_t>(key_sz);
  Shard& s = m.shard_of(iv);
  if (mode == FV_SQLCIPHER_DECRYPT) {
    {
      std::lock_guard lock(s.mutex);
      const Verified verified = std::exchange(t_verified, Verified{});
      Entry* e = Memo::find(s, iv);
      if (e != nullptr && e->has_plain && e->cipher_key.equals(key, ksz) &&
          ((verified.entry == e && verified.in == in && verified.image == e->image &&
            e->ciphertext.size() == n) ||
           same(e->ciphertext, in, n))) {
        std::memcpy(out, e->plain.bytes.data(), n);
        e->read = true;
        m.decrypt_hits.fetch_add(1, std::memory_order_relaxed);
        return FV_SQLCIPHER_OK;
      }
    }
    m.decrypt_misses.fetch_add(1, std::memory_order_relaxed);
  }
  const int rc = page_cipher(m, ctx, mode, key, key_sz, iv_in, in, in_sz, out);
  if (rc != FV_SQLCIPHER_OK) return rc;
  if (mode == FV_SQLCIPHER_ENCRYPT) {
    // Remembered at its HMAC, which follows (fv_page_memo_hmac). An image
    // made ahead of a commit is remembered as the page written: the commit
    // writes it (the few it does not are let go after it, forget_page_image).
    t_written = {out, in, n, iv, key, ksz};
    return rc;
  }
  std::lock_guard lock(s.mutex);
  if (!m.holds(s, iv) && !m.admits_read(s, iv, n, false)) return rc;
  Entry& e = m.entry_for(s, iv, in, n);
  e.has_plain = true;
  e.read = true;
  e.cipher_key.assign(key, ksz);
  e.plain.assign(out, n);
  m.settle(s, e);
  return rc;
}

// The engine asks for fresh random bytes for every page it writes (the
// page's IV and the rest of its reserved tail), each time from the crypto
// library under a process-wide mutex of its own: about 2 us a page. These
// are drawn from a pool on each thread, filled from the same generator 4 KiB
// at a time; every byte is handed out once, and a process made by fork
// starts with an empty pool rather than its parent's: each fork counts a
// new generation in the child (a handler the memo installs), and a pool of
// an older generation is refilled before use. (Asking for the process id
// instead costs a system call on every page.)
std::atomic<std::uint64_t> g_fork_generation{1};

void count_fork_in_child() {
  g_fork_generation.fetch_add(1, std::memory_order_relaxed);
}

struct RandomPool {
  static constexpr std::size_t kSize = 4096;
  std::array<unsigned char, kSize> bytes{};
  std::size_t used = kSize;
  std::uint64_t generation = 0;
  RandomPool() = default;
  RandomPool(const RandomPool&) = delete;
  RandomPool& operator=(const RandomPool&) = delete;
  ~RandomPool() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

extern "C" int fv_page_memo_random(void* ctx, void* buffer, int length) {
  Memo& m = memo();
  thread_local RandomPool pool;
  if (buffer == nullptr || length <= 0 || static_cast<std::size_t>(length) > RandomPool::kSize / 8)
    return m.stock_random(ctx, buffer, length);
  const auto n = static_cast<std::size_t>(length);
  const std::uint64_t generation = g_fork_generation.load(std::memory_order_relaxed);
  if (pool.generation != generation || RandomPool::kSize - pool.used < n) {
    pool.used = RandomPool::kSize;
    if (RAND_bytes(pool.bytes.data(), static_cast<int>(RandomPool::kSize)) != 1)
      return m.stock_random(ctx, buffer, length);
    pool.used = 0;
    pool.generation = generation;
  }
  std::memcpy(buffer, pool.bytes.data() + pool.used, n);
  OPENSSL_cleanse(pool.bytes.data() + pool.used, n);
  pool.used += n;
  return FV_SQLCIPHER_OK;
}

}  // namespace page_memo_detail

bool install_page_memo() {
  using namespace page_memo_detail;
  static const bool installed = [] {
    Memo& m = memo();
    // Before the first IV is drawn (fv_page_memo_random).
    if (::pthread_atfork(nullptr, nullptr, &count_fork_in_child) != 0) return false;
    return fv_sqlcipher_wrap_page_functions(&fv_page_memo_hmac, &fv_page_memo_cipher,
                                            &fv_page_memo_random, &m.stock_hmac, &m.stock_cipher,
                                            &m.stock_random) == 1;
  }();
  return installed;
}

void set_page_memo_capacity(std::size_t bytes) {
  using namespace page_memo_detail;
  Memo& m = memo();
  m.capacity.store(bytes);
  const std::size_t cap = m.shard_capacity();
  for (auto& s : m.shards) {
    std::lock_guard lock(s.mutex);
    while ((s.bytes > cap || bytes == 0) && !s.lru.empty()) m.drop_oldest(s);
  }
}

void forget_page_image(const unsigned char* iv) {
  using namespace page_memo_detail;
  Memo& m = memo();
  Iv key;
  std::memcpy(key.data(), iv, kIv);
  Shard& s = m.shard_of(key);
  std::lock_guard lock(s.mutex);
  auto it = s.index.find(key);
  if (it != s.index.end()) m.drop(s, it->second);
}

PageMemoStats page_memo_stats() {
  using namespace page_memo_detail;
  Memo& m = memo();
  PageMemoStats stats{.mac_hits = m.mac_hits.load(),
                      .mac_misses = m.mac_misses.load(),
                      .decrypt_hits = m.decrypt_hits.load(),
                      .decrypt_misses = m.decrypt_misses.load()};
  for (auto& s : m.shards) {
    std::lock_guard lock(s.mutex);
    stats.bytes += s.bytes;
    stats.entries += s.lru.size();
  }
  return stats;
}

}  // namespace ferrovane::persistence::db
