#pragma once
// Per-target level filter for log events.
//
// A filter is a list of directives "target=level" (or a bare level, which is
// the default for every target, or a bare target, which enables every level of
// it). A directive applies to its target and to every target that begins with
// it; when several match, the one with the longest target wins. An event that
// no directive matches is not written.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::platform::logging {

enum class Level : int { trace = 0, debug = 1, info = 2, warn = 3, error = 4 };

// A directive's threshold: events at or above it pass. `kOff` lets nothing pass.
inline constexpr int kOff = 5;

std::string_view level_name(Level level);

struct Directive {
  std::string target;  // empty: the default directive
  int threshold = 0;   // a Level value, or kOff
  bool operator==(const Directive&) const = default;
};

class LogFilter {
 public:
  LogFilter() = default;

  // Parses a comma-separated directive list. Returns nothing when any directive
  // is invalid, so that a half-understood variable never silently applies.
  static std::optional<LogFilter> parse(std::string_view text);

  // The start-up filter: the variable's directives when it is set and valid,
  // else "info"; then the fixed per-target directives of `added_directives`,
  // each replacing a directive of the variable for the same target.
  static LogFilter for_startup(const char* variable_value);

  // Adds a directive, replacing one with the same target.
  void add(Directive directive);

  bool enabled(std::string_view target, Level level) const;
  const std::vector<Directive>& directives() const { return directives_; }

  // The directives always added on top of the base, in their order.
  static const std::vector<Directive>& added_directives();

 private:
  std::vector<Directive> directives_;
};

// The name of the standard filter variable of our logging facility.
inline constexpr const char* kFilterVariable = "SPDLOG_LEVEL";

}  // namespace ferrovane::platform::logging
