#pragma once
// Logging set-up at process start: the filter, standard output, and the daily
// rolling files in the home folder's ".ferrovane/logs" behind a non-blocking
// writer.
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/logging/logger.hpp"

namespace ferrovane::platform::logging {

// The user's home folder: HOME when set and valid UTF-8, else USERPROFILE under
// the same rule, else ".". An empty value is taken as it is.
std::filesystem::path home_dir();
// home_dir() / ".ferrovane" / "logs".
std::filesystem::path log_folder(const std::filesystem::path& home);

// A start-up step that cannot go on; the process entry prints `what()` on
// standard error and exits with status 101.
class StartupFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LoggingOptions {
  // The filter variable's value (already checked for UTF-8), or nothing.
  std::optional<std::string> filter_variable;
  std::filesystem::path home;
  bool to_stdout = true;
  // Forces the worker thread of the file writer to fail to start.
  bool fail_worker_spawn = false;
};

struct LoggingHandles {
  std::shared_ptr<Logger> logger;
  bool file_output = false;
};

// Builds the logger with its outputs and installs it as the process-wide one
// (an already installed logger is kept). Throws StartupFailure when the file
// writer's worker thread cannot be spawned.
LoggingHandles setup_logging(const LoggingOptions& options);

// The options of a real start: the variable from the environment, home_dir().
LoggingOptions options_from_environment();

}  // namespace ferrovane::platform::logging
