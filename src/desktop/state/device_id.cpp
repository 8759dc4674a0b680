#include "desktop/state/device_id.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "desktop/state/state_error.hpp"

namespace ferrovane::desktop::state {

namespace fs = std::filesystem;

namespace {

// write_device_id's temporaries: the file's name, a point, the six characters
// mkstemps puts in place of "XXXXXX", and this.
constexpr std::string_view kTemporaryEnd = ".tmp";

std::string trim(std::string s) {
  const char* ws = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(ws);
  return s.substr(first, last - first + 1);
}

}  // namespace

fs::path device_id_path(const AppPaths& paths) {
  try {
    return paths.app_config_dir() / kDeviceIdFileName;
  } catch (const std::exception& e) {
    throw StateError(std::string("failed to resolve device_id path: ") + e.what());
  }
}

std::string read_device_id_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category());
  std::string content;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw std::system_error(err, std::generic_category());
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return trim(std::move(content));
}

void write_device_id(const fs::path& path, const std::string& id) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw StateError("failed to create config directory: " + ec.message());
  }
  // Written whole to a new file beside it and renamed over the name: a write
  // that stops part way (a full disk, the program killed) leaves the id that
  // was there, or no file, never a cut or empty id that the next start would
  // take as this installation's for good.
  const auto fail = [](int err) {
    throw StateError("failed to write device_id file: " +
                     std::error_code(err, std::generic_category()).message());
  };
  std::string temp = path.string() + ".XXXXXX" + std::string(kTemporaryEnd);
  const int fd = ::mkstemps(temp.data(), static_cast<int>(kTemporaryEnd.size()));
  if (fd < 0) fail(errno);
  const auto give_up = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    fail(err);
  };
  std::string_view rest(id);
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) give_up(n < 0 ? errno : EIO);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) give_up(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    fail(err);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    fail(err);
  }
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

namespace {

// A temporary left by a write that was killed before its rename: nothing
// but this file's writes makes that name, and none is under way at start.
void remove_leftover_temporaries(const fs::path& path) {
  const std::string prefix = path.filename().string() + ".";
  std::error_code ec;
  fs::directory_iterator it(path.has_parent_path() ? path.parent_path() : fs::path("."), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + 6 + kTemporaryEnd.size() || !name.starts_with(prefix) ||
        !name.ends_with(kTemporaryEnd))
      continue;
    std::error_code kind;
    if (it->is_regular_file(kind) && !it->is_symlink(kind)) ::unlink(it->path().c_str());
  }
}

}  // namespace

std::string load_or_create(const fs::path& path, domain::shared::IdGenerator& ids) {
  remove_leftover_temporaries(path);
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    const std::string id = ids.new_v7().to_string();
    write_device_id(path, id);
    return id;
  }
  try {
    return read_device_id_file(path);
  } catch (const std::system_error& e) {
    throw StateError("failed to read device_id file: " + e.code().message());
  }
}

std::string resolve_device_id(const fs::path& path, const std::optional<std::string>& given) {
  if (given) {
    write_device_id(path, *given);
    return *given;
  }
  return load_or_create(path);
}

}  // namespace ferrovane::desktop::state
