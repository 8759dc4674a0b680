// The administration records as the front end sees them: permissions with the
// roles that grant them, roles, users with their role names, and the tenant
// with its location and price-level options. The local reads build them from
// the pulled tables; the cloud administration answers carry the same shapes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::records::foundation {

// Equality in this record and those below is defaulted and memberwise, so a member added later
// joins the comparison by itself. Its JSON key does not follow by itself: it has to be added to
// the matching `describe` further down.
struct PermissionRecord {
  domain::shared::Uuid id;
  std::string code;
  std::string resource;
  std::string action;
  std::string description;
  std::string category;
  // Order counts in the comparison: the same role names listed in another order make two records
  // unequal, so lists that are to be compared need a stable order.
  std::vector<std::string> roles;
  std::int64_t version = 0;
  friend bool operator==(const PermissionRecord&, const PermissionRecord&) = default;
};

// Bound to one tenant through `tenant_id`, which `PermissionRecord` does not have.
struct RoleRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string name;
  std::string slug;
  // No value and an empty text are different states here and compare unequal.
  std::optional<std::string> description;
  bool is_system = false;
  bool is_default = false;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  friend bool operator==(const RoleRecord&, const RoleRecord&) = default;
};

struct UserRecord {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string email;
  std::string full_name;
  std::optional<std::string> phone;
  std::optional<std::string> avatar_url;
  bool all_locations = false;
  // The type does not tie this to `all_locations`; both can be set at once, so code that needs
  // them to agree has to look at both.
  std::optional<domain::shared::Uuid> default_location_id;
  // Role names, not ids. `CreateUserRequest` takes `role_ids` as UUIDs, so this list cannot be
  // sent back in its place.
  std::vector<std::string> roles;
  std::string status;
  // Optional because the event may not have happened yet, whereas `created_at` and `updated_at`
  // have to be present in every record.
  std::optional<domain::shared::Timestamp> email_verified_at;
  std::optional<domain::shared::Timestamp> last_login_at;
  // Held in 32 bits while `version` has 64, so a source column wider than this needs a range check
  // before it is assigned.
  std::int32_t failed_login_attempts = 0;
  // A moment, not a flag: a value that has already passed is still a value, so a reader has to
  // compare it with the current time and not just test for presence.
  std::optional<domain::shared::Timestamp> locked_until;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  friend bool operator==(const UserRecord&, const UserRecord&) = default;
};

// Both sides are text, so a typed id has to be formatted before it goes into `value`.
struct SelectOption {
  std::string value;
  std::string label;
  friend bool operator==(const SelectOption&, const SelectOption&) = default;
};

struct TenantRecord {
  domain::shared::Uuid id;
  std::string name;
  std::string slug;
  std::string currency_code;
  std::string timezone;
  std::string locale;
  // Held as raw JSON and not as the typed `TenantSettings`, so keys that type does not know
  // survive, and settings that would not read as it do not spoil the rest of the record. A
  // default-constructed value is JSON null, not an empty object.
  nlohmann::json settings;
  std::string status;
  std::optional<std::string> status_reason;
  domain::shared::Timestamp status_changed_at;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  std::vector<SelectOption> location_options;
  std::vector<SelectOption> price_level_options;
  friend bool operator==(const TenantRecord&, const TenantRecord&) = default;
};

// The filter of the user list: each key optional, text or null.
struct UserListFilter {
  // Plain text, with no check here against a list of known statuses.
  std::optional<std::string> status;
  std::optional<std::string> search;
  friend bool operator==(const UserListFilter&, const UserListFilter&) = default;
};

// The filter argument of the audit-log list as the front end sends it.
struct AuditLogFilterArgument {
  std::optional<std::string> entity_type;
  std::optional<std::string> action_code;
  // Typed as a UUID, unlike the text filters above, so a malformed id cannot be represented here.
  std::optional<domain::shared::Uuid> resource_id;
  std::optional<domain::shared::Uuid> employee_id;
  // The 0 only initializes objects built in C++; the description below marks the key as required.
  // Being unsigned, the member has no room for a negative limit.
  std::uint64_t limit = 0;
  std::optional<std::string> cursor;
  friend bool operator==(const AuditLogFilterArgument&, const AuditLogFilterArgument&) = default;
};

}  // namespace ferrovane::records::foundation

namespace ferrovane::records {

// The specializations sit in `ferrovane::records`, where the `describe` template lives, which is
// why the inner namespace is closed first. Each has to be declared before any code uses `describe`
// for its type.
template <>
inline constexpr auto describe<foundation::UserListFilter> = record<foundation::UserListFilter>(
    "UserListFilter", opt<&foundation::UserListFilter::status>("status"),
    opt<&foundation::UserListFilter::search>("search"));

// The name given to the record is "AuditLogFilter", shorter than the C++ type's, so a search for
// one does not find the other. `limit` is the one member that is not optional.
template <>
inline constexpr auto describe<foundation::AuditLogFilterArgument> =
    record<foundation::AuditLogFilterArgument>(
        "AuditLogFilter", opt<&foundation::AuditLogFilterArgument::entity_type>("entityType"),
        opt<&foundation::AuditLogFilterArgument::action_code>("actionCode"),
        opt<&foundation::AuditLogFilterArgument::resource_id>("resourceId"),
        opt<&foundation::AuditLogFilterArgument::employee_id>("employeeId"),
        req<&foundation::AuditLogFilterArgument::limit>("limit"),
        opt<&foundation::AuditLogFilterArgument::cursor>("cursor"));

// Member order is part of the contract wherever a record is read from an array, because there a
// member is found by position and not by key: `code` is the second element.
template <>
inline constexpr auto describe<foundation::PermissionRecord> = record<foundation::PermissionRecord>(
    "PermissionRecord", req<&foundation::PermissionRecord::id>("id"),
    req<&foundation::PermissionRecord::code>("code"),
    req<&foundation::PermissionRecord::resource>("resource"),
    req<&foundation::PermissionRecord::action>("action"),
    req<&foundation::PermissionRecord::description>("description"),
    req<&foundation::PermissionRecord::category>("category"),
    req<&foundation::PermissionRecord::roles>("roles"),
    req<&foundation::PermissionRecord::version>("version"));

// Keys are camelCase while members are snake_case, and the pairing is written out by hand:
// renaming `is_system` leaves "isSystem" as it is.
template <>
inline constexpr auto describe<foundation::RoleRecord> = record<foundation::RoleRecord>(
    "RoleRecord", req<&foundation::RoleRecord::id>("id"),
    req<&foundation::RoleRecord::tenant_id>("tenantId"), req<&foundation::RoleRecord::name>("name"),
    req<&foundation::RoleRecord::slug>("slug"),
    opt<&foundation::RoleRecord::description>("description"),
    req<&foundation::RoleRecord::is_system>("isSystem"),
    req<&foundation::RoleRecord::is_default>("isDefault"),
    req<&foundation::RoleRecord::version>("version"),
    req<&foundation::RoleRecord::created_at>("createdAt"),
    req<&foundation::RoleRecord::updated_at>("updatedAt"));

// `opt` goes with the members declared as `std::optional` and `req` with the others; changing a
// member's optionality means changing both places.
template <>
inline constexpr auto describe<foundation::UserRecord> = record<foundation::UserRecord>(
    "UserRecord", req<&foundation::UserRecord::id>("id"),
    req<&foundation::UserRecord::tenant_id>("tenantId"),
    req<&foundation::UserRecord::email>("email"),
    req<&foundation::UserRecord::full_name>("fullName"),
    opt<&foundation::UserRecord::phone>("phone"),
    opt<&foundation::UserRecord::avatar_url>("avatarUrl"),
    req<&foundation::UserRecord::all_locations>("allLocations"),
    opt<&foundation::UserRecord::default_location_id>("defaultLocationId"),
    req<&foundation::UserRecord::roles>("roles"), req<&foundation::UserRecord::status>("status"),
    opt<&foundation::UserRecord::email_verified_at>("emailVerifiedAt"),
    opt<&foundation::UserRecord::last_login_at>("lastLoginAt"),
    req<&foundation::UserRecord::failed_login_attempts>("failedLoginAttempts"),
    opt<&foundation::UserRecord::locked_until>("lockedUntil"),
    req<&foundation::UserRecord::version>("version"),
    req<&foundation::UserRecord::created_at>("createdAt"),
    req<&foundation::UserRecord::updated_at>("updatedAt"));

// Placed before `TenantRecord`, whose two option lists have this type as their element.
template <>
inline constexpr auto describe<foundation::SelectOption> =
    record<foundation::SelectOption>("SelectOption", req<&foundation::SelectOption::value>("value"),
                                     req<&foundation::SelectOption::label>("label"));

// Only the outer keys are camelCase. What lies inside `settings` keeps its own spelling, which for
// the keys of `TenantSettings` is snake_case.
template <>
inline constexpr auto describe<foundation::TenantRecord> = record<foundation::TenantRecord>(
    "TenantRecord", req<&foundation::TenantRecord::id>("id"),
    req<&foundation::TenantRecord::name>("name"), req<&foundation::TenantRecord::slug>("slug"),
    req<&foundation::TenantRecord::currency_code>("currencyCode"),
    req<&foundation::TenantRecord::timezone>("timezone"),
    req<&foundation::TenantRecord::locale>("locale"),
    req<&foundation::TenantRecord::settings>("settings"),
    req<&foundation::TenantRecord::status>("status"),
    opt<&foundation::TenantRecord::status_reason>("statusReason"),
    req<&foundation::TenantRecord::status_changed_at>("statusChangedAt"),
    req<&foundation::TenantRecord::version>("version"),
    req<&foundation::TenantRecord::created_at>("createdAt"),
    req<&foundation::TenantRecord::updated_at>("updatedAt"),
    req<&foundation::TenantRecord::location_options>("locationOptions"),
    req<&foundation::TenantRecord::price_level_options>("priceLevelOptions"));

}  // namespace ferrovane::records
