// What the catalogue use cases share whose store commits each write by
// itself (price levels, attribute templates): the permission check and the
// audit row written on the shared handle after the store's write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "application/catalog/products.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/foundation/audit_log_repository.hpp"

namespace ferrovane::application::catalog {

// Runs the check; a denial becomes CatalogError Unauthorized, a failed lookup
// Internal "repository error: ...".
void require_code(const PermissionCheck& check, std::string_view code);

// One audit row about `resource_id` (both states reduced to their changed
// keys when both are given). A failed insert is CatalogError Internal with
// the insert's display text; inside a command's write transaction it undoes
// the change it describes as well.
void write_audit_after_store(const persistence::foundation::AuditLogRepository& audit,
                             const domain::shared::Clock& clock, domain::shared::IdGenerator& ids,
                             const domain::shared::Uuid& tenant_id,
                             const domain::shared::Uuid& user_id, std::string_view action,
                             std::string_view resource_type,
                             const domain::shared::Uuid& resource_id,
                             std::optional<nlohmann::json> before,
                             std::optional<nlohmann::json> after);

// CatalogError Validation when a text does not fit its server column (its
// VARCHAR length in characters; `max_chars` 0 for TEXT) or holds a NUL; an
// absent text passes. The texts of domain::shared::column_text_failure.
void require_column_text(std::string_view label, std::string_view text, std::size_t max_chars);
inline void require_column_text(std::string_view label, const std::string& text,
                                std::size_t max_chars) {
  require_column_text(label, std::string_view(text), max_chars);
}
void require_column_text(std::string_view label, const std::optional<std::string>& text,
                         std::size_t max_chars);

}  // namespace ferrovane::application::catalog
