#include "persistence/logging.hpp"

#include <spdlog/spdlog.h>

namespace ferrovane::persistence::logging {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace:
      return spdlog::level::trace;
    case Level::debug:
      return spdlog::level::debug;
    case Level::info:
      return spdlog::level::info;
    case Level::warn:
      return spdlog::level::warn;
    case Level::error:
      return spdlog::level::err;
  }
  return spdlog::level::info;
}

}  // namespace

void write(Level level, std::string_view target, std::string_view message) noexcept {
  try {
    spdlog::log(to_spdlog(level), "{}: {}", target, message);
  } catch (...) {
    // Logging must not fail the caller; there is nowhere left to report it.
  }
}

}  // namespace ferrovane::persistence::logging
