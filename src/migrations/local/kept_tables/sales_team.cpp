// The kept salesperson orders.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept salesperson orders (persistence/reporting/trading_reports.hpp,
// kSalesTeamOrdersTable): a row per booked order with a live line, telling
// whether it goes whole to one employee's entry. An order's row is made
// again from the order, its lines and its salesperson records whenever one
// of them is written in a way that can change it: an order's insert,
// delete, or change of key, branch, day, total, deletion or of being booked
// at all; a line's or a record's insert into a booked order, its delete, and
// a change of what picks its records or its part keeps (key, order, bill
// reference, employee, commission type and value, deletion). Those writes note the order
// (kSalesTeamPendingTable) and its row is made once, at the end of the write
// (the table's delete, which the connection runs before every commit): an
// order's lines written one by one would each make the whole order again.
// An insert clears the order's row first (an INSERT OR REPLACE deletes the
// row it replaces without its trigger). An order left noted (a file closed
// between a write outside a transaction and its settling) is settled at the
// next start (settle_left_notes).
constexpr std::array<std::string_view, 10> kSalesTeamTriggers{
    "local_sales_team_orders_order_insert",    "local_sales_team_orders_order_update",
    "local_sales_team_orders_order_delete",    "local_sales_team_orders_item_insert",
    "local_sales_team_orders_item_update",     "local_sales_team_orders_item_delete",
    "local_sales_team_orders_salesman_insert", "local_sales_team_orders_salesman_update",
    "local_sales_team_orders_salesman_delete", "local_sales_team_orders_pending_delete"};

Triggers sales_team_triggers() {
  namespace tr = persistence::reporting::trading;
  Triggers out;
  const auto trigger = after_triggers(out);
  // Notes the orders `orders` (a list over a trigger's rows), each once.
  // Not INSERT OR IGNORE: the writing statement's own conflict clause would
  // replace a note already there.
  const std::string pending(tr::kSalesTeamPendingTable);
  const auto note = [&](std::initializer_list<std::string_view> orders) {
    std::string sql;
    for (const auto order : orders) {
      const std::string o(order);
      sql += "  INSERT INTO " + pending + " (so_id) SELECT " + o + " WHERE " + o +
             " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + pending + " WHERE so_id = " + o +
             ");\n";
    }
    return sql;
  };
  const auto of_booked = [](std::string_view order) {
    return " WHEN EXISTS (SELECT 1 FROM sales_orders o WHERE o.id = " + std::string(order) +
           " AND o.deleted_at IS NULL AND o.status NOT IN ('draft', 'cancelled'))";
  };
  trigger(kSalesTeamTriggers[0], "INSERT ON sales_orders", note({"new.id"}));
  trigger(kSalesTeamTriggers[1],
          "UPDATE OF id, tenant_id, location_id, order_date, total_amount, status, deleted_at ON "
          "sales_orders" +
              any_changed({"id", "tenant_id", "location_id", "order_date", "total_amount"}) +
              // Of its status and deletion only whether it is booked counts.
              " OR (old.status NOT IN ('draft', 'cancelled')) IS NOT (new.status NOT IN ('draft', "
              "'cancelled')) OR (old.deleted_at IS NULL) IS NOT (new.deleted_at IS NULL)",
          note({"old.id", "new.id"}));
  trigger(kSalesTeamTriggers[2], "DELETE ON sales_orders", note({"old.id"}));
  // A line added to an order kept whole, going where its other lines go,
  // changes nothing (an order's lines added one by one are not each
  // followed by the whole order made again).
  trigger(kSalesTeamTriggers[3],
          "INSERT ON sales_order_items" + of_booked("new.so_id") + " AND NOT (" +
              tr::sales_team_line_keeps_order("new") + ")",
          note({"new.so_id"}));
  trigger(kSalesTeamTriggers[4],
          "UPDATE OF tenant_id, so_id, line_total, bill_reference, deleted_at ON "
          "sales_order_items" +
              any_changed({"tenant_id", "so_id", "line_total", "bill_reference"}) +
              " OR (old.deleted_at IS NULL) IS NOT (new.deleted_at IS NULL)",
          note({"old.so_id", "new.so_id"}));
  trigger(kSalesTeamTriggers[5], "DELETE ON sales_order_items", note({"old.so_id"}));
  trigger(kSalesTeamTriggers[6],
          "INSERT ON sales_order_bill_salesmen" + of_booked("new.sales_order_id"),
          note({"new.sales_order_id"}));
  trigger(kSalesTeamTriggers[7],
          "UPDATE OF tenant_id, sales_order_id, bill_reference, employee_id, commission_type, "
          "commission_value, deleted_at ON sales_order_bill_salesmen" +
              any_changed({"tenant_id", "sales_order_id", "bill_reference", "employee_id",
                           "commission_type", "commission_value"}) +
              " OR (old.deleted_at IS NULL) IS NOT (new.deleted_at IS NULL)",
          note({"old.sales_order_id", "new.sales_order_id"}));
  trigger(kSalesTeamTriggers[8], "DELETE ON sales_order_bill_salesmen",
          note({"old.sales_order_id"}));
  // The noted orders' rows made again, at the end of the write.
  trigger(kSalesTeamTriggers[9], "DELETE ON " + pending,
          tr::sales_team_orders_refresh("old.so_id"));
  return out;
}

std::string sales_team_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kSalesTeamOrdersTable) +
         " (so_id TEXT NOT NULL PRIMARY KEY, tenant_id TEXT, order_date TEXT, location_id TEXT, "
         "total INTEGER, whole INTEGER NOT NULL, salesperson TEXT) WITHOUT ROWID";
}

std::string sales_team_pending_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kSalesTeamPendingTable) +
         " (so_id TEXT NOT NULL PRIMARY KEY) WITHOUT ROWID";
}

std::string sales_team_parts_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kSalesTeamPartsTable) +
         " (order_date TEXT NOT NULL, so_id TEXT NOT NULL, kind INTEGER NOT NULL, part_id TEXT NOT "
         "NULL, amount TEXT, total TEXT, bill_reference TEXT, employee_id TEXT, commission_type "
         "TEXT, PRIMARY KEY (order_date, so_id, kind, part_id)) WITHOUT ROWID";
}

// Its index: the whole (or shared) orders of a range of days, by day and id
// (the order their parts lie in), with every column the report reads of
// them.
std::string sales_team_index() {
  const std::string table(persistence::reporting::trading::kSalesTeamOrdersTable);
  return "CREATE INDEX " + table + "_days ON " + table +
         " (tenant_id, whole, order_date, so_id, location_id, salesperson, total)";
}

std::string build_sales_team(bool fill) {
  const std::string table(persistence::reporting::trading::kSalesTeamOrdersTable);
  std::string script = drop_triggers(kSalesTeamTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\nDROP TABLE IF EXISTS " +
            std::string(persistence::reporting::trading::kSalesTeamPartsTable) + ";\n" +
            sales_team_table() + ";\n" + sales_team_parts_table() + ";\n";
  const std::string pending(persistence::reporting::trading::kSalesTeamPendingTable);
  script += "DROP TABLE IF EXISTS " + pending + ";\n" + sales_team_pending_table() + ";\n";
  if (fill) script += persistence::reporting::trading::sales_team_orders_refresh("");
  script += sales_team_index() + ";\n";
  script += create_triggers(sales_team_triggers());
  return script;
}

bool sales_team_complete(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kSalesTeamOrdersTable);
  const std::string pending(persistence::reporting::trading::kSalesTeamPendingTable);
  return as_written(db, "table", table, sales_team_table()) &&
         as_written(db, "table", persistence::reporting::trading::kSalesTeamPartsTable,
                    sales_team_parts_table()) &&
         as_written(db, "index", table + "_days", sales_team_index()) &&
         as_written(db, "table", pending, sales_team_pending_table()) &&
         !db.fetch_optional("SELECT 1 AS pending FROM " + pending + " LIMIT 1") &&
         triggers_as_written(db, sales_team_triggers());
}

constexpr std::array<std::string_view, 3> kSalesTeamSources{"sales_orders", "sales_order_items",
                                                            "sales_order_bill_salesmen"};

bool sales_team_shaped(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kSalesTeamOrdersTable);
  return as_written(db, "table", table, sales_team_table()) &&
         as_written(db, "table", persistence::reporting::trading::kSalesTeamPartsTable,
                    sales_team_parts_table()) &&
         as_written(db, "index", table + "_days", sales_team_index());
}

std::string refill_sales_team() {
  const std::string pending(persistence::reporting::trading::kSalesTeamPendingTable);
  return drop_triggers(kSalesTeamTriggers) + "DROP TABLE IF EXISTS " + pending + ";\n" +
         sales_team_pending_table() + ";\n" + create_triggers(sales_team_triggers());
}

void start_sales_team(persistence::db::Executor& db, KeptBuilds builds) {
  keep_chunked(db, kSalesTeamSources, sales_team_complete, at_once(build_sales_team),
               persistence::reporting::trading::kSalesTeamOrdersTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
