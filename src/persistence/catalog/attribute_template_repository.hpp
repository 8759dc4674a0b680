// The attribute_templates table: per tenant, named JSON schemas that
// products point to.
//
// Every operation is one statement on the shared handle (a write and its
// read-back are two), each committed by itself; nothing here opens a
// transaction, writes audit or outbox rows, or touches another template's
// default flag. Failures are CatalogError: Repository with the database
// error's text for any database failure or unreadable row, and the variants
// named at each operation.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/utils/identifiers.hpp"
#include "records/catalog/attribute_template_records.hpp"

namespace ferrovane::persistence::catalog {

using domain::shared::Uuid;
using records::catalog::AttributeTemplateRecord;
using records::catalog::CreateAttributeTemplateRequest;
using records::catalog::UpdateAttributeTemplateRequest;

enum class AttributeTemplateIden : unsigned char {
  Table,
  Id,
  TenantId,
  Name,
  Slug,
  Description,
  Schema,
  IsDefault,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt,
};
inline constexpr std::array<std::string_view, 12> kAttributeTemplateIdenTexts{
    "attribute_templates", "id",        "tenant_id",  "name",    "slug",
    "description",         "schema",    "is_default", "version", "deleted_at",
    "created_at",          "updated_at"};

// One attribute_templates row read by column name; throws db::Error (also
// for a schema that is SQL NULL or text that is not JSON).
AttributeTemplateRecord attribute_template_from_row(const db::Row& row);

class AttributeTemplateRepository {
 public:
  AttributeTemplateRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                              domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  // The live template of the tenant with this id.
  std::optional<AttributeTemplateRecord> find_by_id(const Uuid& tenant_id,
                                                    const Uuid& template_id) const;
  // The live template whose slug equals `slug` byte for byte.
  std::optional<AttributeTemplateRecord> find_by_slug(const Uuid& tenant_id,
                                                      std::string_view slug) const;
  // Every live template of the tenant by name ascending, without paging.
  std::vector<AttributeTemplateRecord> list(const Uuid& tenant_id) const;

  // A new row (version-7 id, version 0), read back. A unique violation (the
  // live-slug index) is DuplicateAttributeTemplateName with the request's
  // name; no row read back is Internal "Failed to retrieve created template".
  AttributeTemplateRecord create(const Uuid& tenant_id,
                                 const CreateAttributeTemplateRequest& request) const;

  // updated_at now and version + 1, plus the fields the request carries, on
  // the live row of the request's version; read back. No such row: Conflict
  // "Version mismatch or template not found"; a unique violation:
  // DuplicateAttributeTemplateName with the request's name (empty without
  // one); no row read back: Internal "Failed to retrieve updated template".
  AttributeTemplateRecord update(const Uuid& tenant_id, const Uuid& template_id,
                                 const UpdateAttributeTemplateRequest& request) const;

  // Soft delete: deleted_at and updated_at now, version + 1 on the live row;
  // no version compared, and no live row is no error.
  void soft_delete(const Uuid& tenant_id, const Uuid& template_id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::catalog

namespace ferrovane::persistence::utils {
template <>
struct IdentTexts<catalog::AttributeTemplateIden> {
  static constexpr const auto& texts = catalog::kAttributeTemplateIdenTexts;
};
}  // namespace ferrovane::persistence::utils
