/*
 * Builds the entry in two steps: AuditLogEntry::create takes the clock, the id source, the
 * attribution and both states, then with_metadata runs only if the caller gave metadata.
 */
#include "application/finance/transactions/user_audit_entry.hpp"

#include <string>
#include <utility>

namespace ferrovane::application::finance::transactions {

domain::foundation::AuditLogEntry user_audit_entry(
    const domain::shared::Clock& clock, domain::shared::IdGenerator& ids,
    const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
    std::string_view action, std::string_view resource_type,
    std::optional<domain::shared::Uuid> resource_id,
    std::optional<domain::foundation::Json> before_state,
    std::optional<domain::foundation::Json> after_state,
    std::optional<domain::foundation::Json> metadata) {
  auto entry = domain::foundation::AuditLogEntry::create(
      clock, ids, tenant_id, user_id, std::string(action), std::string(resource_type), resource_id,
      std::move(before_state), std::move(after_state));
  // Given means the optional holds a value, so a JSON null still reaches with_metadata;
  // std::nullopt returns the entry as create built it.
  if (metadata) return std::move(entry).with_metadata(std::move(*metadata));
  return entry;
}

}  // namespace ferrovane::application::finance::transactions
