// The names of the commands whose areas are not built yet: each answers
// {"code": "INTERNAL", "message": "Command <name> is not available in this build"}.
// This list is the one place that says so: an area that lands moves its
// names from here into the table's built entries. The array takes its size
// from its entries, so merging two areas' removals cannot leave it wrong.
#pragma once

#include <array>
#include <string_view>

namespace ferrovane::desktop::commands {

// clang-format off
inline constexpr auto kNotBuilt = std::to_array<std::string_view>({
    // trading
    // inv
    // finance
    // investment
    "investment_plan_process_accruals",
    "investment_pool_create",
    "investment_pool_delete",
    "investment_pool_get",
    "investment_pool_list",
    "investment_pool_period_get",
    "investment_pool_periods",
    "investment_pool_update",
    // logistics
    // customer_programs
    // printing
    // equity_transaction
    // investor
    // reporting
    // auth
    // equity_holder
    // share_class
    // application level
});
// clang-format on

}  // namespace ferrovane::desktop::commands
