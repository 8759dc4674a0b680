/*
 * Matches white space by its UTF-8 byte patterns without decoding, and trims by running that
 * matcher at both ends. The result is a view into the caller's text, so it must not outlive it.
 */
#include "domain/shared/white_space.hpp"

namespace ferrovane::domain::shared {

std::size_t white_space_length(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  auto byte = [&](std::size_t k) {
    // Past the end reads as 0, which no pattern accepts, so a sequence cut short is not white
    // space.
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0U;
  };
  const unsigned c = byte(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;    // U+1680
  if (c == 0xE2) {
    const unsigned b1 = byte(1);
    const unsigned b2 = byte(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
      return 3;
    if (b1 == 0x81 && b2 == 0x9F) return 3;
  }
  if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (std::size_t n = white_space_length(text, begin)) begin += n;
  std::size_t end = text.size();
  // Walk back over whole characters: find the start of the last character and test it.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t n = white_space_length(text, start);
    // A match must reach exactly to the end: a space followed by a stray 0x80 gives n = 1 and
    // stops the trim.
    if (n == 0 || start + n != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace ferrovane::domain::shared
