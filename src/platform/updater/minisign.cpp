/*
 * Parses minisign public keys and signatures and checks them with libsodium. Both parsers unwrap
 * the text, split it into lines, decode the base64 fields and copy them out at fixed offsets, so a
 * returned value has passed every length and tag check. The verify functions start libsodium, then
 * check the key id and the trusted comment before looking at the signed bytes. Failures come back
 * as text, and an empty string means success.
 */
#include "platform/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

namespace ferrovane::platform::updater {

namespace {

bool sodium_ready() {
  // sodium_init returns 0 the first time, 1 when already started and -1 on failure. The static
  // runs it once, so a failure is remembered for the life of the process.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Four base64 characters hold three bytes; the extra 3 covers the rounding down. The real length
  // is set after decoding.
  std::vector<std::uint8_t> out(text.size() * 3 / 4 + 3);
  std::size_t length = 0;
  // Line breaks are skipped. With no end pointer passed, libsodium also fails on trailing text it
  // could not decode.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// The results are views into `text`, so the caller must keep that string alive. Blank lines are
// dropped: a final newline does not change the line counts the parsers test.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// A file's text given as itself or in base64 (which never holds a colon).
std::string file_text(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return std::string(text);
  std::string trimmed(text);
  // Wrapped base64 is joined in a copy; the untouched `text` is still there for the fallback
  // return.
  trimmed.erase(std::remove_if(trimmed.begin(), trimmed.end(),
                               [](char c) { return c == '\n' || c == '\r' || c == ' '; }),
                trimmed.end());
  if (auto decoded = from_base64(trimmed); decoded && !decoded->empty()) {
    std::string out(decoded->begin(), decoded->end());
    if (out.find(':') != std::string::npos) return out;
  }
  return std::string(text);
}

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix. Cutting it off leaves exactly the text that was
// signed; one byte more or less would fail the check.
constexpr std::string_view kTrusted = "trusted comment: ";

}  // namespace

Checked<MinisignKey> parse_public_key(std::string_view text) {
  const std::string file = file_text(text);
  auto lines = lines_of(file);
  if (!lines.empty() && lines.front().starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return {std::nullopt, "the public key is not a minisign public key"};
  const auto raw = from_base64(lines.front());
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the offsets
  // 2 and 10 below.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return {std::nullopt, "the public key is not a minisign Ed25519 key"};
  MinisignKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return {key, {}};
}

Checked<MinisignSignature> parse_signature(std::string_view text) {
  const std::string file = file_text(text);
  const auto lines = lines_of(file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return {std::nullopt, "the signature is not a minisign signature"};
  const auto raw = from_base64(lines[1]);
  // 74 bytes are 2 + 8 + 64. The second letter's case alone tells the two algorithms apart, so it
  // must not be folded.
  if (!raw || raw->size() != 74 || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D'))
    return {std::nullopt, "the signature's algorithm is not one minisign writes"};
  const auto global = from_base64(lines[3]);
  if (!global || global->size() != 64)
    return {std::nullopt, "the signature's global signature is malformed"};
  MinisignSignature s;
  s.prehashed = (*raw)[1] == 'D';
  std::copy_n(raw->begin() + 2, 8, s.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, s.signature.begin());
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy_n(global->begin(), 64, s.global_signature.begin());
  return {s, {}};
}

namespace {

// The key id, then the global signature over the signature and the trusted
// comment: what both forms check besides the file's own signature.
std::string check_key_and_comment(const MinisignKey& key, const MinisignSignature& s) {
  if (s.key_id != key.key_id) return "the signature was made with another key";
  // The signed message is the 64 raw signature bytes with the comment directly after them: a
  // 40-byte comment makes 104 bytes.
  std::vector<std::uint8_t> signed_comment(s.signature.begin(), s.signature.end());
  signed_comment.insert(signed_comment.end(), s.trusted_comment.begin(), s.trusted_comment.end());
  if (crypto_sign_verify_detached(s.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0)
    return "the signature's trusted comment does not verify";
  return {};
}

// `message` is the file itself for a legacy signature and its 64-byte digest for a prehashed one;
// the caller chooses.
std::string check_message(const MinisignKey& key, const MinisignSignature& s,
                          const std::uint8_t* message, std::size_t size) {
  if (crypto_sign_verify_detached(s.signature.data(), message, size, key.key.data()) != 0)
    return "the signature does not match the file";
  return {};
}

}  // namespace

std::string verify_trusted_comment(const MinisignKey& key, const MinisignSignature& s) {
  if (!sodium_ready()) return "the signature library could not start";
  return check_key_and_comment(key, s);
}

std::string verify(const MinisignKey& key, const MinisignSignature& s, std::string_view data) {
  if (!sodium_ready()) return "the signature library could not start";
  if (auto failed = check_key_and_comment(key, s); !failed.empty()) return failed;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  if (!s.prehashed) return check_message(key, s, bytes, data.size());
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  // No key and the full 64-byte length: other parameters give another digest, and the signature
  // would not match.
  crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
  return check_message(key, s, digest.data(), digest.size());
}

std::string verify_file(const MinisignKey& key, const MinisignSignature& s,
                        const std::filesystem::path& path) {
  if (!sodium_ready()) return "the signature library could not start";
  if (auto failed = check_key_and_comment(key, s); !failed.empty()) return failed;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "the downloaded file cannot be read";
  std::vector<char> piece(1 << 16);
  if (!s.prehashed) {
    std::vector<std::uint8_t> whole;
    // The last, short read sets the stream's fail state but still delivers bytes, hence the gcount
    // test. A 100000-byte file gives 65536, then 34464, then 0, which ends the loop.
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
      whole.insert(whole.end(), piece.begin(), piece.begin() + in.gcount());
    return check_message(key, s, whole.data(), whole.size());
  }
  crypto_generichash_state state;
  // The same length and absent key as in verify, so hashing in pieces gives the same digest as
  // hashing at once.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(piece.data()),
                              static_cast<unsigned long long>(in.gcount()));
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return check_message(key, s, digest.data(), digest.size());
}

}  // namespace ferrovane::platform::updater
