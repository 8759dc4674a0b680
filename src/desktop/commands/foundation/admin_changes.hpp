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

// This device's copy of the workspace's default location: the version of its
// tenants row and its settings' "defaultLocationId" (none for a missing key
// or a JSON null; the empty text, as a location command writes it, for
// none), and whether the settings hold the key at all. None without the
// row.
struct HeldDefaultLocation {
  std::int64_t version = 0;
  std::optional<std::string> location;
  bool stated = false;
};
std::optional<HeldDefaultLocation> held_default_location(const CommandState& state);

// How the cloud took a default location sent to it: taken (its answer
// stored as this device's copy), refused for good (its judgement of the
// default: a location another device deleted, or a user who may not change
// the settings), not now (offline, the cloud unreachable or not answering,
// the session or the workspace held), or given up because another device
// named another default first.
enum class DefaultShared { Taken, Refused, NotNow, Superseded };
struct DefaultShareOutcome {
  DefaultShared how = DefaultShared::NotNow;
  std::optional<error::CommandError> failure;  // the cloud's, for Refused and NotNow
};

// The default location `location` (a location's id, or the empty text for
// none) sent to the cloud as a patch of that one key, against the version of
// this device's copy; a stale version is read again and the key sent once
// more (the cloud merges the keys a save names), so that the default named
// here replaces whatever another device named before. Nothing else is
// written here.
DefaultShareOutcome send_default_location(const CommandState& state, const std::string& location);

// After a location command moved this device's copy of the workspace's
// default location from `before` (as held before the command) to
// `location`: the setting sent to the cloud, whose settings every device
// pulls and every device's marks follow, unless `sent` says how the cloud
// already took it. Without it the mark stayed on this device's copy, the
// next pulled tenant row took it back, and the other devices never showed
// it. A default the cloud could not take now is kept (its mark, and this
// device's copy) and noted as unshared, with the default `before` named,
// until a later sync shares it (share_noted_default_location); one the
// cloud refused for good is logged as a WARN event.
void share_default_location(const CommandState& state, std::string_view command,
                            const std::string& location,
                            const std::optional<HeldDefaultLocation>& before,
                            const std::optional<DefaultShareOutcome>& sent = std::nullopt);

// A default location named on this device while the cloud could not take
// it, sent now (each sync, after its pull). The rule: it is taken where the
// cloud's settings still name the default this device's copy named when it
// was made, whatever else changed meanwhile; where another device named
// another default meanwhile, that one reached the cloud first and stands,
// and this one is given up, as a settings save made against an older copy is
// refused rather than merged. Refused for good (its location deleted on
// another device meanwhile), it is given up too and this device takes the
// cloud's settings again. Offline still, it stays noted. A default named
// here again while one is noted replaces the noted one and keeps what it was
// made over; one the cloud takes at once (the settings page, the top bar
// online) drops the note.
void share_noted_default_location(const CommandState& state);

// After every pull: the writes that only followed the cloud (these marks,
// and what the pull itself wrote so: the points an expiry owes, an order
// its lines fill, a kept figure) refused at push give way to the server's
// rows (sync::give_way_to_the_server), a noted default
// shared (share_noted_default_location), then this device's locations'
// marks made to agree with the default its copy of the settings names: the
// one it names marked and no other, none where it names none (a null, or a
// location no longer live); nothing where the settings hold no default at
// all. Two devices apart may each have
// written marks from an older copy of them (a default named on one while
// the other's marks had not reached it): the settings decide, and the marks
// written here are ordinary captured location rows that sync as any edit,
// noted as following the settings (no change of the user's own).
void follow_pulled_default_location(const CommandState& state);

}  // namespace ferrovane::desktop::commands::foundation
