// Where a file the person chose may be written.
//
// Every command that writes to a path that came from the page or from a save
// dialog (the table and report exports, the diagnostics report, the portable
// backup, and any later one) asks `check_save_destination` first and writes
// nothing when it refuses. The path is resolved as the system will open it:
// the real path of its folder, and the last component followed when it is a
// link (to where the link points, as often as it points on). The result is
// refused when it is, or lies inside, one of the program's own places:
//
// - the live database, and every file beside it whose name continues the
//   database's name ("-wal", "-shm", the restore's recovery file, the safety
//   copies "<name>.<label>-<ms>.bak"), and a restore's staged copy;
// - the device id file and the runtime preferences beside it;
// - the folders and files the start-up names in `CommandState::own_paths`
//   (the data folder, the configuration folder, the file store's credential
//   folder with the database key and the tokens);
// - the running executable, and the update file a download writes beside it.
//
// A path that is empty, relative, holds a NUL (the system would cut it
// there and write another file than the one named) or names no file is
// refused as not being a save path. Each command answers a refusal with its
// own texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/commands/context/context.hpp"

namespace ferrovane::desktop::commands {

// The refusal text of the exports.
inline constexpr std::string_view kOwnFilesText =
    "Choose a location outside the application's own files.";

enum class DestinationVerdict : std::uint8_t {
  allowed,
  not_a_path,    // empty, relative, a NUL, no file name, "." or ".."
  own_file,      // one of the program's own places
  unresolvable,  // its folder cannot be resolved (`reason`: the system's text)
};

struct DestinationCheck {
  DestinationVerdict verdict = DestinationVerdict::allowed;
  // Where the system would write: set unless the path was refused as not
  // being a save path or could not be resolved.
  std::filesystem::path resolved;
  std::string reason;
};

DestinationCheck check_save_destination(const CommandState& state,
                                        const std::filesystem::path& chosen);

// The path as the system will open it for writing: the real path of its
// folder and its last component, followed while that is a link. Empty, with
// the system's text in `reason`, when the folder cannot be resolved.
std::filesystem::path resolve_as_opened(const std::filesystem::path& path, std::string& reason);

}  // namespace ferrovane::desktop::commands
