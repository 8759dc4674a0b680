// Small text helpers of the desktop layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "domain/shared/white_space.hpp"

namespace ferrovane::desktop::text {

// Every "_" becomes one " " ("sales_order" -> "sales order"); the length is kept.
std::string underscores_to_spaces(std::string_view text);

// Unicode white space (domain/shared/white_space.hpp).
using domain::shared::trim_white_space;
using domain::shared::white_space_length;
// True when the text is valid UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace ferrovane::desktop::text
