/*
 * Delivers log events to one replaceable sink, falling back to the platform logger when none is
 * installed. Both write overloads end in the one taking an Event, which copies the shared sink
 * pointer under the mutex and calls the sink after unlocking. set_sink swaps that pointer under
 * the same mutex.
 */
#include "desktop/logging/events.hpp"

#include "platform/logging/logger.hpp"

#include <memory>
#include <mutex>

namespace ferrovane::desktop::logging {
namespace {

platform::logging::Level to_platform(Level level) {
  switch (level) {
    case Level::trace:
      return platform::logging::Level::trace;
    case Level::debug:
      return platform::logging::Level::debug;
    case Level::info:
      return platform::logging::Level::info;
    case Level::warn:
      return platform::logging::Level::warn;
    case Level::error:
      return platform::logging::Level::error;
  }
  // Reached only by a value outside the enumerators, such as a cast integer.
  return platform::logging::Level::info;
}

// The process-wide logger of the platform layer; the enclosing span travels
// as the field "span".
void default_sink(const Event& event) {
  std::vector<platform::logging::Field> fields;
  fields.reserve(event.fields.size() + 1);
  if (!event.span.empty()) fields.push_back({"span", event.span});
  for (const Field& f : event.fields) fields.push_back({f.key, f.value});
  platform::logging::log(to_platform(event.level), event.target, event.message, std::move(fields));
}

std::mutex g_mutex;
std::shared_ptr<const Sink> g_sink;

// The returned pointer keeps the sink alive through a call even if set_sink replaces it meanwhile.
std::shared_ptr<const Sink> current() {
  std::lock_guard lock(g_mutex);
  return g_sink;
}

}  // namespace

// With duplicate keys the first match wins.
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
  // An empty result means the default was in force, so passing it back restores that default.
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

void write(Level level, std::string_view target, std::string_view message,
           std::vector<Field> fields) {
  write(Event{level, std::string(target), std::string(message), std::move(fields), {}});
}

}  // namespace ferrovane::desktop::logging
