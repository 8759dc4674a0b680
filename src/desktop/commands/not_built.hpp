// The names of the commands whose areas are not built yet: each answers
// {"code": "INTERNAL", "message": "Command <name> is not available in this build"}.
// This list is the one place that says so: an area that lands moves its
// names from here into the table's built entries. The array takes its size
// from its entries, so merging two areas' removals cannot leave it wrong.
#pragma once

#include <array>
#include <string_view>

namespace ferrovane::desktop::commands {

// Every command of the table is built now: the list is empty.
inline constexpr std::array<std::string_view, 0> kNotBuilt{};

}  // namespace ferrovane::desktop::commands
