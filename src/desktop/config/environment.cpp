/*
 * Supplies variable lookups as callables, one over the live process and one over a fixed map, with
 * a filter on top that drops values that are not UTF-8.
 */
#include "desktop/config/environment.hpp"

#include <cstdlib>
#include <utility>

#include "domain/shared/unicode_text.hpp"

namespace ferrovane::desktop::config {

Environment process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise; the temporary lives
    // until the call returns.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Environment fixed_environment(std::map<std::string, std::string, std::less<>> variables) {
  return [vars = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::optional<std::string> unicode_variable(const Environment& env, std::string_view name) {
  auto value = env(name);
  if (!value || !domain::shared::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace ferrovane::desktop::config
