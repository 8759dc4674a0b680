// Cascade groups: ordered lists of at least two of a product's configured
// units.
#include <nlohmann/json.hpp>

#include "domain/shared/white_space.hpp"
#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/catalog/product_uom_sql.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::catalog {

using uom_sql::catalog_call;
using uom_sql::CatalogError;

namespace {

// The position is computed inside the insert itself: the highest live
// position of the product's groups plus one (1 for the first).
constexpr std::string_view kInsertGroupSql =
    "INSERT INTO product_uom_cascade_group (id, tenant_id, product_id, label, unit_ids, "
    "sort_order, version, "
    "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, "
    "(SELECT COALESCE(MAX(sort_order), 0) + 1 FROM product_uom_cascade_group "
    "WHERE tenant_id = $2 AND product_id = $3 AND deleted_at IS NULL), 0, $6, $6)";

// Replaces the label and the whole unit list at once; sort_order is left alone, so an edited group
// keeps its position. The deleted_at condition means a soft-deleted group matches no row and stays
// as it was.
constexpr std::string_view kUpdateGroupSql =
    "UPDATE product_uom_cascade_group SET label = $3, unit_ids = $4, version = version + 1, "
    "updated_at = $5 "
    "WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";

// A soft delete: the row remains, and since the insert counts only live rows, its position can be
// given out again. With live positions 1, 2 and 3, deleting the last makes the next insert take 3;
// deleting the second makes it take 4.
constexpr std::string_view kDeleteGroupSql =
    "UPDATE product_uom_cascade_group SET deleted_at = $3, version = version + 1 "
    "WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";

constexpr std::string_view kFindGroupSql =
    "SELECT * FROM product_uom_cascade_group WHERE tenant_id = $1 AND id = $2 AND deleted_at IS "
    "NULL";

constexpr std::string_view kGroupNotFound = "cascade group not found";
constexpr std::string_view kUnitsNotConfigured =
    "cascade group units must already be configured for the product";

// The stored form of unit_ids: compact JSON, lower-case hyphenated ids.
db::Value unit_ids_value(const std::vector<Uuid>& unit_ids) {
  // The array keeps the caller's order, which is the order of the cascade.
  nlohmann::json array = nlohmann::json::array();
  for (const auto& id : unit_ids) array.push_back(id.to_string());
  try {
    return db::Value::json(array.dump());
  } catch (const nlohmann::json::exception& e) {
    throw CatalogError(CatalogError::Variant::Internal, std::string(e.what()));
  }
}

std::string trimmed(const std::string& label) {
  return std::string(domain::shared::trim_white_space(label));
}

}  // namespace

// Counts the product's live edges whose unit is in the list and refuses the write with Validation
// when there are fewer edges than ids. It runs on the caller's executor, so edges written earlier
// in the same transaction count too.
void ProductUomRepository::ensure_units_configured(db::Executor& ex, const Uuid& tenant_id,
                                                   const Uuid& product_id,
                                                   const std::vector<Uuid>& unit_ids) const {
  // An empty list passes without a query; PostgreSQL does not accept an IN with nothing between
  // the parentheses.
  if (unit_ids.empty()) return;
  const auto backend = ex.backend();
  const std::string sql =
      "SELECT COUNT(id) AS cnt FROM product_uom_edge WHERE tenant_id = $1 AND product_id = $2 AND "
      "unit_id IN (" +
      uom_sql::placeholders(3, unit_ids.size()) + ") AND deleted_at IS NULL";
  // The order here must follow the placeholders: tenant is $1, product is $2, and the unit ids
  // start at $3, so two ids fill $3 and $4.
  db::Values values{db::uuid_value(backend, tenant_id), db::uuid_value(backend, product_id)};
  uom_sql::append_uuids(values, backend, unit_ids);
  const std::int64_t count = catalog_call([&]() -> std::int64_t {
    auto row = ex.fetch_optional(sql, values);
    if (!row) return 0;
    try {
      return row->i64("cnt");
    } catch (const db::Error&) {
      // A count that cannot be read is taken as 0, so the caller gets the Validation refusal below
      // and not a database error.
      return 0;
    }
  });
  // The size includes repeated ids, but IN matches an edge once. For the list A, B, A with one
  // live edge per unit, the count is 2 against a size of 3, and the list is refused.
  if (count < static_cast<std::int64_t>(unit_ids.size())) {
    throw CatalogError(CatalogError::Variant::Validation, std::string(kUnitsNotConfigured));
  }
}

UomCascadeGroupRecord ProductUomRepository::find_group(db::Executor& ex, const Uuid& tenant_id,
                                                       const Uuid& group_id) const {
  const auto backend = ex.backend();
  auto found = catalog_call([&]() -> std::optional<UomCascadeGroupRecord> {
    auto row = ex.fetch_optional(
        kFindGroupSql, {db::uuid_value(backend, tenant_id), db::uuid_value(backend, group_id)});
    if (!row) return std::nullopt;
    return cascade_group_from_row(*row);
  });
  // Thrown after the database call has returned, so a missing, soft-deleted or other tenant's
  // group is NotFound and stays apart from database failures.
  if (!found) throw CatalogError(CatalogError::Variant::NotFound, std::string(kGroupNotFound));
  return std::move(*found);
}

// Checks the units first, so a refused list writes nothing. The one clock reading fills both
// created_at and updated_at through $6.
UomCascadeGroupRecord ProductUomRepository::insert_group(
    db::Executor& ex, const Uuid& tenant_id, const CreateCascadeGroupInput& input) const {
  ensure_units_configured(ex, tenant_id, input.product_id, input.unit_ids);
  const auto backend = ex.backend();
  const Uuid id = ids_.new_v7();
  const auto now = clock_.now();
  db::Value unit_ids = unit_ids_value(input.unit_ids);
  // The JSON value is moved into the statement's values, so this lambda can be run only once.
  catalog_call([&] {
    ex.execute(kInsertGroupSql,
               {db::uuid_value(backend, id), db::uuid_value(backend, tenant_id),
                db::uuid_value(backend, input.product_id), db::Value::text(trimmed(input.label)),
                std::move(unit_ids), db::timestamp_value(backend, now.to_sys_time())});
  });
  // Read back because the position is computed inside the insert and is not known here.
  return find_group(ex, tenant_id, id);
}

UomCascadeGroupRecord ProductUomRepository::update_group(
    db::Executor& ex, const Uuid& tenant_id, const UpdateCascadeGroupInput& input) const {
  // The input names only the group, so the stored row supplies the product whose units are
  // checked. It also makes an unknown group fail as NotFound before anything is written.
  const auto current = find_group(ex, tenant_id, input.id);
  ensure_units_configured(ex, tenant_id, current.product_id, input.unit_ids);
  const auto backend = ex.backend();
  const auto now = clock_.now();
  db::Value unit_ids = unit_ids_value(input.unit_ids);
  catalog_call([&] {
    ex.execute(kUpdateGroupSql,
               {db::uuid_value(backend, tenant_id), db::uuid_value(backend, input.id),
                db::Value::text(trimmed(input.label)), std::move(unit_ids),
                db::timestamp_value(backend, now.to_sys_time())});
  });
  // Returns the row with its raised version. If the group was no longer live when the update ran,
  // no row changed and this read throws NotFound.
  return find_group(ex, tenant_id, input.id);
}

// The number of changed rows is not looked at, so deleting an unknown or already deleted group
// returns normally; a repeat leaves the first deleted_at and the version unchanged.
void ProductUomRepository::delete_group(db::Executor& ex, const Uuid& tenant_id,
                                        const Uuid& group_id) const {
  const auto backend = ex.backend();
  const auto now = clock_.now();
  catalog_call([&] {
    ex.execute(kDeleteGroupSql,
               {db::uuid_value(backend, tenant_id), db::uuid_value(backend, group_id),
                db::timestamp_value(backend, now.to_sys_time())});
  });
}

}  // namespace ferrovane::persistence::catalog
