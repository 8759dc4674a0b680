// Small text helpers of the desktop layer.
#pragma once

#include <string>
#include <string_view>

namespace ferrovane::desktop::text {

// Every "_" becomes one " " ("sales_order" -> "sales order"); the length is kept.
std::string underscores_to_spaces(std::string_view text);

}  // namespace ferrovane::desktop::text
