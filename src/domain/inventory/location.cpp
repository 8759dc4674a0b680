/*
 * Reads a location type from its text in any letter case and checks the characters of a location
 * code.
 */
#include "domain/inventory/location.hpp"

#include "domain/inventory/stock.hpp"

namespace ferrovane::domain::inventory::location {

shared::Result<LocationType> parse_location_type(std::string_view text) {
  const std::string lower = ascii_lower(text);
  for (std::size_t i = 0; i < kLocationTypeTexts.size(); ++i) {
    // The index becomes the enumerator, so the text table must keep the order of LocationType.
    if (kLocationTypeTexts[i] == lower) return static_cast<LocationType>(i);
  }
  return shared::fail("Invalid location type: " + std::string(text));
}

std::optional<std::string> validate_code(std::string_view code) {
  const auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  // Starting from non-empty refuses the empty code, which the loop alone would let through.
  bool ok = !code.empty();
  for (char c : code) ok = ok && allowed(c);
  if (ok) return std::nullopt;
  return "Invalid location code format: " + std::string(code);
}

}  // namespace ferrovane::domain::inventory::location
