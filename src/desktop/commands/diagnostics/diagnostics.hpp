// The diagnostics export: a short text for support staff, written to a file
// the user chose. It holds when and on what it was made, five counters of the
// change outbox and the device's sync state, and the recent log events
// reduced to time, level and origin. No business data, message text, key,
// passphrase, token or provision code ever reaches it: of a log line only the
// three leading words are kept, and each must have the shape of a timestamp,
// a level and a module path.
//
// The destination comes from the front end, so it is checked: the shared
// save-destination check (commands/save_destination.hpp: an absolute path
// without a NUL, none of the program's own files or folders, resolved as the
// system opens it), then inside the user's home folder, the temporary folder
// or a mounted medium, and a regular file or none yet. Any refusal answers
// like a failed write.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "desktop/commands/save_destination.hpp"
#include "desktop/error/command_error.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}  // namespace ferrovane::desktop::commands

namespace ferrovane::desktop::commands::diagnostics {

inline constexpr std::string_view kLogTarget = "desktop_app_lib::commands::diagnostics";
inline constexpr std::size_t kMaxEvents = 200;
inline constexpr std::size_t kMaxFiles = 3;
inline constexpr std::uintmax_t kTailBytes = 65'536;

// INTERNAL "Diagnostics export failed. Please try another location."
error::CommandError diagnostics_export_failed();

// "time LEVEL target" of one log line, or nothing when the line does not
// qualify.
std::optional<std::string> event_of_line(std::string_view line);

// The recent events of the newest three "ferrovane.log*" files of `folder`
// (the last 64 KiB of each), at most 200, oldest first. Never fails.
std::vector<std::string> collect_log_files(const std::filesystem::path& folder);

// RFC 3339 in UTC with as many fraction digits as needed (0, 3, 6 or 9) and
// the offset "+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

// Why `destination` may not receive a report (a text for the log), or
// nothing, with the checked destination (its folder held open) the report
// is then written to in `checked`.
std::optional<std::string> refused_destination(const CommandState& state,
                                               const std::filesystem::path& destination,
                                               const std::filesystem::path& home,
                                               DestinationCheck& checked);

struct ExportInputs {
  std::filesystem::path destination;
  std::filesystem::path log_folder;
  std::filesystem::path home;
  std::chrono::system_clock::time_point now;
};

// Counts, events, report and write; returns the number of event lines.
// Throws CommandError (always the diagnostics_export_failed record).
std::size_t export_report(const CommandState& state, const ExportInputs& inputs);

Answer export_diagnostics(Engine& engine, const Call& call,
                          std::shared_ptr<const CommandState> state, std::string destination_path);

}  // namespace ferrovane::desktop::commands::diagnostics
