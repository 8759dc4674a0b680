#include "platform/env/env.hpp"

#include <cstdlib>

#include "domain/shared/unicode_text.hpp"

namespace ferrovane::platform::env {

std::optional<std::string> get_utf8(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (!domain::shared::is_valid_utf8(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace ferrovane::platform::env
