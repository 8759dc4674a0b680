// Small text helpers of the desktop layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ferrovane::desktop::text {

// Every "_" becomes one " " ("sales_order" -> "sales order"); the length is kept.
std::string underscores_to_spaces(std::string_view text);

// Length in bytes of the Unicode white-space character (White_Space
// property) that starts at `at`, or 0 when none does.
std::size_t white_space_length(std::string_view text, std::size_t at);
// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);
// True when the text is valid UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace ferrovane::desktop::text
