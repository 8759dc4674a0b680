// The attribute template use cases: get, list, create, update and delete.
//
// Each checks its own permission first (a denial is CatalogError
// Unauthorized, a failed lookup Internal "repository error: ..."), then calls
// the store, whose writes commit by themselves (see
// AttributeTemplateRepository). The audit row of a create, update or delete
// is inserted afterwards on the shared handle, so the change stands when the
// audit insert fails (Internal with the insert's display text). Nothing is
// validated beyond that: names, slugs and schemas are stored as sent, and a
// default flag never touches another template. Nothing here records outbox
// rows: the commands do that after a successful use case.
#pragma once

#include <string_view>
#include <vector>

#include "application/catalog/products.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/catalog/attribute_template_repository.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "records/catalog/attribute_template_records.hpp"

namespace ferrovane::application::catalog {

using records::catalog::AttributeTemplateRecord;
using records::catalog::CreateAttributeTemplateRequest;
using records::catalog::UpdateAttributeTemplateRequest;

// What the attribute template use cases hold: the store and the audit log
// over the shared handle, the caller's permission check, and the clock and id
// source of the audit rows.
struct AttributeTemplateServices {
  const persistence::catalog::AttributeTemplateRepository& templates;
  const persistence::foundation::AuditLogRepository& audit;
  PermissionCheck check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

namespace attr_templates {

inline constexpr std::string_view kRead = "attribute_template:read";
inline constexpr std::string_view kList = "attribute_template:list";
inline constexpr std::string_view kCreate = "attribute_template:create";
inline constexpr std::string_view kUpdate = "attribute_template:update";
inline constexpr std::string_view kDelete = domain::foundation::kAttributeTemplateDelete;

// "attribute_template:read"; NotFound "Attribute template not found: <id>".
AttributeTemplateRecord get(const AttributeTemplateServices& services,
                            const domain::shared::Uuid& tenant_id,
                            const domain::shared::Uuid& template_id);

// "attribute_template:list"; the live templates by name.
std::vector<AttributeTemplateRecord> list(const AttributeTemplateServices& services,
                                          const domain::shared::Uuid& tenant_id);

// "attribute_template:create"; a live template with the same slug is
// DuplicateAttributeTemplateName with the request's name (nothing written);
// then the row and the audit row "attribute_template:create".
AttributeTemplateRecord create(const AttributeTemplateServices& services,
                               const domain::shared::Uuid& tenant_id,
                               const domain::shared::Uuid& user_id,
                               const CreateAttributeTemplateRequest& request);

// "attribute_template:update"; the live template (NotFound "Attribute template
// not found: <id>"), the versioned patch, the audit row
// "attribute_template:update" with the changed keys of both states.
AttributeTemplateRecord update(const AttributeTemplateServices& services,
                               const domain::shared::Uuid& tenant_id,
                               const domain::shared::Uuid& user_id,
                               const domain::shared::Uuid& template_id,
                               const UpdateAttributeTemplateRequest& request);

// "attribute_template:delete"; the soft delete (a success also when no live
// template has the id) and the audit row "attribute_template:delete" with the
// template as found, if any, as before state.
void remove(const AttributeTemplateServices& services, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& template_id);

}  // namespace attr_templates
}  // namespace ferrovane::application::catalog
