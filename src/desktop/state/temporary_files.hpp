// The temporary files the program makes in the person's folders (an export's
// or a backup's file beside the one chosen, renamed over it once complete).
//
// Each is noted before it is created: a small file in the data folder's
// "temporary-files" folder holding the temporary's path and a line feed.
// The note goes once the temporary has been renamed into place or deleted,
// and the folder with its last note.
// A process killed in between leaves the note, and the next start removes
// the temporary it names (only a name of the program's own temporary form)
// and the note.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace ferrovane::desktop::state {

// The notes' folder of the database at `database_path`; empty when there is
// no database path.
std::filesystem::path temporary_notes_folder(const std::filesystem::path& database_path);

// Whether a file name has one of the forms the program gives its temporary
// files: ".<name>.<16 hex>.part" (exports) and ".ferrovane-export-<uuid>.tmp"
// (backups).
bool is_temporary_name(std::string_view name);

// The note of one temporary file, for as long as the object lives. With an
// empty folder, or when the note cannot be written, there is none: the file
// is still made, it is only not found again after a kill.
class TemporaryNote {
 public:
  TemporaryNote(const std::filesystem::path& notes_folder, const std::filesystem::path& temporary);
  ~TemporaryNote();
  TemporaryNote(const TemporaryNote&) = delete;
  TemporaryNote& operator=(const TemporaryNote&) = delete;

 private:
  std::filesystem::path note_;
};

// Deletes every noted temporary file that is still there, and the journal
// the database engine keeps beside a copy it writes ("<temporary>-journal"),
// then the notes. Returns how many files were deleted; never fails.
std::size_t remove_noted_temporaries(const std::filesystem::path& notes_folder);

// Test seam: called with each temporary file once it has been created and
// noted, before anything is written into it.
using TemporaryHook = std::function<void(const std::filesystem::path& temporary)>;
void set_temporary_hook(TemporaryHook hook);
void temporary_created(const std::filesystem::path& temporary);

}  // namespace ferrovane::desktop::state
