// The kept bill-date shifts of sales order lines.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept bill-date shifts of sales order lines
// (persistence/reporting/party_statement.hpp, kBillShiftTable): a row per
// live line with a bill date other than its counted order's day. The rows
// of a line are made again from the line and its order whenever either is
// written in a way that can change them: a line's own insert, update or
// delete, and an order's insert, delete, or change of key, customer,
// location, day, status or deletion (a changed key reaches the lines by the
// cascade as well). An insert clears its keys first: an INSERT OR REPLACE
// deletes the row it replaces without its trigger.
constexpr std::array<std::string_view, 6> kBillShiftTriggers{
    "local_sales_bill_shift_item_insert",  "local_sales_bill_shift_item_update",
    "local_sales_bill_shift_item_delete",  "local_sales_bill_shift_order_insert",
    "local_sales_bill_shift_order_update", "local_sales_bill_shift_order_delete"};

// The rows of the lines `where` picks (over i, the lines, and o, their orders).
std::string bill_shift_rows(const std::string& where) {
  return "  INSERT INTO " + std::string(persistence::reporting::statement::kBillShiftTable) +
         " (item_id, so_id, tenant_id, customer_id, location_id, order_date, bill_date, "
         "line_total, later_day) SELECT i.id, i.so_id, o.tenant_id, o.customer_id, o.location_id, "
         "o.order_date, i.bill_date, i.line_total, max(o.order_date, i.bill_date) FROM "
         "sales_order_items i CROSS JOIN sales_orders o ON o.tenant_id = i.tenant_id AND o.id = "
         "i.so_id WHERE " +
         where +
         " AND i.deleted_at IS NULL AND i.bill_date IS NOT NULL AND o.deleted_at IS NULL AND "
         "o.status NOT IN ('draft','cancelled') AND o.order_date IS NOT NULL AND i.bill_date IS "
         "NOT o.order_date;\n";
}

std::string bill_shift_drop(const std::string& where) {
  return "  DELETE FROM " + std::string(persistence::reporting::statement::kBillShiftTable) +
         " WHERE " + where + ";\n";
}

Triggers bill_shift_triggers() {
  Triggers out;
  const auto trigger = after_triggers(out);
  const std::string order_lines = "i.so_id = new.id AND i.tenant_id = new.tenant_id";
  trigger(kBillShiftTriggers[0], "INSERT ON sales_order_items",
          bill_shift_drop("item_id = new.id") + bill_shift_rows("i.id = new.id"));
  trigger(kBillShiftTriggers[1],
          "UPDATE OF id, tenant_id, so_id, bill_date, line_total, deleted_at ON "
          "sales_order_items",
          bill_shift_drop("item_id IN (old.id, new.id)") + bill_shift_rows("i.id = new.id"));
  trigger(kBillShiftTriggers[2], "DELETE ON sales_order_items",
          bill_shift_drop("item_id = old.id"));
  trigger(kBillShiftTriggers[3], "INSERT ON sales_orders",
          bill_shift_drop("so_id = new.id AND tenant_id = new.tenant_id") +
              bill_shift_rows(order_lines));
  trigger(kBillShiftTriggers[4],
          "UPDATE OF id, tenant_id, customer_id, location_id, order_date, status, deleted_at ON "
          "sales_orders WHEN old.id IS NOT new.id OR old.tenant_id IS NOT new.tenant_id OR "
          "old.customer_id IS NOT new.customer_id OR old.location_id IS NOT new.location_id OR "
          "old.order_date IS NOT new.order_date OR old.status IS NOT new.status OR "
          "old.deleted_at IS NOT new.deleted_at",
          bill_shift_drop("so_id = old.id AND tenant_id = old.tenant_id") +
              bill_shift_drop("so_id = new.id AND tenant_id = new.tenant_id") +
              bill_shift_rows(order_lines));
  trigger(kBillShiftTriggers[5], "DELETE ON sales_orders",
          bill_shift_drop("so_id = old.id AND tenant_id = old.tenant_id"));
  return out;
}

std::string build_bill_shift() {
  const std::string table(persistence::reporting::statement::kBillShiftTable);
  std::string script = drop_triggers(kBillShiftTriggers);
  // The line total is kept as stored: the statement adds it up as it adds
  // the line's own.
  script += "DROP TABLE IF EXISTS " + table + ";\nCREATE TABLE " + table +
            " (item_id TEXT NOT NULL PRIMARY KEY, so_id TEXT NOT NULL, tenant_id TEXT, "
            "customer_id TEXT, location_id TEXT, order_date TEXT, bill_date TEXT, line_total "
            "TEXT, later_day TEXT) WITHOUT ROWID;\n";
  script += bill_shift_rows("1 = 1");
  script += create_triggers(bill_shift_triggers());
  return script;
}

bool bill_shift_complete(persistence::db::Executor& db) {
  return exists(db, "table", persistence::reporting::statement::kBillShiftTable) &&
         triggers_as_written(db, bill_shift_triggers());
}

void start_bill_shift(persistence::db::Executor& db, KeptBuilds) {
  create_bill_shift(db);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
