/*
 * Fetches one device's row with the device id as a bound parameter and copies it, column by
 * column, into a plain struct. The full reader and the narrower session reader share the table and
 * the key but each has its own column list. Values are read by name, so a column added to a struct
 * must be added to the matching SELECT as well.
 */
#include "desktop/auth/cache/profile_cache.hpp"

namespace ferrovane::desktop::auth::cache {

std::optional<CachedProfile> read_profile(persistence::db::Executor& db,
                                          std::string_view device_id) {
  namespace pdb = persistence::db;
  auto row = db.fetch_optional(
      "SELECT device_id, tenant_id, tenant_name, user_id, email, full_name, role, roles_json, "
      "permissions_json, "
      "all_locations, default_location_id, access_token_expires_at, created_at, updated_at "
      "FROM user_profile_cache WHERE device_id = $1",
      {pdb::Value::text(std::string(device_id))});
  if (!row) return std::nullopt;
  CachedProfile p;
  p.device_id = row->text("device_id");
  p.tenant_id = row->text("tenant_id");
  p.tenant_name = row->text("tenant_name");
  p.user_id = row->text("user_id");
  p.email = row->text("email");
  p.full_name = row->text("full_name");
  p.role = row->text("role");
  // Both JSON columns are handed over as raw text; nothing here parses them, so malformed JSON
  // would show only where a caller decodes it.
  p.roles_json = row->text("roles_json");
  p.permissions_json = row->text("permissions_json");
  // The flag is stored as an integer, and any value but 0 reads as true.
  p.all_locations = row->i64("all_locations") != 0;
  p.default_location_id = row->optional_text("default_location_id");
  p.access_token_expires_at = row->text("access_token_expires_at");
  p.created_at = row->text("created_at");
  p.updated_at = row->text("updated_at");
  return p;
}

std::optional<SessionProfile> read_session_profile(persistence::db::Executor& db,
                                                   std::string_view device_id) {
  namespace pdb = persistence::db;
  auto row = db.fetch_optional(
      "SELECT tenant_id, user_id, full_name, all_locations, default_location_id FROM "
      "user_profile_cache WHERE device_id = $1",
      {pdb::Value::text(std::string(device_id))});
  if (!row) return std::nullopt;
  SessionProfile p;
  p.tenant_id = row->text("tenant_id");
  p.user_id = row->text("user_id");
  p.full_name = row->text("full_name");
  p.all_locations = row->i64("all_locations") != 0;
  // A NULL branch becomes an empty optional, which keeps "no default branch" apart from an empty
  // id.
  p.default_location_id = row->optional_text("default_location_id");
  return p;
}

}  // namespace ferrovane::desktop::auth::cache
