// Kinds of stock locations and the location code rule.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/result.hpp"

namespace ferrovane::domain::inventory::location {

enum class LocationType : std::uint8_t { Warehouse, Showroom, Store, Virtual };

inline constexpr std::array<std::string_view, 4> kLocationTypeTexts = {"warehouse", "showroom",
                                                                       "store", "virtual"};

constexpr std::string_view to_text(LocationType t) {
  return kLocationTypeTexts[static_cast<std::size_t>(t)];
}

// Case-insensitive; anything else fails with "Invalid location type: " and
// the text as given.
shared::Result<LocationType> parse_location_type(std::string_view text);

// The code that asks the store to draw the next "location" document number.
inline constexpr std::string_view kAutoGenerate = "AUTO_GENERATE";

// Nothing when the whole text is one or more of A-Z, 0-9, "_" and "-" (no
// trimming, no change of case); otherwise "Invalid location code format: " and
// the text.
std::optional<std::string> validate_code(std::string_view code);

}  // namespace ferrovane::domain::inventory::location
