/*
 * Turns one result row at a time into a plain record. Columns are read by name, so a query may
 * list them in any order but has to return each under the name used here. A column that fails to
 * read ends the call with an exception, so the caller never gets a half-filled record.
 */
#include "persistence/utils/row_adapters.hpp"

#include <limits>
#include <string>

#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::utils {

ProfitPoolMemberShare profit_pool_member_share_from_row(const db::Row& row) {
  ProfitPoolMemberShare m;
  m.id = db::uuid_column(row, "id");
  m.investment_id = db::uuid_column(row, "investment_id");
  m.share_percent = db::decimal_column(row, "share_percent");
  return m;
}

CommissionTierRow commission_tier_from_row(const db::Row& row) {
  CommissionTierRow t;
  t.id = db::uuid_column(row, "id");
  t.min_price = db::decimal_column(row, "min_price");
  t.max_price = db::optional_decimal_column(row, "max_price");
  t.amount_per_unit = db::decimal_column(row, "amount_per_unit");
  return t;
}

RecipeLineRow recipe_line_from_row(const db::Row& row) {
  RecipeLineRow r;
  r.id = db::uuid_column(row, "id");
  r.input_product_id = db::uuid_column(row, "input_product_id");
  r.unit_id = db::uuid_column(row, "unit_id");
  r.quantity_per_unit = db::decimal_column(row, "quantity_per_unit");
  const std::int64_t order = row.i64("sort_order");
  // Checked at 64 bits before narrowing, because the cast alone would wrap: 2147483648 would
  // become -2147483648 and sort first.
  if (order < std::numeric_limits<std::int32_t>::min() ||
      order > std::numeric_limits<std::int32_t>::max()) {
    throw db::Error::query("sort_order out of range for a 32-bit integer: " +
                           std::to_string(order));
  }
  r.sort_order = static_cast<std::int32_t>(order);
  return r;
}

}  // namespace ferrovane::persistence::utils
