#pragma once
// The process-wide logger: one filter, any number of outputs.
//
// Code logs events with a target (the module path of the code, or a name the
// code chooses), a level, a message and named fields. The filter decides per
// event whether it is written; every output receives the same events.
#include <spdlog/sinks/sink.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/logging/log_filter.hpp"

namespace ferrovane::platform::logging {

struct Field {
  std::string key;
  std::string value;
  // The value is what a caller sent (a request with names, phones, amounts):
  // it is written out only on DEBUG and TRACE lines. Lines above them show
  // the value's leading word in its place, the request's type name
  // ("CreateCustomerRequest"). Records handed to observers keep it whole.
  bool debug_only = false;
};

// A span the event was written in: its name, the target it was opened for
// and its fields (a field declared without a value has an empty value).
struct SpanFrame {
  std::string name;
  std::string target;
  std::vector<Field> fields;
  std::string field(std::string_view key) const;
};

struct Record {
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;
  // The spans the event was written in, outermost first.
  std::vector<SpanFrame> spans;
  // Returns the field's value, or an empty text when the record has none.
  std::string field(std::string_view key) const;
};

class Logger {
 public:
  explicit Logger(LogFilter filter);

  void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
  // Observers see every event that passes the filter, as a structured record.
  void add_observer(std::function<void(const Record&)> observer);

  bool enabled(std::string_view target, Level level) const {
    return filter_.enabled(target, level);
  }
  void log(Level level, std::string_view target, std::string_view message,
           std::vector<Field> fields = {});
  void flush();

  const LogFilter& filter() const { return filter_; }

 private:
  LogFilter filter_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks_;
  std::vector<std::function<void(const Record&)>> observers_;
};

// The process-wide logger. Until one is installed, events go nowhere.
std::shared_ptr<Logger> global();
// Installs the process-wide logger once; returns false (and changes nothing)
// when one is already installed.
bool install_global(std::shared_ptr<Logger> logger);
// Replaces the process-wide logger unconditionally and returns the previous
// one. For test fixtures that capture what the code under test logs.
std::shared_ptr<Logger> replace_global(std::shared_ptr<Logger> logger);

void log(Level level, std::string_view target, std::string_view message,
         std::vector<Field> fields = {});
inline void trace(std::string_view target, std::string_view message,
                  std::vector<Field> fields = {}) {
  log(Level::trace, target, message, std::move(fields));
}
inline void debug(std::string_view target, std::string_view message,
                  std::vector<Field> fields = {}) {
  log(Level::debug, target, message, std::move(fields));
}
inline void info(std::string_view target, std::string_view message,
                 std::vector<Field> fields = {}) {
  log(Level::info, target, message, std::move(fields));
}
inline void warn(std::string_view target, std::string_view message,
                 std::vector<Field> fields = {}) {
  log(Level::warn, target, message, std::move(fields));
}
inline void error(std::string_view target, std::string_view message,
                  std::vector<Field> fields = {}) {
  log(Level::error, target, message, std::move(fields));
}

// A named stretch of work on one thread. Spans nest: every event logged on
// that thread while the scope lives is written inside all open spans, the
// outermost first, each as `name{key=value ...}` before the message (fields
// without a value are left out of the text). Events also carry the field
// "span" with the innermost name (unless the event names a span itself).
class SpanScope {
 public:
  explicit SpanScope(std::string name);
  // A span at a level for a target: entered only when the process-wide
  // filter lets events of that target and level through.
  SpanScope(Level level, std::string_view target, std::string name, std::vector<Field> fields = {});
  ~SpanScope();
  SpanScope(const SpanScope&) = delete;
  SpanScope& operator=(const SpanScope&) = delete;

  bool entered() const { return entered_; }

 private:
  bool entered_ = false;
};

// The innermost span of the calling thread; empty outside any.
const std::string& current_span();
// Every open span of the calling thread, outermost first.
const std::vector<SpanFrame>& current_spans();

// The line format shared by both outputs (UTC time, level, target, message
// and fields).
inline constexpr const char* kLinePattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %n: %v";

}  // namespace ferrovane::platform::logging
