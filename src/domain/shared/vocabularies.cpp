/*
 * Two stateless text builders, one filtering characters and one expanding bytes; each returns a
 * new string.
 */
#include "domain/shared/vocabularies.hpp"

namespace ferrovane::domain::shared {

std::string PhoneDigits::from_text(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // 0x3A gives '3' from the shift, then 'a' from the mask.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

}  // namespace ferrovane::domain::shared
