// The kept recognised sale lines.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept recognised sale lines (persistence/reporting/trading_reports.hpp,
// kRecognizedSalesTable): every write that can change an order's recognised
// lines notes the order (kRecognizedSalesPendingTable), and its rows are made
// again once, at the end of the write, from the same statement the first
// fill runs (the table's delete, which the connection runs before every
// commit, db/local_tables.hpp): an order's own insert or update of what the
// terms read; its lines', charges' and deliveries' (old and new order) note
// all its rows (the order's value, discount, tax and charges are spread over
// every line). A delivery line's own write and a ledger sale row of a
// delivery reach only the lines of their product on their delivery (its
// quantity and cost of the product): they note those
// (kRecognizedSalesPendingLinesTable). So an order of n lines written line
// by line costs n, not n * n. An order's delete and a delivery line's delete
// or change take its own rows away at once. A tenant whose zone changed is
// noted (zone_stale_triggers). Built afresh whenever the table or any
// trigger is missing or not as written now, or a tenant is noted. An order
// left noted (a file closed between a write outside a transaction and its
// settling) is settled at the next start (settle_left_notes).
constexpr std::array<std::string_view, 23> kRecognizedSalesTriggers{
    "local_recognized_sales_order_insert",    "local_recognized_sales_order_update",
    "local_recognized_sales_order_delete",    "local_recognized_sales_item_insert",
    "local_recognized_sales_item_update",     "local_recognized_sales_item_delete",
    "local_recognized_sales_charge_insert",   "local_recognized_sales_charge_update",
    "local_recognized_sales_charge_delete",   "local_recognized_sales_delivery_insert",
    "local_recognized_sales_delivery_update", "local_recognized_sales_delivery_delete",
    "local_recognized_sales_line_insert",     "local_recognized_sales_line_update",
    "local_recognized_sales_line_delete",     "local_recognized_sales_ledger_insert",
    "local_recognized_sales_ledger_update",   "local_recognized_sales_ledger_delete",
    "local_recognized_sales_tenant_insert",   "local_recognized_sales_tenant_update",
    "local_recognized_sales_tenant_delete",   "local_recognized_sales_pending_whole",
    "local_recognized_sales_pending_lines"};

Triggers recognized_sales_triggers() {
  namespace rt = persistence::reporting::trading;
  Triggers out;
  const auto trigger = after_triggers(out);
  const std::string table(rt::kRecognizedSalesTable);
  const std::string pending(rt::kRecognizedSalesPendingTable);
  const std::string noted(rt::kRecognizedSalesPendingLinesTable);
  // Notes every row of order `order` of tenant `tenant` (expressions over a
  // trigger's row). Not INSERT OR IGNORE: the writing statement's own
  // conflict clause would replace a note already there.
  const auto whole = [&](const std::string& tenant, const std::string& order) {
    return "  INSERT INTO " + pending + " (tenant_id, so_id, whole) SELECT " + tenant + ", " +
           order + ", 1 WHERE " + tenant + " IS NOT NULL AND " + order +
           " IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + pending +
           " p WHERE p.tenant_id = " + tenant + " AND p.so_id = " + order + ");\n  UPDATE " +
           pending + " SET whole = 1 WHERE tenant_id = " + tenant + " AND so_id = " + order +
           " AND whole = 0;\n";
  };
  const auto of = [](std::string_view row, std::string_view column) {
    return std::string(row) + "." + std::string(column);
  };
  const auto one = [&](std::string_view row, std::string_view column) {
    return whole(of(row, "tenant_id"), of(row, column));
  };
  const auto both = [&](std::string_view column) {
    return one("old", column) + one("new", column);
  };
  // Notes the lines of product `product` of delivery `delivery` of tenant
  // `tenant`, under the delivery's order (unless all its rows are noted),
  // when its goods left: the lines of any other delivery have no rows (a
  // delivery's own change of that notes its order).
  const auto lines = [&](const std::string& tenant, const std::string& delivery,
                         const std::string& product) {
    const std::string of_delivery =
        " FROM deliveries d WHERE d.tenant_id = " + tenant + " AND d.id = " + delivery +
        " AND d.status IN ('dispatched', 'delivered') AND d.deleted_at IS NULL AND "
        "d.sales_order_id IS NOT NULL AND " +
        product + " IS NOT NULL";
    return "  INSERT INTO " + pending +
           " (tenant_id, so_id, whole) SELECT d.tenant_id, d.sales_order_id, 0" + of_delivery +
           " AND NOT EXISTS (SELECT 1 FROM " + pending +
           " p WHERE p.tenant_id = d.tenant_id AND p.so_id = d.sales_order_id);\n  INSERT INTO " +
           noted +
           " (tenant_id, so_id, delivery_id, product_id) SELECT d.tenant_id, "
           "d.sales_order_id, d.id, " +
           product + of_delivery + " AND NOT EXISTS (SELECT 1 FROM " + pending +
           " p WHERE p.tenant_id = d.tenant_id AND p.so_id = d.sales_order_id AND p.whole = 1) "
           "AND NOT EXISTS (SELECT 1 FROM " +
           noted +
           " n WHERE n.tenant_id = d.tenant_id AND n.so_id = d.sales_order_id AND n.delivery_id = "
           "d.id AND n.product_id = " +
           product + ");\n";
  };
  const auto lines_of = [&](std::string_view row, std::string_view delivery) {
    return lines(of(row, "tenant_id"), of(row, delivery), of(row, "product_id"));
  };

  // A new order, order line or charge changes nothing before the order has
  // a delivery whose goods left; a new delivery line or ledger row nothing
  // before its delivery's goods left; a new delivery nothing before its
  // goods leave.
  const std::string left = "status IN ('dispatched', 'delivered') AND deleted_at IS NULL";
  const auto with_deliveries = [&](std::string_view column) {
    return " WHEN EXISTS (SELECT 1 FROM deliveries WHERE tenant_id = new.tenant_id AND "
           "sales_order_id = new." +
           std::string(column) + " AND " + left + ")";
  };
  const auto of_left_delivery = [&](std::string_view column) {
    return "EXISTS (SELECT 1 FROM deliveries WHERE tenant_id = new.tenant_id AND id = new." +
           std::string(column) + " AND " + left + ")";
  };
  trigger(kRecognizedSalesTriggers[0], "INSERT ON sales_orders" + with_deliveries("id"),
          one("new", "id"));
  trigger(kRecognizedSalesTriggers[1],
          "UPDATE OF id, tenant_id, customer_id, status, deleted_at, discount_amount, tax_amount, "
          "shipping_amount ON sales_orders" +
              any_changed({"id", "tenant_id", "customer_id", "deleted_at", "discount_amount",
                           "tax_amount", "shipping_amount"}) +
              // Of its status only whether it is cancelled counts.
              " OR (old.status = 'cancelled') IS NOT (new.status = 'cancelled')",
          both("id"));
  trigger(kRecognizedSalesTriggers[2], "DELETE ON sales_orders",
          "  DELETE FROM " + table + " WHERE so_id = old.id;\n");

  trigger(kRecognizedSalesTriggers[3], "INSERT ON sales_order_items" + with_deliveries("so_id"),
          one("new", "so_id"));
  trigger(kRecognizedSalesTriggers[4],
          "UPDATE OF id, tenant_id, so_id, product_id, unit_price, stock_quantity, line_total, "
          "entered_quantity, entered_price, "
          "tax_rate, deleted_at ON sales_order_items" +
              any_changed({"id", "tenant_id", "so_id", "product_id", "unit_price", "stock_quantity",
                           "entered_quantity", "entered_price", "line_total", "tax_rate",
                           "deleted_at"}),
          both("so_id"));
  trigger(kRecognizedSalesTriggers[5], "DELETE ON sales_order_items", one("old", "so_id"));

  trigger(kRecognizedSalesTriggers[6],
          "INSERT ON sales_order_charges" + with_deliveries("sales_order_id"),
          one("new", "sales_order_id"));
  trigger(kRecognizedSalesTriggers[7],
          "UPDATE OF id, tenant_id, sales_order_id, billed_to, charge_kind, amount, deleted_at ON "
          "sales_order_charges" +
              any_changed({"id", "tenant_id", "sales_order_id", "billed_to", "charge_kind",
                           "amount", "deleted_at"}),
          both("sales_order_id"));
  trigger(kRecognizedSalesTriggers[8], "DELETE ON sales_order_charges",
          one("old", "sales_order_id"));

  trigger(kRecognizedSalesTriggers[9],
          "INSERT ON deliveries WHEN new.status IN ('dispatched', 'delivered') AND new.deleted_at "
          "IS NULL",
          one("new", "sales_order_id"));
  trigger(kRecognizedSalesTriggers[10],
          "UPDATE OF id, tenant_id, sales_order_id, status, deleted_at, from_location_id, "
          "dispatched_at, delivered_at, updated_at ON deliveries" +
              any_changed({"id", "tenant_id", "sales_order_id", "deleted_at", "from_location_id"}) +
              // Of its status only whether its goods left counts.
              " OR (old.status IN ('dispatched', 'delivered')) IS NOT (new.status IN "
              "('dispatched', 'delivered'))" +
              " OR " + day_changed(),
          both("sales_order_id"));
  trigger(kRecognizedSalesTriggers[11], "DELETE ON deliveries", one("old", "sales_order_id"));

  trigger(kRecognizedSalesTriggers[12],
          "INSERT ON delivery_items WHEN " + of_left_delivery("delivery_id"),
          lines_of("new", "delivery_id"));
  trigger(kRecognizedSalesTriggers[13],
          "UPDATE OF id, tenant_id, delivery_id, sales_order_item_id, product_id, stock_quantity, "
          "deleted_at ON delivery_items" +
              any_changed({"id", "tenant_id", "delivery_id", "sales_order_item_id", "product_id",
                           "stock_quantity", "deleted_at"}),
          // A line given another key leaves its kept row behind.
          "  DELETE FROM " + table + " WHERE line_id = old.id;\n" + lines_of("old", "delivery_id") +
              lines_of("new", "delivery_id"));
  trigger(kRecognizedSalesTriggers[14], "DELETE ON delivery_items",
          "  DELETE FROM " + table + " WHERE line_id = old.id;\n" + lines_of("old", "delivery_id"));

  const std::string sale_of_delivery =
      " WHEN new.reference_type = 'delivery' AND new.movement_type = 'sale' AND " +
      of_left_delivery("reference_id");
  trigger(kRecognizedSalesTriggers[15], "INSERT ON inventory_ledger" + sale_of_delivery,
          lines_of("new", "reference_id"));
  trigger(kRecognizedSalesTriggers[16],
          "UPDATE OF tenant_id, reference_type, reference_id, product_id, movement_type, "
          "quantity, unit_cost, deleted_at ON inventory_ledger WHEN ((old.reference_type = "
          "'delivery' AND old.movement_type = 'sale') OR (new.reference_type = 'delivery' AND "
          "new.movement_type = 'sale')) AND (" +
              any_changed({"tenant_id", "reference_type", "reference_id", "product_id",
                           "movement_type", "quantity", "unit_cost", "deleted_at"})
                  .substr(6) +
              ")",
          lines_of("old", "reference_id") + lines_of("new", "reference_id"));
  trigger(kRecognizedSalesTriggers[17],
          "DELETE ON inventory_ledger WHEN old.reference_type = 'delivery' AND old.movement_type "
          "= 'sale'",
          lines_of("old", "reference_id"));

  zone_stale_triggers(trigger, std::span(kRecognizedSalesTriggers).subspan(18, 3),
                      rt::kRecognizedSalesStaleTable, table);

  // The noted orders' rows made again, at the end of the write.
  trigger(kRecognizedSalesTriggers[21], "DELETE ON " + pending + " WHEN old.whole = 1",
          rt::recognized_sales_refresh("old.tenant_id", "old.so_id") + "  DELETE FROM " + noted +
              " WHERE tenant_id = old.tenant_id AND so_id = old.so_id;\n");
  trigger(kRecognizedSalesTriggers[22], "DELETE ON " + pending + " WHEN old.whole = 0",
          rt::recognized_sales_refresh_noted_lines("old.tenant_id", "old.so_id"));
  return out;
}

std::string recognized_sales_pending_table() {
  return "CREATE TABLE " +
         std::string(persistence::reporting::trading::kRecognizedSalesPendingTable) +
         " (tenant_id TEXT NOT NULL, so_id TEXT NOT NULL, whole INTEGER NOT NULL, PRIMARY KEY "
         "(tenant_id, so_id)) WITHOUT ROWID";
}

std::string recognized_sales_pending_lines_table() {
  return "CREATE TABLE " +
         std::string(persistence::reporting::trading::kRecognizedSalesPendingLinesTable) +
         " (tenant_id TEXT NOT NULL, so_id TEXT NOT NULL, delivery_id TEXT NOT NULL, product_id "
         "TEXT NOT NULL, PRIMARY KEY (tenant_id, so_id, delivery_id, product_id)) WITHOUT ROWID";
}

std::string recognized_sales_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kRecognizedSalesTable) +
         " (line_id TEXT NOT NULL PRIMARY KEY, tenant_id TEXT, day TEXT, location_id TEXT, "
         "product_id TEXT, customer_id TEXT, so_id TEXT, units, revenue, cogs, selling_expenses, "
         "single INTEGER NOT NULL DEFAULT 0, pnl_units, "
         "pnl_revenue, pnl_cogs, pnl_tax_collected, pnl_other_income, pnl_selling_expenses) "
         "WITHOUT ROWID";
}

// The profit and loss's reads (the lines of a range of days, of the whole
// business and of one branch, with every column it adds up), and one
// branch's lines of a range and a product's lines at one branch for the
// selling reports, the branch before the day.
std::string recognized_sales_pnl_indexes() {
  const std::string table(persistence::reporting::trading::kRecognizedSalesTable);
  const std::string terms =
      "pnl_units, pnl_revenue, pnl_cogs, pnl_tax_collected, pnl_other_income, "
      "pnl_selling_expenses)";
  return "CREATE INDEX " + table + "_pnl_days ON " + table +
         " (tenant_id, day, location_id, product_id, " + terms + ";\nCREATE INDEX " + table +
         "_branch_days ON " + table +
         " (tenant_id, location_id, day, product_id, customer_id, so_id, units, revenue, cogs, "
         "selling_expenses, " +
         terms + ";\nCREATE INDEX " + table + "_branch_products ON " + table +
         " (tenant_id, product_id, location_id, day, so_id, single, units, revenue, cogs, "
         "pnl_revenue, pnl_cogs);\n";
}

std::string build_recognized_sales(bool fill) {
  const std::string table(persistence::reporting::trading::kRecognizedSalesTable);
  std::string script = drop_triggers(kRecognizedSalesTriggers);
  // The terms are the scaled amounts (or NULL) the reports add up: their
  // columns have no type, so a scaled amount beyond SQLite's integers stays
  // the exact text exact_scaled gives (an INTEGER column would make it a
  // real); the same holds for the kept lines' sums per order and day and for
  // the kept booked lines.
  script += "DROP TABLE IF EXISTS " + table + ";\n" + recognized_sales_table() + ";\n";
  // Made on every tenant's days as its record has them now.
  const std::string stale(persistence::reporting::trading::kRecognizedSalesStaleTable);
  script += "DROP TABLE IF EXISTS " + stale + ";\n" + stale_table(stale) + ";\n";
  const std::string pending(persistence::reporting::trading::kRecognizedSalesPendingTable);
  const std::string noted(persistence::reporting::trading::kRecognizedSalesPendingLinesTable);
  script += "DROP TABLE IF EXISTS " + pending + ";\n" + recognized_sales_pending_table() +
            ";\nDROP TABLE IF EXISTS " + noted + ";\n" + recognized_sales_pending_lines_table() +
            ";\n";
  if (fill) script += persistence::reporting::trading::recognized_sales_refresh("", "");
  // An order's rows (the triggers; a return's order and product), the rows
  // of a range of days, and a customer's rows of a range of days, each with
  // every column the reports read of them (a product's: the index by
  // product, branch and day below).
  script += "CREATE INDEX " + table + "_order ON " + table +
            " (so_id, tenant_id, product_id, day, location_id);\nCREATE INDEX " + table +
            "_days ON " + table +
            " (tenant_id, day, location_id, product_id, customer_id, so_id, units, revenue, cogs, "
            "selling_expenses, pnl_revenue, pnl_cogs, pnl_selling_expenses);\nCREATE INDEX " +
            table + "_customers ON " + table +
            " (tenant_id, customer_id, day, location_id, so_id, revenue, cogs, "
            "selling_expenses, pnl_revenue, pnl_cogs, pnl_selling_expenses);\n" +
            recognized_sales_pnl_indexes();
  script += create_triggers(recognized_sales_triggers());
  return script;
}

bool recognized_sales_complete(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kRecognizedSalesTable);
  for (const auto* index :
       {"_order", "_days", "_customers", "_pnl_days", "_branch_days", "_branch_products"})
    if (!exists(db, "index", table + index)) return false;
  const std::string pending(persistence::reporting::trading::kRecognizedSalesPendingTable);
  const std::string noted(persistence::reporting::trading::kRecognizedSalesPendingLinesTable);
  return as_written(db, "table", table, recognized_sales_table()) &&
         stored_sql(db, "index", table + "_customers").value_or("").find(" pnl_revenue,") !=
             std::string::npos &&
         stored_sql(db, "index", table + "_branch_products").value_or("").find(" pnl_cogs)") !=
             std::string::npos &&
         as_written(db, "table", pending, recognized_sales_pending_table()) &&
         !db.fetch_optional("SELECT 1 AS pending FROM " + pending + " LIMIT 1") &&
         as_written(db, "table", noted, recognized_sales_pending_lines_table()) &&
         none_stale(db, persistence::reporting::trading::kRecognizedSalesStaleTable) &&
         triggers_as_written(db, recognized_sales_triggers());
}

constexpr std::array<std::string_view, 7> kRecognizedSalesSources{
    "sales_orders", "sales_order_items", "sales_order_charges",
    "deliveries",   "delivery_items",    "inventory_ledger",
    "tenants"};

bool recognized_sales_shaped(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kRecognizedSalesTable);
  for (const auto* index :
       {"_order", "_days", "_customers", "_pnl_days", "_branch_days", "_branch_products"})
    if (!exists(db, "index", table + index)) return false;
  return as_written(db, "table", table, recognized_sales_table()) &&
         stored_sql(db, "index", table + "_customers").value_or("").find(" pnl_revenue,") !=
             std::string::npos &&
         stored_sql(db, "index", table + "_branch_products").value_or("").find(" pnl_cogs)") !=
             std::string::npos;
}

std::string refill_recognized_sales() {
  namespace rt = persistence::reporting::trading;
  const std::string stale(rt::kRecognizedSalesStaleTable);
  const std::string pending(rt::kRecognizedSalesPendingTable);
  const std::string noted(rt::kRecognizedSalesPendingLinesTable);
  return drop_triggers(kRecognizedSalesTriggers) + "DROP TABLE IF EXISTS " + stale + ";\n" +
         stale_table(stale) + ";\nDROP TABLE IF EXISTS " + pending + ";\n" +
         recognized_sales_pending_table() + ";\nDROP TABLE IF EXISTS " + noted + ";\n" +
         recognized_sales_pending_lines_table() + ";\n" +
         create_triggers(recognized_sales_triggers());
}

void start_recognized_sales(persistence::db::Executor& db, KeptBuilds builds) {
  keep_chunked(db, kRecognizedSalesSources, recognized_sales_complete,
               at_once(build_recognized_sales),
               persistence::reporting::trading::kRecognizedSalesTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
