// The records of the cloud's administration answers: a tenant with its
// settings and option lists, a user and a role. The same keys serve as the
// results of the user, role and tenant-settings commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::cloud {

// Holds tenants, users and roles as plain value structs and ties each member to its JSON key in a
// describe specialisation further down. The structs have no methods or checks of their own, so a
// member added here must also get an entry there to appear under a key. TenantRecord nests its
// option lists, while users and roles point to their tenant by id alone. The descriptions stand in
// ferrovane::records and not in cloud, because a template can be specialised only in a namespace
// that encloses it.
struct SelectOption {
  std::string value;
  std::string label;
};

// Status, currency code, time zone and locale are free texts at this level: the type accepts any
// string, so a caller must not assume a known value.
struct TenantRecord {
  domain::shared::Uuid id;
  std::string name;
  std::string slug;
  std::string currency_code;
  std::string timezone;
  std::string locale;
  nlohmann::json settings;  // held unparsed; null is a value here
  std::string status;
  // Empty when no reason is given, which differs from a reason that is an empty text.
  std::optional<std::string> status_reason;
  domain::shared::Timestamp status_changed_at;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::vector<SelectOption> location_options;
  std::vector<SelectOption> price_level_options;
};

struct UserRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string email;
  std::string full_name;
  std::optional<std::string> phone;
  std::optional<std::string> avatar_url;
  bool all_locations = false;
  // Independent of all_locations: the struct allows both, either or neither to be set.
  std::optional<domain::shared::Uuid> default_location_id;
  // Plain texts, not RoleRecord values or ids; nothing here ties an entry to an existing role.
  std::vector<std::string> roles;
  std::string status;
  std::optional<domain::shared::Timestamp> email_verified_at;
  std::optional<domain::shared::Timestamp> last_login_at;
  std::int32_t failed_login_attempts = 0;
  std::optional<domain::shared::Timestamp> locked_until;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

struct RoleRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string name;
  std::string slug;
  std::optional<std::string> description;
  bool is_system = false;
  bool is_default = false;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
};

}  // namespace ferrovane::records::cloud

namespace ferrovane::records {

// Placed ahead of the tenant's description, since a specialisation must be declared before any use
// that would instantiate describe for SelectOption.
template <>
inline constexpr auto describe<cloud::SelectOption> =
    record<cloud::SelectOption>("SelectOption", req<&cloud::SelectOption::value>("value"),
                                req<&cloud::SelectOption::label>("label"));

// Keys are camelCase forms of the member names, so currency_code travels as "currencyCode".
// Renaming a member leaves the JSON as it is; changing the quoted key changes the contract.
template <>
inline constexpr auto describe<cloud::TenantRecord> = record<cloud::TenantRecord>(
    "TenantRecord", req<&cloud::TenantRecord::id>("id"), req<&cloud::TenantRecord::name>("name"),
    req<&cloud::TenantRecord::slug>("slug"),
    req<&cloud::TenantRecord::currency_code>("currencyCode"),
    req<&cloud::TenantRecord::timezone>("timezone"), req<&cloud::TenantRecord::locale>("locale"),
    req<&cloud::TenantRecord::settings>("settings"), req<&cloud::TenantRecord::status>("status"),
    opt<&cloud::TenantRecord::status_reason>("statusReason"),
    req<&cloud::TenantRecord::status_changed_at>("statusChangedAt"),
    req<&cloud::TenantRecord::version>("version"),
    req<&cloud::TenantRecord::created_at>("createdAt"),
    req<&cloud::TenantRecord::updated_at>("updatedAt"),
    def<&cloud::TenantRecord::location_options>("locationOptions"),
    def<&cloud::TenantRecord::price_level_options>("priceLevelOptions"));

// The optional members use opt and the rest req, including roles, so a user without roles still
// needs a "roles" list.
template <>
inline constexpr auto describe<cloud::UserRecord> = record<cloud::UserRecord>(
    "UserRecord", req<&cloud::UserRecord::id>("id"), req<&cloud::UserRecord::tenant_id>("tenantId"),
    req<&cloud::UserRecord::email>("email"), req<&cloud::UserRecord::full_name>("fullName"),
    opt<&cloud::UserRecord::phone>("phone"), opt<&cloud::UserRecord::avatar_url>("avatarUrl"),
    req<&cloud::UserRecord::all_locations>("allLocations"),
    opt<&cloud::UserRecord::default_location_id>("defaultLocationId"),
    req<&cloud::UserRecord::roles>("roles"), req<&cloud::UserRecord::status>("status"),
    opt<&cloud::UserRecord::email_verified_at>("emailVerifiedAt"),
    opt<&cloud::UserRecord::last_login_at>("lastLoginAt"),
    req<&cloud::UserRecord::failed_login_attempts>("failedLoginAttempts"),
    opt<&cloud::UserRecord::locked_until>("lockedUntil"),
    req<&cloud::UserRecord::version>("version"), req<&cloud::UserRecord::created_at>("createdAt"),
    req<&cloud::UserRecord::updated_at>("updatedAt"));

// Only the description is optional; both flags are required keys, although the struct starts them
// at false.
template <>
inline constexpr auto describe<cloud::RoleRecord> = record<cloud::RoleRecord>(
    "RoleRecord", req<&cloud::RoleRecord::id>("id"), req<&cloud::RoleRecord::tenant_id>("tenantId"),
    req<&cloud::RoleRecord::name>("name"), req<&cloud::RoleRecord::slug>("slug"),
    opt<&cloud::RoleRecord::description>("description"),
    req<&cloud::RoleRecord::is_system>("isSystem"),
    req<&cloud::RoleRecord::is_default>("isDefault"), req<&cloud::RoleRecord::version>("version"),
    req<&cloud::RoleRecord::created_at>("createdAt"),
    req<&cloud::RoleRecord::updated_at>("updatedAt"));

}  // namespace ferrovane::records
