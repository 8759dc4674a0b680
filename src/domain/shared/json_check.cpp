#include "domain/shared/json_check.hpp"

#include "domain/shared/json_scan.hpp"

namespace ferrovane::domain::shared {

namespace {

// The strict reader's rules: numbers, a byte order mark and the NUL that ends a text; the text
// only checked.
struct StrictCheck {
  static constexpr bool kEvents = false;
  static constexpr bool kNumbers = true;
  static constexpr bool kByteOrderMark = true;
  static constexpr bool kNulEnds = true;
};

}  // namespace

bool is_json_text(std::string_view text, std::size_t max_depth) {
  StrictCheck check;
  return JsonScan<StrictCheck>(text).run(check, max_depth);
}

}  // namespace ferrovane::domain::shared
