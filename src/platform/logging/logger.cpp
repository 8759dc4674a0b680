#include "platform/logging/logger.hpp"

#include "platform/logging/log_text.hpp"

#include <spdlog/details/log_msg.h>

#include <atomic>
#include <utility>

namespace ferrovane::platform::logging {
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

std::atomic<std::shared_ptr<Logger>>& global_cell() {
  static std::atomic<std::shared_ptr<Logger>> cell;
  return cell;
}

thread_local std::vector<SpanFrame> t_spans;

const std::string& empty_text() {
  static const std::string empty;
  return empty;
}

// A field's value as a line at `level` shows it: a debug-only value above
// DEBUG by its leading word alone ("CreateCustomerRequest { name: .. }" is
// "CreateCustomerRequest"), anything else cut to the line's length.
std::string shown_value(const Field& f, Level level) {
  if (!f.debug_only || level == Level::trace || level == Level::debug) return cut_for_log(f.value);
  const std::size_t end = f.value.find_first_of(" {(\"[\n");
  return cut_for_log(std::string_view(f.value).substr(0, end));
}

// "outer{a=1}:inner{b=2}: " for the open spans; fields without a value are left out.
std::string span_prefix(const std::vector<SpanFrame>& spans, Level level) {
  std::string out;
  for (const auto& span : spans) {
    if (!out.empty()) out += ':';
    out += span.name;
    bool first = true;
    for (const auto& f : span.fields) {
      const std::string value = shown_value(f, level);
      if (value.empty()) continue;
      out += first ? '{' : ' ';
      first = false;
      out += f.key;
      out += '=';
      out += value;
    }
    if (!first) out += '}';
  }
  if (!out.empty()) out += ": ";
  return out;
}

}  // namespace

std::string_view cut_for_log(std::string_view text, std::string& storage) {
  if (text.size() <= kMaxLoggedText) return text;
  std::size_t end = kMaxLoggedText;
  // Back to the start of a UTF-8 sequence, so the cut never splits a letter.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  storage.assign(text.substr(0, end));
  storage += "… [";
  storage += std::to_string(text.size() - end);
  storage += " bytes cut]";
  return storage;
}

std::string cut_for_log(std::string_view text) {
  std::string storage;
  return std::string(cut_for_log(text, storage));
}

SpanScope::SpanScope(std::string name) : entered_(true) {
  t_spans.push_back({std::move(name), {}, {}});
}
SpanScope::SpanScope(Level level, std::string_view target, std::string name,
                     std::vector<Field> fields) {
  auto logger = global();
  if (logger && logger->enabled(target, level)) {
    t_spans.push_back({std::move(name), std::string(target), std::move(fields)});
    entered_ = true;
  }
}
SpanScope::~SpanScope() {
  if (entered_ && !t_spans.empty()) t_spans.pop_back();
}
const std::string& current_span() {
  return t_spans.empty() ? empty_text() : t_spans.back().name;
}
const std::vector<SpanFrame>& current_spans() {
  return t_spans;
}

std::string SpanFrame::field(std::string_view key) const {
  for (const auto& f : fields) {
    if (f.key == key) return f.value;
  }
  return {};
}

std::string Record::field(std::string_view key) const {
  for (const auto& f : fields) {
    if (f.key == key) return f.value;
  }
  return {};
}

Logger::Logger(LogFilter filter) : filter_(std::move(filter)) {}

void Logger::add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
  std::lock_guard lock(mutex_);
  sinks_.push_back(std::move(sink));
}

void Logger::add_observer(std::function<void(const Record&)> observer) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(observer));
}

void Logger::log(Level level, std::string_view target, std::string_view message,
                 std::vector<Field> fields) {
  if (!filter_.enabled(target, level)) return;
  const Field* named = nullptr;
  for (const auto& f : fields) {
    if (f.key == "span") named = &f;
  }
  // The text shows the open spans before the message, so the field "span"
  // is written out only when the event names a span that is not open.
  const bool span_shown = !t_spans.empty() && (!named || named->value == t_spans.back().name);
  std::string payload = span_prefix(t_spans, level);
  payload += cut_for_log(message);
  for (const auto& f : fields) {
    if (f.key == "span" && span_shown) continue;
    const std::string value = shown_value(f, level);
    if (f.debug_only && value.empty()) continue;
    if (!payload.empty() && payload.back() != ' ') payload += ' ';
    payload += f.key;
    payload += '=';
    payload += value;
  }
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()),
                               to_spdlog(level),
                               spdlog::string_view_t(payload.data(), payload.size()));
  std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
  std::vector<std::function<void(const Record&)>> observers;
  {
    std::lock_guard lock(mutex_);
    sinks = sinks_;
    observers = observers_;
  }
  for (auto& sink : sinks) {
    try {
      sink->log(msg);
    } catch (...) {
      // An output that fails must not take the program down with it.
    }
  }
  if (!observers.empty()) {
    if (!named && !t_spans.empty()) fields.push_back({"span", t_spans.back().name});
    Record record{level, std::string(target), std::string(message), std::move(fields), t_spans};
    for (auto& o : observers) o(record);
  }
}

void Logger::flush() {
  std::lock_guard lock(mutex_);
  for (auto& sink : sinks_) sink->flush();
}

std::shared_ptr<Logger> global() {
  return global_cell().load();
}

bool install_global(std::shared_ptr<Logger> logger) {
  std::shared_ptr<Logger> expected;
  return global_cell().compare_exchange_strong(expected, std::move(logger));
}

std::shared_ptr<Logger> replace_global(std::shared_ptr<Logger> logger) {
  return global_cell().exchange(std::move(logger));
}

void log(Level level, std::string_view target, std::string_view message,
         std::vector<Field> fields) {
  if (auto logger = global()) logger->log(level, target, message, std::move(fields));
}

}  // namespace ferrovane::platform::logging
