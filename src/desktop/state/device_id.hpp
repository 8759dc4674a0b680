#pragma once
// The installation's device id: a version-7 UUID kept in "device_id.txt" in
// the application configuration folder, outside the database, so a restore
// leaves it unchanged. Written without a line break; read back with white
// space trimmed at both ends (the content is not validated). An existing file
// that cannot be read is an error, never a reason to make a new id.
#include <filesystem>
#include <optional>
#include <string>

#include "desktop/state/paths.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::desktop::state {

inline constexpr const char* kDeviceIdFileName = "device_id.txt";

// Throws StateError "failed to resolve device_id path: " + the resolver's error.
std::filesystem::path device_id_path(const AppPaths& paths);
// Read at start (a temporary left by a killed write removed first), made when
// there is none. Throws StateError "failed to read device_id file: " / the write texts.
std::string load_or_create(
    const std::filesystem::path& path,
    domain::shared::IdGenerator& ids = domain::shared::SystemIdGenerator::instance());
// Throws StateError "failed to create config directory: " / "failed to write device_id file: ".
void write_device_id(const std::filesystem::path& path, const std::string& id);
// A given id replaces the file's content; otherwise load_or_create.
std::string resolve_device_id(const std::filesystem::path& path,
                              const std::optional<std::string>& given);

// The whole file with white space trimmed at both ends; throws std::system_error.
std::string read_device_id_file(const std::filesystem::path& path);

}  // namespace ferrovane::desktop::state
