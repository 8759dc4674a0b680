// The table of the 380 command names the front end can call, fixed at build
// time: the built entries and the names of kNotBuilt.
#pragma once

#include <span>

#include "desktop/commands/engine.hpp"

namespace ferrovane::desktop::commands {

inline constexpr std::size_t kCommandCount = 380;

std::span<const CommandEntry> command_table();

}  // namespace ferrovane::desktop::commands
