#include "platform/logging/logger.hpp"

#include <spdlog/details/log_msg.h>

#include <atomic>
#include <utility>

namespace ferrovane::platform::logging {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

std::atomic<std::shared_ptr<Logger>>& global_cell() {
  static std::atomic<std::shared_ptr<Logger>> cell;
  return cell;
}

thread_local std::string t_span;

}  // namespace

SpanScope::SpanScope(std::string name) : previous_(std::exchange(t_span, std::move(name))) {}
SpanScope::SpanScope(Level level, std::string_view target, std::string name) : previous_(t_span) {
  auto logger = global();
  if (logger && logger->enabled(target, level)) t_span = std::move(name);
}
SpanScope::~SpanScope() { t_span = std::move(previous_); }
const std::string& current_span() { return t_span; }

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

void Logger::log(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
  if (!filter_.enabled(target, level)) return;
  if (!t_span.empty()) {
    bool named = false;
    for (const auto& f : fields) named = named || f.key == "span";
    if (!named) fields.push_back({"span", t_span});
  }
  std::string payload(message);
  for (const auto& f : fields) {
    payload += ' ';
    payload += f.key;
    payload += '=';
    payload += f.value;
  }
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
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
    Record record{level, std::string(target), std::string(message), std::move(fields)};
    for (auto& o : observers) o(record);
  }
}

void Logger::flush() {
  std::lock_guard lock(mutex_);
  for (auto& sink : sinks_) sink->flush();
}

std::shared_ptr<Logger> global() { return global_cell().load(); }

bool install_global(std::shared_ptr<Logger> logger) {
  std::shared_ptr<Logger> expected;
  return global_cell().compare_exchange_strong(expected, std::move(logger));
}

std::shared_ptr<Logger> replace_global(std::shared_ptr<Logger> logger) {
  return global_cell().exchange(std::move(logger));
}

void log(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
  if (auto logger = global()) logger->log(level, target, message, std::move(fields));
}

}  // namespace ferrovane::platform::logging
