#include "desktop/commands/arguments.hpp"

#include <fmt/format.h>

namespace ferrovane::desktop::commands {

std::string not_registered_text(std::string_view command, std::string_view key) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
      "this command",
      key, command);
}

}  // namespace ferrovane::desktop::commands
