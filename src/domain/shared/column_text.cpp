/*
 * Checks a text for NUL, then for its length in code points, and returns a message only on
 * failure.
 */
#include "domain/shared/column_text.hpp"

namespace ferrovane::domain::shared {

std::optional<std::string> column_text_failure(std::string_view label, std::string_view text,
                                               std::size_t max_chars) {
  if (text.find('\0') != std::string_view::npos)
    return std::string(label) + " cannot contain NUL characters";
  // Code points never outnumber bytes, so a small enough byte size passes without counting.
  if (max_chars == 0 || text.size() <= max_chars) return std::nullopt;
  // Code points: every byte that does not continue a sequence starts one.
  std::size_t chars = 0;
  for (char c : text) {
    // In "é", bytes C3 A9, only C3 counts.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  }
  if (chars <= max_chars) return std::nullopt;
  return std::string(label) + " cannot be longer than " + std::to_string(max_chars) + " characters";
}

}  // namespace ferrovane::domain::shared
