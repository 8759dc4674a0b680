// The kept booked spans.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept booked spans (persistence/reporting/pnl.hpp, kBookedSpansTable):
// the spans of an order's lines are made again from the same statement the
// first fill runs whenever anything they are made from is written: the
// order's insert, delete, or change of key, branch, day, discount, deletion
// or of being booked at all; a line's insert, delete or change of what the
// spans read; a delivery's change of whether its goods left or of their day
// (the orders of its lines); and a delivery line's insert into a delivery
// whose goods left, its delete or change (the order of its order line, old
// and new). An order's discount is spread over all its lines, so each of
// those writes touches every span of the order: the triggers only note the
// order in kBookedSpansPendingTable, and its spans are made once, at the
// end of the write (the table's delete, which the connection runs before
// every commit, db/local_tables.hpp), so that an order of n lines costs n,
// not n * n. A tenant whose zone changed is noted (zone_stale_triggers).
// The kept sums of the open-ended spans (pnl.hpp, kBookedOpenDaysTable)
// follow the spans, which are only ever inserted and deleted: a trigger on
// each notes the day of an open-ended span in kBookedOpenDaysPendingTable,
// and the noted days' sums, with their months' and years', are added up
// again once, at the end of the write, after the spans were made (the
// connection empties that table after the orders').
// Built afresh, with the sums, whenever a table or any trigger is missing or
// not as written now, or a tenant is noted. An order or a day left noted (a
// file closed between a write outside a transaction and its settling) is
// settled at the next start (settle_left_notes).
constexpr std::array<std::string_view, 19> kBookedSpanTriggers{
    "local_pnl_booked_spans_order_insert",      "local_pnl_booked_spans_order_update",
    "local_pnl_booked_spans_order_delete",      "local_pnl_booked_spans_item_insert",
    "local_pnl_booked_spans_item_update",       "local_pnl_booked_spans_item_delete",
    "local_pnl_booked_spans_delivery_insert",   "local_pnl_booked_spans_delivery_update",
    "local_pnl_booked_spans_delivery_delete",   "local_pnl_booked_spans_line_insert",
    "local_pnl_booked_spans_line_update",       "local_pnl_booked_spans_line_delete",
    "local_pnl_booked_spans_tenant_insert",     "local_pnl_booked_spans_tenant_update",
    "local_pnl_booked_spans_tenant_delete",     "local_pnl_booked_spans_pending_delete",
    "local_pnl_booked_open_days_span_insert",   "local_pnl_booked_open_days_span_delete",
    "local_pnl_booked_open_days_pending_delete"};

Triggers booked_span_triggers() {
  namespace pnl = persistence::reporting::pnl;
  Triggers out;
  const auto trigger = after_triggers(out);
  const std::string table(pnl::kBookedSpansTable);
  // The orders of order lines `items`, and of the lines of deliveries
  // `deliveries`, of tenants `tenants`.
  const auto item_orders = [](const std::string& tenants, const std::string& items) {
    return "SELECT so_id FROM sales_order_items WHERE tenant_id IN (" + tenants + ") AND id IN (" +
           items + ")";
  };
  const auto delivery_orders = [&](const std::string& tenants, const std::string& deliveries) {
    return item_orders(
        tenants, "SELECT sales_order_item_id FROM delivery_items WHERE tenant_id IN (" + tenants +
                     ") AND delivery_id IN (" + deliveries + ")");
  };
  // Notes the orders `orders` of tenants `tenants` (as for
  // booked_spans_refresh) whose spans are to be made again.
  const std::string pending(pnl::kBookedSpansPendingTable);
  const auto note = [&](const std::string& tenants, const std::string& orders) {
    // Not INSERT OR IGNORE: the writing statement's own conflict clause
    // would replace it.
    return "  INSERT INTO " + pending +
           " (tenant_id, so_id) SELECT so.tenant_id, so.id FROM sales_orders so WHERE "
           "so.tenant_id IN (" +
           tenants + ") AND so.id IN (" + orders + ") AND NOT EXISTS (SELECT 1 FROM " + pending +
           " p WHERE p.tenant_id = so.tenant_id AND p.so_id = so.id);\n";
  };
  const std::string booked =
      "(old.status NOT IN ('draft', 'cancelled')) IS NOT (new.status NOT "
      "IN ('draft', 'cancelled'))";
  trigger(kBookedSpanTriggers[0], "INSERT ON sales_orders", note("new.tenant_id", "new.id"));
  trigger(kBookedSpanTriggers[1],
          "UPDATE OF id, tenant_id, location_id, order_date, status, deleted_at, discount_amount "
          "ON sales_orders" +
              any_changed({"id", "tenant_id", "location_id", "order_date", "deleted_at",
                           "discount_amount"}) +
              " OR " + booked,
          note("old.tenant_id, new.tenant_id", "old.id, new.id"));
  trigger(kBookedSpanTriggers[2], "DELETE ON sales_orders",
          "  DELETE FROM " + table + " WHERE so_id = old.id;\n");
  trigger(kBookedSpanTriggers[3], "INSERT ON sales_order_items",
          note("new.tenant_id", "new.so_id"));
  trigger(kBookedSpanTriggers[4],
          "UPDATE OF id, tenant_id, so_id, product_id, unit_price, stock_quantity, line_total, "
          "entered_quantity, entered_price, "
          "deleted_at ON sales_order_items" +
              any_changed({"id", "tenant_id", "so_id", "product_id", "unit_price", "stock_quantity",
                           "entered_quantity", "entered_price", "line_total", "deleted_at"}),
          // A line given another key leaves its spans behind.
          "  DELETE FROM " + table + " WHERE line_id = old.id;\n" +
              note("old.tenant_id, new.tenant_id", "old.so_id, new.so_id"));
  trigger(kBookedSpanTriggers[5], "DELETE ON sales_order_items",
          note("old.tenant_id", "old.so_id"));
  const std::string left = "status IN ('dispatched', 'delivered') AND deleted_at IS NULL";
  trigger(kBookedSpanTriggers[6],
          "INSERT ON deliveries WHEN new.status IN ('dispatched', 'delivered') AND new.deleted_at "
          "IS NULL",
          note("new.tenant_id", delivery_orders("new.tenant_id", "new.id")));
  // A delivery whose goods have not left, before and after, has no span
  // (its day follows its last change until it is dispatched).
  const std::string either_left =
      "((old.status IN ('dispatched', 'delivered') AND old.deleted_at IS NULL) OR (new.status IN "
      "('dispatched', 'delivered') AND new.deleted_at IS NULL))";
  trigger(
      kBookedSpanTriggers[7],
      "UPDATE OF id, tenant_id, status, deleted_at, dispatched_at, delivered_at, updated_at ON "
      "deliveries WHEN (" +
          any_changed({"id", "tenant_id", "deleted_at"}).substr(std::string_view(" WHEN ").size()) +
          " OR (old.status IN ('dispatched', 'delivered')) IS NOT (new.status IN "
          "('dispatched', 'delivered'))" +
          " OR " + day_changed() + ") AND " + either_left,
      note("old.tenant_id, new.tenant_id",
           delivery_orders("old.tenant_id, new.tenant_id", "old.id, new.id")));
  trigger(kBookedSpanTriggers[8], "DELETE ON deliveries",
          note("old.tenant_id", delivery_orders("old.tenant_id", "old.id")));
  trigger(kBookedSpanTriggers[9],
          "INSERT ON delivery_items WHEN EXISTS (SELECT 1 FROM deliveries WHERE tenant_id = "
          "new.tenant_id AND id = new.delivery_id AND " +
              left + ")",
          note("new.tenant_id", item_orders("new.tenant_id", "new.sales_order_item_id")));
  // Only the lines of deliveries whose goods left make spans: a planned
  // delivery's lines are written (its full update sends them all again)
  // without making the order's spans, and their days' sums, again.
  const auto of_left = [&](const std::string& row) {
    return "EXISTS (SELECT 1 FROM deliveries WHERE tenant_id = " + row +
           ".tenant_id AND id = " + row + ".delivery_id AND " + left + ")";
  };
  trigger(kBookedSpanTriggers[10],
          "UPDATE OF tenant_id, delivery_id, sales_order_item_id, stock_quantity, deleted_at ON "
          "delivery_items WHEN (" +
              any_changed({"tenant_id", "delivery_id", "sales_order_item_id", "stock_quantity",
                           "deleted_at"})
                  .substr(std::string_view(" WHEN ").size()) +
              ") AND (" + of_left("old") + " OR " + of_left("new") + ")",
          note("old.tenant_id, new.tenant_id",
               item_orders("old.tenant_id, new.tenant_id",
                           "old.sales_order_item_id, new.sales_order_item_id")));
  trigger(kBookedSpanTriggers[11], "DELETE ON delivery_items WHEN " + of_left("old"),
          note("old.tenant_id", item_orders("old.tenant_id", "old.sales_order_item_id")));
  zone_stale_triggers(trigger, std::span(kBookedSpanTriggers).subspan(12, 3),
                      pnl::kBookedSpansStaleTable, table);
  trigger(kBookedSpanTriggers[15], "DELETE ON " + pending,
          pnl::booked_spans_refresh("old.tenant_id", "old.so_id"));
  // The days of the open-ended spans written.
  const std::string days(pnl::kBookedOpenDaysPendingTable);
  const auto note_day = [&](const char* row) {
    const std::string r(row);
    const std::string key = r + ".tenant_id, COALESCE(" + r + ".location_id, ''), " + r + ".lo";
    return "  INSERT INTO " + days + " (tenant_id, location_id, day) SELECT " + key +
           " WHERE NOT EXISTS (SELECT 1 FROM " + days + " p WHERE p.tenant_id = " + r +
           ".tenant_id AND p.location_id = COALESCE(" + r + ".location_id, '') AND p.day = " + r +
           ".lo);\n";
  };
  trigger(kBookedSpanTriggers[16], "INSERT ON " + table + " WHEN new.reach = -1", note_day("new"));
  trigger(kBookedSpanTriggers[17], "DELETE ON " + table + " WHEN old.reach = -1", note_day("old"));
  trigger(kBookedSpanTriggers[18], "DELETE ON " + days,
          pnl::booked_open_days_refresh("old.tenant_id", "old.location_id", "old.day"));
  return out;
}

std::string booked_open_days_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::pnl::kBookedOpenDaysTable) +
         " (tenant_id TEXT NOT NULL, level INTEGER NOT NULL, period TEXT NOT NULL, location_id "
         "TEXT NOT NULL, amount, PRIMARY KEY (tenant_id, level, period, location_id)) WITHOUT "
         "ROWID";
}

std::string booked_open_days_pending_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::pnl::kBookedOpenDaysPendingTable) +
         " (tenant_id TEXT NOT NULL, location_id TEXT NOT NULL, day TEXT NOT NULL, PRIMARY KEY "
         "(tenant_id, location_id, day)) WITHOUT ROWID";
}

std::string booked_spans_pending_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::pnl::kBookedSpansPendingTable) +
         " (tenant_id TEXT NOT NULL, so_id TEXT NOT NULL, PRIMARY KEY (tenant_id, so_id)) WITHOUT "
         "ROWID";
}

std::string booked_spans_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::pnl::kBookedSpansTable) +
         " (line_id TEXT NOT NULL, lo TEXT NOT NULL, tenant_id TEXT, so_id TEXT, location_id "
         "TEXT, product_id TEXT, hi TEXT, reach INTEGER NOT NULL, amount, PRIMARY KEY (line_id, "
         "lo)) WITHOUT ROWID";
}

// Its indexes: an order's spans (the triggers), and the spans of a reach
// near a day, for the whole business and for one branch, with every column
// the balance reads.
std::string booked_spans_indexes() {
  const std::string t(persistence::reporting::pnl::kBookedSpansTable);
  return "CREATE INDEX " + t + "_order ON " + t + " (so_id);\nCREATE INDEX " + t + "_reach ON " +
         t + " (tenant_id, reach, lo, hi, location_id, product_id, amount);\nCREATE INDEX " + t +
         "_branch_reach ON " + t +
         " (tenant_id, location_id, reach, lo, hi, product_id, amount);\n";
}

std::string build_booked_spans(bool fill) {
  const std::string table(persistence::reporting::pnl::kBookedSpansTable);
  std::string script = drop_triggers(kBookedSpanTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\n" + booked_spans_table() + ";\n";
  // Made on every tenant's days as its record has them now.
  const std::string stale(persistence::reporting::pnl::kBookedSpansStaleTable);
  script += "DROP TABLE IF EXISTS " + stale + ";\n" + stale_table(stale) + ";\n";
  const std::string pending(persistence::reporting::pnl::kBookedSpansPendingTable);
  script += "DROP TABLE IF EXISTS " + pending + ";\n" + booked_spans_pending_table() + ";\n";
  if (fill) script += persistence::reporting::pnl::booked_spans_refresh("", "");
  script += booked_spans_indexes();
  const std::string open(persistence::reporting::pnl::kBookedOpenDaysTable);
  const std::string days(persistence::reporting::pnl::kBookedOpenDaysPendingTable);
  script += "DROP TABLE IF EXISTS " + open + ";\n" + booked_open_days_table() + ";\n";
  script += "DROP TABLE IF EXISTS " + days + ";\n" + booked_open_days_pending_table() + ";\n";
  if (fill) script += persistence::reporting::pnl::booked_open_days_refresh("", "", "");
  script += create_triggers(booked_span_triggers());
  return script;
}

bool booked_spans_complete(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::pnl::kBookedSpansTable);
  for (const auto* index : {"_order", "_reach", "_branch_reach"})
    if (!exists(db, "index", table + index)) return false;
  const std::string pending(persistence::reporting::pnl::kBookedSpansPendingTable);
  const std::string days(persistence::reporting::pnl::kBookedOpenDaysPendingTable);
  return as_written(db, "table", table, booked_spans_table()) &&
         none_stale(db, persistence::reporting::pnl::kBookedSpansStaleTable) &&
         as_written(db, "table", pending, booked_spans_pending_table()) &&
         !db.fetch_optional("SELECT 1 AS pending FROM " + pending + " LIMIT 1") &&
         as_written(db, "table", persistence::reporting::pnl::kBookedOpenDaysTable,
                    booked_open_days_table()) &&
         as_written(db, "table", days, booked_open_days_pending_table()) &&
         !db.fetch_optional("SELECT 1 AS pending FROM " + days + " LIMIT 1") &&
         triggers_as_written(db, booked_span_triggers());
}

constexpr std::array<std::string_view, 5> kBookedSpanSources{
    "sales_orders", "sales_order_items", "deliveries", "delivery_items", "tenants"};

bool booked_spans_shaped(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::pnl::kBookedSpansTable);
  for (const auto* index : {"_order", "_reach", "_branch_reach"})
    if (!exists(db, "index", table + index)) return false;
  return as_written(db, "table", table, booked_spans_table()) &&
         as_written(db, "table", persistence::reporting::pnl::kBookedOpenDaysTable,
                    booked_open_days_table());
}

std::string refill_booked_spans() {
  namespace pnl = persistence::reporting::pnl;
  const std::string stale(pnl::kBookedSpansStaleTable);
  const std::string pending(pnl::kBookedSpansPendingTable);
  const std::string days(pnl::kBookedOpenDaysPendingTable);
  return drop_triggers(kBookedSpanTriggers) + "DROP TABLE IF EXISTS " + stale + ";\n" +
         stale_table(stale) + ";\nDROP TABLE IF EXISTS " + pending + ";\n" +
         booked_spans_pending_table() + ";\nDROP TABLE IF EXISTS " + days + ";\n" +
         booked_open_days_pending_table() + ";\n" + create_triggers(booked_span_triggers());
}

void start_booked_spans(persistence::db::Executor& db, KeptBuilds builds) {
  keep_chunked(db, kBookedSpanSources, booked_spans_complete, at_once(build_booked_spans),
               persistence::reporting::pnl::kBookedSpansTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
