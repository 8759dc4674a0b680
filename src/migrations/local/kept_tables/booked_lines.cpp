// The kept booked sales lines.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept booked sales lines (persistence/reporting/trading_reports.hpp,
// kBookedLinesTable): a row per live line of a live order that is neither a
// draft nor cancelled, with its order's day and branch and the scaled terms
// (the reports' own expression) of its stock quantity and total, so that a
// report adds up the very integers it would add from the lines. The rows of
// a line are made again from the line and its order whenever either is
// written in a way that can change them: a line's insert, update or delete,
// and an order's insert, delete, or change of key, branch, day, status or
// deletion. A line's row is found by the line; an order's rows by its lines
// (a row always names its line's order: a line moved to another order is
// made again). An insert clears its key first: an INSERT OR REPLACE deletes
// the row it replaces without its trigger.
constexpr std::array<std::string_view, 6> kBookedLineTriggers{
    "local_booked_sales_lines_item_insert",  "local_booked_sales_lines_item_update",
    "local_booked_sales_lines_item_delete",  "local_booked_sales_lines_order_insert",
    "local_booked_sales_lines_order_update", "local_booked_sales_lines_order_delete"};

// The rows of the lines `where` picks (over i, the lines, and o, their orders).
std::string booked_line_rows(const std::string& where) {
  namespace tr = persistence::reporting::trading;
  const auto b = persistence::db::BackendKind::Sqlite;
  return "  INSERT INTO " + std::string(tr::kBookedLinesTable) +
         " (item_id, so_id, tenant_id, product_id, order_date, location_id, quantity, revenue) "
         "SELECT i.id, i.so_id, i.tenant_id, i.product_id, o.order_date, o.location_id, " +
         tr::scaled_term(b, "i.stock_quantity") + ", " + tr::scaled_term(b, "i.line_total") +
         " FROM sales_order_items i CROSS JOIN sales_orders o ON o.tenant_id = i.tenant_id AND "
         "o.id = i.so_id WHERE " +
         where +
         " AND i.deleted_at IS NULL AND o.deleted_at IS NULL AND o.status NOT IN "
         "('draft','cancelled');\n";
}

std::string booked_line_drop(const std::string& where) {
  return "  DELETE FROM " + std::string(persistence::reporting::trading::kBookedLinesTable) +
         " WHERE " + where + ";\n";
}

// The rows of the lines of order row `row` dropped.
std::string booked_order_drop(const std::string& row) {
  return booked_line_drop("item_id IN (SELECT id FROM sales_order_items WHERE so_id = " + row +
                          ".id)");
}

Triggers booked_line_triggers() {
  Triggers out;
  const auto trigger = after_triggers(out);
  const std::string order_lines = "i.so_id = new.id AND i.tenant_id = new.tenant_id";
  trigger(kBookedLineTriggers[0], "INSERT ON sales_order_items",
          booked_line_drop("item_id = new.id") + booked_line_rows("i.id = new.id"));
  trigger(kBookedLineTriggers[1],
          "UPDATE OF id, tenant_id, so_id, product_id, stock_quantity, line_total, deleted_at ON "
          "sales_order_items",
          booked_line_drop("item_id IN (old.id, new.id)") + booked_line_rows("i.id = new.id"));
  trigger(kBookedLineTriggers[2], "DELETE ON sales_order_items",
          booked_line_drop("item_id = old.id"));
  trigger(kBookedLineTriggers[3], "INSERT ON sales_orders",
          booked_order_drop("new") + booked_line_rows(order_lines));
  trigger(kBookedLineTriggers[4],
          "UPDATE OF id, tenant_id, location_id, order_date, status, deleted_at ON sales_orders "
          "WHEN old.id IS NOT new.id OR old.tenant_id IS NOT new.tenant_id OR old.location_id IS "
          "NOT new.location_id OR old.order_date IS NOT new.order_date OR old.status IS NOT "
          "new.status OR old.deleted_at IS NOT new.deleted_at",
          booked_order_drop("old") + booked_order_drop("new") + booked_line_rows(order_lines));
  trigger(kBookedLineTriggers[5], "DELETE ON sales_orders", booked_order_drop("old"));
  return out;
}

// Its index: a product's rows by day with every column the reports add up
// (a range of more than a few days walks the products and reads each one's
// days of the range from the index alone).
std::string booked_line_index() {
  const std::string table(persistence::reporting::trading::kBookedLinesTable);
  return "CREATE INDEX " + table + "_product ON " + table +
         " (tenant_id, product_id, order_date, location_id, quantity, revenue);\n";
}

std::string booked_line_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kBookedLinesTable) +
         " (item_id TEXT NOT NULL PRIMARY KEY, so_id TEXT NOT NULL, tenant_id TEXT, product_id "
         "TEXT, order_date TEXT, location_id TEXT, quantity, revenue) WITHOUT "
         "ROWID";
}

std::string build_booked_lines(bool fill) {
  const std::string table(persistence::reporting::trading::kBookedLinesTable);
  std::string script = drop_triggers(kBookedLineTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\n" + booked_line_table() + ";\n";
  if (fill) script += booked_line_rows("1 = 1");
  script += booked_line_index();
  script += create_triggers(booked_line_triggers());
  return script;
}

bool booked_lines_complete(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kBookedLinesTable);
  return as_written(db, "table", table, booked_line_table()) &&
         exists(db, "index", table + "_product") && triggers_as_written(db, booked_line_triggers());
}

bool booked_lines_shaped(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kBookedLinesTable);
  return as_written(db, "table", table, booked_line_table()) &&
         exists(db, "index", table + "_product");
}

std::string refill_booked_lines() {
  return drop_triggers(kBookedLineTriggers) + create_triggers(booked_line_triggers());
}

void start_booked_lines(persistence::db::Executor& db, KeptBuilds builds) {
  keep_chunked(db, kOrderLineSources, booked_lines_complete, at_once(build_booked_lines),
               persistence::reporting::trading::kBookedLinesTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
