#include "desktop/logging/events.hpp"

#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>

namespace ferrovane::desktop::logging {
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

void default_sink(const Event& event) {
  std::string line = event.target;
  if (!event.span.empty()) line += "{" + event.span + "}";
  line += ": " + event.message;
  for (const Field& f : event.fields) line += " " + f.key + "=" + f.value;
  spdlog::log(to_spdlog(event.level), "{}", line);
}

std::mutex g_mutex;
std::shared_ptr<const Sink> g_sink;

std::shared_ptr<const Sink> current() {
  std::lock_guard lock(g_mutex);
  return g_sink;
}

}  // namespace

std::string Event::field(std::string_view key) const {
  for (const Field& f : fields) {
    if (f.key == key) return f.value;
  }
  return {};
}

Sink set_sink(Sink sink) {
  std::shared_ptr<const Sink> next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(g_mutex);
  std::shared_ptr<const Sink> previous = std::exchange(g_sink, std::move(next));
  return previous ? *previous : Sink{};
}

void write(Event event) {
  auto sink = current();
  if (sink) {
    (*sink)(event);
  } else {
    default_sink(event);
  }
}

void write(Level level, std::string_view target, std::string_view message, std::vector<Field> fields) {
  write(Event{level, std::string(target), std::string(message), std::move(fields), {}});
}

}  // namespace ferrovane::desktop::logging
