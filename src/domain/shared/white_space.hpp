// Unicode white space: recognising it and trimming it off both ends of a
// UTF-8 text. Shared by every layer that stores or checks trimmed texts.
#pragma once

#include <cstddef>
#include <string_view>

namespace ferrovane::domain::shared {

// Length in bytes of the Unicode white-space character (White_Space
// property) that starts at `at`, or 0 when none does.
std::size_t white_space_length(std::string_view text, std::size_t at);
// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace ferrovane::domain::shared
