// Structured log events of the desktop layer: a target (the module path of
// the code that writes it), a level, a message, named fields and, for events
// written inside a command, the name of the command's span.
//
// Events go to one process-wide sink. The default sink is the platform's
// logger (its filter and outputs); tests replace it to look at what was
// written. Swapping the sink is safe while events are written.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::desktop::logging {

enum class Level { trace, debug, info, warn, error };

struct Field {
  std::string key;
  std::string value;
};

struct Event {
  Level level = Level::info;
  std::string target;
  std::string message;
  std::vector<Field> fields;
  std::string span;  // the enclosing command span, empty outside one

  // The field's value, or an empty text when the event has none.
  [[nodiscard]] std::string field(std::string_view key) const;
};

using Sink = std::function<void(const Event&)>;

// Installs `sink` (an empty one restores the default) and returns the previous one.
Sink set_sink(Sink sink);

void write(Event event);
void write(Level level, std::string_view target, std::string_view message,
           std::vector<Field> fields = {});

}  // namespace ferrovane::desktop::logging
