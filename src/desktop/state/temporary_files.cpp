/*
 * Keeps a note on disk for as long as a temporary file is in use, so that files whose writer was
 * killed can be found and deleted later. TemporaryNote writes the note on construction and unlinks
 * it on destruction; remove_noted_temporaries sweeps the notes that remain. The sweep takes each
 * note it finds as left over, so it belongs before the first TemporaryNote on that folder. A noted
 * path is deleted only if its file name passes is_temporary_name.
 */
#include "desktop/state/temporary_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <system_error>

#include "desktop/logging/events.hpp"

namespace ferrovane::desktop::state {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "desktop_app_lib::state::temporary_files";
constexpr std::string_view kNotesFolder = "temporary-files";
constexpr std::string_view kNoteSuffix = ".note";

// Lower-case digits only; an empty text is refused.
bool is_hex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return !text.empty();
}

std::mutex g_hook_mutex;
TemporaryHook g_hook;

}  // namespace

fs::path temporary_notes_folder(const fs::path& database_path) {
  if (database_path.empty()) return {};
  return database_path.parent_path() / kNotesFolder;
}

bool is_temporary_name(std::string_view name) {
  // ".<name>.<16 hex>.part"
  if (name.size() > 23 && name.front() == '.' && name.ends_with(".part")) {
    // For ".a.0123456789abcdef.part" (24 characters) the stem is the first 19: its dot sits at
    // index 19 - 17 = 2, with the 16 digits after it. The length test above leaves at least one
    // character for the name.
    const auto stem = name.substr(0, name.size() - 5);
    if (stem.size() > 17 && stem[stem.size() - 17] == '.' && is_hex(stem.substr(stem.size() - 16)))
      return true;
  }
  // ".ferrovane-export-<36 characters of a UUID>.tmp"
  constexpr std::string_view kBackup = ".ferrovane-export-";
  if (name.starts_with(kBackup) && name.ends_with(".tmp") &&
      name.size() == kBackup.size() + 36 + 4) {
    const auto uuid = name.substr(kBackup.size(), 36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
      // Dashes stand where a UUID's 8-4-4-4-12 groups meet.
      const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? uuid[i] != '-' : !is_hex(uuid.substr(i, 1))) return false;
    }
    return true;
  }
  return false;
}

TemporaryNote::TemporaryNote(const fs::path& notes_folder, const fs::path& temporary) {
  if (notes_folder.empty()) return;
  // The folder's error is not looked at: if it could not be made, the open below fails and reports
  // it.
  std::error_code ec;
  fs::create_directories(notes_folder, ec);
  std::random_device seed;
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed() ^
                         static_cast<std::uint64_t>(::getpid()));
  // The name is random, and O_EXCL makes a clash fail instead of overwriting another write's note.
  const fs::path note = notes_folder / fmt::format("{:016x}{}", random(), kNoteSuffix);
  int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  // The folder goes with its last note: made again when another write took
  // it away in between.
  for (int attempt = 0; fd < 0 && errno == ENOENT && attempt < 3; ++attempt) {
    fs::create_directories(notes_folder, ec);
    fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    logging::write(logging::Level::warn, kLogTarget, "temporary file not noted",
                   {{"path", temporary.string()}, {"error", std::strerror(errno)}});
    return;
  }
  // The line feed goes last and so marks a whole note: the sweep ignores a text that does not end
  // in one.
  const std::string text = temporary.string() + "\n";
  std::string_view rest(text);
  bool written = true;
  while (!rest.empty()) {
    const auto n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure too, or the loop might never end.
    if (n <= 0) {
      written = false;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!written) {
    ::unlink(note.c_str());
    return;
  }
  // Set only once the note is whole; while it is empty the destructor touches nothing.
  note_ = note;
}

TemporaryNote::~TemporaryNote() {
  if (note_.empty()) return;
  ::unlink(note_.c_str());
  ::rmdir(note_.parent_path().c_str());  // only when no other note is there
}

std::size_t remove_noted_temporaries(const fs::path& notes_folder) {
  std::size_t removed = 0;
  if (notes_folder.empty()) return removed;
  std::error_code ec;
  fs::directory_iterator it(notes_folder, ec);
  if (ec) return removed;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path note = it->path();
    // Other files are left alone, and the folder then stays, since rmdir removes only an empty
    // one.
    if (!note.filename().string().ends_with(kNoteSuffix)) continue;
    std::ifstream in(note, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A note cut short by a kill while it was written names nothing.
    if (text.size() > 1 && text.back() == '\n' && text.find('\0') == std::string::npos) {
      const fs::path temporary(text.substr(0, text.size() - 1));
      // A relative path would be resolved against this process's working directory, not the
      // writer's.
      if (temporary.is_absolute() && is_temporary_name(temporary.filename().string())) {
        if (::unlink(temporary.c_str()) == 0) {
          ++removed;
          logging::write(logging::Level::info, kLogTarget, "leftover temporary file removed",
                         {{"path", temporary.string()}});
        }
        // A copy made by the database engine (a backup's) has its rollback
        // journal beside it while it is written.
        const fs::path journal(temporary.string() + "-journal");
        // Tried even when the temporary itself was already gone; each of the two counts only if
        // its unlink succeeds.
        if (::unlink(journal.c_str()) == 0) {
          ++removed;
          logging::write(logging::Level::info, kLogTarget, "leftover temporary file removed",
                         {{"path", journal.string()}});
        }
      }
    }
    ::unlink(note.c_str());
  }
  ::rmdir(notes_folder.c_str());
  return removed;
}

void set_temporary_hook(TemporaryHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

void temporary_created(const fs::path& temporary) {
  TemporaryHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    // Copied so that the hook runs without the lock: one that calls set_temporary_hook would
    // otherwise deadlock.
    hook = g_hook;
  }
  if (hook) hook(temporary);
}

}  // namespace ferrovane::desktop::state
