// UTF-8 validity of byte strings, shared by every layer that reads text
// from outside (environment variables, files, arguments).
#pragma once

#include <string>
#include <string_view>

namespace ferrovane::domain::shared {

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
