/*
 * Installs a logger whose observer copies each record into a list under a mutex, so that several
 * threads may log while a test reads.
 */
#include "support/log_capture.hpp"

namespace ferrovane::testing {

LogCapture::LogCapture() {
  auto logger =
      std::make_shared<platform::logging::Logger>(*platform::logging::LogFilter::parse("trace"));
  logger->add_observer([this](const platform::logging::Record& r) {
    std::lock_guard lock(mutex_);
    records_.push_back(r);
  });
  // Installed only after the observer is in place, so the first event is already recorded.
  previous_ = platform::logging::replace_global(logger);
}

LogCapture::~LogCapture() {
  platform::logging::replace_global(previous_);
}

std::vector<platform::logging::Record> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<platform::logging::Record> LogCapture::with_message(const std::string& message) const {
  std::vector<platform::logging::Record> out;
  // Works on the copy that records returns, so logging threads are not blocked during the search.
  for (auto& r : records()) {
    if (r.message == message) out.push_back(r);
  }
  return out;
}

}  // namespace ferrovane::testing
