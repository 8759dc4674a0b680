// The kept sale days.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept sale days (persistence/reporting/pnl.hpp, kSaleDaysTable): kept
// by difference by triggers on the kept lines, which are only ever inserted
// (an INSERT OR REPLACE: the row it replaces is taken away from its day
// before it) and deleted; an update (none is written, but a file may be
// edited by hand) takes the old row away and adds the new one. Made afresh
// with them (dropping the kept lines drops these triggers).
constexpr std::array<std::string_view, 4> kSaleDayTriggers{
    "local_pnl_sale_days_replace", "local_pnl_sale_days_insert", "local_pnl_sale_days_update",
    "local_pnl_sale_days_delete"};

// The table the sums of the days of lines replaced in place were noted in
// before they were kept by difference: dropped with the old triggers.
constexpr std::string_view kOldSaleDaysPendingTable = "local_pnl_sale_days_pending";

Triggers sale_day_triggers() {
  namespace pnl = persistence::reporting::pnl;
  const std::string lines(persistence::reporting::trading::kRecognizedSalesTable);
  Triggers out;
  const auto trigger = [&](std::string_view name, const std::string& event, const std::string& when,
                           const std::string& body) {
    add_trigger(out, name, event, lines, when, body);
  };
  trigger(kSaleDayTriggers[0], "BEFORE INSERT",
          " WHEN EXISTS (SELECT 1 FROM " + lines + " WHERE line_id = new.line_id)",
          pnl::sale_days_take_replaced("new"));
  trigger(kSaleDayTriggers[1], "AFTER INSERT", "", pnl::sale_days_add("new", 1));
  trigger(kSaleDayTriggers[2],
          "AFTER UPDATE OF tenant_id, day, location_id, pnl_units, pnl_revenue, pnl_cogs, "
          "pnl_tax_collected, pnl_other_income, pnl_selling_expenses",
          "", pnl::sale_days_add("old", -1) + pnl::sale_days_add("new", 1));
  trigger(kSaleDayTriggers[3], "AFTER DELETE", "", pnl::sale_days_add("old", -1));
  return out;
}

std::string sale_days_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::pnl::kSaleDaysTable) +
         " (tenant_id TEXT NOT NULL, day TEXT NOT NULL, location_id TEXT NOT NULL, lines INTEGER "
         "NOT NULL, units, revenue, cogs, tax_collected, other_income, selling_expenses, PRIMARY "
         "KEY (tenant_id, day, location_id)) WITHOUT ROWID";
}

std::string build_sale_days(bool fill) {
  namespace pnl = persistence::reporting::pnl;
  std::string script = drop_triggers(kSaleDayTriggers);
  script += "DROP TABLE IF EXISTS " + std::string(pnl::kSaleDaysTable) +
            ";\nDROP TABLE IF EXISTS " + std::string(kOldSaleDaysPendingTable) + ";\n" +
            sale_days_table() + ";\n";
  if (fill) script += pnl::sale_days_refresh();
  script += create_triggers(sale_day_triggers());
  return script;
}

bool sale_days_complete(persistence::db::Executor& db) {
  namespace pnl = persistence::reporting::pnl;
  return as_written(db, "table", pnl::kSaleDaysTable, sale_days_table()) &&
         !exists(db, "table", kOldSaleDaysPendingTable) &&
         triggers_as_written(db, sale_day_triggers());
}

void start_sale_days(persistence::db::Executor& db, KeptBuilds builds) {
  keep_from_lines(db, sale_days_complete, at_once(build_sale_days),
                  persistence::reporting::pnl::kSaleDaysTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
