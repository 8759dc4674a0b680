// Kinds of stock locations.
#pragma once

#include <array>
#include <cstdint>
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
// the lower-cased text.
shared::Result<LocationType> parse_location_type(std::string_view text);

}  // namespace ferrovane::domain::inventory::location
