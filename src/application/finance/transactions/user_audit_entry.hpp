// The audit entry of an action a signed-in user performed (investment
// activation and status changes, ledger entries, financial transactions).
#pragma once

#include <optional>
#include <string_view>

#include "domain/foundation/audit_log.hpp"

namespace ferrovane::application::finance::transactions {

// An entry attributed to `user_id`, built as AuditLogEntry::create does (both
// states given: reduced to what changed); a metadata value, when given,
// becomes the entry's metadata. Cannot fail.
domain::foundation::AuditLogEntry user_audit_entry(
    const domain::shared::Clock& clock, domain::shared::IdGenerator& ids,
    const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
    std::string_view action, std::string_view resource_type,
    std::optional<domain::shared::Uuid> resource_id,
    std::optional<domain::foundation::Json> before_state,
    std::optional<domain::foundation::Json> after_state,
    std::optional<domain::foundation::Json> metadata);

}  // namespace ferrovane::application::finance::transactions
