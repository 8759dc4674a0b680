// Searching a list of unit presets by signature.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ferrovane::domain::catalog::uom {

// The first preset whose signature equals `signature` byte for byte, or none;
// the list is consumed. Works on any preset type with a `signature` text.
template <class Preset>
std::optional<Preset> find_preset_by_signature(std::vector<Preset> presets,
                                               std::string_view signature) {
  for (auto& preset : presets) {
    if (preset.signature == signature) return std::move(preset);
  }
  return std::nullopt;
}

}  // namespace ferrovane::domain::catalog::uom
