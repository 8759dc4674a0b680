// UTF-8 validity of byte strings, shared by every layer that reads text
// from outside (environment variables, files, arguments).
#pragma once

#include <string_view>

namespace ferrovane::domain::shared {

// True when the text is valid UTF-8: no overlong forms, no surrogates, nothing
// beyond U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view text);

}  // namespace ferrovane::domain::shared
