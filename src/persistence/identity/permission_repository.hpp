// Which permission codes a user holds in a tenant.
//
// The local copy of the role tables (user_roles -> role_permissions ->
// permissions, live rows only) is the source. Right after a first sign-in
// those tables can still be empty for the user; on SQLite the codes that the
// sign-in cached in user_profile_cache.permissions_json stand in until sync
// brings the role rows (each complete pull writes there what the role tables
// grant, so a user whose every grant was taken away stands in for nothing).
// The lookup only reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::identity {

inline constexpr std::string_view kPermissionLogTarget =
    "ferrovane_persistence::repos::identity::permission";

// The codes in the database's row order (the fallback: in the cached array's
// order, duplicates kept). A failing role query throws AccessError
// Repository with the database error's text; a failing fallback gives an
// empty list.
std::vector<std::string> user_permission_codes(db::Executor& db,
                                               const domain::shared::Uuid& tenant_id,
                                               const domain::shared::Uuid& user_id);

// The codes the local role tables grant the user, in the database's row
// order, without the cached codes standing in. Throws as
// user_permission_codes does.
std::vector<std::string> granted_permission_codes(db::Executor& db,
                                                  const domain::shared::Uuid& tenant_id,
                                                  const domain::shared::Uuid& user_id);

// Whether the user holds `code`: the same answer as looking for it in
// user_permission_codes (the cached codes stand in only when the role tables
// grant the user nothing), read with statements that do not grow with the
// codes the user holds. Throws as user_permission_codes does.
bool user_holds_permission(db::Executor& db, const domain::shared::Uuid& tenant_id,
                           const domain::shared::Uuid& user_id, std::string_view code);

// Reads a JSON array of strings; anything else gives nothing.
std::vector<std::string> parse_cached_codes(std::string_view json_text);

}  // namespace ferrovane::persistence::identity
