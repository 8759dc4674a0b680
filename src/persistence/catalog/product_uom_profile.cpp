// The product unit profile: its upsert and the composite read of a product's
// whole unit set-up.
#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/catalog/product_uom_sql.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::catalog {

using uom_sql::catalog_call;
using uom_sql::CatalogError;

namespace {

// On a conflict only the five unit columns, updated_at and version change;
// created_at and deleted_at keep their stored values.
constexpr std::string_view kUpsertProfileSql =
    "INSERT INTO product_uom_profile (product_id, tenant_id, stock_unit_id, "
    "default_purchase_unit_id, "
    "default_sales_unit_id, default_loose_unit_id, default_price_unit_id, version, created_at, "
    "updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, 0, $8, $8) "
    "ON CONFLICT (tenant_id, product_id) DO UPDATE SET stock_unit_id = excluded.stock_unit_id, "
    "default_purchase_unit_id = excluded.default_purchase_unit_id, "
    "default_sales_unit_id = excluded.default_sales_unit_id, "
    "default_loose_unit_id = excluded.default_loose_unit_id, "
    "default_price_unit_id = excluded.default_price_unit_id, updated_at = excluded.updated_at, "
    "version = product_uom_profile.version + 1";

// The text stops inside the IN list. load_details adds the placeholders, the closing parenthesis,
// the deleted_at condition and the order. An edge whose unit is missing from the tenant's
// catalogue is dropped by the join.
constexpr std::string_view kEdgesWithUnitSql =
    "SELECT e.*, u.code AS unit_code, u.name AS unit_name, u.symbol AS unit_symbol FROM "
    "product_uom_edge AS e "
    "INNER JOIN unit_catalog AS u ON u.tenant_id = e.tenant_id AND u.id = e.unit_id "
    "WHERE e.tenant_id = $1 AND e.product_id IN (";

// Left open in the same way and with the same numbering as the edge statement, so both can run
// with one value list.
constexpr std::string_view kGroupsSql =
    "SELECT * FROM product_uom_cascade_group WHERE tenant_id = $1 AND product_id IN (";

}  // namespace

ProductUomProfileRecord ProductUomRepository::upsert_profile(
    db::Executor& ex, const Uuid& tenant_id, const ProductUomProfileInput& input) const {
  const auto backend = ex.backend();
  const auto now = clock_.now();
  catalog_call([&] {
    // The product is $1 and the tenant $2 here, the reverse of the reads in this class. $8 fills
    // created_at and updated_at of a new row, and an absent loose or price unit is bound through
    // the optional form.
    ex.execute(kUpsertProfileSql,
               {db::uuid_value(backend, input.product_id), db::uuid_value(backend, tenant_id),
                db::uuid_value(backend, input.stock_unit_id),
                db::uuid_value(backend, input.default_purchase_unit_id),
                db::uuid_value(backend, input.default_sales_unit_id),
                db::optional_uuid_value(backend, input.default_loose_unit_id),
                db::optional_uuid_value(backend, input.default_price_unit_id),
                db::timestamp_value(backend, now.to_sys_time())});
  });
  // The base statement already ends in conditions and binds the tenant as $1, so the product
  // condition is joined with AND and its value is appended as $2.
  auto select = profile_select_base(backend, tenant_id);
  select.sql += " AND prof.product_id = $2";
  select.values.push_back(db::uuid_value(backend, input.product_id));
  auto found = catalog_call([&]() -> std::optional<ProductUomProfileRecord> {
    auto row = ex.fetch_optional(select.sql, select.values);
    if (!row) return std::nullopt;
    return profile_from_row(*row);
  });
  if (!found)
    throw CatalogError(CatalogError::Variant::Internal, "Failed to retrieve upserted UOM profile");
  return std::move(*found);
}

// Works in two steps per chunk: the profiles create the map entries, then edges and cascade groups
// are attached to entries that exist. A product without a live profile is therefore absent from
// the result, and callers must not expect one entry per id.
std::unordered_map<Uuid, ProductUomDetail> ProductUomRepository::load_details(
    db::Executor& ex, const Uuid& tenant_id, const std::vector<Uuid>& product_ids) const {
  std::unordered_map<Uuid, ProductUomDetail> details;
  if (product_ids.empty()) return details;
  details.reserve(product_ids.size());
  const auto backend = ex.backend();

  catalog_call([&] {
    for (const auto& chunk : uom_sql::chunks(product_ids, kUomReadChunk)) {
      // Numbering starts at 2 because $1 is the tenant; a chunk of three ids uses $2 to $4. The
      // closing parenthesis belongs to the text because all three statements leave theirs open.
      const std::string in_list = uom_sql::placeholders(2, chunk.size()) + ")";

      auto select = profile_select_base(backend, tenant_id);
      select.sql += " AND prof.product_id IN (" + in_list;
      uom_sql::append_uuids(select.values, backend, chunk);
      for (const auto& row : ex.fetch_all(select.sql, select.values)) {
        auto profile = profile_from_row(row);
        const Uuid product_id = profile.product_id;
        // The id is copied out beforehand because the profile is moved into the detail here. Edges
        // and groups start empty and are filled below.
        details.insert_or_assign(product_id, ProductUomDetail{std::move(profile), {}, {}});
      }
      // The map grows over all chunks, so this skips the two further reads only while no profile
      // has been found at all. Later chunks may run them without having a profile of their own,
      // which the lookups below allow for.
      if (details.empty()) continue;

      // Tenant first and then the chunk's ids, the order that the placeholders of both statements
      // expect.
      db::Values values{db::uuid_value(backend, tenant_id)};
      uom_sql::append_uuids(values, backend, chunk);

      // Rows of several products arrive mixed in sort order. Appending them one by one keeps each
      // product's own edges in order of sort_order and then id.
      const std::string edges_sql = std::string(kEdgesWithUnitSql) + in_list +
                                    " AND e.deleted_at IS NULL ORDER BY e.sort_order ASC, e.id ASC";
      for (const auto& row : ex.fetch_all(edges_sql, values)) {
        auto edge = edge_from_row(row);
        // An edge can be live while its product has no live profile; it finds no entry and is left
        // out.
        if (auto it = details.find(edge.product_id); it != details.end())
          it->second.edges.push_back(std::move(edge));
      }

      const std::string groups_sql = std::string(kGroupsSql) + in_list +
                                     " AND deleted_at IS NULL ORDER BY sort_order ASC, id ASC";
      for (const auto& row : ex.fetch_all(groups_sql, values)) {
        auto group = cascade_group_from_row(row);
        if (auto it = details.find(group.product_id); it != details.end()) {
          it->second.cascade_groups.push_back(std::move(group));
        }
      }
    }
  });
  return details;
}

std::optional<ProductUomDetail> ProductUomRepository::get_detail(db::Executor& ex,
                                                                 const Uuid& tenant_id,
                                                                 const Uuid& product_id) const {
  // A single id makes a single chunk, so this costs at most three statements.
  auto details = load_details(ex, tenant_id, {product_id});
  // extract takes the entry out of the map so that its contents can be moved to the caller without
  // a copy; for an unknown key it gives an empty node, which becomes nullopt.
  auto node = details.extract(product_id);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

}  // namespace ferrovane::persistence::catalog
