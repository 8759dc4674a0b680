// Whether a text is JSON, checked without building its value: the same
// texts the JSON library's strict reader (nlohmann::json::accept) takes and
// refuses, at a small part of its cost.
//
// Taken: one value (object, array, string, number, true, false, null) with
// white space (space, tab, line feed, carriage return) around it; a UTF-8
// byte order mark before everything; a NUL byte where a token may begin ends
// the text (the reader stops there, as at a C string's end). Refused: no
// value, anything after the value, comments, trailing commas, numbers with
// leading zeros, a bare sign or point, or too large for a double (1e400),
// control characters in strings, unknown escapes, a \u escape of a lone
// surrogate, bytes that are not well-formed UTF-8 (overlong forms, encoded
// surrogates, beyond U+10FFFF). Nesting depth is not limited (no recursion),
// unless `max_depth` is given: then a text nested deeper (every object and
// array counts a level, empty ones too) is refused as well.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

namespace ferrovane::domain::shared {

bool is_json_text(std::string_view text,
                  std::size_t max_depth = std::numeric_limits<std::size_t>::max());

}  // namespace ferrovane::domain::shared
