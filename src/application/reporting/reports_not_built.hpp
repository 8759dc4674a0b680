// The report codes of the catalogue whose executors are not built yet: each
// answers its clear "not available" failure (executor.hpp). This list is the
// one place that says so; the issue that builds a code's executor moves the
// code from here into the dispatch of executor.cpp.
#pragma once

#include <array>
#include <string_view>

namespace ferrovane::application::reporting {

// clang-format off
inline constexpr auto kReportsNotBuilt = std::to_array<std::string_view>({
    // closing and finance
    "closing_summary",
    "transaction_register",
    "customer_statement",
    "receivables_aging",
    "payables_aging",
    "cash_flow_forecast",
    "cash_book",
});
// clang-format on

}  // namespace ferrovane::application::reporting
