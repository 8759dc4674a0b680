#pragma once
// Captures what the code under test logs: replaces the process-wide logger
// with one that lets every event through and records it, and puts the
// previous logger back afterwards.
#include <mutex>
#include <string>
#include <vector>

#include "platform/logging/logger.hpp"

namespace ferrovane::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<platform::logging::Record> records() const;
  // The records with this message text.
  std::vector<platform::logging::Record> with_message(const std::string& message) const;

 private:
  std::shared_ptr<platform::logging::Logger> previous_;
  mutable std::mutex mutex_;
  std::vector<platform::logging::Record> records_;
};

}  // namespace ferrovane::testing
