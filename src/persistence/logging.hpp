// The logging route of the layers below the desktop (persistence, migrations).
//
// They do not link the platform's logger, so an event goes through spdlog's
// default logger as "target: message"; the process start-up forwards that
// logger into the platform's filter and outputs under the target. Code here
// logs through write() only, with a target constant (see
// platform/logging/log_targets.hpp for the ones the start-up filter knows).
#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace ferrovane::persistence::logging {

enum class Level { trace, debug, info, warn, error };

// Never throws: a failure to log is dropped, so destructors and handlers may call it.
void write(Level level, std::string_view target, std::string_view message) noexcept;

// The message formatted from `format` and `args` (a failure to format is dropped too).
template <class... Args>
void write(Level level, std::string_view target, fmt::format_string<Args...> format,
           Args&&... args) noexcept {
  try {
    write(level, target, std::string_view(fmt::format(format, std::forward<Args>(args)...)));
  } catch (...) {
    // Nowhere left to report it.
  }
}

}  // namespace ferrovane::persistence::logging
