/*
 * Maps one result row to a snapshot and works out the available quantity from the two stock
 * columns instead of reading it. Identifiers, quantities and the update time must decode or the
 * whole row fails, while descriptive columns fall back so that a gap in them does not hide the
 * stock.
 */
#include "persistence/inventory/stock_snapshot_row.hpp"

#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::inventory {

using domain::shared::Decimal;
namespace location = domain::inventory::location;

StockSnapshotRow stock_snapshot_from_row(const db::Row& row) {
  StockSnapshotRow s;
  s.quantity_on_hand = db::decimal_column(row, "quantity_on_hand");
  s.reserved = db::decimal_column(row, "reserved_qty");
  s.id = db::uuid_column(row, "id");
  s.tenant_id = db::uuid_column(row, "tenant_id");
  s.product_id = db::uuid_column(row, "product_id");
  s.product_name = row.optional_text("product_name").value_or("N/A");
  s.sku = row.optional_text("sku").value_or("N/A");
  s.location_id = db::uuid_column(row, "location_id");
  s.location_name = row.optional_text("location_name").value_or("N/A");
  if (auto type = row.optional_text("location_type")) {
    auto parsed = location::parse_location_type(*type);
    s.location_type = parsed ? parsed.value() : location::LocationType::Warehouse;
  }
  try {
    s.low_stock_threshold = db::optional_decimal_column(row, "low_stock_threshold");
  } catch (const db::Error&) {
    s.low_stock_threshold.reset();
  }
  try {
    s.unit_symbol = row.optional_text("unit_symbol");
  } catch (const db::Error&) {
    s.unit_symbol.reset();
  }
  s.updated_at = domain::shared::Timestamp::from_sys_time(row.timestamp("updated_at").utc);
  // No clamp is applied, so 10 on hand with 12 reserved gives -2 available. A failed subtraction
  // is rethrown as db::Error, which lets callers handle it like a bad column.
  auto available = Decimal::checked_sub(s.quantity_on_hand, s.reserved);
  if (!available) throw db::Error::custom("available quantity: " + available.error());
  s.available = available.value();
  return s;
}

}  // namespace ferrovane::persistence::inventory
