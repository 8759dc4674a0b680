// The start-up log filter: which events of which targets are written for a
// given value of the filter variable.
#include <gtest/gtest.h>

#include "platform/logging/log_filter.hpp"
#include "platform/logging/log_targets.hpp"

namespace {

using ferrovane::platform::logging::Level;
using ferrovane::platform::logging::LogFilter;
namespace targets = ferrovane::platform::logging::targets;

struct FilterCase {
  const char* variable;  // nullptr: unset
  const char* target;
  Level level;
  bool written;
};

class StartupFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(StartupFilter, DecidesPerTargetAndLevel) {
  const auto& c = GetParam();
  auto filter = LogFilter::for_startup(c.variable);
  EXPECT_EQ(filter.enabled(c.target, c.level), c.written)
      << "variable=" << (c.variable ? c.variable : "<unset>") << " target=" << c.target;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupFilter,
    ::testing::Values(
        // Unset: base "info".
        FilterCase{nullptr, "desktop_app_lib", Level::info, true},
        FilterCase{nullptr, "desktop_app_lib", Level::debug, false},
        FilterCase{nullptr, targets::kSqlStatements, Level::error, false},
        FilterCase{nullptr, targets::kSql, Level::info, false},
        FilterCase{nullptr, targets::kSql, Level::warn, true},
        FilterCase{nullptr, targets::kMigrationRunner, Level::info, false},
        // "debug": the program's debug events pass, the SQL layer still warns
        // only, and statements stay silent (longest target wins).
        FilterCase{"debug", "desktop_app_lib", Level::debug, true},
        FilterCase{"debug", targets::kSql, Level::warn, true},
        FilterCase{"debug", targets::kSql, Level::debug, false},
        FilterCase{"debug", targets::kSqlStatements, Level::error, false},
        // One invalid directive: the whole variable is ignored, base is "info".
        FilterCase{"debug,desktop_app_lib=loud", "desktop_app_lib", Level::debug, false},
        FilterCase{"debug,desktop_app_lib=loud", "desktop_app_lib", Level::info, true},
        FilterCase{"trace,=warn", "x", Level::trace, false},
        // The variable cannot override one of the fixed targets.
        FilterCase{"ferrovane_persistence::db=trace", targets::kSql, Level::info, false},
        FilterCase{"ferrovane_persistence::db::statement=trace", targets::kSqlStatements,
                   Level::error, false},
        // A more specific directive of the variable still applies beneath them.
        FilterCase{"info,ferrovane_persistence::db::pool=debug", "ferrovane_persistence::db::pool",
                   Level::debug, true},
        FilterCase{nullptr, "ferrovane_persistence::db::pool", Level::info, false},
        // WhatsApp client component targets match by prefix.
        FilterCase{nullptr, "Client/TcToken", Level::info, false},
        FilterCase{nullptr, "Client/TcToken", Level::warn, true},
        FilterCase{"trace", "Mex", Level::info, false},
        // Set but empty: only the fixed directives apply; our own events are not written.
        FilterCase{"", "desktop_app_lib", Level::error, false},
        FilterCase{"", targets::kSql, Level::error, true},
        // Per-target directive with a bare default after it; names are case-insensitive levels.
        FilterCase{"desktop_app_lib=DEBUG,error", "desktop_app_lib::state", Level::debug, true},
        FilterCase{"desktop_app_lib=DEBUG,error", "other", Level::warn, false},
        // A bare target enables every level of it.
        FilterCase{"warn,desktop_app_lib", "desktop_app_lib", Level::trace, true},
        FilterCase{"off", "desktop_app_lib", Level::error, false}));

TEST(LogFilter, ParseRejectsMalformedDirectives) {
  for (const char* bad : {"info,foo=bar", "=info", "foo bar=info", "a=b=c", "x=[span]"}) {
    EXPECT_FALSE(LogFilter::parse(bad).has_value()) << bad;
  }
  for (const char* good : {"", "info", " info , a::b=warn ", "a=off,,b"}) {
    EXPECT_TRUE(LogFilter::parse(good).has_value()) << good;
  }
}

TEST(LogFilter, AddsTheTwentyTwoFixedDirectivesInOrder) {
  const auto& added = LogFilter::added_directives();
  ASSERT_EQ(added.size(), 22u);
  EXPECT_EQ(added[1].target, targets::kSqlStatements);
  EXPECT_EQ(added[9].target, "Client");
  EXPECT_EQ(added[21].target, "Mex");
  auto filter = LogFilter::for_startup("Mex=trace,info");
  // Base "info" first, then the 22 (Mex replaced in place, not duplicated).
  EXPECT_EQ(filter.directives().size(), 23u);
}

}  // namespace
