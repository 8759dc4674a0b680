/*
 * Loads and replaces the preferences file through plain file calls, reporting failures as Result
 * errors. Neither load nor write takes the mutex: a caller that changes preferences must hold
 * lock_runtime_preferences from before the load until after the write, or another thread's change
 * in between is lost.
 */
#include "application/foundation/runtime_preferences_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ferrovane::application::foundation {

namespace fs = std::filesystem;
using domain::shared::fail;

// The mutex is created on first use and shared by all callers in the process. It is not recursive,
// so a thread already holding the lock must not ask for it again.
std::unique_lock<std::mutex> lock_runtime_preferences() {
  static std::mutex mutex;
  return std::unique_lock(mutex);
}

domain::shared::Result<RuntimePreferences> load_runtime_preferences(const fs::path& config_dir) {
  const fs::path path = config_dir / kRuntimePreferencesFile;
  std::error_code ec;
  if (!fs::exists(path, ec)) return RuntimePreferences{};
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return fail(
        fmt::format("read runtime preferences {}: {}", path.string(), std::strerror(errno)));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    return fail(
        fmt::format("read runtime preferences {}: {}", path.string(), std::strerror(errno)));
  auto prefs = records::read_text<RuntimePreferences>(text);
  if (!prefs)
    return fail(fmt::format("parse runtime preferences {}: {}", path.string(), prefs.error()));
  return std::move(prefs).value();
}

domain::shared::Result<bool> write_runtime_preferences(const fs::path& config_dir,
                                                       const RuntimePreferences& prefs) {
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec)
    return fail(fmt::format("create preferences dir {}: {}", config_dir.string(), ec.message()));
  const fs::path path = config_dir / kRuntimePreferencesFile;
  // Kept in the same folder as the target, so the rename stays within one file system. The name is
  // fixed, so two writers at once would share it.
  const fs::path temp = config_dir / fmt::format("{}.tmp", kRuntimePreferencesFile);
  const std::string text = records::write_pretty(prefs);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return fail(
        fmt::format("write runtime preferences {}: {}", path.string(), std::strerror(errno)));
  // One write call may accept only part of the text: if 600 of 1000 bytes are taken, the next call
  // starts at offset 600 and asks for 400.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close and remove, either of which may change errno.
      const std::string reason = std::strerror(errno);
      ::close(fd);
      fs::remove(temp, ec);
      return fail(fmt::format("write runtime preferences {}: {}", path.string(), reason));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string reason = std::strerror(errno);
    fs::remove(temp, ec);
    return fail(fmt::format("write runtime preferences {}: {}", path.string(), reason));
  }
  // Comes after the flush and close have succeeded, so the final name is not given to contents
  // still waiting to reach the disk.
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    return fail(fmt::format("write runtime preferences {}: {}", path.string(), ec.message()));
  }
  return true;
}

}  // namespace ferrovane::application::foundation
