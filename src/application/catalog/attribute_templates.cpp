/*
 * Runs each attribute template operation as a fixed sequence: permission, column lengths or
 * lookups where the operation needs them, the store call, then the audit row for a write. The
 * functions keep no state of their own and reach the store, audit log, clock and id source through
 * the services argument. Records are turned into JSON only for the audit row, which carries the
 * states that exist: after for a create, both for an update, at most before for a delete. A create
 * repeated after a failed audit insert meets the duplicate slug check, since the first row is
 * already stored.
 */
#include "application/catalog/attribute_templates.hpp"

#include "application/catalog/store_writes.hpp"

#include <optional>
#include <string>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "records/record.hpp"

namespace ferrovane::application::catalog::attr_templates {

using domain::shared::Uuid;

namespace {

using domain::errors::CatalogError;

constexpr std::string_view kResource = "attribute_template";

void require(const AttributeTemplateServices& services, std::string_view code) {
  require_code(services.check, code);
}

// An empty `before` or `after` means that the row has no such state. Callers pass the permission
// code as `action`, so changing one of those constants changes both the permission asked for and
// the action recorded.
void write_audit(const AttributeTemplateServices& services, const Uuid& tenant_id,
                 const Uuid& user_id, std::string_view action, const Uuid& template_id,
                 std::optional<nlohmann::json> before, std::optional<nlohmann::json> after) {
  write_audit_after_store(services.audit, services.clock, services.ids, tenant_id, user_id, action,
                          kResource, template_id, std::move(before), std::move(after));
}

// Returns the error instead of throwing it, so that the `throw` stays visible where the control
// flow ends.
CatalogError not_found(const Uuid& template_id) {
  return CatalogError(CatalogError::Variant::NotFound,
                      "Attribute template not found: " + template_id.to_string());
}

}  // namespace

AttributeTemplateRecord get(const AttributeTemplateServices& services, const Uuid& tenant_id,
                            const Uuid& template_id) {
  require(services, kRead);
  auto found = services.templates.find_by_id(tenant_id, template_id);
  if (!found) throw not_found(template_id);
  // Moves the record out of the local optional, which spares a copy.
  return std::move(*found);
}

std::vector<AttributeTemplateRecord> list(const AttributeTemplateServices& services,
                                          const Uuid& tenant_id) {
  require(services, kList);
  return services.templates.list(tenant_id);
}

AttributeTemplateRecord create(const AttributeTemplateServices& services, const Uuid& tenant_id,
                               const Uuid& user_id, const CreateAttributeTemplateRequest& request) {
  require(services, kCreate);
  // The server's columns: name and slug VARCHAR(100), description VARCHAR(500).
  require_column_text("Template name", request.name, 100);
  require_column_text("Template slug", request.slug, 100);
  require_column_text("Description", request.description, 500);
  // The slug decides, the error names the request's name. Two creates racing
  // past this check meet the live-slug index, which the store reports alike.
  if (services.templates.find_by_slug(tenant_id, request.slug)) {
    // For example, a request named "Shoes" whose slug belongs to a live template named "Footwear"
    // is refused with "Shoes".
    throw CatalogError(CatalogError::Variant::DuplicateAttributeTemplateName, request.name);
  }
  // The audit row needs the id of the stored record, so the write has to come first.
  AttributeTemplateRecord created = services.templates.create(tenant_id, request);
  write_audit(services, tenant_id, user_id, kCreate, created.id, std::nullopt,
              records::to_value(created));
  return created;
}

AttributeTemplateRecord update(const AttributeTemplateServices& services, const Uuid& tenant_id,
                               const Uuid& user_id, const Uuid& template_id,
                               const UpdateAttributeTemplateRequest& request) {
  require(services, kUpdate);
  require_column_text("Template name", request.name, 100);
  // Must be read ahead of the write, or the audit row would show the new values as its before
  // state.
  const auto before = services.templates.find_by_id(tenant_id, template_id);
  if (!before) throw not_found(template_id);
  AttributeTemplateRecord updated = services.templates.update(tenant_id, template_id, request);
  write_audit(services, tenant_id, user_id, kUpdate, template_id, records::to_value(*before),
              records::to_value(updated));
  return updated;
}

void remove(const AttributeTemplateServices& services, const Uuid& tenant_id, const Uuid& user_id,
            const Uuid& template_id) {
  require(services, kDelete);
  // Read before the soft delete, while the template can still be found as live. A missing template
  // is no error here, unlike in `update`: the delete still runs and an audit row with neither
  // state is written.
  const auto before = services.templates.find_by_id(tenant_id, template_id);
  services.templates.soft_delete(tenant_id, template_id);
  write_audit(services, tenant_id, user_id, kDelete, template_id,
              before ? std::optional<nlohmann::json>(records::to_value(*before)) : std::nullopt,
              std::nullopt);
}

}  // namespace ferrovane::application::catalog::attr_templates
