#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

bool exists(persistence::db::Executor& db, std::string_view type, std::string_view name) {
  return db
      .fetch_optional("SELECT name FROM sqlite_master WHERE type = $1 AND name = $2",
                      {persistence::db::Value::text(std::string(type)),
                       persistence::db::Value::text(std::string(name))})
      .has_value();
}

// Every kept table of this file (the product search index above, and those
// below) is started the same way: none is made while one of its source tables is missing (a
// schema of a partial list of migrations); one that is there and complete
// (its tables, indexes and triggers as this build writes them: SQLite keeps
// each one's statement as it was written, so an earlier form is told apart
// by its text) is left as it is; any other is made afresh by one script, its
// triggers last, in one transaction, so that no write falls between its
// fill and its triggers.

// Whether every one of `tables` exists.
bool tables_exist(persistence::db::Executor& db, std::span<const std::string_view> tables) {
  for (const auto table : tables)
    if (!exists(db, "table", table)) return false;
  return true;
}

// The statement SQLite keeps for table, index or trigger `name`, if any.
std::optional<std::string> stored_sql(persistence::db::Executor& db, std::string_view type,
                                      std::string_view name) {
  const auto row = db.fetch_optional("SELECT sql FROM sqlite_master WHERE type = $1 AND name = $2",
                                     {persistence::db::Value::text(std::string(type)),
                                      persistence::db::Value::text(std::string(name))});
  if (!row) return std::nullopt;
  return row->optional_text("sql");
}

// Whether `name` is there as `create` makes it.
bool as_written(persistence::db::Executor& db, std::string_view type, std::string_view name,
                std::string_view create) {
  return stored_sql(db, type, name) == create;
}

// Adds the trigger `name` on `table`: `event` (its time and statement), run
// when `when` holds (empty, or " WHEN ..."), doing `body`.
void add_trigger(Triggers& out, std::string_view name, const std::string& event,
                 const std::string& table, const std::string& when, const std::string& body) {
  out.emplace_back(std::string(name), "CREATE TRIGGER " + std::string(name) + " " + event + " ON " +
                                          table + when + " BEGIN\n" + body + "END");
}

// Whether every trigger is there as written now: one missing, or written by
// an earlier form of its statement, makes its kept figures built afresh.
bool triggers_as_written(persistence::db::Executor& db, const Triggers& triggers) {
  for (const auto& [name, sql] : triggers)
    if (!as_written(db, "trigger", name, sql)) return false;
  return true;
}

// A build script's lines dropping the triggers named, and making `triggers`.
std::string drop_triggers(std::span<const std::string_view> names) {
  std::string script;
  for (const auto name : names) script += "DROP TRIGGER IF EXISTS " + std::string(name) + ";\n";
  return script;
}

std::string drop_triggers(const Triggers& triggers) {
  std::string script;
  for (const auto& [name, sql] : triggers) script += "DROP TRIGGER IF EXISTS " + name + ";\n";
  return script;
}

std::string create_triggers(const Triggers& triggers) {
  std::string script;
  for (const auto& [name, sql] : triggers) script += sql + ";\n";
  return script;
}

// `text` with every "@." naming row `row` ("new", "old" or a table alias).
std::string of_row(std::string_view text, std::string_view row) {
  return search_text(text, std::string(row) + ".");
}

// The ten-thousandths of `amount` when they are exact, else NULL. A number
// (the numeric-affinity columns) with at most four places below 10^11; a
// text (the text columns) of the form [-]digits[.digits], at most eleven
// digits before the point and one to four after it. Anything else is added
// up by the read from the stored text.
std::string ten_thousandths(const std::string& amount) {
  const std::string u = "(CASE WHEN substr(" + amount + ", 1, 1) = '-' THEN substr(" + amount +
                        ", 2) ELSE " + amount + " END)";
  const std::string point = "instr(" + u + ", '.')";
  return "CASE WHEN typeof(" + amount + ") IN ('integer', 'real') THEN CASE WHEN abs(" + amount +
         ") < 100000000000 AND " + amount + " = round(" + amount + ", 4) THEN CAST(round(" +
         amount + " * 10000) AS INTEGER) END WHEN typeof(" + amount + ") = 'text' THEN CASE WHEN " +
         u + " NOT GLOB '*[^0-9.]*' AND ((" + point + " = 0 AND length(" + u +
         ") BETWEEN 1 AND 11) OR (" + point + " BETWEEN 2 AND 12 AND length(" + u + ") - " + point +
         " BETWEEN 1 AND 4 AND instr(substr(" + u + ", " + point +
         " + 1), '.') = 0)) THEN (CASE WHEN substr(" + amount +
         ", 1, 1) = '-' THEN -1 ELSE 1 END) * (CAST(CASE WHEN " + point + " = 0 THEN " + u +
         " ELSE substr(" + u + ", 1, " + point + " - 1) END AS INTEGER) * 10000 + CASE WHEN " +
         point + " = 0 THEN 0 ELSE CAST(substr(substr(" + u + ", " + point +
         " + 1) || '000', 1, 4) AS INTEGER) END) END END";
}

void create_bill_shift(persistence::db::Executor& db) {
  if (!tables_exist(db, kOrderLineSources)) return;
  if (!db.fetch_optional("SELECT name FROM pragma_table_info('sales_order_items') WHERE name = "
                         "'bill_date'"))
    return;
  keep_complete(db, bill_shift_complete, build_bill_shift);
  // Its indexes: an order's lines (the triggers), and a customer's lines by
  // their later day (the balances) and by bill day (the orders of other
  // days a statement's range lists for a line billed in it).
  const std::string table(persistence::reporting::statement::kBillShiftTable);
  db.execute("CREATE INDEX IF NOT EXISTS " + table + "_order ON " + table + " (so_id, tenant_id)");
  db.execute("CREATE INDEX IF NOT EXISTS " + table + "_customer ON " + table +
             " (tenant_id, customer_id, later_day, order_date, bill_date, line_total, "
             "location_id)");
  db.execute("CREATE INDEX IF NOT EXISTS " + table + "_billed ON " + table +
             " (tenant_id, customer_id, bill_date, so_id)");
}

// " WHEN old.c IS NOT new.c OR ..." over `columns`.
std::string any_changed(std::initializer_list<std::string_view> columns) {
  std::string out = " WHEN ";
  bool first = true;
  for (const auto c : columns) {
    if (!first) out += " OR ";
    first = false;
    out += "old." + std::string(c) + " IS NOT new." + std::string(c);
  }
  return out;
}

// Whether a delivery's business day changed (each in its tenant's zone).
std::string day_changed() {
  namespace pnl = persistence::reporting::pnl;
  return pnl::delivery_day({}, "old") + " IS NOT " + pnl::delivery_day({}, "new");
}

// The table of tenants noted by zone_stale_triggers.
std::string stale_table(std::string_view name) {
  return "CREATE TABLE " + std::string(name) +
         " (tenant_id TEXT NOT NULL PRIMARY KEY) WITHOUT ROWID";
}

// Whether table `stale` is there as written and notes no tenant.
bool none_stale(persistence::db::Executor& db, std::string_view stale) {
  return as_written(db, "table", stale, stale_table(stale)) &&
         !db.fetch_optional("SELECT 1 AS stale FROM " + std::string(stale) + " LIMIT 1");
}

// A file closed between a write outside a transaction and its end keeps
// the notes that write left for its end (db/local_tables.hpp,
// kSettledAtCommitTables). Left there, they would make every kept table
// they belong to incomplete, and the next start would fill it again in the
// background, its readers on the documents meanwhile: minutes on a large
// file for a few orders. They are settled first, as that write's end would
// have settled them, in their order, each where it is there: the triggers
// on their deletes make the noted orders' rows again (a table whose
// triggers are of an earlier form is made afresh after, as any other).
void settle_left_notes(persistence::db::Executor& db) {
  std::vector<std::string_view> left;
  for (const auto table : persistence::db::kSettledAtCommitTables)
    if (exists(db, "table", table) &&
        db.fetch_optional("SELECT 1 AS noted FROM " + std::string(table) + " LIMIT 1"))
      left.push_back(table);
  if (left.empty()) return;
  atomically(db, [&](persistence::db::Executor& tx) {
    for (const auto table : persistence::db::kSettledAtCommitTables)
      if (exists(tx, "table", table)) tx.execute("DELETE FROM " + std::string(table));
  });
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
