/*
 * Answers the administration reads by putting a permission gate in front of repository queries. A
 * guarded read calls require_permission first, so a refused caller learns nothing about whether a
 * row exists or a filter is valid. The query then runs with the caller's tenant id where the data
 * belongs to a tenant, and a missing single row becomes NotFound. The functions keep no state
 * between calls; the executor or repository comes from the caller.
 */
#include "application/foundation/admin_reads.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"

namespace ferrovane::application::foundation {

using domain::errors::AccessError;
using domain::errors::FoundationError;

// Returns normally only when the check does. Only AccessError is translated; another exception
// type thrown by the check passes through unchanged.
void require_permission(const PermissionCheck& check, std::string_view code) {
  try {
    check(code);
  } catch (const AccessError& e) {
    if (e.variant() == AccessError::Variant::PermissionDenied) {
      throw FoundationError(FoundationError::Variant::Unauthorized);
    }
    // Reached for every variant other than PermissionDenied, so a lookup that could not be
    // completed is reported as a failure and not as a refusal.
    throw FoundationError(FoundationError::Variant::Internal,
                          "repository error: " + e.payload_text());
  }
}

namespace permissions {
std::vector<PermissionRecord> list_permissions(persistence::db::Executor& db,
                                               const PermissionCheck& check) {
  require_permission(check, "permission:list");
  // The one query here that takes no tenant id: it returns the same catalogue whichever tenant the
  // caller belongs to.
  return persistence::identity::list_with_roles(db);
}
}  // namespace permissions

namespace roles {
std::vector<RoleRecord> list_roles(persistence::db::Executor& db, const PermissionCheck& check,
                                   const Uuid& tenant_id) {
  require_permission(check, "role:list");
  return persistence::identity::list_roles(db, tenant_id);
}

RoleRecord get_role(persistence::db::Executor& db, const PermissionCheck& check,
                    const Uuid& tenant_id, const Uuid& role_id) {
  require_permission(check, "role:read");
  // The lookup takes the tenant id along with the role id, and an empty result is the only sign of
  // absence, so the error text names the requested id and gives no further reason.
  auto role = persistence::identity::find_role(db, tenant_id, role_id);
  if (!role)
    throw FoundationError(FoundationError::Variant::NotFound,
                          "Role not found: " + role_id.to_string());
  // The optional is a local, so its value is moved out; returning *role directly would copy the
  // record.
  return std::move(*role);
}
}  // namespace roles

namespace users {
std::vector<UserRecord> list_users(persistence::db::Executor& db, const PermissionCheck& check,
                                   const Uuid& tenant_id,
                                   const persistence::identity::UserListFilter& filter) {
  require_permission(check, "user:list");
  return persistence::identity::find_users(db, tenant_id, filter);
}

UserRecord get_user(persistence::db::Executor& db, const PermissionCheck& check,
                    const Uuid& tenant_id, const Uuid& target_id) {
  require_permission(check, "user:read");
  auto user = persistence::identity::find_user_by_id(db, tenant_id, target_id);
  if (!user)
    throw FoundationError(FoundationError::Variant::NotFound,
                          "User not found: " + target_id.to_string());
  return std::move(*user);
}
}  // namespace users

namespace tenant {
TenantRecord get_settings(persistence::db::Executor& db, const Uuid& tenant_id) {
  auto record = persistence::foundation::find_tenant_by_id(db, tenant_id);
  if (!record) {
    throw FoundationError(FoundationError::Variant::NotFound,
                          "Tenant not found: " + tenant_id.to_string());
  }
  // Declared outside the try block so that it outlives it: empty afterwards means either no owner
  // or a failed lookup, and both take the same path below.
  std::optional<persistence::foundation::TenantOwner> owner;
  try {
    owner = persistence::foundation::find_tenant_owner(db, tenant_id);
  } catch (const FoundationError&) {
    owner.reset();  // the settings are shown without the owner
  }
  // Setting a key on a JSON array or string would throw, and a null would turn into an object, so
  // other shapes are returned untouched. In an object, a stored value under either key is replaced
  // in the returned record.
  if (owner && record->settings.is_object()) {
    record->settings["tenantOwnerName"] = owner->full_name;
    record->settings["tenantOwnerEmail"] = owner->email;
  }
  return std::move(*record);
}
}  // namespace tenant

namespace audit_logs {
persistence::foundation::AuditLogPage list(const persistence::foundation::AuditLogRepository& repo,
                                           const PermissionCheck& check, const Uuid& tenant_id,
                                           const persistence::foundation::AuditLogFilter& filter) {
  require_permission(check, "audit:read");
  return repo.list(tenant_id, filter);
}

std::vector<persistence::foundation::AuditLogEntry> export_entries(
    const persistence::foundation::AuditLogRepository& repo, const PermissionCheck& check,
    const Uuid& tenant_id, std::optional<domain::shared::BusinessDate> from,
    std::optional<domain::shared::BusinessDate> to) {
  require_permission(check, "audit:read");
  // Checked only when both ends are given, so an open-ended range passes. Equal dates pass too:
  // 2026-03-01 to 2026-03-01 is accepted, 2026-03-02 to 2026-03-01 is refused.
  if (from && to && *from > *to)
    throw FoundationError(FoundationError::Variant::Validation, "Invalid date range");
  // The repository refuses an end date without a following day it can
  // store ("Invalid end date").
  return repo.list_range(tenant_id, from, to);
}
}  // namespace audit_logs

}  // namespace ferrovane::application::foundation
