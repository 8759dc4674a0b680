#include "domain/shared/uuid.hpp"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace ferrovane::domain::shared {
namespace {

constexpr char kHex[] = "0123456789abcdef";

constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of each hexadecimal digit (either case); -1 for every other byte.
constexpr std::array<std::int8_t, 256> kHexValue = [] {
  std::array<std::int8_t, 256> values{};
  for (int c = 0; c < 256; ++c)
    values[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(hex_value(static_cast<char>(c)));
  return values;
}();

// The hyphenated form read in one pass: the position of each byte's two
// digits. False when anything is out of place; the full reading then finds
// what to report.
bool read_hyphenated(std::string_view text, Uuid::Bytes& bytes) {
  static constexpr std::uint8_t kDigits[16] = {0,  2,  4,  6,  9,  11, 14, 16,
                                               19, 21, 24, 26, 28, 30, 32, 34};
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  int bad = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = kHexValue[static_cast<unsigned char>(text[kDigits[i]])];
    const int low = kHexValue[static_cast<unsigned char>(text[kDigits[i] + 1U])];
    bad |= high | low;
    bytes[i] = static_cast<std::uint8_t>((high << 4) | low);
  }
  return bad >= 0;
}

constexpr Uuid make(const char* text) {
  Uuid::Bytes b{};
  std::size_t n = 0;
  for (const char* p = text; *p != '\0' && n < 32; ++p) {
    if (*p == '-') continue;
    const int v = (*p >= 'a') ? *p - 'a' + 10 : *p - '0';
    b[n / 2] = static_cast<std::uint8_t>(n % 2 == 0 ? v << 4 : b[n / 2] | v);
    ++n;
  }
  return Uuid(b);
}

}  // namespace

const Uuid Uuid::kNamespaceDns = make("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
const Uuid Uuid::kNamespaceUrl = make("6ba7b811-9dad-11d1-80b4-00c04fd430c8");
const Uuid Uuid::kNamespaceOid = make("6ba7b812-9dad-11d1-80b4-00c04fd430c8");
const Uuid Uuid::kNamespaceX500 = make("6ba7b814-9dad-11d1-80b4-00c04fd430c8");

Result<Uuid> Uuid::parse(std::string_view text) {
  // The form the system writes, read at once.
  if (Bytes bytes{}; text.size() == 36 && read_hyphenated(text, bytes)) return Uuid(bytes);
  std::string_view body = text;
  bool hyphenated = true;
  switch (text.size()) {
    case 32:
      hyphenated = false;
      break;
    case 36:
      break;
    case 38:
      if (text.front() != '{' || text.back() != '}') {
        return fail("invalid UUID: a 38-character form must be enclosed in braces");
      }
      body = text.substr(1, 36);
      break;
    case 45:
      if (text.substr(0, 9) != "urn:uuid:")
        return fail("invalid UUID: a 45-character form must begin with urn:uuid:");
      body = text.substr(9);
      break;
    default:
      return fail(fmt::format("invalid UUID length: expected 32, 36, 38 or 45 characters, found {}",
                              text.size()));
  }
  Bytes bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (c != '-') return fail(fmt::format("invalid UUID: expected '-' at position {}", i + 1));
      continue;
    }
    const int v = hex_value(c);
    if (v < 0) return fail(fmt::format("invalid UUID: invalid character at position {}", i + 1));
    bytes[nibble / 2] = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : bytes[nibble / 2] | v);
    ++nibble;
  }
  return Uuid(bytes);
}

Uuid Uuid::v4_from_random(const Bytes& random) noexcept {
  Bytes b = random;
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

Uuid Uuid::v5(const Uuid& name_space, std::string_view name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Fetched once: naming the digest at every call makes the library look it
  // up in its providers again, which cost more than the digest of a name.
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  // One context per thread, initialised again for every digest: making and
  // freeing one each time cost about as much as the digest of a short name.
  struct Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
  };
  thread_local const Context context;
  EVP_MD_CTX* const ctx = context.ctx;
  const bool ok = sha1 != nullptr && ctx != nullptr && EVP_DigestInit_ex(ctx, sha1, nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, name_space.bytes_.data(), name_space.bytes_.size()) == 1 &&
                  EVP_DigestUpdate(ctx, name.data(), name.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx, digest, &len) == 1;
  if (!ok || len < 16) throw std::runtime_error("SHA-1 digest failed");
  Bytes b{};
  std::copy(digest, digest + 16, b.begin());
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x50);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

Uuid Uuid::v7_from(std::int64_t unix_millis, const std::array<std::uint8_t, 10>& random) noexcept {
  Bytes b{};
  const auto ms = static_cast<std::uint64_t>(unix_millis);
  for (int i = 0; i < 6; ++i)
    b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  std::copy(random.begin(), random.end(), b.begin() + 6);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x70);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

std::int64_t Uuid::v7_unix_millis() const noexcept {
  std::uint64_t ms = 0;
  for (int i = 0; i < 6; ++i) ms = (ms << 8) | bytes_[static_cast<std::size_t>(i)];
  return static_cast<std::int64_t>(ms);
}

// The two hexadecimal digits of every byte value, side by side.
constexpr std::array<char, 512> kHexPairs = [] {
  std::array<char, 512> pairs{};
  for (std::size_t b = 0; b < 256; ++b) {
    pairs[2 * b] = kHex[b >> 4];
    pairs[2 * b + 1] = kHex[b & 0x0F];
  }
  return pairs;
}();

char* Uuid::write_text(char* out) const noexcept {
  // Groups of 4, 2, 2, 2 and 6 bytes, a hyphen between them.
  static constexpr std::array<std::size_t, 5> kGroupEnds = {4, 6, 8, 10, 16};
  std::size_t i = 0;
  for (const std::size_t end : kGroupEnds) {
    if (i > 0) *out++ = '-';
    for (; i < end; ++i) {
      std::memcpy(out, &kHexPairs[2 * std::size_t{bytes_[i]}], 2);
      out += 2;
    }
  }
  return out;
}

std::string Uuid::to_string() const {
  char text[kTextSize];
  return std::string(text, write_text(text));
}

std::string Uuid::to_simple() const {
  std::string out;
  out.reserve(32);
  for (auto b : bytes_) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

Uuid Uuid::new_v4() {
  return SystemIdGenerator::instance().new_v4();
}
Uuid Uuid::now_v7() {
  return SystemIdGenerator::instance().new_v7();
}

void random_bytes(std::uint8_t* out, std::size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1)
    throw std::runtime_error("random number generator failed");
}

namespace {
const SystemClock& system_clock() {
  static const SystemClock clock;
  return clock;
}

// How many forks made this process: a child made by fork starts with its
// parent's thread-local bytes below, which it must not hand out again. Counted
// by a fork handler rather than by asking the process id on every id: that
// is a system call, and a bulk write makes tens of thousands of ids.
std::atomic<std::uint64_t> g_forks{0};

std::uint64_t forks_so_far() {
  static const bool counted = [] {
    return ::pthread_atfork(nullptr, nullptr,
                            [] { g_forks.fetch_add(1, std::memory_order_relaxed); }) == 0;
  }();
  if (!counted) throw std::runtime_error("random number generator: no fork handler");
  return g_forks.load(std::memory_order_relaxed);
}

// The random bits of version-7 ids, drawn from the generator a few KiB at a
// time (a bulk write makes thousands of ids, and each draw has a fixed
// cost). Each thread keeps its own bytes, and a forked child draws afresh,
// so no two ids share them.
void v7_random_bytes(std::uint8_t* out, std::size_t size) {
  struct Drawn {
    std::array<std::uint8_t, 4096> bytes{};
    std::size_t used = 4096;
    std::uint64_t forks = 0;
  };
  thread_local Drawn drawn;
  const std::uint64_t forks = forks_so_far();
  if (drawn.forks != forks || drawn.used + size > drawn.bytes.size()) {
    random_bytes(drawn.bytes.data(), drawn.bytes.size());
    drawn.used = 0;
    drawn.forks = forks;
  }
  std::memcpy(out, drawn.bytes.data() + drawn.used, size);
  std::memset(drawn.bytes.data() + drawn.used, 0, size);
  drawn.used += size;
}

// Adds one to the 74 random bits of a version-7 id (12 bits after the
// version nibble, 62 after the variant bits); returns false on wrap-around.
bool increment_v7_random(Uuid::Bytes& b) {
  for (std::size_t i = 15; i >= 9; --i) {
    if (++b[i] != 0) return true;
  }
  if (((b[8] + 1) & 0x3F) != 0) {
    b[8] = static_cast<std::uint8_t>((b[8] & 0xC0) | ((b[8] + 1) & 0x3F));
    return true;
  }
  b[8] = static_cast<std::uint8_t>(b[8] & 0xC0);
  if (++b[7] != 0) return true;
  if (((b[6] + 1) & 0x0F) != 0) {
    b[6] = static_cast<std::uint8_t>((b[6] & 0xF0) | ((b[6] + 1) & 0x0F));
    return true;
  }
  return false;
}
}  // namespace

SystemIdGenerator::SystemIdGenerator() : clock_(&system_clock()) {}
SystemIdGenerator::SystemIdGenerator(const Clock& clock) : clock_(&clock) {}

SystemIdGenerator& SystemIdGenerator::instance() {
  static SystemIdGenerator generator;
  return generator;
}

Uuid SystemIdGenerator::new_v4() {
  Uuid::Bytes random{};
  random_bytes(random.data(), random.size());
  return Uuid::v4_from_random(random);
}

Uuid SystemIdGenerator::new_v7() {
  std::array<std::uint8_t, 10> random{};
  v7_random_bytes(random.data(), random.size());
  const std::int64_t now = clock_->now().unix_millis();
  std::lock_guard lock(mutex_);
  Uuid id = Uuid::v7_from(now, random);
  if (id <= last_v7_) {
    // Same millisecond (or the clock went back): continue from the last id.
    Uuid::Bytes b = last_v7_.bytes();
    if (!increment_v7_random(b)) {
      b = Uuid::v7_from(last_v7_.v7_unix_millis() + 1, random).bytes();
    }
    id = Uuid(b);
  }
  last_v7_ = id;
  return id;
}

}  // namespace ferrovane::domain::shared
