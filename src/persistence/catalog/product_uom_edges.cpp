// Product unit edges: the upsert, the factor read and the removal.
#include <algorithm>

#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/catalog/product_uom_sql.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::catalog {

using uom_sql::catalog_call;
using uom_sql::CatalogError;

namespace {

// A conflict on (product_id, unit_id) rewrites the factor and roles and
// revives a removed row under its old id; id, created_at and sort_order stay.
constexpr std::string_view kUpsertEdgeSql =
    "INSERT INTO product_uom_edge (id, tenant_id, product_id, unit_id, to_stock_factor, is_stock, "
    "is_sales, "
    "is_purchase, is_loose, is_reporting, sort_order, version, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, 0, 0, $11, $11) "
    "ON CONFLICT (product_id, unit_id) DO UPDATE SET to_stock_factor = excluded.to_stock_factor, "
    "is_stock = excluded.is_stock, is_sales = excluded.is_sales, is_purchase = "
    "excluded.is_purchase, "
    "is_loose = excluded.is_loose, is_reporting = excluded.is_reporting, updated_at = "
    "excluded.updated_at, "
    "version = product_uom_edge.version + 1, deleted_at = NULL";

// The inner join supplies the unit's code, name and symbol, and it also filters: an edge whose
// unit has no row in the tenant's catalogue yields nothing here, even though the edge itself is
// live.
constexpr std::string_view kEdgeByUnitSql =
    "SELECT e.*, u.code AS unit_code, u.name AS unit_name, u.symbol AS unit_symbol FROM "
    "product_uom_edge AS e "
    "INNER JOIN unit_catalog AS u ON u.tenant_id = e.tenant_id AND u.id = e.unit_id "
    "WHERE e.tenant_id = $1 AND e.product_id = $2 AND e.unit_id = $3 AND e.deleted_at IS NULL";

// Reads the edge table alone, so unlike the joined read above the factor is found whatever state
// the unit's catalogue row is in.
constexpr std::string_view kEdgeFactorSql =
    "SELECT to_stock_factor FROM product_uom_edge WHERE tenant_id = $1 AND product_id = $2 AND "
    "unit_id = $3 "
    "AND deleted_at IS NULL LIMIT 1";

// Translates an edge id into the product and unit it stands for, which is what the cascade group
// check in remove_uom_edge needs.
constexpr std::string_view kLiveEdgeSql =
    "SELECT product_id, unit_id FROM product_uom_edge WHERE tenant_id = $1 AND id = $2 AND "
    "deleted_at IS NULL";

constexpr std::string_view kLiveGroupUnitsSql =
    "SELECT unit_ids FROM product_uom_cascade_group WHERE tenant_id = $1 AND product_id = $2 AND "
    "deleted_at IS NULL";

// The deleted_at test keeps a second removal from moving the deletion time or raising the version
// again.
constexpr std::string_view kRemoveEdgeSql =
    "UPDATE product_uom_edge SET deleted_at = $3, version = version + 1 "
    "WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";

constexpr std::string_view kStockConflict =
    "product already has a stock unit; remove or reassign it first";

}  // namespace

ProductUomEdgeRecord ProductUomRepository::upsert_edge(db::Executor& ex, const Uuid& tenant_id,
                                                       const ProductUomEdgeInput& input) const {
  const auto backend = ex.backend();
  // This id is only stored when the row is new. On a conflict the existing row keeps its own id,
  // so the result has to be read back and must not be put together from the values here.
  const Uuid id = ids_.new_v7();
  const auto now = clock_.now();
  try {
    // The eleven values must stay in placeholder order. The timestamp is bound once as $11 and
    // fills both created_at and updated_at of a new row, while sort_order and version are literal
    // zeros in the statement.
    ex.execute(kUpsertEdgeSql,
               {db::uuid_value(backend, id), db::uuid_value(backend, tenant_id),
                db::uuid_value(backend, input.product_id), db::uuid_value(backend, input.unit_id),
                db::Value::decimal(input.to_stock_factor), db::Value::boolean(input.is_stock),
                db::Value::boolean(input.is_sales), db::Value::boolean(input.is_purchase),
                db::Value::boolean(input.is_loose), db::Value::boolean(input.is_reporting),
                db::timestamp_value(backend, now.to_sys_time())});
  } catch (const db::Error& e) {
    // A clash on (product_id, unit_id) is already absorbed by ON CONFLICT, so a unique violation
    // that still arrives here comes from another unique rule and is reported as a second stock
    // unit. The test has to come before the general translation below, which would otherwise turn
    // it into an ordinary database failure.
    if (db::is_unique_violation(e))
      throw CatalogError(CatalogError::Variant::Conflict, std::string(kStockConflict));
    throw repository_error<CatalogError>(e);
  }
  // The row is looked up by product and unit because that pair identifies it both after an insert
  // and after a rewrite, whereas the id generated above may have been dropped.
  auto found = catalog_call([&]() -> std::optional<ProductUomEdgeRecord> {
    auto row = ex.fetch_optional(kEdgeByUnitSql, {db::uuid_value(backend, tenant_id),
                                                  db::uuid_value(backend, input.product_id),
                                                  db::uuid_value(backend, input.unit_id)});
    if (!row) return std::nullopt;
    return edge_from_row(*row);
  });
  if (!found)
    throw CatalogError(CatalogError::Variant::Internal, "Failed to retrieve inserted UOM edge");
  // The explicit move is needed because *found is not a plain local name; without it the record
  // would be copied out of the optional.
  return std::move(*found);
}

domain::shared::Decimal ProductUomRepository::edge_factor(db::Executor& ex, const Uuid& tenant_id,
                                                          const Uuid& product_id,
                                                          const Uuid& unit_id) const {
  const auto backend = ex.backend();
  // The empty optional stands for a missing edge only. A factor that cannot be decoded throws from
  // decimal_column instead, so the two cases reach the caller as different errors.
  auto factor = catalog_call([&]() -> std::optional<domain::shared::Decimal> {
    auto row = ex.fetch_optional(
        kEdgeFactorSql, {db::uuid_value(backend, tenant_id), db::uuid_value(backend, product_id),
                         db::uuid_value(backend, unit_id)});
    if (!row) return std::nullopt;
    return db::decimal_column(*row, "to_stock_factor");
  });
  if (!factor)
    throw CatalogError(CatalogError::Variant::NotFound,
                       "uom_edge not found for unit_id=" + unit_id.to_string());
  return *factor;
}

void ProductUomRepository::remove_uom_edge(db::Executor& ex, const Uuid& tenant_id,
                                           const Uuid& edge_id) const {
  const auto backend = ex.backend();
  const auto now = clock_.now();
  // The check has to come before the update: the groups are found through the edge's product and
  // compared by its unit, and the live-edge read that supplies both no longer matches once
  // deleted_at is set.
  catalog_call([&] {
    if (auto edge = ex.fetch_optional(
            kLiveEdgeSql, {db::uuid_value(backend, tenant_id), db::uuid_value(backend, edge_id)})) {
      const Uuid product_id = db::uuid_column(*edge, "product_id");
      const Uuid unit_id = db::uuid_column(*edge, "unit_id");
      for (const auto& row : ex.fetch_all(
               kLiveGroupUnitsSql,
               {db::uuid_value(backend, tenant_id), db::uuid_value(backend, product_id)})) {
        // A unit_ids value that cannot be parsed throws here, so the edge stays live when it is
        // unknown whether the group refers to it.
        const auto units = read_unit_ids(row);
        // With a live group listing units A and B, removing the product's edge for B ends in the
        // conflict, while removing its edge for C gets past every group and reaches the update.
        if (std::find(units.begin(), units.end(), unit_id) != units.end()) {
          throw CatalogError(CatalogError::Variant::Conflict,
                             "cannot remove a UOM edge referenced by a live cascade group");
        }
      }
    }
    // This also runs when the lookup above found no live edge; its own conditions then match no
    // row, which is how a repeated removal succeeds without effect.
    ex.execute(kRemoveEdgeSql,
               {db::uuid_value(backend, tenant_id), db::uuid_value(backend, edge_id),
                db::timestamp_value(backend, now.to_sys_time())});
  });
}

}  // namespace ferrovane::persistence::catalog
