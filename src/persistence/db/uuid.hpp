#pragma once
// A UUID as the SQL access layer binds and reads it: 16 bytes, written as the
// 36-character lower-case hyphenated text.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrovane::persistence::db {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // 8-4-4-4-12 lower-case hexadecimal digits.
  std::string to_string() const;

  // Accepts the four standard text forms: 32 hexadecimal digits, the
  // hyphenated 36-character form, the hyphenated form in braces and
  // "urn:uuid:" + hyphenated; digits in either case. On failure `error`
  // (when given) receives the parser's message.
  static std::optional<Uuid> parse(std::string_view text, std::string* error = nullptr);

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace ferrovane::persistence::db
