// Row decoders of the unit-of-measure tables, the shared SQL pieces and the
// pure helpers (signature, product summary).
#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/catalog/product_uom_sql.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::catalog {

using domain::shared::Decimal;

namespace uom_sql {

// The range is checked on the 64-bit value before the cast, because a narrowing cast alone would
// store a different number without any error. A sort_order of 32767 passes, while 32768 throws
// "sort_order: 32768 out of range for i16".
std::int16_t i16_column(const db::Row& row, std::string_view column) {
  const std::int64_t v = row.i64(column);
  if (v < std::numeric_limits<std::int16_t>::min() ||
      v > std::numeric_limits<std::int16_t>::max()) {
    throw db::Error::custom(std::string(column) + ": " + std::to_string(v) +
                            " out of range for i16");
  }
  return static_cast<std::int16_t>(v);
}

// placeholders(3, 2) gives "$3, $4". A count of 0 gives an empty text, so a caller that builds an
// IN list has to deal with an empty set itself.
std::string placeholders(std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += "$" + std::to_string(first + i);
  }
  return out;
}

// The ids go in at the end and in order, so they match placeholders() when its first number is the
// size of values before this call plus one.
void append_uuids(db::Values& values, db::BackendKind backend, const std::vector<Uuid>& ids) {
  for (const auto& id : ids) values.push_back(db::uuid_value(backend, id));
}

// Five ids with size 2 give chunks of 2, 2 and 1, and no ids give no chunks at all. The size must
// be at least 1, since the loop advances by it.
std::vector<std::vector<Uuid>> chunks(const std::vector<Uuid>& ids, std::size_t size) {
  std::vector<std::vector<Uuid>> out;
  for (std::size_t start = 0; start < ids.size(); start += size) {
    const std::size_t end = std::min(ids.size(), start + size);
    out.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(start),
                     ids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

}  // namespace uom_sql

using uom_sql::i16_column;
using uom_sql::timestamp_column;

// The text ends inside its WHERE clause with only $1 bound, so further conditions can be appended
// with parameters numbered from $2. The inner join leaves out a profile whose stock unit has no
// catalogue row, but it does not test the unit's deleted_at, so a profile on an archived unit
// still comes back with its code.
SelectStatement profile_select_base(db::BackendKind backend, const Uuid& tenant_id) {
  return SelectStatement{
      "SELECT prof.*, u.code AS stock_unit_code FROM product_uom_profile AS prof "
      "INNER JOIN unit_catalog AS u ON u.tenant_id = prof.tenant_id AND u.id = prof.stock_unit_id "
      "WHERE prof.tenant_id = $1 AND prof.deleted_at IS NULL",
      {db::uuid_value(backend, tenant_id)}};
}

ProductUomProfileRecord profile_from_row(const db::Row& row) {
  ProductUomProfileRecord r;
  r.product_id = db::uuid_column(row, "product_id");
  r.tenant_id = db::uuid_column(row, "tenant_id");
  r.stock_unit_id = db::uuid_column(row, "stock_unit_id");
  // This is not a column of the profile table but the alias given by the join in
  // profile_select_base. A query that selects only the profile's own columns cannot feed this
  // decoder.
  r.stock_unit_code = row.text("stock_unit_code");
  r.default_purchase_unit_id = db::uuid_column(row, "default_purchase_unit_id");
  r.default_sales_unit_id = db::uuid_column(row, "default_sales_unit_id");
  r.default_loose_unit_id = db::optional_uuid_column(row, "default_loose_unit_id");
  r.default_price_unit_id = db::optional_uuid_column(row, "default_price_unit_id");
  r.version = row.i64("version");
  r.created_at = timestamp_column(row, "created_at");
  r.updated_at = timestamp_column(row, "updated_at");
  return r;
}

ProductUomEdgeRecord edge_from_row(const db::Row& row) {
  ProductUomEdgeRecord r;
  r.id = db::uuid_column(row, "id");
  r.tenant_id = db::uuid_column(row, "tenant_id");
  r.product_id = db::uuid_column(row, "product_id");
  r.unit_id = db::uuid_column(row, "unit_id");
  r.unit_code = row.text("unit_code");
  r.unit_name = row.text("unit_name");
  // A database error while reading the symbol leaves it unset and the edge is still returned. The
  // other columns have no such fallback, and an error in one of them ends the decoding of the row.
  try {
    r.unit_symbol = row.optional_text("unit_symbol");
  } catch (const db::Error&) {
    r.unit_symbol.reset();
  }
  r.to_stock_factor = db::decimal_column(row, "to_stock_factor");
  r.is_stock = row.boolean("is_stock");
  r.is_sales = row.boolean("is_sales");
  r.is_purchase = row.boolean("is_purchase");
  r.is_loose = row.boolean("is_loose");
  r.is_reporting = row.boolean("is_reporting");
  r.sort_order = i16_column(row, "sort_order");
  r.version = row.i64("version");
  r.created_at = timestamp_column(row, "created_at");
  r.updated_at = timestamp_column(row, "updated_at");
  return r;
}

std::vector<Uuid> read_unit_ids(const db::Row& row) {
  // JSONB on PostgreSQL and JSON text on SQLite both arrive as text here.
  const std::string text = row.json("unit_ids");
  nlohmann::json value;
  // Parser exceptions are turned into db::Error, the type the other column readers here raise, so
  // callers have one kind of decoding failure to handle.
  try {
    value = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw db::Error::custom(std::string("unit_ids: ") + e.what());
  }
  if (!value.is_array()) throw db::Error::custom("unit_ids: invalid type: expected a sequence");
  std::vector<Uuid> out;
  out.reserve(value.size());
  // Order and duplicates are kept as stored, and an empty array gives an empty list. One element
  // that is not a string or not a valid UUID fails the whole row; no element is skipped.
  for (const auto& element : value) {
    if (!element.is_string())
      throw db::Error::custom("unit_ids: invalid type: expected a UUID string");
    auto id = Uuid::parse(element.get<std::string>());
    if (!id) throw db::Error::custom("unit_ids: " + id.error());
    out.push_back(id.value());
  }
  return out;
}

UomCascadeGroupRecord cascade_group_from_row(const db::Row& row) {
  UomCascadeGroupRecord r;
  r.id = db::uuid_column(row, "id");
  r.tenant_id = db::uuid_column(row, "tenant_id");
  r.product_id = db::uuid_column(row, "product_id");
  r.label = row.text("label");
  r.unit_ids = read_unit_ids(row);
  r.sort_order = i16_column(row, "sort_order");
  r.version = row.i64("version");
  r.created_at = timestamp_column(row, "created_at");
  r.updated_at = timestamp_column(row, "updated_at");
  return r;
}

// Builds one text that is equal for equal sets of units, factors and roles. Codes, names, sort
// order and versions do not take part. No edges give an empty text. Changing the separators, the
// rounding or the flag order changes the signature of an unchanged set, so it would no longer
// match one computed before.
std::string unit_set_signature(const std::vector<ProductUomEdgeRecord>& edges) {
  std::vector<std::string> parts;
  parts.reserve(edges.size());
  for (const auto& e : edges) {
    // Rounding to 4 places and then normalizing makes factors that differ only beyond that
    // precision, or only in trailing zeros, read the same: 0.33333 and 0.33334 both become 0.3333.
    const Decimal factor = Decimal::round_half_even(e.to_stock_factor, 4).normalized();
    std::string part = e.unit_id.to_string();
    part += ':';
    part += Decimal::to_text(factor);
    part += ':';
    // The flags are written by position as stock, sales, purchase, loose, reporting. A unit used
    // for sales and purchase only ends in "01100".
    for (bool flag : {e.is_stock, e.is_sales, e.is_purchase, e.is_loose, e.is_reporting})
      part += flag ? '1' : '0';
    parts.push_back(std::move(part));
  }
  // Sorting the finished parts makes the result independent of the order in which the edges were
  // passed in.
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '|';
    out += parts[i];
  }
  return out;
}

records::catalog::ProductUomRecord uom_summary(const std::optional<ProfileUnits>& units) {
  records::catalog::ProductUomRecord r;
  // Without units the three codes read "N/A" and stock_unit_id keeps its default, so the codes
  // alone do not show that a real unit stands behind them.
  if (!units) {
    r.stock_uom = r.purchase_uom = r.sales_uom = "N/A";
    return r;
  }
  r.stock_unit_id = units->stock.id;
  r.stock_uom = units->stock.code;
  r.purchase_uom = units->purchase.code;
  r.sales_uom = units->sales.code;
  return r;
}

}  // namespace ferrovane::persistence::catalog
