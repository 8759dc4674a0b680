// Unicode white space (the White_Space property) in UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace ferrovane::domain::shared {

// Length in bytes of the white-space character that starts at `at`, or 0 when
// none does.
std::size_t white_space_length(std::string_view text, std::size_t at);
// The text without leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace ferrovane::domain::shared
