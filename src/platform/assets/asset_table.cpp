/*
 * Finds, unpacks and lists entries of a table that only points at its data, so the arrays must
 * outlive it and every view handed out.
 */
#include "platform/assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace ferrovane::platform::assets {

const AssetEntry* AssetTable::find(std::string_view key) const {
  const AssetEntry* end = entries + entry_count;
  // Binary search, so entries must be sorted by the bytes of their keys.
  auto it = std::lower_bound(entries, end, key, [](const AssetEntry& e, std::string_view k) {
    return std::string_view(e.key) < k;
  });
  // lower_bound gives the first key not less than the wanted one, which may be a neighbour.
  if (it == end || std::string_view(it->key) != key) return nullptr;
  return it;
}

std::optional<std::string> AssetTable::read(const AssetEntry& entry) const {
  std::string out(entry.size, '\0');
  std::size_t decoded = entry.size;
  // `decoded` goes in as the buffer's capacity and comes back as the bytes written; a shorter
  // result counts as corrupt too.
  auto result = BrotliDecoderDecompress(entry.stored_size, blob + entry.offset, &decoded,
                                        reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) return std::nullopt;
  return out;
}

std::vector<std::string_view> AssetTable::inline_hashes(std::string_view page) const {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < page_hash_count; ++i) {
    if (page == page_hashes[i].page) out.emplace_back(page_hashes[i].hash);
  }
  return out;
}

}  // namespace ferrovane::platform::assets
