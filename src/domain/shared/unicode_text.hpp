// Unicode checks on UTF-8 byte strings, shared by every layer that reads text
// from outside (environment variables, files, arguments).
#pragma once

#include <cstddef>
#include <string_view>

namespace ferrovane::domain::shared {

// True when the text is valid UTF-8: no overlong forms, no surrogates, nothing
// beyond U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text);

// Length in bytes of the Unicode white-space character (White_Space property)
// that starts at `at`, or 0 when none does.
std::size_t white_space_length(std::string_view text, std::size_t at);

// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace ferrovane::domain::shared
