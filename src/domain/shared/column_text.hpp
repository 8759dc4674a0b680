#pragma once
// Texts bound for the server's columns.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ferrovane::domain::shared {

// The check of a text bound for a server column: the server counts a
// VARCHAR(n)'s length in characters (code points) and refuses NUL in any
// text. The failure text, or nothing when the text fits:
//   "<label> cannot be longer than <n> characters"
//   "<label> cannot contain NUL characters"
// `max_chars` 0: no length limit (a TEXT column), NUL still refused.
std::optional<std::string> column_text_failure(std::string_view label, std::string_view text,
                                               std::size_t max_chars);

}  // namespace ferrovane::domain::shared
