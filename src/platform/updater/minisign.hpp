// Verification of minisign signatures (libsodium): a public key and a
// signature file, both as minisign writes them, checked against the signed
// bytes.
//
// A public key file is an "untrusted comment:" line and a base64 line
// holding "Ed", the 8-byte key id and the 32-byte Ed25519 key. A signature
// file is an "untrusted comment:" line, a base64 line holding the algorithm
// ("Ed": Ed25519 over the file itself; "ED": Ed25519 over its BLAKE2b-512
// digest), the key id and the 64-byte signature, a "trusted comment:" line,
// and a base64 line holding the global signature: Ed25519 over the
// signature followed by the trusted comment's text, which binds the comment
// to the file. A signature passes only when the key ids agree and both
// signatures verify.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ferrovane::platform::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Either a value or the reason it could not be had.
template <class T>
struct Checked {
  std::optional<T> value;
  std::string error;
};

// The key from the text of a public key file, or from that text in base64
// (how the configuration carries it), or from the key line alone.
Checked<MinisignKey> parse_public_key(std::string_view text);
// The signature from the text of a signature file, or from that text in base64.
Checked<MinisignSignature> parse_signature(std::string_view text);

// Empty when the signature was made with `key` and its trusted comment is the
// one the key signed; otherwise why not. Needs no file: the comment can be
// trusted before anything is downloaded.
std::string verify_trusted_comment(const MinisignKey& key, const MinisignSignature& signature);

// Empty when `signature` by `key` covers `data`; otherwise why not.
std::string verify(const MinisignKey& key, const MinisignSignature& signature,
                   std::string_view data);
// The same for the file at `path`, read in pieces (a prehashed signature
// never holds the whole file in memory; a legacy one must).
std::string verify_file(const MinisignKey& key, const MinisignSignature& signature,
                        const std::filesystem::path& path);

}  // namespace ferrovane::platform::updater
