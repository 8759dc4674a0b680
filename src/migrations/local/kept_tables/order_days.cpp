// The kept lines' sums per order, day, branch and customer.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept lines' sums per order, day, branch and customer
// (persistence/reporting/trading_reports.hpp, kRecognizedOrderDaysTable):
// kept by triggers on the kept lines, which are only ever inserted (an
// INSERT OR REPLACE: the row it replaces is taken away before it) and
// deleted. Made afresh with them (dropping the kept lines drops these
// triggers).
constexpr std::array<std::string_view, 4> kOrderDaysTriggers{
    "local_recognized_order_days_replace", "local_recognized_order_days_insert",
    "local_recognized_order_days_update", "local_recognized_order_days_delete"};

Triggers order_days_triggers() {
  namespace tr = persistence::reporting::trading;
  const std::string lines(tr::kRecognizedSalesTable);
  Triggers out;
  // `event` (its time and statement) on the kept lines, run when `when` holds.
  const auto trigger = [&](std::string_view name, const std::string& event, const std::string& when,
                           const std::string& body) {
    add_trigger(out, name, event, lines, when, body);
  };
  // The row an INSERT OR REPLACE replaces, taken away first.
  const std::string sums(tr::kRecognizedOrderDaysTable);
  const auto replaced = [&](const char* column) {
    return std::string(column) + " = exact_sub(" + column + ", (SELECT COALESCE(r.pnl_" + column +
           ", 0) FROM " + lines + " r WHERE r.line_id = new.line_id))";
  };
  const std::string key =
      " WHERE (so_id, day, location_id, customer_id, tenant_id) = (SELECT COALESCE(r.so_id, ''), "
      "COALESCE(r.day, ''), COALESCE(r.location_id, ''), COALESCE(r.customer_id, ''), "
      "COALESCE(r.tenant_id, '') FROM " +
      lines + " r WHERE r.line_id = new.line_id)";
  trigger(kOrderDaysTriggers[0], "BEFORE INSERT",
          " WHEN EXISTS (SELECT 1 FROM " + lines + " WHERE line_id = new.line_id)",
          "  UPDATE " + sums + " SET lines = lines - 1, " + replaced("revenue") + ", " +
              replaced("cogs") + ", " + replaced("selling_expenses") + key + ";\n  DELETE FROM " +
              sums + key + " AND lines = 0;\n");
  trigger(kOrderDaysTriggers[1], "AFTER INSERT", "", tr::recognized_order_days_add("new", 1));
  trigger(kOrderDaysTriggers[2],
          "AFTER UPDATE OF so_id, day, location_id, customer_id, tenant_id, pnl_revenue, pnl_cogs, "
          "pnl_selling_expenses",
          "", tr::recognized_order_days_add("old", -1) + tr::recognized_order_days_add("new", 1));
  trigger(kOrderDaysTriggers[3], "AFTER DELETE", "", tr::recognized_order_days_add("old", -1));
  return out;
}

std::string order_days_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::trading::kRecognizedOrderDaysTable) +
         " (so_id TEXT NOT NULL, day TEXT NOT NULL, location_id TEXT NOT NULL, customer_id TEXT "
         "NOT NULL, tenant_id TEXT NOT NULL, lines INTEGER NOT NULL, revenue NOT NULL, cogs NOT "
         "NULL, selling_expenses NOT NULL, PRIMARY KEY (so_id, day, "
         "location_id, customer_id, tenant_id)) WITHOUT ROWID";
}

// Its index: each customer's days, with every column customer net profit
// reads (a range of up to a quarter reads the kept lines by day instead).
std::string order_days_index() {
  const std::string t(persistence::reporting::trading::kRecognizedOrderDaysTable);
  return "CREATE INDEX " + t + "_customers ON " + t +
         " (tenant_id, customer_id, day, location_id, so_id, revenue, cogs, selling_expenses)";
}

// The rows of the kept lines where `where` holds (every line: ""), added up.
std::string order_days_rows(std::string_view where) {
  namespace tr = persistence::reporting::trading;
  return "  INSERT INTO " + std::string(tr::kRecognizedOrderDaysTable) +
         " (so_id, day, location_id, customer_id, tenant_id, lines, revenue, cogs, "
         "selling_expenses) SELECT COALESCE(so_id, ''), COALESCE(day, ''), "
         "COALESCE(location_id, ''), COALESCE(customer_id, ''), COALESCE(tenant_id, ''), "
         "COUNT(*), exact_sum(COALESCE(pnl_revenue, 0)), exact_sum(COALESCE(pnl_cogs, 0)), "
         "exact_sum(COALESCE(pnl_selling_expenses, 0)) FROM " +
         std::string(tr::kRecognizedSalesTable) +
         (where.empty() ? std::string() : " WHERE " + std::string(where)) +
         " GROUP BY COALESCE(so_id, ''), COALESCE(day, ''), COALESCE(location_id, ''), "
         "COALESCE(customer_id, ''), COALESCE(tenant_id, '');\n";
}

std::string build_order_days(bool fill) {
  namespace tr = persistence::reporting::trading;
  const std::string table(tr::kRecognizedOrderDaysTable);
  std::string script = drop_triggers(kOrderDaysTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\n" + order_days_table() + ";\n";
  if (fill) script += order_days_rows();
  script += order_days_index() + ";\n";
  script += create_triggers(order_days_triggers());
  return script;
}

bool order_days_complete(persistence::db::Executor& db) {
  const std::string table(persistence::reporting::trading::kRecognizedOrderDaysTable);
  return as_written(db, "table", table, order_days_table()) &&
         as_written(db, "index", table + "_customers", order_days_index()) &&
         triggers_as_written(db, order_days_triggers());
}

void start_order_days(persistence::db::Executor& db, KeptBuilds builds) {
  keep_from_lines(db, order_days_complete, at_once(build_order_days),
                  persistence::reporting::trading::kRecognizedOrderDaysTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
