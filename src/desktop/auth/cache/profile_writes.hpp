// The writes of this device's user_profile_cache row: the sign-in's upsert
// and prune, the move of the token expiry, the deletion at sign-out and the
// permission refresh. Each is one statement outside any transaction; each
// failure is thrown as domain::errors::ErrorKind (Internal) with its text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "desktop/auth/cache/profile_cache.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::desktop::auth::cache {

// "2026-01-31T08:15:00.000Z": UTC with exactly three fraction digits.
std::string millis_text(const domain::shared::Timestamp& t);

// read_profile with its database failure as "failed to read user profile cache: ...".
std::optional<CachedProfile> read_profile_or_throw(persistence::db::Executor& db,
                                                   std::string_view device_id);

// Inserts the row, or on a device_id conflict replaces every column but
// device_id and created_at. "failed to persist user profile cache: ..."
void upsert_profile(persistence::db::Executor& db, const CachedProfile& row);
// Removes the rows of every other device. "failed to prune stale profile cache rows: ..."
void prune_other_profiles(persistence::db::Executor& db, std::string_view device_id);
// "failed to delete profile cache: ..."
void delete_profile(persistence::db::Executor& db, std::string_view device_id);
// access_token_expires_at = now + seconds (now when out of range), updated_at = now.
// "failed to update profile cache expiry: ..."
void update_token_expiry(persistence::db::Executor& db, std::string_view device_id,
                         std::int64_t seconds, const domain::shared::Clock& clock);

// permissions_json = the codes (a JSON array), updated_at = now, on the row
// of the device while it is the user's in the tenant; a row that holds those
// codes already is left as it is.
// "failed to update cached permissions: ..."
void update_permissions(persistence::db::Executor& db, std::string_view device_id,
                        std::string_view tenant_id, std::string_view user_id,
                        const std::vector<std::string>& codes, const domain::shared::Clock& clock);

// now + seconds, or now when the sum falls outside 0000..9999.
domain::shared::Timestamp add_seconds_or_keep(const domain::shared::Timestamp& now,
                                              std::int64_t seconds);

}  // namespace ferrovane::desktop::auth::cache
