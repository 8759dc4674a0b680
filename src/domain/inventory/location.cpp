#include "domain/inventory/location.hpp"

#include <cctype>

namespace ferrovane::domain::inventory::location {

shared::Result<LocationType> parse_location_type(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::size_t i = 0; i < kLocationTypeTexts.size(); ++i) {
    if (kLocationTypeTexts[i] == lower) return static_cast<LocationType>(i);
  }
  return shared::fail("Invalid location type: " + lower);
}

}  // namespace ferrovane::domain::inventory::location
