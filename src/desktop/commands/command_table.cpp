#include "desktop/commands/command_table.hpp"

#include <array>

#include "desktop/commands/app/app_commands.hpp"
#include "desktop/commands/not_built.hpp"

namespace ferrovane::desktop::commands {
namespace {

constexpr std::array kBuilt{
    at_once<&app_get_build_info>("app_get_build_info"),
    at_once<&log_frontend_error, Req<"kind", FrontendErrorKind>>("log_frontend_error"),
    CommandEntry{"await_app_ready", EntryKind::Task, &await_app_ready},
    task<&close_splashscreen>("close_splashscreen"),
};

constexpr auto kTable = [] {
  std::array<CommandEntry, kBuilt.size() + kNotBuilt.size()> table{};
  std::size_t i = 0;
  for (const CommandEntry& entry : kBuilt) table[i++] = entry;
  for (std::string_view name : kNotBuilt) table[i++] = CommandEntry{name, EntryKind::Task, &not_available};
  return table;
}();

constexpr bool names_are_unique() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    for (std::size_t j = i + 1; j < kTable.size(); ++j) {
      if (kTable[i].name == kTable[j].name) return false;
    }
  }
  return true;
}

static_assert(kTable.size() == kCommandCount, "every command name is in the table exactly once");
static_assert(names_are_unique(), "a name is both built and listed as not built, or listed twice");

}  // namespace

std::span<const CommandEntry> command_table() { return kTable; }

}  // namespace ferrovane::desktop::commands
