// UTF-8 validity of byte strings, shared by every layer that reads text
// from outside (environment variables, files, arguments).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ferrovane::domain::shared {

// The length of the well-formed UTF-8 character of two to four bytes that starts at `p` (before
// `end`); 0 when the bytes there are none (an ASCII byte, a stray continuation byte, an overlong
// form, an encoded surrogate, past U+10FFFF, cut short). Inline: the text readers call it in
// their inner loops.
inline std::size_t utf8_sequence(const char* p, const char* end) {
  const auto lead = static_cast<unsigned char>(*p);
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::size_t follow = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    follow = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    follow = 2;
    if (lead == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) high = 0x9F;  // U+D800..U+DFFF are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    follow = 3;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) <= follow) return 0;
  for (std::size_t i = 1; i <= follow; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (b < low || b > high) return 0;
    low = 0x80;
    high = 0xBF;
  }
  return follow + 1;
}

// True when the text is valid UTF-8: no overlong forms, no surrogates, nothing
// beyond U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text);

// The code points of a UTF-8 text. Lenient: a stray or truncated byte comes
// out as a code point of its own value, so names that are not clean UTF-8
// still display.
std::u32string decode_utf8(std::string_view text);

// The UTF-8 bytes of one code point.
std::string encode_utf8(char32_t cp);

// The full upper-case form of one character as UTF-8: the few characters
// whose upper case is several characters ("\u00DF" -> "SS"), otherwise the
// UTF-8 locale's character table (the process's global locale is untouched).
std::string to_upper_full(char32_t cp);

}  // namespace ferrovane::domain::shared
