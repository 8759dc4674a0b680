/*
 * Wraps a name in double quotes for SQL text; a"b comes out as "a""b", still one identifier.
 */
#include "persistence/utils/identifiers.hpp"

namespace ferrovane::persistence::utils {

std::string quote_identifier(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace ferrovane::persistence::utils
