// The product repository's unit-of-measure maintenance (clearing a product's
// structure, the in-use test of a catalogue unit) and its reads of profile
// units and of product names and SKUs.
#include <array>

#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/catalog/product_uom_sql.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/utils/identifiers.hpp"

namespace ferrovane::persistence::catalog {

using uom_sql::catalog_call;
using uom_sql::CatalogError;

namespace {

// Takes tenant, product and time as $1 to $3, exactly like the edge statement below, so that
// clear_uom_structure can run both with one value list.
constexpr std::string_view kClearGroupsSql =
    "UPDATE product_uom_cascade_group SET deleted_at = $3, updated_at = $3, version = version + 1 "
    "WHERE tenant_id = $1 AND product_id = $2 AND deleted_at IS NULL";
constexpr std::string_view kClearEdgesSql =
    "UPDATE product_uom_edge SET deleted_at = $3, updated_at = $3, version = version + 1 "
    "WHERE tenant_id = $1 AND product_id = $2 AND deleted_at IS NULL";

// Only the existence of a row matters, so a constant is selected and the search stops at the first
// match.
constexpr std::string_view kUnitInEdgeSql =
    "SELECT 1 AS found FROM product_uom_edge WHERE tenant_id = $1 AND unit_id = $2 AND deleted_at "
    "IS NULL LIMIT 1";
// The default price unit is deliberately not one of the columns looked at.
constexpr std::string_view kUnitInProfileSql =
    "SELECT 1 AS found FROM product_uom_profile WHERE tenant_id = $1 AND deleted_at IS NULL AND "
    "(stock_unit_id = $2 OR default_purchase_unit_id = $2 OR default_sales_unit_id = $2 OR "
    "default_loose_unit_id = $2) LIMIT 1";

// Ends inside the IN list; the caller appends the placeholders, the closing parenthesis and the
// deleted_at condition.
constexpr std::string_view kNamesSql =
    "SELECT id, name, sku FROM products WHERE tenant_id = $1 AND id IN (";

// The unit columns read for each of the three aliases, with the suffix of
// their result names.
struct UnitColumn {
  // The name in unit_catalog. The suffix beside it becomes part of the result name and differs
  // from the column in one case, tenant_id, which is returned as tid.
  std::string_view column;
  std::string_view suffix;
};
// Each suffix here is read back by name in unit_from_row, so a column added, removed or renamed
// must be changed in both places. The size is written out: surplus entries fail to compile, but
// missing ones would leave empty names in the statement.
constexpr std::array<UnitColumn, 11> kUnitColumns{{
    {"id", "id"},
    {"tenant_id", "tid"},
    {"code", "code"},
    {"name", "name"},
    {"symbol", "symbol"},
    {"dimension_kind", "dimension_kind"},
    {"status", "status"},
    {"precision_scale", "precision_scale"},
    {"version", "version"},
    {"created_at", "created_at"},
    {"updated_at", "updated_at"},
}};
// One alias per role: b joins the stock unit, p the default purchase unit and s the default sales
// unit. The same letters appear in the join list below and in units_from_row, and all three places
// must agree.
constexpr std::array<std::string_view, 3> kUnitAliases{"b", "p", "s"};

// The profile-units statement up to its product condition; $1 is the tenant.
std::string profile_units_sql(bool with_product_id) {
  using utils::quote_identifier;
  std::string sql = "SELECT ";
  bool first = true;
  // Only the read for several products asks for this column, because it has to tell which product
  // each row belongs to.
  if (with_product_id) {
    sql += quote_identifier("prof") + "." + quote_identifier("product_id") + " AS " +
           quote_identifier("prof_product_id");
    first = false;
  }
  for (auto alias : kUnitAliases) {
    for (const auto& c : kUnitColumns) {
      if (!first) sql += ", ";
      first = false;
      // The three joins read the same table, so its column names would repeat three times without
      // a prefix. Alias p with column tenant_id comes back as p_tid.
      sql += quote_identifier(alias) + "." + quote_identifier(c.column) + " AS " +
             quote_identifier(std::string(alias) + "_" + std::string(c.suffix));
    }
  }
  const std::string prof = quote_identifier("prof");
  sql += " FROM " + quote_identifier("product_uom_profile") + " AS " + prof;
  const std::array<std::pair<std::string_view, std::string_view>, 3> joins{
      {{"b", "stock_unit_id"}, {"p", "default_purchase_unit_id"}, {"s", "default_sales_unit_id"}}};
  // All three joins are inner joins, so a profile yields no row if any one of its units is missing
  // from the tenant's catalogue. The unit's status is returned but not used as a condition.
  for (const auto& [alias, column] : joins) {
    const std::string a = quote_identifier(alias);
    sql += " INNER JOIN " + quote_identifier("unit_catalog") + " AS " + a + " ON " + a + "." +
           quote_identifier("tenant_id") + " = " + prof + "." + quote_identifier("tenant_id") +
           " AND " + a + "." + quote_identifier("id") + " = " + prof + "." +
           quote_identifier(column);
  }
  // The text ends with the bare product_id column, so the caller must add the comparison: " = $2"
  // for one product or an IN list for several.
  sql += " WHERE " + prof + "." + quote_identifier("tenant_id") + " = $1 AND " + prof + "." +
         quote_identifier("deleted_at") + " IS NULL AND " + prof + "." +
         quote_identifier("product_id");
  return sql;
}

// Decodes one of the three units in a joined row by rebuilding the result names as alias,
// underscore and suffix; for alias s the code is read from s_code.
ProfileUnit unit_from_row(const db::Row& row, std::string_view alias) {
  const std::string prefix = std::string(alias) + "_";
  auto col = [&](std::string_view suffix) { return prefix + std::string(suffix); };
  ProfileUnit u;
  u.id = db::uuid_column(row, col("id"));
  u.tenant_id = db::uuid_column(row, col("tid"));
  u.code = row.text(col("code"));
  u.name = row.text(col("name"));
  // The symbol is the one column read as optional; the others must hold a value.
  u.symbol = row.optional_text(col("symbol"));
  u.dimension_kind = row.text(col("dimension_kind"));
  u.status = row.text(col("status"));
  u.precision_scale = uom_sql::i16_column(row, col("precision_scale"));
  u.version = row.i64(col("version"));
  u.created_at = uom_sql::timestamp_column(row, col("created_at"));
  u.updated_at = uom_sql::timestamp_column(row, col("updated_at"));
  return u;
}

// The order of the three calls matters, since the initialiser is positional: b fills stock, p
// fills purchase and s fills sales. All three have the same type, so a swap would not be noticed
// by the compiler.
ProfileUnits units_from_row(const db::Row& row) {
  return ProfileUnits{unit_from_row(row, "b"), unit_from_row(row, "p"), unit_from_row(row, "s")};
}

}  // namespace

void ProductUomRepository::clear_uom_structure(db::Executor& ex, const Uuid& tenant_id,
                                               const Uuid& product_id) const {
  const auto backend = ex.backend();
  const auto now = clock_.now();
  catalog_call([&] {
    // One clock reading is shared by both statements, so the groups and edges retired together
    // carry the same time.
    const db::Values values{db::uuid_value(backend, tenant_id), db::uuid_value(backend, product_id),
                            db::timestamp_value(backend, now.to_sys_time())};
    // Groups go first because they refer to units through the product's edges. Should the second
    // statement fail on its own, the edges are still live, and no live group is left listing units
    // whose edges are gone.
    ex.execute(kClearGroupsSql, values);
    ex.execute(kClearEdgesSql, values);
  });
}

bool ProductUomRepository::uom_unit_in_use(db::Executor& ex, const Uuid& tenant_id,
                                           const Uuid& unit_id) const {
  const auto backend = ex.backend();
  return catalog_call([&] {
    const db::Values values{db::uuid_value(backend, tenant_id), db::uuid_value(backend, unit_id)};
    // An edge hit settles the answer, and the profile statement runs only when there is none. Both
    // take tenant and unit as $1 and $2.
    if (ex.fetch_optional(kUnitInEdgeSql, values)) return true;
    // has_value() makes this return a bool like the one above, as the lambda's deduced return type
    // requires.
    return ex.fetch_optional(kUnitInProfileSql, values).has_value();
  });
}

std::optional<ProfileUnits> ProductUomRepository::find_profile_units(db::Executor& ex,
                                                                     const Uuid& tenant_id,
                                                                     const Uuid& product_id) const {
  const auto backend = ex.backend();
  // The text does not vary with the arguments, so it is built once and reused by later calls. The
  // version for several products depends on the chunk size and is built anew for each chunk.
  static const std::string sql = profile_units_sql(false) + " = $2";
  return catalog_call([&]() -> std::optional<ProfileUnits> {
    auto row = ex.fetch_optional(
        sql, {db::uuid_value(backend, tenant_id), db::uuid_value(backend, product_id)});
    if (!row) return std::nullopt;
    return units_from_row(*row);
  });
}

std::unordered_map<Uuid, ProfileUnits> ProductUomRepository::find_profile_units_for_products(
    db::Executor& ex, const Uuid& tenant_id, const std::vector<Uuid>& product_ids) const {
  std::unordered_map<Uuid, ProfileUnits> out;
  if (product_ids.empty()) return out;
  const auto backend = ex.backend();
  // One statement serves a whole product page; longer lists are cut into
  // chunks so that no statement binds more values than the engines accept.
  return catalog_call([&] {
    for (const auto& chunk : uom_sql::chunks(product_ids, kUomReadChunk)) {
      // $1 is the tenant, so the ids are numbered from 2; a full chunk of 500 ends at $501.
      const std::string sql =
          profile_units_sql(true) + " IN (" + uom_sql::placeholders(2, chunk.size()) + ")";
      db::Values values{db::uuid_value(backend, tenant_id)};
      uom_sql::append_uuids(values, backend, chunk);
      const auto rows = ex.fetch_all(sql, values);
      out.reserve(out.size() + rows.size());
      for (const auto& row : rows) {
        // This column is in the row only because the statement was built with true above.
        const Uuid product_id = db::uuid_column(row, "prof_product_id");
        // An id listed twice may fall into two chunks and be read twice; assigning leaves a single
        // entry with the later row.
        out.insert_or_assign(product_id, units_from_row(row));
      }
    }
    // The map is captured by reference and is not a local of the lambda, so a plain return would
    // copy it.
    return std::move(out);
  });
}

std::unordered_map<Uuid, ProductNameAndSku> ProductUomRepository::find_product_names_and_skus(
    db::Executor& ex, const Uuid& tenant_id, const std::vector<Uuid>& product_ids) const {
  std::unordered_map<Uuid, ProductNameAndSku> out;
  if (product_ids.empty()) return out;
  out.reserve(product_ids.size());
  const auto backend = ex.backend();
  catalog_call([&] {
    for (const auto& chunk : uom_sql::chunks(product_ids, kUomReadChunk)) {
      // Products that are deleted, unknown or held by another tenant match no row and are missing
      // from the map, so callers must handle an id without an entry.
      const std::string sql = std::string(kNamesSql) + uom_sql::placeholders(2, chunk.size()) +
                              ") AND deleted_at IS NULL";
      db::Values values{db::uuid_value(backend, tenant_id)};
      uom_sql::append_uuids(values, backend, chunk);
      for (const auto& row : ex.fetch_all(sql, values)) {
        out.insert_or_assign(db::uuid_column(row, "id"),
                             ProductNameAndSku{row.text("name"), row.text("sku")});
      }
    }
  });
  return out;
}

}  // namespace ferrovane::persistence::catalog
