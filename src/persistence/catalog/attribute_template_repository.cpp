#include "persistence/catalog/attribute_template_repository.hpp"

#include <string>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/row_adapters.hpp"

namespace ferrovane::persistence::catalog {

namespace {

using domain::errors::CatalogError;
using domain::shared::Timestamp;
using I = AttributeTemplateIden;

// Every name between double quotes: "schema" is a word of the SQL grammar.
std::string q(I c) {
  return utils::quoted(c);
}

Timestamp utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

db::Value stamp(db::BackendKind backend, const Timestamp& t) {
  return db::timestamp_value(backend, t.to_sys_time());
}

// SELECT * FROM attribute_templates WHERE tenant_id = $1 AND <column> = $2 AND deleted_at IS NULL
std::string select_live_by(I column) {
  return "SELECT * FROM " + q(I::Table) + " WHERE " + q(I::TenantId) + " = $1 AND " + q(column) +
         " = $2 AND " + q(I::DeletedAt) + " IS NULL";
}

// A failed insert or update: any uniqueness is the live-slug index's.
[[noreturn]] void throw_write_failure(const db::Error& e, const std::string& name) {
  if (db::is_unique_violation(e))
    throw CatalogError(CatalogError::Variant::DuplicateAttributeTemplateName, name);
  throw repository_error<CatalogError>(e);
}

}  // namespace

AttributeTemplateRecord attribute_template_from_row(const db::Row& row) {
  AttributeTemplateRecord t;
  t.id = db::uuid_column(row, "id");
  t.tenant_id = db::uuid_column(row, "tenant_id");
  t.name = row.text("name");
  t.slug = row.text("slug");
  t.description = row.optional_text("description");
  // The stored text "null" is the JSON value null; SQL NULL fails the read.
  t.schema = nlohmann::json::parse(row.json("schema"), nullptr, false);
  if (t.schema.is_discarded()) throw db::Error::custom("schema: not a JSON value");
  t.is_default = row.boolean("is_default");
  t.version = row.i64("version");
  t.created_at = utc(row.timestamp("created_at"));
  t.updated_at = utc(row.timestamp("updated_at"));
  return t;
}

std::optional<AttributeTemplateRecord> AttributeTemplateRepository::find_by_id(
    const Uuid& tenant_id, const Uuid& template_id) const {
  static const std::string sql = select_live_by(I::Id);
  return repo_call<CatalogError>([&]() -> std::optional<AttributeTemplateRecord> {
    const auto b = db_.backend();
    auto row =
        db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, template_id)});
    if (!row) return std::nullopt;
    return attribute_template_from_row(*row);
  });
}

std::optional<AttributeTemplateRecord> AttributeTemplateRepository::find_by_slug(
    const Uuid& tenant_id, std::string_view slug) const {
  static const std::string sql = select_live_by(I::Slug);
  return repo_call<CatalogError>([&]() -> std::optional<AttributeTemplateRecord> {
    auto row = db_.fetch_optional(
        sql, {db::uuid_value(db_.backend(), tenant_id), db::Value::text(std::string(slug))});
    if (!row) return std::nullopt;
    return attribute_template_from_row(*row);
  });
}

std::vector<AttributeTemplateRecord> AttributeTemplateRepository::list(
    const Uuid& tenant_id) const {
  static const std::string sql = "SELECT * FROM " + q(I::Table) + " WHERE " + q(I::TenantId) +
                                 " = $1 AND " + q(I::DeletedAt) + " IS NULL ORDER BY " +
                                 q(I::Name) + " ASC";
  return repo_call<CatalogError>([&] {
    return utils::decode_all(db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id)}),
                             attribute_template_from_row);
  });
}

AttributeTemplateRecord AttributeTemplateRepository::create(
    const Uuid& tenant_id, const CreateAttributeTemplateRequest& request) const {
  const Uuid id = ids_.new_v7();
  const Timestamp now = clock_.now();
  const auto b = db_.backend();
  static const std::string sql =
      "INSERT INTO " + q(I::Table) + " (" + q(I::Id) + ", " + q(I::TenantId) + ", " + q(I::Name) +
      ", " + q(I::Slug) + ", " + q(I::Description) + ", " + q(I::Schema) + ", " + q(I::IsDefault) +
      ", " + q(I::Version) + ", " + q(I::CreatedAt) + ", " + q(I::UpdatedAt) +
      ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $9)";
  try {
    db_.execute(sql, {db::uuid_value(b, id), db::uuid_value(b, tenant_id),
                      db::Value::text(request.name), db::Value::text(request.slug),
                      request.description ? db::Value::text(*request.description)
                                          : db::Value::null(db::ValueKind::text),
                      db::Value::json(request.schema.dump()),
                      db::Value::boolean(request.is_default), db::Value::i64(0), stamp(b, now)});
  } catch (const db::Error& e) {
    throw_write_failure(e, request.name);
  }
  auto created = find_by_id(tenant_id, id);
  if (!created)
    throw CatalogError(CatalogError::Variant::Internal, "Failed to retrieve created template");
  return std::move(*created);
}

AttributeTemplateRecord AttributeTemplateRepository::update(
    const Uuid& tenant_id, const Uuid& template_id,
    const UpdateAttributeTemplateRequest& request) const {
  const Timestamp now = clock_.now();
  const auto b = db_.backend();
  db::Values values;
  auto next = [&](db::Value v) {
    values.push_back(std::move(v));
    return "$" + std::to_string(values.size());
  };
  std::string sql = "UPDATE " + q(I::Table) + " SET " + q(I::UpdatedAt) + " = " +
                    next(stamp(b, now)) + ", " + q(I::Version) + " = " + q(I::Version) + " + " +
                    next(db::Value::i64(1));
  if (request.name) sql += ", " + q(I::Name) + " = " + next(db::Value::text(*request.name));
  if (request.schema)
    sql += ", " + q(I::Schema) + " = " + next(db::Value::json(request.schema->dump()));
  if (request.is_default)
    sql += ", " + q(I::IsDefault) + " = " + next(db::Value::boolean(*request.is_default));
  sql += " WHERE " + q(I::TenantId) + " = " + next(db::uuid_value(b, tenant_id));
  sql += " AND " + q(I::Id) + " = " + next(db::uuid_value(b, template_id));
  sql += " AND " + q(I::Version) + " = " + next(db::Value::i64(request.version));
  sql += " AND " + q(I::DeletedAt) + " IS NULL";

  std::uint64_t changed = 0;
  try {
    changed = db_.execute(sql, values);
  } catch (const db::Error& e) {
    throw_write_failure(e, request.name.value_or(std::string()));
  }
  expect_changed<CatalogError>(changed, "Version mismatch or template not found");
  auto updated = find_by_id(tenant_id, template_id);
  if (!updated)
    throw CatalogError(CatalogError::Variant::Internal, "Failed to retrieve updated template");
  return std::move(*updated);
}

void AttributeTemplateRepository::soft_delete(const Uuid& tenant_id,
                                              const Uuid& template_id) const {
  const Timestamp now = clock_.now();
  const auto b = db_.backend();
  static const std::string sql = "UPDATE " + q(I::Table) + " SET " + q(I::DeletedAt) + " = $1, " +
                                 q(I::UpdatedAt) + " = $1, " + q(I::Version) + " = " +
                                 q(I::Version) + " + $2 WHERE " + q(I::TenantId) + " = $3 AND " +
                                 q(I::Id) + " = $4 AND " + q(I::DeletedAt) + " IS NULL";
  repo_call<CatalogError>([&] {
    db_.execute(sql, {stamp(b, now), db::Value::i64(1), db::uuid_value(b, tenant_id),
                      db::uuid_value(b, template_id)});
  });
}

}  // namespace ferrovane::persistence::catalog
