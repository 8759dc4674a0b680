// The local administration read commands: permission catalogue, roles,
// users, tenant settings, and the audit-log list and export. They read the
// local database only, so they work offline; each guarded read checks its
// permission code inside its use case (a refusal answers "UNAUTHORIZED").
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "domain/shared/business_date.hpp"
#include "records/foundation/admin_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::foundation {

Answer foundation_list_permissions(Engine&, const Call&, StatePtr state);
Answer foundation_list_roles(Engine&, const Call&, StatePtr state);
Answer foundation_get_role(Engine&, const Call&, StatePtr state, std::string id);
Answer foundation_list_users(Engine&, const Call&, StatePtr state,
                             records::foundation::UserListFilter filter);
Answer foundation_get_user(Engine&, const Call&, StatePtr state, std::string id);
Answer foundation_get_tenant_settings(Engine&, const Call&, StatePtr state);

// Fills the tenant's location and price-level options, each only when the
// caller holds its list permission ("location:list", "price_level:list");
// any failure leaves that list as it was. A user bound to a branch without
// "location:list" is given the active locations' names (his branch's among
// them, whatever its state): what his pages name a branch by and send stock
// to.
void attach_tenant_options(const CommandState& state, const CommandContext& context,
                           records::foundation::TenantRecord& record);

}  // namespace ferrovane::desktop::commands::foundation

namespace ferrovane::desktop::commands::sync {

Answer list_audit_log(Engine&, const Call&, StatePtr state,
                      records::foundation::AuditLogFilterArgument filter);
Answer export_audit_log(Engine&, const Call&, StatePtr state,
                        std::optional<domain::shared::BusinessDate> from,
                        std::optional<domain::shared::BusinessDate> to);

}  // namespace ferrovane::desktop::commands::sync
