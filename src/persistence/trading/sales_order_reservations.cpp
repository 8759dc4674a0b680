/*
 * Reads one product's open reservations at one location in a single query and turns the rows into
 * records. The SQL picks and orders the rows, while the loop works out what is still open and
 * drops lines with nothing left to ship.
 */
#include "persistence/trading/sales_order_reservations.hpp"

#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::persistence::trading {

// Lines are not summed: an order with two lines of the product gives two records, each with its
// own unit.
std::vector<records::inventory::ProductReservation> list_product_reservations(
    db::Executor& conn, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& product_id, const domain::shared::Uuid& location_id) {
  const auto b = conn.backend();
  std::vector<records::inventory::ProductReservation> out;
  for (const auto& row : conn.fetch_all(
           "SELECT so.id AS so_id, so.so_number AS so_number, c.name AS customer_name, c.phone AS "
           "customer_phone, c.mobile AS customer_mobile, i.unit_id AS unit_id, i.stock_quantity "
           "AS stock_quantity, i.shipped_stock_quantity AS shipped_stock_quantity FROM "
           "sales_orders so JOIN sales_order_items i ON i.so_id = so.id AND i.tenant_id = "
           "so.tenant_id JOIN customers c ON c.id = so.customer_id AND c.tenant_id = so.tenant_id "
           "WHERE so.tenant_id = $1 AND so.location_id = $2 AND i.product_id = $3 AND so.status = "
           "'confirmed' AND so.deleted_at IS NULL AND i.deleted_at IS NULL AND c.deleted_at IS "
           "NULL ORDER BY so.so_number",
           {db::uuid_value(b, tenant_id), db::uuid_value(b, location_id),
            db::uuid_value(b, product_id)})) {
    // A line with 10 in stock quantity and 4 shipped leaves 6 reserved.
    const auto open = db::decimal_column(row, "stock_quantity") -
                      db::decimal_column(row, "shipped_stock_quantity");
    // A fully shipped line gives 0 and one shipped beyond its quantity a negative number; neither
    // holds stock.
    if (!open.is_positive()) continue;
    records::inventory::ProductReservation r;
    r.so_id = db::uuid_column(row, "so_id");
    r.so_number = row.optional_text("so_number");
    r.customer_name = row.text("customer_name");
    r.customer_phone = row.optional_text("customer_phone");
    // The mobile number is used only when no phone was read.
    if (!r.customer_phone) r.customer_phone = row.optional_text("customer_mobile");
    r.reserved_quantity = open;
    r.unit_id = db::optional_uuid_column(row, "unit_id");
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace ferrovane::persistence::trading
