#include "desktop/auth/device_id.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "desktop/state/device_id.hpp"
#include "desktop/state/state_error.hpp"
#include "domain/errors/error_kind.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::desktop::auth {

namespace fs = std::filesystem;
using domain::errors::ErrorKind;

namespace {

std::string trim(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Written as the start-up writes it (whole, then renamed over the name), its
// failures answered as this layer's.
void write_id(const fs::path& file, const std::string& id) {
  try {
    state::write_device_id(file, id);
  } catch (const state::StateError& e) {
    throw ErrorKind::internal(e.what());
  }
}

}  // namespace

namespace {

// What tells one version of the file from another, read without opening it.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

struct KeptId {
  FileStamp stamp;
  std::string id;
};

// What the process knows of one device id file: the content last read, the
// answer of the last look, and the watch on the file's folder that tells
// whether the file may have changed since.
struct Watched {
  std::optional<KeptId> kept;
  std::optional<domain::shared::Result<std::string>> answer;
  int watch = -1;  // the folder's watch; -1: none, every look reads the file's status
  std::string name;
  bool changed = true;  // an event of the folder named the file (or the folder) since the last look
  std::chrono::steady_clock::time_point looked;
};

// Whatever happens to a name in the folder, or to the folder itself, but
// not every write: the folder is usually the database's too, and an event
// for each page the engine writes to the file or its log costs every commit
// a little in the kernel (and fills the queue). A rewrite of the id file ends
// with its close (or a rename onto it), which is an event; one still open
// is seen by the look at least every second below.
constexpr std::uint32_t kFolderEvents = IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR;
// The status is read at least this often even while no event came, for a
// change no event of the folder shows (the file written through a hard link
// in another folder, a folder above it renamed).
constexpr std::chrono::seconds kLookAtLeastEvery{1};

std::mutex g_kept_mutex;
std::unordered_map<std::string, Watched> g_kept;
int g_events = -2;  // the process's inotify descriptor; -2: not made yet, -1: none to be had

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

domain::shared::Result<std::string> read_whole_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return domain::shared::fail(std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return domain::shared::fail(std::strerror(errno));
  return trim(text);
}

void forget_watch(int watch) {
  for (auto& [path, w] : g_kept) {
    if (w.watch != watch) continue;
    w.watch = -1;
    w.changed = true;
  }
}

// Reads every event queued since the last look (the kernel queues an event
// before the call that made the change returns, so a change finished before
// this look is seen by it).
void take_events_locked() {
  if (g_events < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(g_events, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0 && errno != EAGAIN) {
        // The queue cannot be read: look at every file's status from now on.
        ::close(g_events);
        g_events = -1;
        for (auto& [path, w] : g_kept) {
          w.watch = -1;
          w.changed = true;
        }
      }
      return;
    }
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, buffer + at, sizeof event);
      const std::string_view name(buffer + at + sizeof event,
                                  ::strnlen(buffer + at + sizeof event, event.len));
      at += static_cast<ssize_t>(sizeof event + event.len);
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        for (auto& [path, w] : g_kept) w.changed = true;
        continue;
      }
      if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0) {
        // The folder is gone or moved: the watch no longer follows the path.
        if ((event.mask & IN_IGNORED) == 0) ::inotify_rm_watch(g_events, event.wd);
        forget_watch(event.wd);
        continue;
      }
      for (auto& [path, w] : g_kept)
        if (w.watch == event.wd && name == w.name) w.changed = true;
    }
  }
}

void watch_folder_locked(const fs::path& file, Watched& w) {
  if (g_events == -2) {
    g_events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (g_events < 0) g_events = -1;
  }
  if (g_events < 0) return;
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const int watch = ::inotify_add_watch(g_events, folder.c_str(), kFolderEvents);
  if (watch < 0) return;
  w.watch = watch;
  w.name = file.filename().string();
}

// `named`: an event named the file, so its content is read again even where
// its status looks the same (a rewrite of the same length within one tick
// of the file system's clock leaves the status as it was).
domain::shared::Result<std::string> look_locked(const fs::path& file, Watched& w, bool named) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return domain::shared::fail(std::strerror(errno));
  const FileStamp stamp{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim),
                        nanoseconds(st.st_ctim)};
  if (!named && w.kept && w.kept->stamp == stamp) return w.kept->id;
  auto read = read_whole_file(file);
  if (!read) {
    // A file that changed but cannot be read now (no descriptor left, say)
    // leaves the id this process already knows in force.
    if (w.kept) return w.kept->id;
    return read;
  }
  w.kept = KeptId{stamp, read.value()};
  return read;
}

}  // namespace

domain::shared::Result<std::string> read_device_id_file(const fs::path& file) {
  std::lock_guard lock(g_kept_mutex);
  take_events_locked();
  Watched& w = g_kept[file.native()];
  const auto now = std::chrono::steady_clock::now();
  if (w.watch >= 0 && !w.changed && w.answer && now - w.looked < kLookAtLeastEvery)
    return *w.answer;
  // The watch comes first: a change made while the status is read is then
  // an event the next look finds.
  const bool named = w.watch >= 0 && w.changed && w.answer.has_value();
  if (w.watch < 0) watch_folder_locked(file, w);
  w.changed = false;
  w.looked = now;
  w.answer = look_locked(file, w, named);
  return *w.answer;
}

std::string resolve_device_id(const fs::path& file, const std::optional<std::string>& requested) {
  if (requested) {
    const auto id = domain::shared::Uuid::parse(*requested);
    if (!id) throw ErrorKind::validation("deviceId must be a UUID");
    const std::string text = id.value().to_string();
    write_id(file, text);
    return text;
  }
  std::error_code ec;
  if (fs::exists(file, ec)) {
    auto stored = read_device_id_file(file);
    if (!stored) throw ErrorKind::internal("failed to read device_id file: " + stored.error());
    return std::move(stored).value();
  }
  const std::string fresh = domain::shared::Uuid::now_v7().to_string();
  write_id(file, fresh);
  return fresh;
}

}  // namespace ferrovane::desktop::auth
