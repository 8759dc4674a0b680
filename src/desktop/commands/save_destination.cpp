#include "desktop/commands/save_destination.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "application/foundation/runtime_preferences_file.hpp"
#include "desktop/state/temporary_files.hpp"
#include "domain/shared/uuid.hpp"
#include "platform/logging/setup.hpp"
#include "platform/shell/single_instance.hpp"

namespace ferrovane::desktop::commands {

namespace fs = std::filesystem;

namespace {

// How far a chain of links is followed; the system gives up at 40 as well.
constexpr int kMaxLinks = 40;
// How many entries of one of the program's folders are looked at, and how
// deep: far more than any of them holds.
constexpr std::size_t kMaxEntries = 20'000;
constexpr int kMaxDepth = 4;

// What the system knows a file by, whatever its name.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  auto operator<=>(const Identity&) const = default;
};

Identity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino};
}

std::optional<Identity> identity_at(const fs::path& path, bool follow) {
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  return identity_of(st);
}

// The program's own places, by identity: whole folders (with all they hold),
// the names in a folder that begin with a prefix, and files wherever they
// are linked.
struct OwnPlaces {
  std::set<Identity> folders;
  std::vector<std::pair<Identity, std::string>> prefixes;
  std::set<Identity> files;

  // Every entry of `folder` (and below it) whose name begins with `prefix`:
  // the files by identity, the folders too when `whole`.
  void add_entries(const fs::path& folder, std::string_view prefix, int depth = 0) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::size_t seen = 0;
    for (; !ec && it != fs::directory_iterator() && seen < kMaxEntries; it.increment(ec), ++seen) {
      const fs::path entry = it->path();
      if (!entry.filename().string().starts_with(prefix)) continue;
      struct stat st {};
      if (::lstat(entry.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (depth < kMaxDepth) add_entries(entry, {}, depth + 1);
        continue;
      }
      if (!S_ISLNK(st.st_mode)) files.insert(identity_of(st));
    }
  }
  void add_folder(const fs::path& folder) {
    if (folder.empty()) return;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return;  // nothing there to reach
    if (!S_ISDIR(st.st_mode)) {
      files.insert(identity_of(st));
      return;
    }
    folders.insert(identity_of(st));
    add_entries(folder, {});
  }
  void add_prefix(const fs::path& folder, std::string prefix) {
    if (folder.empty()) return;
    if (const auto id = identity_at(folder, true)) {
      add_entries(folder, prefix);
      prefixes.emplace_back(*id, std::move(prefix));
    }
  }
  void add_file(const fs::path& file) {
    if (const auto id = identity_at(file, true)) files.insert(*id);
  }
};

// The database and the files beside it of its name.
void add_database(OwnPlaces& places, const CommandState& state) {
  if (state.database_path.empty()) return;
  std::string reason;
  const fs::path database = resolve_as_opened(state.database_path.lexically_normal(), reason);
  if (database.empty()) return;
  const std::string name = database.filename().string();
  places.add_file(database);
  // The write-ahead log, the shared memory, the journal; the recovery file
  // and the safety copies; a restore's staged copy.
  places.add_prefix(database.parent_path(), name + "-");
  places.add_prefix(database.parent_path(), name + ".");
  places.add_prefix(database.parent_path(), ".ferrovane-restore-");
}

OwnPlaces own_places(const CommandState& state) {
  OwnPlaces places;
  add_database(places, state);
  if (!state.device_id_file.empty()) {
    // Each with the temporary file its writer renames over it.
    const fs::path config = state.device_id_file.parent_path();
    places.add_file(state.device_id_file);
    places.add_prefix(config, state.device_id_file.filename().string());
    places.add_prefix(config, std::string(application::foundation::kRuntimePreferencesFile));
  }
  for (const auto& own : state.own_paths) places.add_folder(own);
  // The log the program writes, and the single-instance socket's folder.
  places.add_folder(platform::logging::log_folder(platform::logging::home_dir()));
  places.add_folder(
      platform::shell::SingleInstance::default_socket_path("ferrovane").parent_path());
  std::error_code ec;
  if (const auto exe = fs::read_symlink("/proc/self/exe", ec); !ec && exe.is_absolute()) {
    places.add_file(exe);
    places.add_prefix(exe.parent_path(), "." + exe.filename().string() + ".update-");
  }
  return places;
}

bool names_a_file(const fs::path& chosen) {
  if (chosen.empty() || chosen.native().find('\0') != std::string::npos) return false;
  if (!chosen.is_absolute() || !chosen.has_filename()) return false;
  const fs::path name = chosen.filename();
  return name != "." && name != "..";
}

// Opens `folder` (absolute, as resolved: no "." or "..") one component at a
// time from the root, never through a link, collecting the identity of every
// folder on the way. -1 with errno set when a component cannot be opened (a
// link there now is ELOOP or ENOTDIR: the folder changed since it was
// resolved).
int open_folder_chain(const fs::path& folder, std::vector<Identity>& chain) {
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<std::string> parts;
  for (const auto& part : folder.relative_path()) parts.push_back(part.string());
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  for (std::size_t i = 0;; ++i) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int code = errno;
      ::close(fd);
      errno = code;
      return -1;
    }
    chain.push_back(identity_of(st));
    if (i == parts.size()) break;
    if (parts[i] == "." || parts[i] == ".." || parts[i].empty()) {
      ::close(fd);
      errno = ENOENT;
      return -1;
    }
    // The last folder is opened for reading when it may be (its renames are
    // then flushed through it), any other only as a place on the way.
    const bool last = i + 1 == parts.size();
    int next = -1;
    if (last)
      next = ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && (!last || errno == EACCES))
      next = ::openat(fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int code = errno;
    ::close(fd);
    if (next < 0) {
      errno = code;
      return -1;
    }
    fd = next;
  }
  return fd;
}

std::uint64_t random_word() {
  static thread_local std::mt19937_64 random = [] {
    std::random_device seed;
    return std::mt19937_64((static_cast<std::uint64_t>(seed()) << 32) ^
                           static_cast<std::uint64_t>(seed()) ^
                           static_cast<std::uint64_t>(::getpid()));
  }();
  return random();
}

std::string temporary_name(TemporaryForm form, const std::string& target) {
  if (form == TemporaryForm::backup)
    return ".ferrovane-export-" + domain::shared::Uuid::now_v7().to_string() + ".tmp";
  // The target's name is cut so that the temporary one stays a legal length.
  return fmt::format(".{}.{:016x}.part", target.substr(0, 64), random_word());
}

}  // namespace

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

fs::path HeldFolder::through(std::string_view entry) const {
  return fs::path(fmt::format("/proc/self/fd/{}", fd_)) / fs::path(std::string(entry));
}

bool is_database_file(const CommandState& state, const struct stat& st) {
  OwnPlaces places;
  add_database(places, state);
  return places.files.count(identity_of(st)) > 0;
}

fs::path resolve_as_opened(const fs::path& path, std::string& reason) {
  fs::path current = path;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::error_code ec;
    const fs::path name = current.filename();
    if (name.empty() || name == "." || name == "..") {
      // A link to a folder: where it leads (writing there fails).
      fs::path out = fs::weakly_canonical(current, ec);
      if (ec) reason = ec.message();
      return ec ? fs::path() : out;
    }
    const fs::path folder =
        fs::weakly_canonical(current.has_parent_path() ? current.parent_path() : ".", ec);
    if (ec) {
      reason = ec.message();
      return {};
    }
    const fs::path at = folder / name;
    const auto status = fs::symlink_status(at, ec);
    if (!fs::is_symlink(status)) return at;
    const fs::path target = fs::read_symlink(at, ec);
    if (ec) {
      reason = ec.message();
      return {};
    }
    current = target.is_absolute() ? target : folder / target;
  }
  reason = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
  return {};
}

DestinationCheck check_save_destination(const CommandState& state, const fs::path& chosen) {
  DestinationCheck out;
  if (!names_a_file(chosen)) {
    out.verdict = DestinationVerdict::not_a_path;
    return out;
  }
  out.resolved = resolve_as_opened(chosen, out.reason);
  if (out.resolved.empty()) {
    out.verdict = DestinationVerdict::unresolvable;
    return out;
  }
  const fs::path folder_path = out.resolved.parent_path();
  const std::string name = out.resolved.filename().string();
  std::vector<Identity> chain;
  const int fd = open_folder_chain(folder_path, chain);
  if (fd < 0) {
    out.verdict = DestinationVerdict::unresolvable;
    out.reason = std::system_category().message(errno);
    return out;
  }
  auto folder = std::make_shared<const HeldFolder>(fd, folder_path);
  if (name == "." || name == ".." || name.empty()) {
    out.verdict = DestinationVerdict::not_a_path;
    return out;
  }
  struct stat existing {};
  const bool exists = ::fstatat(fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;

  // Everything is judged on the folder held open: its own identity and that
  // of every folder above it, and what now has the name in it.
  const OwnPlaces places = own_places(state);
  bool own = std::any_of(chain.begin(), chain.end(),
                         [&](const Identity& id) { return places.folders.count(id) > 0; });
  for (const auto& [prefix_folder, prefix] : places.prefixes)
    own = own || (prefix_folder == chain.back() && name.starts_with(prefix));
  if (exists) {
    const Identity id = identity_of(existing);
    own = own || places.files.count(id) > 0 || places.folders.count(id) > 0;
  }
  if (own) {
    out.verdict = DestinationVerdict::own_file;
    return out;
  }
  out.folder = std::move(folder);
  out.name = name;
  out.exists = exists;
  out.existing = existing;
  return out;
}

void write_checked_destination(const DestinationCheck& checked, const fs::path& notes_folder,
                               TemporaryForm form, mode_t mode,
                               const std::function<void(const NewFile&)>& fill) {
  if (checked.verdict != DestinationVerdict::allowed || !checked.folder || checked.name.empty())
    throw std::logic_error("a destination is written only once it is allowed");
  const HeldFolder& folder = *checked.folder;
  // A file the person could not write (a read-only one) is not replaced: the
  // rename needs only the folder to be writable, but a file given no write
  // permission is refused as opening it for writing would be.
  if (checked.exists && S_ISREG(checked.existing.st_mode) &&
      ((checked.existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
       ::faccessat(folder.fd(), checked.name.c_str(), W_OK, AT_EACCESS) != 0))
    throw std::system_error(EACCES, std::generic_category());
  // Noted before it is made, so that one a kill leaves behind is removed at
  // the next start; removed before its note.
  std::optional<state::TemporaryNote> note;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 64 && fd < 0; ++attempt) {
    temporary = temporary_name(form, checked.name);
    note.emplace(notes_folder, folder.path() / temporary);
    fd = ::openat(folder.fd(), temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) break;
    const int code = errno;
    note.reset();
    if (code != EEXIST) throw std::system_error(code, std::generic_category());
  }
  if (fd < 0) throw std::system_error(EEXIST, std::generic_category());
  struct Removal {
    const HeldFolder& folder;
    const std::string& name;
    bool armed = true;
    ~Removal() {
      if (armed) ::unlinkat(folder.fd(), name.c_str(), 0);
    }
  } removal{folder, temporary};
  state::temporary_created(folder.path() / temporary);
  try {
    fill(NewFile{fd, folder.through(temporary)});
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category());
  // On disk, whatever file the filler left at the name, then in place.
  const int written = ::openat(folder.fd(), temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (written < 0) throw std::system_error(errno, std::generic_category());
  if (::fsync(written) != 0) {
    const int code = errno;
    ::close(written);
    throw std::system_error(code, std::generic_category());
  }
  ::close(written);
  if (::renameat(folder.fd(), temporary.c_str(), folder.fd(), checked.name.c_str()) != 0)
    throw std::system_error(errno, std::generic_category());
  removal.armed = false;
  // The rename made durable; a failure (a folder held only as a place) only
  // weakens durability.
  [[maybe_unused]] const int flushed = ::fsync(folder.fd());
}

}  // namespace ferrovane::desktop::commands
