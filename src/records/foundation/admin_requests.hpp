// The administration requests: the argument records of the role, user and
// tenant-settings commands and the bodies they send to the cloud.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::foundation {

// Argument "request" of foundation_create_role and the body of the POST; the
// command replaces the tenant id with the signed-in tenant's.
struct CreateRoleRequest {
  domain::shared::Uuid tenant_id;
  std::string name;
  std::optional<std::string> slug;
  std::optional<std::string> description;
  bool is_default = false;
};

// Argument "patch" of foundation_update_role: null and absent both mean "not given".
struct RolePatch {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<bool> is_default;
};

// Body of the PATCH on a role: always all four keys.
struct RoleUpdateBody {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<bool> is_default;
  std::int64_t version = 0;
};

// Argument "request" of foundation_create_user and the body of the POST.
struct CreateUserRequest {
  domain::shared::Uuid tenant_id;
  std::string email;
  std::string password_plaintext;
  std::string full_name;
  std::optional<std::string> phone;
  bool all_locations = false;
  std::optional<domain::shared::Uuid> default_location_id;
  std::vector<domain::shared::Uuid> role_ids;
};

// Argument "patch" of foundation_update_user.
struct UserPatch {
  std::optional<std::string> full_name;
  std::optional<std::string> phone;
  std::optional<std::string> avatar_url;
  std::optional<std::string> status;
  std::optional<bool> all_locations;
  std::optional<domain::shared::Uuid> default_location_id;
};

// Body of the PATCH on a user: every key, absent values as null.
struct UserUpdateBody {
  std::optional<std::string> full_name;
  std::optional<std::string> phone;
  std::optional<std::string> avatar_url;
  std::optional<std::string> status;
  std::optional<bool> all_locations;
  std::optional<domain::shared::Uuid> default_location_id;
  std::int64_t version = 0;
};

// Body of the PATCH on the tenant settings: the settings' members, then "version".
struct TenantSettingsPatchBody {
  nlohmann::json settings;
  std::int64_t version = 0;
};

}  // namespace ferrovane::records::foundation

namespace ferrovane::records {

template <>
inline constexpr auto describe<foundation::CreateRoleRequest> =
    record<foundation::CreateRoleRequest>(
        "CreateRoleRequest", def<&foundation::CreateRoleRequest::tenant_id>("tenantId"),
        req<&foundation::CreateRoleRequest::name>("name"),
        opt<&foundation::CreateRoleRequest::slug>("slug"),
        opt<&foundation::CreateRoleRequest::description>("description"),
        req<&foundation::CreateRoleRequest::is_default>("isDefault"));

template <>
inline constexpr auto describe<foundation::RolePatch> =
    record<foundation::RolePatch>("RolePatch", opt<&foundation::RolePatch::name>("name"),
                                  opt<&foundation::RolePatch::description>("description"),
                                  opt<&foundation::RolePatch::is_default>("isDefault"));

template <>
inline constexpr auto describe<foundation::RoleUpdateBody> = record<foundation::RoleUpdateBody>(
    "RoleUpdateBody", opt<&foundation::RoleUpdateBody::name>("name"),
    opt<&foundation::RoleUpdateBody::description>("description"),
    opt<&foundation::RoleUpdateBody::is_default>("isDefault"),
    req<&foundation::RoleUpdateBody::version>("version"));

template <>
inline constexpr auto describe<foundation::CreateUserRequest> =
    record<foundation::CreateUserRequest>(
        "CreateUserRequest", def<&foundation::CreateUserRequest::tenant_id>("tenantId"),
        req<&foundation::CreateUserRequest::email>("email"),
        req<&foundation::CreateUserRequest::password_plaintext>("passwordPlaintext",
                                                                FieldOpts{.masked = true}),
        req<&foundation::CreateUserRequest::full_name>("fullName"),
        opt<&foundation::CreateUserRequest::phone>("phone"),
        def<&foundation::CreateUserRequest::all_locations>("allLocations"),
        opt<&foundation::CreateUserRequest::default_location_id>("defaultLocationId"),
        req<&foundation::CreateUserRequest::role_ids>("roleIds"));

template <>
inline constexpr auto describe<foundation::UserPatch> = record<foundation::UserPatch>(
    "UserPatch", opt<&foundation::UserPatch::full_name>("fullName"),
    opt<&foundation::UserPatch::phone>("phone"),
    opt<&foundation::UserPatch::avatar_url>("avatarUrl"),
    opt<&foundation::UserPatch::status>("status"),
    opt<&foundation::UserPatch::all_locations>("allLocations"),
    opt<&foundation::UserPatch::default_location_id>("defaultLocationId"));

template <>
inline constexpr auto describe<foundation::UserUpdateBody> = record<foundation::UserUpdateBody>(
    "UserUpdateBody", opt<&foundation::UserUpdateBody::full_name>("fullName"),
    opt<&foundation::UserUpdateBody::phone>("phone"),
    opt<&foundation::UserUpdateBody::avatar_url>("avatarUrl"),
    opt<&foundation::UserUpdateBody::status>("status"),
    opt<&foundation::UserUpdateBody::all_locations>("allLocations"),
    opt<&foundation::UserUpdateBody::default_location_id>("defaultLocationId"),
    req<&foundation::UserUpdateBody::version>("version"));

template <>
inline constexpr auto describe<foundation::TenantSettingsPatchBody> =
    record<foundation::TenantSettingsPatchBody>(
        "TenantSettingsPatchBody",
        flat_value<&foundation::TenantSettingsPatchBody::settings>("settings"),
        req<&foundation::TenantSettingsPatchBody::version>("version"));

}  // namespace ferrovane::records
