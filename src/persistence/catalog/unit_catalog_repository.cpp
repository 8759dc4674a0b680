/*
 * Reads and writes the unit catalogue with fixed SQL statements, each bound to a tenant. Writes
 * return no row of their own: create and update run their statement and then call find, so the
 * caller gets the record as the database holds it. Rows pass through unit_from_row inside
 * catalog_call, which turns decoding failures as well as query failures into CatalogError. Live
 * and archived units are told apart by deleted_at alone, not by the status text.
 */
#include "persistence/catalog/unit_catalog_repository.hpp"

#include "domain/shared/record_lifecycles.hpp"
#include "persistence/catalog/product_uom_sql.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::catalog {

using domain::shared::Uuid;
using uom_sql::catalog_call;
using uom_sql::CatalogError;

namespace {

constexpr std::string_view kFindSql =
    "SELECT * FROM unit_catalog WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
constexpr std::string_view kArchivedSql =
    "SELECT 1 AS found FROM unit_catalog WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NOT "
    "NULL";
constexpr std::string_view kUnitCatalogListSql =
    "SELECT * FROM unit_catalog WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY name ASC";
// $10 is used twice, so a new unit starts with equal created_at and updated_at. The version is the
// literal 0 and takes no parameter, which leaves ten values to bind for twelve columns.
constexpr std::string_view kCreateSql =
    "INSERT INTO unit_catalog (id, tenant_id, code, name, symbol, dimension_kind, status, "
    "precision_scale, "
    "base_factor, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 0, "
    "$10, $10)";
// The version is raised inside the statement, so no earlier read is needed and two updates in a
// row both count. The code is not among the columns set here.
constexpr std::string_view kUnitCatalogUpdateSql =
    "UPDATE unit_catalog SET name = $3, symbol = $4, updated_at = $5, version = version + 1 "
    "WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
// The status a delete leaves is the declared one, which the server gives
// the unit it takes the delete of (domain/shared/record_lifecycles.hpp).
constexpr std::string_view kArchiveSql =
    "UPDATE unit_catalog SET deleted_at = $3, status = $4, version = version + 1 "
    "WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";

}  // namespace

// Expects every column of the table, which the SELECT * statements provide. An i16_column failure
// on precision_scale raises db::Error like any other unreadable column.
UomUnitRecord unit_from_row(const db::Row& row) {
  UomUnitRecord r;
  r.id = db::uuid_column(row, "id");
  r.tenant_id = db::uuid_column(row, "tenant_id");
  r.code = row.text("code");
  r.name = row.text("name");
  r.symbol = row.optional_text("symbol").value_or(std::string());
  r.dimension_kind = row.text("dimension_kind");
  r.status = row.text("status");
  r.precision_scale = uom_sql::i16_column(row, "precision_scale");
  r.base_factor = db::decimal_column(row, "base_factor");
  r.version = row.i64("version");
  r.created_at = uom_sql::timestamp_column(row, "created_at");
  r.updated_at = uom_sql::timestamp_column(row, "updated_at");
  return r;
}

std::optional<UomUnitRecord> UnitCatalogRepository::find(const Uuid& tenant_id,
                                                         const Uuid& unit_id) const {
  const auto backend = db_.backend();
  // The return type is spelled out because the two returns have different types, std::nullopt and
  // a record, and a lambda cannot deduce one from both.
  return catalog_call([&]() -> std::optional<UomUnitRecord> {
    auto row = db_.fetch_optional(
        kFindSql, {db::uuid_value(backend, tenant_id), db::uuid_value(backend, unit_id)});
    if (!row) return std::nullopt;
    return unit_from_row(*row);
  });
}

std::vector<UomUnitRecord> UnitCatalogRepository::list(const Uuid& tenant_id) const {
  const auto backend = db_.backend();
  return catalog_call([&] {
    std::vector<UomUnitRecord> out;
    // The rows are decoded inside the call too, so a single unreadable row makes the whole list
    // fail with a CatalogError instead of giving a shorter list.
    for (const auto& row :
         db_.fetch_all(kUnitCatalogListSql, {db::uuid_value(backend, tenant_id)})) {
      out.push_back(unit_from_row(row));
    }
    return out;
  });
}

UomUnitRecord UnitCatalogRepository::create(const Uuid& tenant_id,
                                            const CreateUomUnitRequest& request) const {
  const auto backend = db_.backend();
  const Uuid id = ids_.new_v7();
  const auto now = clock_.now();
  // This does not go through catalog_call, because the unique violation has to be recognised on
  // the db::Error before the general translation turns it into a Repository failure.
  try {
    db_.execute(kCreateSql,
                {db::uuid_value(backend, id), db::uuid_value(backend, tenant_id),
                 db::Value::text(request.code), db::Value::text(request.name),
                 db::Value::text(request.symbol), db::Value::text(request.dimension_kind),
                 db::Value::text(request.status), db::Value::i64(request.precision_scale),
                 db::Value::decimal(domain::shared::Decimal(1)),
                 db::timestamp_value(backend, now.to_sys_time())});
  } catch (const db::Error& e) {
    if (db::is_unique_violation(e))
      throw CatalogError(CatalogError::Variant::DuplicateUnitCode, request.code);
    throw repository_error<CatalogError>(e);
  }
  // The read stands outside the try block since find already translates its own errors. It is a
  // separate statement, so a unit archived in between is not found and ends in the Internal error
  // below.
  auto created = find(tenant_id, id);
  if (!created)
    throw CatalogError(CatalogError::Variant::Internal, "Failed to retrieve created UOM");
  return std::move(*created);
}

UomUnitRecord UnitCatalogRepository::update(const Uuid& tenant_id, const Uuid& unit_id,
                                            const std::string& name,
                                            const std::string& symbol) const {
  const auto backend = db_.backend();
  const auto now = clock_.now();
  catalog_call([&] {
    db_.execute(kUnitCatalogUpdateSql,
                {db::uuid_value(backend, tenant_id), db::uuid_value(backend, unit_id),
                 db::Value::text(name), db::Value::text(symbol),
                 db::timestamp_value(backend, now.to_sys_time())});
  });
  // The UPDATE does not report whether it matched a row. find uses the same conditions (tenant,
  // id, not deleted), so an absent or archived unit shows up here as no row and becomes NotFound.
  auto updated = find(tenant_id, unit_id);
  if (!updated) throw CatalogError(CatalogError::Variant::NotFound, unit_id.to_string());
  return std::move(*updated);
}

// Only the presence of a row counts. False therefore covers both a live unit and an id the tenant
// does not have; find tells these two apart.
bool UnitCatalogRepository::archived(const Uuid& tenant_id, const Uuid& unit_id) const {
  const auto backend = db_.backend();
  return catalog_call([&] {
    return db_
        .fetch_optional(kArchivedSql,
                        {db::uuid_value(backend, tenant_id), db::uuid_value(backend, unit_id)})
        .has_value();
  });
}

// The deleted_at IS NULL condition makes a repeated call harmless. A unit at version 3 goes to 4
// on the first call, and a second call matches nothing, so the version and the first deletion time
// stay.
void UnitCatalogRepository::archive(const Uuid& tenant_id, const Uuid& unit_id) const {
  const auto backend = db_.backend();
  const auto now = clock_.now();
  catalog_call([&] {
    db_.execute(
        kArchiveSql,
        {db::uuid_value(backend, tenant_id), db::uuid_value(backend, unit_id),
         db::timestamp_value(backend, now.to_sys_time()),
         db::Value::text(std::string(domain::shared::lifecycle::kUnitArchivedByDelete.state))});
  });
}

}  // namespace ferrovane::persistence::catalog
