/*
 * Turns the failures around a catalogue write into CatalogError, the one type its callers have to
 * handle. Each function returns nothing on success and throws otherwise, so a use case runs them
 * as plain statements before or after its store call.
 */
#include "application/catalog/store_writes.hpp"

#include <string>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/foundation/audit_log.hpp"

#include "domain/shared/column_text.hpp"

namespace ferrovane::application::catalog {

using domain::shared::Uuid;

using domain::errors::CatalogError;

// Only AccessError is translated; another exception type thrown by the check passes through as it
// is.
void require_code(const PermissionCheck& check, std::string_view code) {
  try {
    check(code);
  } catch (const domain::errors::AccessError& e) {
    throw domain::errors::catalog_error_from_access_error(e);
  }
}

void write_audit_after_store(const persistence::foundation::AuditLogRepository& audit,
                             const domain::shared::Clock& clock, domain::shared::IdGenerator& ids,
                             const Uuid& tenant_id, const Uuid& user_id, std::string_view action,
                             std::string_view resource_type, const Uuid& resource_id,
                             std::optional<nlohmann::json> before,
                             std::optional<nlohmann::json> after) {
  // The entry is built inside the try as well, so an ApplicationError from create is answered the
  // same way as one from the insert.
  try {
    audit.insert_on_connection(domain::foundation::AuditLogEntry::create(
        clock, ids, tenant_id, user_id, std::string(action), std::string(resource_type),
        resource_id, std::move(before), std::move(after)));
  } catch (const domain::errors::ApplicationError& e) {
    throw CatalogError(CatalogError::Variant::Internal, e.message());
  }
}

void require_column_text(std::string_view label, std::string_view text, std::size_t max_chars) {
  if (auto failure = domain::shared::column_text_failure(label, text, max_chars))
    throw CatalogError(CatalogError::Variant::Validation, std::move(*failure));
}

void require_column_text(std::string_view label, const std::optional<std::string>& text,
                         std::size_t max_chars) {
  // The std::string overload in the header takes this call. Without it the call would be
  // ambiguous, since a std::string converts equally well to a string_view and to an optional.
  if (text) require_column_text(label, *text, max_chars);
}

}  // namespace ferrovane::application::catalog
