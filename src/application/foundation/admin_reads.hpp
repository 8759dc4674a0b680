// The local administration reads: the permission catalogue, roles, users, the
// tenant settings and the audit log. Each guarded read first checks its
// permission code for the caller; a refusal is FoundationError Unauthorized
// and a failed lookup Internal "repository error: ..." (so the front end sees
// "UNAUTHORIZED", never "FORBIDDEN"). The tenant-settings read checks none.
// Nothing here writes.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "persistence/foundation/tenant_repository.hpp"
#include "persistence/identity/admin_reads.hpp"
#include "records/foundation/admin_records.hpp"

namespace ferrovane::application::foundation {

using domain::shared::Uuid;
using records::foundation::PermissionRecord;
using records::foundation::RoleRecord;
using records::foundation::TenantRecord;
using records::foundation::UserRecord;

// The caller's permission check, bound to the command context's tenant and
// user: returns when the code is held, throws AccessError otherwise
// (PermissionDenied on refusal, Repository when the lookup failed).
using PermissionCheck = std::function<void(std::string_view code)>;

// Runs the check and turns its AccessError into the FoundationError above.
void require_permission(const PermissionCheck& check, std::string_view code);

namespace permissions {
// "permission:list"
std::vector<PermissionRecord> list_permissions(persistence::db::Executor& db,
                                               const PermissionCheck& check);
}  // namespace permissions

namespace roles {
// "role:list"
std::vector<RoleRecord> list_roles(persistence::db::Executor& db, const PermissionCheck& check,
                                   const Uuid& tenant_id);
// "role:read"; NotFound "Role not found: <id>".
RoleRecord get_role(persistence::db::Executor& db, const PermissionCheck& check,
                    const Uuid& tenant_id, const Uuid& role_id);
}  // namespace roles

namespace users {
// "user:list"
std::vector<UserRecord> list_users(persistence::db::Executor& db, const PermissionCheck& check,
                                   const Uuid& tenant_id,
                                   const persistence::identity::UserListFilter& filter);
// "user:read"; NotFound "User not found: <id>".
UserRecord get_user(persistence::db::Executor& db, const PermissionCheck& check,
                    const Uuid& tenant_id, const Uuid& target_id);
}  // namespace users

namespace tenant {
// The live tenants row with the owner's name and address added to an object
// settings value ("tenantOwnerName", "tenantOwnerEmail"); the option lists
// are left empty. NotFound "Tenant not found: <id>". A failed owner lookup is
// treated as no owner.
TenantRecord get_settings(persistence::db::Executor& db, const Uuid& tenant_id);
}  // namespace tenant

namespace audit_logs {
// "audit:read"; the repository's page unchanged.
persistence::foundation::AuditLogPage list(const persistence::foundation::AuditLogRepository& repo,
                                           const PermissionCheck& check, const Uuid& tenant_id,
                                           const persistence::foundation::AuditLogFilter& filter);
// "audit:read" first; then Validation "Invalid date range" when from is
// later than to, and "Invalid end date" when to has no following day.
std::vector<persistence::foundation::AuditLogEntry> export_entries(
    const persistence::foundation::AuditLogRepository& repo, const PermissionCheck& check,
    const Uuid& tenant_id, std::optional<domain::shared::BusinessDate> from,
    std::optional<domain::shared::BusinessDate> to);
}  // namespace audit_logs

}  // namespace ferrovane::application::foundation
