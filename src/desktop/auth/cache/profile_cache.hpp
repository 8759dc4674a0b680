// Reading this device's row of the local table user_profile_cache: the user
// signed in on this device (one row per device; no row means signed out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/db/executor.hpp"

namespace ferrovane::desktop::auth::cache {

struct CachedProfile {
  std::string device_id;
  std::string tenant_id;
  std::string tenant_name;
  std::string user_id;
  std::string email;
  std::string full_name;
  std::string role;
  std::string roles_json;
  std::string permissions_json;
  bool all_locations = false;
  std::optional<std::string> default_location_id;
  std::string access_token_expires_at;
  std::string created_at;
  std::string updated_at;
};

// The device's row, or nothing. A database failure throws db::Error.
std::optional<CachedProfile> read_profile(persistence::db::Executor& db,
                                          std::string_view device_id);

// What every command reads of the device's row: who is signed in and their
// branch scope. The same row as read_profile's, only these columns read.
struct SessionProfile {
  std::string tenant_id;
  std::string user_id;
  std::string full_name;
  bool all_locations = false;
  std::optional<std::string> default_location_id;
};
std::optional<SessionProfile> read_session_profile(persistence::db::Executor& db,
                                                   std::string_view device_id);

}  // namespace ferrovane::desktop::auth::cache
