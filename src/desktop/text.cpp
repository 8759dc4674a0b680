/*
 * Replaces underscores in a copy, so the caller's text stays as it was.
 */
#include "desktop/text.hpp"

namespace ferrovane::desktop::text {

std::string underscores_to_spaces(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

}  // namespace ferrovane::desktop::text
