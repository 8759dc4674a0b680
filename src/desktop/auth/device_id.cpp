#include "desktop/auth/device_id.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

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

void write_id(const fs::path& file, const std::string& id) {
  const fs::path config_dir = file.parent_path();
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec) throw ErrorKind::internal("failed to create config directory: " + ec.message());
  fs::path temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << id) || !out.flush()) {
      throw ErrorKind::internal(std::string("failed to write device_id file: ") +
                                std::strerror(errno));
    }
  }
  fs::rename(temp, file, ec);
  if (ec) throw ErrorKind::internal("failed to write device_id file: " + ec.message());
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

std::mutex g_kept_mutex;
std::map<fs::path, KeptId> g_kept;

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

}  // namespace

domain::shared::Result<std::string> read_device_id_file(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return domain::shared::fail(std::strerror(errno));
  const FileStamp stamp{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim),
                        nanoseconds(st.st_ctim)};
  std::lock_guard lock(g_kept_mutex);
  auto kept = g_kept.find(file);
  if (kept != g_kept.end() && kept->second.stamp == stamp) return kept->second.id;
  auto read = read_whole_file(file);
  if (!read) {
    // A file that changed but cannot be read now (no descriptor left, say)
    // leaves the id this process already knows in force.
    if (kept != g_kept.end()) return kept->second.id;
    return read;
  }
  g_kept[file] = KeptId{stamp, read.value()};
  return read;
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
