// The report codes of the catalogue whose executors are not built yet: each
// answers its clear "not available" failure (executor.hpp). This list is the
// one place that says so; the issue that builds a code's executor moves the
// code from here into the dispatch of executor.cpp. Every code is built now.
#pragma once

#include <array>
#include <string_view>

namespace ferrovane::application::reporting {

inline constexpr std::array<std::string_view, 0> kReportsNotBuilt{};

}  // namespace ferrovane::application::reporting
