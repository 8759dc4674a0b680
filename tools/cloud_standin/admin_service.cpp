// The administration endpoints of the stand-in: roles, role assignments and
// grants, users, passwords and the tenant settings. Every change raises the
// tenant's head version and gives the changed row that version, so that a
// later pull can bring it down.
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "cloud_service.hpp"
#include "crypto.hpp"
#include "domain/foundation/tenant_settings_limits.hpp"
#include "permissions.hpp"
#include "persistence/db/business_day.hpp"
#include "pg_store.hpp"
#include "sync_rules.hpp"

namespace ferrovane::standin {
namespace {

using nlohmann::json;

std::string time_text(std::int64_t unix_ms) {
  return rfc3339_ms(unix_ms);
}

// The body is a discarded JSON value, not an object, so the version lookup at the end of admin()
// passes it by.
const Reply kNoContent{204, json(json::value_t::discarded)};

// Splits on every slash and keeps empty parts: "roles/7/assign" gives three parts, "roles/" gives
// "roles" and an empty one. An empty path still gives one empty part, so a caller may read
// parts[0] without a check.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    // find returns npos when no slash is left; min cuts that to the length, so the last part runs
    // to the end and the next start lies past the size, which ends the loop.
    const auto end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Nothing for text that does not parse and for JSON that is not an object, such as an array or a
// bare number; the handlers can then look up keys without checking the type again.
std::optional<json> object_body(const std::string& body) {
  // The last argument turns exceptions off: malformed text comes back as a discarded value instead
  // of a throw through the locked handlers.
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

// 400 is for a body of the wrong shape (not an object, a member missing or of the wrong type); a
// well-formed body whose value is refused gets the 422 below.
Reply invalid_request() {
  return error_reply(400, "INVALID_REQUEST", "The request body is not valid");
}
Reply validation(const std::string& message) {
  return error_reply(422, "VALIDATION_ERROR", message);
}
Reply stale_version() {
  return error_reply(409, "VERSION_CONFLICT",
                     "This record was changed by someone else. Refresh and try again.");
}
Reply forbidden() {
  return error_reply(403, "FORBIDDEN", "You don't have permission to perform this action");
}

// A text member, or nothing when it is absent or null; `bad` when it is another type.
std::optional<std::string> text_member(const json& doc, const char* key, bool& bad) {
  const auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    // The flag is set here and never cleared, so a handler can read several members with one flag
    // and test it once after the last of them.
    bad = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

// Lowers ASCII letters, keeps digits and turns each run of other bytes into one dash, with none at
// either end: "Front Desk (2)" becomes "front-desk-2". A name without ASCII letters or digits
// gives an empty slug, which the caller has to refuse.
std::string slug_of(const std::string& name) {
  std::string slug;
  for (char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      slug += c;
    else if (c >= 'A' && c <= 'Z')
      slug += static_cast<char>(c - 'A' + 'a');
    else if (!slug.empty() && slug.back() != '-')
      slug += '-';
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

// True for empty text as well, since all_of holds on an empty range; callers need no separate test
// for it.
bool blank_text(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

}  // namespace

// An empty description is sent as null, so a client cannot tell a role that never had one from a
// role whose description was cleared.
json CloudService::role_record(const Tenant& tenant, const Role& role) const {
  return {{"id", role.id},
          {"tenantId", tenant.id},
          {"name", role.name},
          {"slug", role.slug},
          {"description", role.description.empty() ? json(nullptr) : json(role.description)},
          {"isSystem", role.is_system},
          {"isDefault", role.is_default},
          {"version", role.version},
          {"createdAt", time_text(role.created_at_ms)},
          {"updatedAt", time_text(role.updated_at_ms)}};
}

// The record leaves out the password hash. Roles go out as what role_names_of returns, not as the
// stored role_ids, and a lock time of 0 is sent as null.
json CloudService::user_record(const Tenant& tenant, const User& user) const {
  return {{"id", user.id},
          {"tenantId", tenant.id},
          {"email", user.email},
          {"fullName", user.full_name},
          {"phone", user.phone ? json(*user.phone) : json(nullptr)},
          {"avatarUrl", user.avatar_url ? json(*user.avatar_url) : json(nullptr)},
          {"allLocations", user.all_locations},
          {"defaultLocationId",
           user.default_location_id ? json(*user.default_location_id) : json(nullptr)},
          {"roles", role_names_of(tenant, user)},
          {"status", user.status},
          {"emailVerifiedAt", nullptr},
          {"lastLoginAt", nullptr},
          {"failedLoginAttempts", user.failed_attempts},
          {"lockedUntil",
           user.locked_until_ms > 0 ? json(time_text(user.locked_until_ms)) : json(nullptr)},
          {"version", user.version},
          {"createdAt", time_text(user.created_at_ms)},
          {"updatedAt", time_text(user.updated_at_ms)}};
}

// The record has no status history to draw on: the reason is null and the time of the status
// change is the tenant's creation time. Both option lists are sent empty.
json CloudService::tenant_record(const Tenant& tenant) const {
  return {{"id", tenant.id},
          {"name", tenant.name},
          {"slug", tenant.slug},
          {"currencyCode", tenant.currency_code},
          {"timezone", tenant.timezone},
          {"locale", tenant.locale},
          {"settings", tenant.settings},
          {"status", tenant.status},
          {"statusReason", nullptr},
          {"statusChangedAt", time_text(tenant.created_at_ms)},
          {"version", tenant.version},
          {"createdAt", time_text(tenant.created_at_ms)},
          {"updatedAt", time_text(tenant.updated_at_ms)},
          {"locationOptions", json::array()},
          {"priceLevelOptions", json::array()}};
}

// Runs one request from start to end under the lock: load, authenticate, dispatch on the first
// path part, persist, then correct the version in the reply. The handlers only change the state in
// memory, so a new endpoint dispatched here needs no saving of its own.
Reply CloudService::admin(const std::string& authorization, const std::string& method,
                          const std::string& path, const std::string& body) {
  // Held until the reply is built. The methods ending in _locked count on it and must not take the
  // mutex again.
  std::lock_guard lock(mutex_);
  // Has to come before authentication: auth carries pointers to the tenant, the user and the
  // session that the handlers work on, and a later reload could leave them pointing at replaced
  // records.
  read_admin_state_pg_locked();
  Reply fail;
  auto auth = authenticate_locked(authorization, fail);
  if (!auth) return fail;
  const auto parts = split_path(path);
  // The answer for a path no branch takes, such as "tenant/other"; the branches below overwrite
  // it.
  Reply reply = error_reply(404, "NOT_FOUND", "No such endpoint");
  if (parts[0] == "roles")
    reply = admin_roles_locked(*auth, method, parts, body);
  else if (parts[0] == "users")
    reply = admin_users_locked(*auth, method, parts, body);
  else if (parts.size() == 2 && parts[0] == "tenant" && parts[1] == "settings") {
    reply = admin_settings_locked(*auth, method, body);
  }
  // Reached by every authenticated request, refused ones and reads included. It must precede the
  // version lookup below, which reads the version the saved row was given.
  persist_locked();
  // With the PostgreSQL store a record's version is the one its row was given there.
  if (pg_ && reply.body.is_object() && reply.body.contains("id") && reply.body["id"].is_string() &&
      reply.body.contains("version")) {
    // If no version is found for the id, the reply keeps the one set in memory.
    if (const auto version = admin_version_locked(reply.body["id"].get<std::string>()))
      reply.body["version"] = *version;
  }
  return reply;
}

// Picks the action by the number of path parts and the method. Each action checks the permission
// first, then the shape of the body, then that the role exists, and writes only after its last
// refusal, so a refused request leaves the role as it was.
Reply CloudService::admin_roles_locked(Authenticated& auth, const std::string& method,
                                       const std::vector<std::string>& parts,
                                       const std::string& body) {
  Tenant& tenant = *auth.tenant;
  const auto perms = permissions_of(tenant, *auth.user);
  const auto holds = [&](const char* code) {
    // A binary search finds a code reliably only in a sorted list, so permissions_of has to return
    // its codes in ascending order.
    return std::binary_search(perms.begin(), perms.end(), std::string(code));
  };
  // One time for the whole request: a new role gets the same value for its creation and its
  // update.
  const auto now = now_locked();

  if (parts.size() == 1 && method == "POST") {
    if (!holds("role:create")) return forbidden();
    auto doc = object_body(body);
    if (!doc) return invalid_request();
    bool bad = false;
    const auto name = text_member(*doc, "name", bad);
    auto slug = text_member(*doc, "slug", bad);
    const auto description = text_member(*doc, "description", bad);
    const auto tenant_id = text_member(*doc, "tenantId", bad);
    // isDefault is required when a role is created, whereas the PATCH below accepts it absent or
    // null.
    if (bad || !doc->contains("isDefault") || !(*doc)["isDefault"].is_boolean())
      return invalid_request();
    // tenantId may be left out, but one that names another tenant is refused: a caller creates
    // roles only in the tenant he is signed in to.
    if (tenant_id && *tenant_id != tenant.id) return forbidden();
    if (!name || blank_text(*name)) return validation("Role name is required");
    // A slug that was sent is used as it stands; only an absent, null or empty one is made from
    // the name.
    if (!slug || slug->empty()) slug = slug_of(*name);
    // Still needed after the blank test: the name "!!!" is not blank, yet slug_of makes nothing of
    // it.
    if (slug->empty()) return validation("Role slug is required");
    if (tenant.find_role_by_slug(*slug) || tenant.find_role_by_name(*name)) {
      return error_reply(409, "ROLE_EXISTS", "A role with this name or slug already exists");
    }
    Role role;
    role.id = uuid_v7(now);
    role.name = *name;
    role.slug = *slug;
    role.description = description.value_or("");
    role.is_default = (*doc)["isDefault"].get<bool>();
    role.created_at_ms = now;
    role.updated_at_ms = now;
    role.version = tenant.bump_version();
    tenant.roles.push_back(role);
    return Reply{201, role_record(tenant, tenant.roles.back())};
  }
  // Past this line parts[1] exists; a bare "roles" with a method other than POST ends here.
  if (parts.size() < 2) return error_reply(405, "METHOD_NOT_ALLOWED", "Method not allowed");

  // A malformed id and an unknown one both give null. The branches report it themselves after
  // their permission check, so a caller without the permission gets 403 and does not learn whether
  // the role exists.
  Role* role = is_uuid_text(parts[1]) ? tenant.find_role(lower_uuid(parts[1])) : nullptr;
  const auto role_missing = [] { return error_reply(404, "ROLE_NOT_FOUND", "Role not found"); };
  const auto protected_role = [] {
    return error_reply(403, "SYSTEM_ROLE_PROTECTED", "System roles cannot be changed");
  };

  if (parts.size() == 2 && method == "PATCH") {
    if (!holds("role:update")) return forbidden();
    auto doc = object_body(body);
    if (!doc || !doc->contains("version") || !(*doc)["version"].is_number_integer())
      return invalid_request();
    bool bad = false;
    const auto name = text_member(*doc, "name", bad);
    const auto description = text_member(*doc, "description", bad);
    const auto is_default = doc->find("isDefault");
    // A null isDefault is let through and means no change; that is why the assignment further down
    // tests for a boolean again.
    if (bad || (is_default != doc->end() && !is_default->is_null() && !is_default->is_boolean())) {
      return invalid_request();
    }
    if (!role) return role_missing();
    if (role->is_system) return protected_role();
    // Guards against lost updates. Two pages load version 7; the first save gives the role a new
    // version, say 12; the second still sends 7 and gets the 409 instead of overwriting the first.
    if ((*doc)["version"].get<std::int64_t>() != role->version) return stale_version();
    if (name) {
      if (blank_text(*name)) return validation("Role name is required");
      const Role* same = tenant.find_role_by_name(*name);
      // The role itself may be the match, so sending its present name back is no conflict.
      if (same && same->id != role->id)
        return error_reply(409, "ROLE_EXISTS", "A role with this name already exists");
      role->name = *name;
    }
    // Absent and null both leave the description alone; an empty string clears it.
    if (description) role->description = *description;
    if (is_default != doc->end() && is_default->is_boolean())
      role->is_default = is_default->get<bool>();
    role->updated_at_ms = now;
    role->version = tenant.bump_version();
    return Reply{200, role_record(tenant, *role)};
  }
  if (parts.size() == 2 && method == "DELETE") {
    if (!holds("role:delete")) return forbidden();
    if (!role) return role_missing();
    if (role->is_system) return protected_role();
    // A copy, because role points into tenant.roles: erase_if moves elements while it compares, so
    // role->id could change or vanish midway.
    const std::string id = role->id;
    for (auto& user : tenant.users) {
      // erase returns how many ids it removed, so only users who held the role get a new version
      // and go out with a later pull.
      if (std::erase(user.role_ids, id) > 0) user.version = tenant.bump_version();
    }
    std::erase_if(tenant.roles, [&](const Role& r) { return r.id == id; });
    // Raises the head version for the removal itself, also when no user held the role.
    tenant.bump_version();
    return kNoContent;
  }
  if (parts.size() == 3 && parts[2] == "assign" && method == "POST") {
    if (!holds("role:assign")) return forbidden();
    auto doc = object_body(body);
    if (!doc) return invalid_request();
    bool bad = false;
    const auto user_id = text_member(*doc, "user_id", bad);
    if (bad || !user_id) return invalid_request();
    if (!role) return role_missing();
    User* user = is_uuid_text(*user_id) ? tenant.find_user(lower_uuid(*user_id)) : nullptr;
    if (!user) return error_reply(404, "USER_NOT_FOUND", "User not found");
    // Assigning a role twice succeeds without a change: no second id in the list, no new version
    // and so nothing extra to pull.
    if (std::find(user->role_ids.begin(), user->role_ids.end(), role->id) == user->role_ids.end()) {
      user->role_ids.push_back(role->id);
      user->updated_at_ms = now;
      user->version = tenant.bump_version();
    }
    return kNoContent;
  }
  // The path is roles/<role id>/revoke/<user id>; unlike assign, the user comes from the path and
  // the body is not read.
  if (parts.size() == 4 && parts[2] == "revoke" && method == "POST") {
    if (!holds("role:assign")) return forbidden();
    if (!role) return role_missing();
    User* user = is_uuid_text(parts[3]) ? tenant.find_user(lower_uuid(parts[3])) : nullptr;
    if (!user) return error_reply(404, "USER_NOT_FOUND", "User not found");
    // Stops a caller only from dropping his own owner role; the owner role of another user can be
    // revoked.
    if (role->slug == "owner" && user->id == auth.user->id) {
      return error_reply(409, "CANNOT_REVOKE_OWN_OWNER_ROLE",
                         "You cannot remove your own owner role");
    }
    if (std::erase(user->role_ids, role->id) > 0) {
      user->updated_at_ms = now;
      user->version = tenant.bump_version();
    }
    return kNoContent;
  }
  // Granting takes the code from the body, withdrawing takes it from the fourth path part. Any
  // other mix of method and length gets the 405, so the code below sees only POST or DELETE.
  if (parts.size() >= 3 && parts[2] == "permissions") {
    if (!holds("permission:assign")) return forbidden();
    std::string code;
    if (parts.size() == 3 && method == "POST") {
      auto doc = object_body(body);
      bool bad = false;
      const auto given = doc ? text_member(*doc, "code", bad) : std::nullopt;
      if (!doc || bad || !given) return invalid_request();
      code = *given;
    } else if (parts.size() == 4 && method == "DELETE") {
      code = parts[3];
    } else {
      return error_reply(405, "METHOD_NOT_ALLOWED", "Method not allowed");
    }
    if (!role) return role_missing();
    if (role->is_system) return protected_role();
    if (!is_known_permission(code)) return validation("Unknown permission code");
    const bool granted = std::find(role->permissions.begin(), role->permissions.end(), code) !=
                         role->permissions.end();
    if (method == "POST" && !granted) role->permissions.push_back(code);
    if (method == "DELETE" && granted) std::erase(role->permissions, code);
    // True exactly when the list changed: POST of a code not yet granted (true != false) or DELETE
    // of a granted one (false != true). Repeating either request gives 204 and keeps the version.
    if ((method == "POST") != granted) {
      role->updated_at_ms = now;
      role->version = tenant.bump_version();
    }
    return kNoContent;
  }
  return error_reply(404, "NOT_FOUND", "No such endpoint");
}

// Built like the roles handler, with the same order of checks. Deleting a user or changing a
// password also revokes sessions in state_.sessions, which lie outside the tenant.
Reply CloudService::admin_users_locked(Authenticated& auth, const std::string& method,
                                       const std::vector<std::string>& parts,
                                       const std::string& body) {
  Tenant& tenant = *auth.tenant;
  const auto perms = permissions_of(tenant, *auth.user);
  const auto holds = [&](const char* code) {
    return std::binary_search(perms.begin(), perms.end(), std::string(code));
  };
  const auto now = now_locked();
  constexpr std::size_t kMinPassword = 8;

  if (parts.size() == 1 && method == "POST") {
    if (!holds("user:create")) return forbidden();
    auto doc = object_body(body);
    if (!doc) return invalid_request();
    bool bad = false;
    const auto email = text_member(*doc, "email", bad);
    const auto password = text_member(*doc, "passwordPlaintext", bad);
    const auto full_name = text_member(*doc, "fullName", bad);
    const auto tenant_id = text_member(*doc, "tenantId", bad);
    const auto location = text_member(*doc, "defaultLocationId", bad);
    const auto phone = text_member(*doc, "phone", bad);
    const auto role_ids = doc->find("roleIds");
    // roleIds must be an array, but an empty one is accepted and creates a user without roles.
    if (bad || role_ids == doc->end() || !role_ids->is_array()) return invalid_request();
    if (tenant_id && *tenant_id != tenant.id) return forbidden();
    if (!email || email->find('@') == std::string::npos)
      return validation("A valid email address is required");
    if (!full_name || blank_text(*full_name)) return validation("Full name is required");
    if (!password || password->size() < kMinPassword)
      return validation("Password must be at least 8 characters");
    // Every id is checked before the user is built, so one unknown role refuses the whole request.
    // Ids are stored in lower case, the form in which they are looked up.
    std::vector<std::string> roles;
    for (const auto& r : *role_ids) {
      if (!r.is_string() || !is_uuid_text(r.get<std::string>()) ||
          !tenant.find_role(lower_uuid(r.get<std::string>()))) {
        return validation("Unknown role");
      }
      roles.push_back(lower_uuid(r.get<std::string>()));
    }
    if (tenant.find_user_by_email(*email))
      return error_reply(409, "EMAIL_TAKEN", "A user with this email already exists");
    User user;
    user.id = uuid_v7(now);
    user.email = *email;
    user.full_name = *full_name;
    user.phone = phone;
    user.password_hash = hash_password(*password, state_.settings.pbkdf2_iterations);
    user.role_ids = std::move(roles);
    user.all_locations = doc->value("allLocations", false);
    user.default_location_id = location;
    user.created_at_ms = now;
    user.updated_at_ms = now;
    user.version = tenant.bump_version();
    tenant.users.push_back(std::move(user));
    // Reads the user back from the list, since the local one was moved from and no longer holds
    // its values.
    return Reply{201, user_record(tenant, tenant.users.back())};
  }
  if (parts.size() < 2) return error_reply(405, "METHOD_NOT_ALLOWED", "Method not allowed");
  User* user = is_uuid_text(parts[1]) ? tenant.find_user(lower_uuid(parts[1])) : nullptr;
  const auto user_missing = [] { return error_reply(404, "USER_NOT_FOUND", "User not found"); };

  if (parts.size() == 2 && method == "PATCH") {
    if (!holds("user:update")) return forbidden();
    auto doc = object_body(body);
    if (!doc || !doc->contains("version") || !(*doc)["version"].is_number_integer())
      return invalid_request();
    bool bad = false;
    const auto full_name = text_member(*doc, "fullName", bad);
    const auto status = text_member(*doc, "status", bad);
    const auto location = text_member(*doc, "defaultLocationId", bad);
    const auto phone = text_member(*doc, "phone", bad);
    const auto avatar_url = text_member(*doc, "avatarUrl", bad);
    const auto all = doc->find("allLocations");
    if (bad || (all != doc->end() && !all->is_null() && !all->is_boolean()))
      return invalid_request();
    if (!user) return user_missing();
    if ((*doc)["version"].get<std::int64_t>() != user->version) return stale_version();
    // Tested before the first assignment, as is the blank name below: a request refused for either
    // leaves no field half updated.
    if (status && !is_user_status(*status)) return validation("Unknown user status");
    if (full_name) {
      if (blank_text(*full_name)) return validation("Full name is required");
      user->full_name = *full_name;
    }
    if (status) user->status = *status;
    // Absent and null look the same here, so neither clears a stored phone; the avatar and the
    // default location follow the same rule.
    if (phone) user->phone = *phone;
    if (avatar_url) user->avatar_url = *avatar_url;
    if (location) user->default_location_id = *location;
    if (all != doc->end() && all->is_boolean()) user->all_locations = all->get<bool>();
    user->updated_at_ms = now;
    user->version = tenant.bump_version();
    return Reply{200, user_record(tenant, *user)};
  }
  if (parts.size() == 2 && method == "DELETE") {
    if (!holds("user:delete")) return forbidden();
    if (!user) return user_missing();
    if (user->id == auth.user->id)
      return error_reply(409, "CANNOT_DELETE_SELF", "You cannot delete your own account");
    // Copied before the erase: user points into tenant.users and is invalid afterwards, while the
    // session loop still needs the id.
    const std::string id = user->id;
    std::erase_if(tenant.users, [&](const User& u) { return u.id == id; });
    for (auto& session : state_.sessions) {
      // Sessions revoked earlier are skipped, so they keep their first reason and time.
      if (session.user_id == id && !session.revoked) {
        session.revoked = true;
        session.revoked_reason = "user deleted";
        session.revoked_at_ms = now;
      }
    }
    tenant.bump_version();
    return kNoContent;
  }
  if (parts.size() == 3 && parts[2] == "password" && method == "POST") {
    auto doc = object_body(body);
    bool bad = false;
    const auto password = doc ? text_member(*doc, "new_password", bad) : std::nullopt;
    if (!doc || bad || !password) return invalid_request();
    if (!user) return user_missing();
    // Anyone signed in may set his own password; setting another user's needs user:update.
    if (user->id != auth.user->id && !holds("user:update")) return forbidden();
    if (password->size() < kMinPassword)
      return validation("Password must be at least 8 characters");
    user->password_hash = hash_password(*password, state_.settings.pbkdf2_iterations);
    user->updated_at_ms = now;
    user->version = tenant.bump_version();
    // The user's sessions elsewhere end: their next request is refused
    // PASSWORD_CHANGED until he signs in with the new password. The session
    // that changed his own password goes on.
    for (auto& session : state_.sessions) {
      // The caller's own session is told apart by address, which works because the loop takes
      // references into state_.sessions. When an administrator sets another user's password, that
      // exception matches none of the user's sessions and all of them end.
      if (session.user_id == user->id && session.tenant_id == tenant.id && !session.revoked &&
          &session != auth.session) {
        session.revoked = true;
        session.revoked_reason = std::string(kPasswordChangedReason);
        session.revoked_at_ms = now;
      }
    }
    return kNoContent;
  }
  return error_reply(404, "NOT_FOUND", "No such endpoint");
}

// Answers the settings as a whole tenant record on GET. On PATCH every check runs before the first
// write, then the patch is merged into tenant.settings and the zone, currency and locale are also
// copied to the tenant's own fields.
Reply CloudService::admin_settings_locked(Authenticated& auth, const std::string& method,
                                          const std::string& body) {
  Tenant& tenant = *auth.tenant;
  const auto perms = permissions_of(tenant, *auth.user);
  const auto holds = [&](const char* code) {
    return std::binary_search(perms.begin(), perms.end(), std::string(code));
  };
  if (method == "GET") {
    // Permission to change the settings is enough to read them, as a PATCH must send the version a
    // GET returned.
    if (!holds("settings:read") && !holds("settings:update")) return forbidden();
    return Reply{200, tenant_record(tenant)};
  }
  if (method != "PATCH") return error_reply(405, "METHOD_NOT_ALLOWED", "Method not allowed");
  if (!holds("settings:update")) return forbidden();
  auto doc = object_body(body);
  if (!doc || !doc->contains("version") || !(*doc)["version"].is_number_integer())
    return invalid_request();
  if ((*doc)["version"].get<std::int64_t>() != tenant.version) return stale_version();
  // The version only guards the save; left in, the merge loop below would store it as a setting.
  doc->erase("version");
  // What the desktop refuses before sending is refused here too: a patch
  // from an older build or another client stores and syncs nothing that a
  // device could not hold.
  if (const auto fault = ferrovane::domain::foundation::tenant_settings_fault(*doc))
    return validation(fault->message);
  // The default location is a synced record the settings only name: one
  // another device deleted before this one pulled is held deleted here, and
  // named the default it would leave every PC with none. The patch is
  // refused and the settings stay as they were.
  if (const auto named = doc->find("defaultLocationId");
      named != doc->end() && named->is_string() && is_uuid_text(named->get<std::string>())) {
    const std::string id = lower_uuid(named->get<std::string>());
    // Looks where the rows are held: in PostgreSQL when that store is in use, otherwise in the
    // tenant's sync data in memory.
    const auto held =
        pg_ ? pg_->find_row(tenant.id, "locations", id) : tenant.sync.find("locations", id);
    // Only a location held here as deleted, or as one that holds its children back, is refused; an
    // id with no row here passes.
    if (held && (held->deleted || sync_rules::holds_children_back("locations", held->data)))
      return validation("This location was deleted on another device: choose another default.");
  }
  if (const auto zone = doc->find("timezone"); zone != doc->end()) {
    const std::string name = zone->get<std::string>();
    // A name passes only if business_zone gives it back unchanged; any other result means the zone
    // was not taken as named.
    if (ferrovane::persistence::db::business_zone(name) != name)
      return validation("Unknown time zone \"" + name +
                        "\": use a name from the IANA time zone database, such as Asia/Karachi.");
  }
  // A patch: each key sent replaces that key of the stored settings, and the
  // keys it does not name stay as they are. Two pages that save different
  // settings (the default branch, the document branding) thus both keep
  // theirs, whichever lands first; the merge happens here, under the lock
  // that makes this write one step.
  if (!tenant.settings.is_object()) tenant.settings = json::object();
  // The zone the settings name is the workspace's zone: the zone its
  // business days are counted in.
  if (const auto zone = doc->find("timezone");
      zone != doc->end() && zone->is_string() && !zone->get<std::string>().empty())
    tenant.timezone = zone->get<std::string>();
  // So are its currency and its locale: every PC formats its amounts by them.
  if (const auto code = doc->find("currencyCode"); code != doc->end() && code->is_string())
    tenant.currency_code = code->get<std::string>();
  // An empty locale does not replace the tenant's present one, the same rule as for the zone
  // above.
  if (const auto locale = doc->find("locale");
      locale != doc->end() && locale->is_string() && !locale->get<std::string>().empty())
    tenant.locale = locale->get<std::string>();
  // The merge is one level deep: settings {"a":1,"b":{"x":1,"y":2}} patched with {"b":{"x":5}}
  // become {"a":1,"b":{"x":5}}, without y. A null is stored as null and does not remove the key.
  // The values are moved out, so doc must not be read after this loop.
  for (auto& [key, value] : doc->items()) tenant.settings[key] = std::move(value);
  tenant.updated_at_ms = now_locked();
  // The settings take the new head version as their own, so the next PATCH has to send the number
  // this reply carries.
  tenant.version = tenant.bump_version();
  return Reply{200, tenant_record(tenant)};
}

}  // namespace ferrovane::standin
