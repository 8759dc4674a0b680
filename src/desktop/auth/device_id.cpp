#include "desktop/auth/device_id.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "domain/errors/error_kind.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::desktop::auth {

namespace fs = std::filesystem;
using domain::errors::ErrorKind;

namespace {

std::string trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

void write_id(const fs::path& config_dir, const std::string& id) {
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec) throw ErrorKind::internal("failed to create config directory: " + ec.message());
  const fs::path temp = config_dir / (std::string(kDeviceIdFile) + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << id) || !out.flush()) {
      throw ErrorKind::internal(std::string("failed to write device_id file: ") + std::strerror(errno));
    }
  }
  fs::rename(temp, config_dir / kDeviceIdFile, ec);
  if (ec) throw ErrorKind::internal("failed to write device_id file: " + ec.message());
}

}  // namespace

domain::shared::Result<std::string> read_device_id_file(const fs::path& config_dir) {
  std::ifstream in(config_dir / kDeviceIdFile, std::ios::binary);
  if (!in) return domain::shared::fail(std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return domain::shared::fail(std::strerror(errno));
  return trim(text);
}

std::string resolve_device_id(const fs::path& config_dir, const std::optional<std::string>& requested) {
  if (requested) {
    const auto id = domain::shared::Uuid::parse(*requested);
    if (!id) throw ErrorKind::validation("deviceId must be a UUID");
    const std::string text = id.value().to_string();
    write_id(config_dir, text);
    return text;
  }
  std::error_code ec;
  if (fs::exists(config_dir / kDeviceIdFile, ec)) {
    auto stored = read_device_id_file(config_dir);
    if (!stored) throw ErrorKind::internal("failed to read device_id file: " + stored.error());
    return std::move(stored).value();
  }
  const std::string fresh = domain::shared::Uuid::now_v7().to_string();
  write_id(config_dir, fresh);
  return fresh;
}

}  // namespace ferrovane::desktop::auth
