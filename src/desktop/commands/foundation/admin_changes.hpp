// The cloud administration commands: roles, role assignments and grants,
// users and passwords, and the tenant settings. Each runs the online guard,
// checks its id arguments, sends exactly one request under
// "v1/foundation/" (never retried), and after success awaits one
// post-administration sync cycle, bounded, whose pull brings the change into
// the local tables. Where the cloud's answer is the changed row itself (a
// role, a user, the tenant), it is stored locally at once as well, so that
// the lists show it even when that cycle cannot run. No permission code is
// checked locally: the cloud decides.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "desktop/error/command_error.hpp"
#include "records/foundation/admin_records.hpp"
#include "records/foundation/admin_requests.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::foundation {

Answer foundation_assign_role(Engine&, const Call&, StatePtr state, std::string role_id,
                              std::string user_id);
Answer foundation_revoke_role(Engine&, const Call&, StatePtr state, std::string role_id,
                              std::string target_user_id);
Answer foundation_grant_permission(Engine&, const Call&, StatePtr state, std::string role_id,
                                   std::string permission_code);
Answer foundation_revoke_permission(Engine&, const Call&, StatePtr state, std::string role_id,
                                    std::string permission_code);
Answer foundation_create_role(Engine&, const Call&, StatePtr state,
                              records::foundation::CreateRoleRequest request);
Answer foundation_update_role(Engine&, const Call&, StatePtr state, std::string id,
                              records::foundation::RolePatch patch, std::int64_t version);
Answer foundation_delete_role(Engine&, const Call&, StatePtr state, std::string id);
Answer foundation_create_user(Engine&, const Call&, StatePtr state,
                              records::foundation::CreateUserRequest request);
Answer foundation_update_user(Engine&, const Call&, StatePtr state, std::string id,
                              records::foundation::UserPatch patch, std::int64_t version);
Answer foundation_delete_user(Engine&, const Call&, StatePtr state, std::string id);
Answer foundation_change_password(Engine&, const Call&, StatePtr state, std::string id,
                                  std::string new_password);
Answer foundation_update_tenant_settings(Engine&, const Call&, StatePtr state,
                                         nlohmann::json settings, std::int64_t version);

// Stores a role or user record the cloud answered into the local row of that
// id (inserted or replaced, never by an older version); the password hash
// stays empty, as the pull sends it. Throws db::Error.
void store_role_row(persistence::db::Executor& db, const records::foundation::RoleRecord& record);
void store_user_row(persistence::db::Executor& db, const records::foundation::UserRecord& record);

// The refusal of a settings object whose "timezone" is not an IANA time zone
// or whose "currencyCode" is not an ISO 4217 code of this system, as
// "VALIDATION" with its message; none when the values pass (or the system
// has no list to check them against).
std::optional<error::CommandError> check_tenant_settings(const nlohmann::json& settings);

// Held by every writer of the cloud's tenant row from its request to the
// cloud until the answer is stored: two saves at once (two pages, each with
// its own keys) are answered by the cloud in one order, and without it the
// answer given first could be stored last, leaving the row a version behind
// the cloud. The row's version cannot order the writes instead: the cloud's
// row must replace the local one whatever the local row holds (a default
// location marked on this device changes its settings, not its version).
std::unique_lock<std::mutex> hold_tenant_row();

// Writes the cloud's tenant record into the local tenants row (name,
// currency, time zone, locale, settings, version, updated_at); no row with
// that id changes nothing. Throws db::Error.
void store_tenant_row(persistence::db::Executor& db,
                      const records::foundation::TenantRecord& record);

// After a location command moved this device's copy of the workspace's
// default location (its settings' "defaultLocationId": `location`, a
// location's id or the empty text for none): the setting sent to the cloud,
// whose settings every device pulls, and its answer stored. Without it the
// mark stayed on this device's copy, the next pulled tenant row took it
// back, the other devices never showed it, and a settings save there (which
// sends the default with the rest of its form) took the mark off every
// location. A stale version is read again and the one key sent once more
// (the cloud merges the keys a save names); offline, or refused, the
// location command still stands and a WARN event says so.
void share_default_location(const CommandState& state, std::string_view command,
                            const std::string& location);

}  // namespace ferrovane::desktop::commands::foundation
