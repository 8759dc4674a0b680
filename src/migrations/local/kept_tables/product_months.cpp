// The kept lines' sums per product, month and branch.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept lines' sums per product, month and branch
// (persistence/reporting/trading_reports.hpp, kRecognizedProductMonthsTable),
// with the index of the kept lines that are not alone for their order and
// product: kept by triggers on the kept lines as the sums above are (a
// line's `single` is also set by an update once its order's rows are made).
// Made afresh with them.
constexpr std::array<std::string_view, 5> kProductMonthTriggers{
    "local_recognized_product_months_replace", "local_recognized_product_months_insert",
    "local_recognized_product_months_update", "local_recognized_product_months_single",
    "local_recognized_product_months_delete"};

Triggers product_month_triggers() {
  namespace tr = persistence::reporting::trading;
  const std::string lines(tr::kRecognizedSalesTable);
  Triggers out;
  const auto trigger = [&](std::string_view name, const std::string& event, const std::string& when,
                           const std::string& body) {
    add_trigger(out, name, event, lines, when, body);
  };
  trigger(kProductMonthTriggers[0], "BEFORE INSERT",
          " WHEN EXISTS (SELECT 1 FROM " + lines + " WHERE line_id = new.line_id)",
          tr::recognized_product_months_take_replaced("new"));
  trigger(kProductMonthTriggers[1], "AFTER INSERT", "",
          tr::recognized_product_months_add("new", 1));
  const std::string moved = any_changed(
      {"tenant_id", "day", "location_id", "product_id", "units", "pnl_revenue", "pnl_cogs"});
  trigger(
      kProductMonthTriggers[2],
      "AFTER UPDATE OF tenant_id, day, location_id, product_id, single, units, pnl_revenue, "
      "pnl_cogs",
      moved,
      tr::recognized_product_months_add("old", -1) + tr::recognized_product_months_add("new", 1));
  // Only `single` changed (the update that follows the making of an order's
  // rows): its month counts the line alone or not, nothing else moves.
  trigger(kProductMonthTriggers[3], "AFTER UPDATE OF single",
          " WHEN (old.single <> 0) IS NOT (new.single <> 0) AND NOT (" + moved.substr(6) + ")",
          "  UPDATE " + std::string(tr::kRecognizedProductMonthsTable) +
              " SET singles = singles + (new.single <> 0) - (old.single <> 0) WHERE (tenant_id, "
              "month, location_id, product_id) = (COALESCE(new.tenant_id, ''), "
              "COALESCE(substr(new.day, 1, 7), ''), COALESCE(new.location_id, ''), "
              "COALESCE(new.product_id, ''));\n");
  trigger(kProductMonthTriggers[4], "AFTER DELETE", "",
          tr::recognized_product_months_add("old", -1));
  return out;
}

std::string product_months_table() {
  return "CREATE TABLE " +
         std::string(persistence::reporting::trading::kRecognizedProductMonthsTable) +
         " (tenant_id TEXT NOT NULL, month TEXT NOT NULL, location_id TEXT NOT NULL, product_id "
         "TEXT NOT NULL, lines INTEGER NOT NULL, singles INTEGER NOT NULL, units NOT NULL, "
         "revenue NOT NULL, cogs NOT NULL, PRIMARY KEY (tenant_id, month, location_id, "
         "product_id)) WITHOUT ROWID";
}

std::string shared_lines_index() {
  namespace tr = persistence::reporting::trading;
  return "CREATE INDEX " + std::string(tr::kRecognizedSalesSharedIndex) + " ON " +
         std::string(tr::kRecognizedSalesTable) +
         " (tenant_id, day, location_id, product_id, so_id) WHERE single = 0";
}

// The rows of the kept lines where `where` holds (every line: ""), added up.
std::string product_months_rows(std::string_view where) {
  namespace tr = persistence::reporting::trading;
  const std::string key =
      "COALESCE(tenant_id, ''), COALESCE(substr(day, 1, 7), ''), COALESCE(location_id, ''), "
      "COALESCE(product_id, '')";
  return "  INSERT INTO " + std::string(tr::kRecognizedProductMonthsTable) +
         " (tenant_id, month, location_id, product_id, lines, singles, units, revenue, cogs) "
         "SELECT " +
         key +
         ", COUNT(*), SUM(single <> 0), COALESCE(scaled_total(units), 0), "
         "exact_sum(COALESCE(pnl_revenue, 0)), exact_sum(COALESCE(pnl_cogs, 0)) FROM " +
         std::string(tr::kRecognizedSalesTable) +
         (where.empty() ? std::string() : " WHERE " + std::string(where)) + " GROUP BY " + key +
         ";\n";
}

// Made afresh, or (not `fill`) empty with its triggers, the index of the
// kept lines left as it is.
std::string build_product_months(bool fill) {
  namespace tr = persistence::reporting::trading;
  const std::string table(tr::kRecognizedProductMonthsTable);
  std::string script = drop_triggers(kProductMonthTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\n" + product_months_table() + ";\n";
  if (fill) {
    script += "DROP INDEX IF EXISTS " + std::string(tr::kRecognizedSalesSharedIndex) + ";\n" +
              shared_lines_index() + ";\n";
    script += product_months_rows();
  }
  script += create_triggers(product_month_triggers());
  return script;
}

bool product_months_complete(persistence::db::Executor& db) {
  namespace tr = persistence::reporting::trading;
  return as_written(db, "table", tr::kRecognizedProductMonthsTable, product_months_table()) &&
         as_written(db, "index", tr::kRecognizedSalesSharedIndex, shared_lines_index()) &&
         triggers_as_written(db, product_month_triggers());
}

void start_product_months(persistence::db::Executor& db, KeptBuilds builds) {
  // Made empty in the background, the product months leave the index of
  // the kept lines they come with as it is: made again here when it is not
  // as written.
  if (builds == KeptBuilds::in_background && tables_exist(db, kOrderDaysSources) &&
      !as_written(db, "index", persistence::reporting::trading::kRecognizedSalesSharedIndex,
                  shared_lines_index()))
    atomically(db, [](persistence::db::Executor& tx) {
      tx.run_script("DROP INDEX IF EXISTS " +
                    std::string(persistence::reporting::trading::kRecognizedSalesSharedIndex) +
                    ";\n" + shared_lines_index() + ";\n");
    });
  keep_from_lines(db, product_months_complete, at_once(build_product_months),
                  persistence::reporting::trading::kRecognizedProductMonthsTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
