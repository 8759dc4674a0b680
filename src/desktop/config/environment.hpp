// Read access to process environment variables, injectable for tests.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ferrovane::desktop::config {

// Looks up one variable; nullopt when it is unset. The value is the raw bytes.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The real process environment.
Environment process_environment();

// A fixed set of variables (tests, tools).
Environment fixed_environment(std::map<std::string, std::string, std::less<>> variables);

// The value when the variable is set and is valid UTF-8; an unset variable and
// one that is not valid Unicode both count as unset.
std::optional<std::string> unicode_variable(const Environment& env, std::string_view name);

}  // namespace ferrovane::desktop::config
