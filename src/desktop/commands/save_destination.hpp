// Where a file the person chose may be written, and how it is written there.
//
// Every command that writes to a path that came from the page or from a save
// dialog (the table and report exports, the diagnostics report, the portable
// backup, and any later one) asks `check_save_destination` first and writes
// nothing when it refuses; when it allows, the command writes through
// `write_checked_destination` and nothing else. The path is resolved as the
// system will open it: the real path of its folder, and the last component
// followed when it is a link (to where the link points, as often as it points
// on). That folder is then opened, one component at a time and never through
// a link, and held open: the check looks at the folder it holds, and the
// write goes into that same folder, whatever its path names in between.
//
// The result is refused when it is, or lies inside, one of the program's own
// places, compared by what the system identifies a file by (its device and
// inode), so that no other spelling, bind mount or hard link reaches them:
//
// - the live database, and every file beside it whose name continues the
//   database's name ("-wal", "-shm", the restore's recovery file, the safety
//   copies "<name>.<label>-<ms>.bak"), and a restore's staged copy;
// - the device id file and the runtime preferences beside it;
// - the folders and files the start-up names in `CommandState::own_paths`
//   (the data folder, the configuration folder, the file store's credential
//   folder with the database key and the tokens);
// - the log folder and the folder of the single-instance socket;
// - the running executable, and the update file a download writes beside it;
// - any file elsewhere that is one of the files above under another name (a
//   hard link of it).
//
// A path that is empty, relative, holds a NUL (the system would cut it
// there and write another file than the one named) or names no file is
// refused as not being a save path. Each command answers a refusal with its
// own texts.
//
// The file is never written in place: a new file of the program's own
// temporary form is made beside the destination (noted for the start-up
// sweep, desktop/state/temporary_files.hpp), filled, put on disk and renamed
// over the name. Whatever else has the destination's name (a hard link of
// another file) keeps its bytes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
  unresolvable,  // its folder cannot be resolved or opened (`reason`: the system's text)
};

// The folder of an allowed destination, open for as long as the object lives.
class HeldFolder {
 public:
  HeldFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  int fd() const { return fd_; }
  // The folder's path when it was opened (for messages and the notes).
  const std::filesystem::path& path() const { return path_; }
  // A path to `entry` in this folder that the system resolves through the
  // open folder, not through its name: for the writers that open files by
  // path themselves.
  std::filesystem::path through(std::string_view entry) const;

 private:
  int fd_;
  std::filesystem::path path_;
};

struct DestinationCheck {
  DestinationVerdict verdict = DestinationVerdict::allowed;
  // Where the system would write: set unless the path was refused as not
  // being a save path or could not be resolved.
  std::filesystem::path resolved;
  std::string reason;
  // When allowed: the resolved folder, held open, and the file's name in it.
  std::shared_ptr<const HeldFolder> folder;
  std::string name;
  // When allowed and something has the name already: what it is (not
  // following a link).
  bool exists = false;
  struct stat existing {};
};

DestinationCheck check_save_destination(const CommandState& state,
                                        const std::filesystem::path& chosen);

// Whether the file `st` describes is the live database or one of the files
// beside it of its name (by device and inode, whatever its name).
bool is_database_file(const CommandState& state, const struct stat& st);

// The temporary file's form: ".<name>.<16 hex>.part" or, for a backup,
// ".ferrovane-export-<uuid>.tmp".
enum class TemporaryForm : std::uint8_t { part, backup };

// The new file as its filler gets it: open for writing, empty, and reachable
// at `path` (through the held folder) for writers that open it themselves.
// A filler may also put another file at `path` (renamed or copied there).
struct NewFile {
  int fd = -1;
  std::filesystem::path path;
};

// Writes an allowed destination: a new file (mode `mode` before the umask)
// in the held folder, noted in `notes_folder`, given to `fill`, put on disk
// and renamed over the name. Throws std::system_error for the system's
// failures (the filler's own exceptions pass through); a failure leaves the
// destination as it was and the new file removed.
void write_checked_destination(const DestinationCheck& checked,
                               const std::filesystem::path& notes_folder, TemporaryForm form,
                               mode_t mode, const std::function<void(const NewFile&)>& fill);

// The path as the system will open it for writing: the real path of its
// folder and its last component, followed while that is a link. Empty, with
// the system's text in `reason`, when the folder cannot be resolved.
std::filesystem::path resolve_as_opened(const std::filesystem::path& path, std::string& reason);

}  // namespace ferrovane::desktop::commands
