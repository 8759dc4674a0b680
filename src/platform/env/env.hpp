#pragma once
// Reading the process environment the way the start-up needs it: a variable
// whose value is not valid UTF-8 counts as unset.
#include <optional>
#include <string>
#include <string_view>

namespace ferrovane::platform::env {

// The variable's value when it is set and valid UTF-8 (an empty value is kept).
std::optional<std::string> get_utf8(const char* name);

}  // namespace ferrovane::platform::env
