/*
 * Turns OpenSSL primitives into printable text: digests, UUIDs, bearer tokens and password hashes.
 * The functions share no state, and their randomness comes from random_bytes, which throws when
 * the generator fails. The UUID makers each fill a 16-byte array in their own way, then pass it
 * through set_version and format_uuid. hash_password writes the salt and iteration count into its
 * text; verify_password parses them back out and repeats the derivation through the same pbkdf2
 * helper.
 */
#include "crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace ferrovane::standin {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string to_hex(const unsigned char* data, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kHex[data[i] >> 4]);
    out.push_back(kHex[data[i] & 0x0f]);
  }
  return out;
}

// Returns -1 for a character that is no hexadecimal digit, which from_hex and is_uuid_text test
// for; 'b' and 'B' both give 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// After false, `out` may be untouched or hold the bytes read before the bad digit, so use it only
// after true. An empty text succeeds with no bytes.
bool from_hex(std::string_view text, std::vector<unsigned char>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_value(text[i]);
    const int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return true;
}

// The throw keeps a caller from carrying on with the zeros its buffer started with.
void random_bytes(unsigned char* out, std::size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1) {
    throw std::runtime_error("random number generator failed");
  }
}

// Cutting the 32 digits at 8, 12, 16 and 20 puts the hyphens at text positions 8, 13, 18 and 23,
// where is_uuid_text expects them.
std::string format_uuid(const std::array<unsigned char, 16>& b) {
  const std::string hex = to_hex(b.data(), b.size());
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

// Replaces the high half of byte 6 and the top two bits of byte 8, so it must run after the other
// bytes are final. With version 4, 0xab in byte 6 becomes 0x4b; 0xff in byte 8 becomes 0xbf.
void set_version(std::array<unsigned char, 16>& b, unsigned version) {
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | (version << 4));
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
}

std::vector<unsigned char> pbkdf2(std::string_view password, const std::vector<unsigned char>& salt,
                                  int iterations) {
  // verify_password demands this same length of a stored hash, so the two must change together.
  std::vector<unsigned char> out(32);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(),
                        static_cast<int>(out.size()), out.data()) != 1) {
    throw std::runtime_error("password hashing failed");
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view data) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
  return to_hex(digest.data(), digest.size());
}

std::string uuid_v5_oid(std::string_view name) {
  static constexpr std::array<unsigned char, 16> kOidNamespace = {
      0x6b, 0xa7, 0xb8, 0x12, 0x9d, 0xad, 0x11, 0xd1,
      0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  std::string input(reinterpret_cast<const char*>(kOidNamespace.data()), kOidNamespace.size());
  input.append(name);
  std::array<unsigned char, SHA_DIGEST_LENGTH> digest{};
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
  std::array<unsigned char, 16> b{};
  // SHA-1 gives 20 bytes; the last four are dropped to fit a UUID.
  std::copy_n(digest.begin(), 16, b.begin());
  set_version(b, 5);
  return format_uuid(b);
}

std::string uuid_v4() {
  std::array<unsigned char, 16> b{};
  random_bytes(b.data(), b.size());
  set_version(b, 4);
  return format_uuid(b);
}

std::string uuid_v7(std::int64_t unix_millis) {
  std::array<unsigned char, 16> b{};
  random_bytes(b.data(), b.size());
  const auto ms = static_cast<std::uint64_t>(unix_millis);
  // The time overwrites the first six random bytes, highest byte first, so that text order follows
  // time: 0x0123456789ab puts 0x01 in b[0] and 0xab in b[5]. Ids of the same millisecond have no
  // set order.
  for (int i = 0; i < 6; ++i) {
    b[static_cast<std::size_t>(i)] = static_cast<unsigned char>((ms >> (8 * (5 - i))) & 0xff);
  }
  set_version(b, 7);
  return format_uuid(b);
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
    } else if (hex_value(text[i]) < 0) {
      return false;
    }
  }
  return true;
}

std::string lower_uuid(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string random_token() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::array<unsigned char, 32> bytes{};
  random_bytes(bytes.data(), bytes.size());
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  // Bits gather in acc and leave six at a time; the mask drops older bits still above them. Of
  // every three bytes, the first gives one character and leaves 2 bits, the second gives one and
  // leaves 4, the third gives two and leaves none.
  for (unsigned char byte : bytes) {
    acc = (acc << 8) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(acc >> bits) & 0x3f]);
    }
  }
  // The 256 bits fill 42 characters with 252; the last 4 get two zero bits on the right, making 43
  // characters.
  if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 0x3f]);
  return out;
}

std::string hash_password(std::string_view password, int iterations) {
  std::vector<unsigned char> salt(16);
  random_bytes(salt.data(), salt.size());
  const auto hash = pbkdf2(password, salt, iterations);
  // The count is stored with each hash, so hashes made with another count still verify.
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + to_hex(salt.data(), salt.size()) +
         "$" + to_hex(hash.data(), hash.size());
}

bool verify_password(std::string_view password, std::string_view stored) {
  constexpr std::string_view kPrefix = "pbkdf2-sha256$";
  if (stored.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view rest = stored.substr(kPrefix.size());
  const auto d1 = rest.find('$');
  if (d1 == std::string_view::npos) return false;
  const auto d2 = rest.find('$', d1 + 1);
  if (d2 == std::string_view::npos) return false;
  int iterations = 0;
  const auto iter_text = rest.substr(0, d1);
  const auto [ptr, ec] =
      std::from_chars(iter_text.data(), iter_text.data() + iter_text.size(), iterations);
  // from_chars stops at the first non-digit, so the pointer check is what rejects "12x"; ec covers
  // an empty count or one too large for int.
  if (ec != std::errc() || ptr != iter_text.data() + iter_text.size() || iterations < 1)
    return false;
  std::vector<unsigned char> salt;
  std::vector<unsigned char> expected;
  if (!from_hex(rest.substr(d1 + 1, d2 - d1 - 1), salt) || !from_hex(rest.substr(d2 + 1), expected))
    return false;
  // The comparison reads expected.size() bytes from both buffers, and pbkdf2 yields exactly 32.
  if (expected.size() != 32) return false;
  const auto actual = pbkdf2(password, salt, iterations);
  return CRYPTO_memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Compare digests so that the time depends on neither length nor content.
  const std::string da = sha256_hex(a);
  const std::string db = sha256_hex(b);
  return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

}  // namespace ferrovane::standin
