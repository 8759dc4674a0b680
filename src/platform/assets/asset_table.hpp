#pragma once
// The front end's files compiled into the program (see tools/embed_assets):
// a static, sorted table of brotli-compressed entries keyed by "/path", with
// the content-security-policy hashes of every script file and of the inline
// scripts of each page.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::platform::assets {

struct AssetEntry {
  const char* key;
  std::size_t offset;
  std::size_t stored_size;
  std::size_t size;
};

struct InlineScriptHash {
  const char* page;
  const char* hash;
};

struct AssetTable {
  const unsigned char* blob;
  const AssetEntry* entries;
  std::size_t entry_count;
  const char* const* script_hashes;
  std::size_t script_hash_count;
  const InlineScriptHash* page_hashes;
  std::size_t page_hash_count;

  const AssetEntry* find(std::string_view key) const;
  // The entry's bytes, decompressed; nothing when the stored data is corrupt.
  std::optional<std::string> read(const AssetEntry& entry) const;
  std::vector<std::string_view> inline_hashes(std::string_view page) const;
};

// The application's own table, generated at build time.
const AssetTable& embedded_assets();

}  // namespace ferrovane::platform::assets
