/*
 * Converts a UUID between its 16 bytes and its text. Parsing picks the form by length, strips any
 * wrapper, then reads the remaining 32 or 36 characters in one loop, stopping at the first bad
 * one.
 */
#include "persistence/db/uuid.hpp"

#include <fmt/format.h>

namespace ferrovane::persistence::db {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Uuid::to_string() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Bytes 4, 6, 8 and 10 come after 8, 12, 16 and 20 digits, which gives the 8-4-4-4-12 groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return out;
}

std::optional<Uuid> Uuid::parse(std::string_view text, std::string* error) {
  auto fail = [&](std::string message) -> std::optional<Uuid> {
    if (error != nullptr) *error = std::move(message);
    return std::nullopt;
  };
  std::string_view body = text;
  bool hyphenated = false;
  switch (text.size()) {
    case 32:
      break;
    case 36:
      hyphenated = true;
      break;
    case 38:
      if (text.front() != '{' || text.back() != '}') return fail("invalid group format: expected braces around the UUID");
      body = text.substr(1, 36);
      hyphenated = true;
      break;
    case 45:
      if (text.substr(0, 9) != "urn:uuid:") return fail("invalid group format: expected the prefix urn:uuid:");
      body = text.substr(9);
      hyphenated = true;
      break;
    default:
      return fail(fmt::format("invalid length: expected length 32 for simple format, found {}", text.size()));
  }
  Uuid out;
  std::size_t nibble = 0;
  // Positions in the messages count from 1 within body, so an opening brace or the urn prefix is
  // not included.
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // With these four places taken by hyphens, 36 characters leave exactly 32 digits, so nibble /
    // 2 stays at most 15.
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (c != '-') return fail(fmt::format("invalid group separator at position {}", i + 1));
      continue;
    }
    const int v = hex_value(c);
    if (v < 0) return fail(fmt::format("invalid character: found `{}` at position {}", c, i + 1));
    // The high digit comes first: "a7" stores 0xa0, then ORs in 7 to give 0xa7.
    if (nibble % 2 == 0) {
      out.bytes[nibble / 2] = static_cast<std::uint8_t>(v << 4);
    } else {
      out.bytes[nibble / 2] = static_cast<std::uint8_t>(out.bytes[nibble / 2] | v);
    }
    ++nibble;
  }
  return out;
}

}  // namespace ferrovane::persistence::db
