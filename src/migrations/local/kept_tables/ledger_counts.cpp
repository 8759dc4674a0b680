// The kept entry counts of the stock ledger.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept entry counts of the stock ledger (persistence/inventory/
// ledger_queries): the live entries of each product per location (and under
// location '' for all locations together), stored quantity text and month
// of the business day of their performed time, with the same entries per
// business day of that month in one column per day, so that the ledger
// page's total, its deep pages and its summary add up a few rows per product
// (one per month of the range, the days of a month the range cuts added from
// its day columns) instead of walking every entry. An entry's day is the
// tenant's business day, in the zone its record names (a tenant without a
// record, or with a zone the system does not know, counts UTC days), as the
// page's date filter takes it: a Karachi entry at 19:00 UTC is on the next
// day. Three triggers keep them under every write of the ledger; a change of
// a tenant's zone moves its entries' days, so three more on the tenants note
// it (zone_stale_triggers, kLedgerCountsStaleTable) and its pages walk the
// ledger until the next start makes the counts afresh. A table or trigger
// missing or written differently, or a tenant noted, makes them built afresh
// from the ledger, in the same transaction as the triggers.
constexpr std::array<std::string_view, 3> kLedgerCountsZoneTriggers{
    "local_ledger_month_counts_tenant_insert", "local_ledger_month_counts_tenant_update",
    "local_ledger_month_counts_tenant_delete"};

// The business day ("YYYY-MM-DD") of a row's performed time in its tenant's
// zone, as the page's date filter bounds it; '' when the time does not parse.
std::string ledger_day_key(std::string_view row) {
  const std::string r(row);
  const std::string zone = "(SELECT z.timezone FROM tenants z WHERE z.id = " + r + ".tenant_id)";
  return "COALESCE(business_day(unixepoch(" + r + ".performed_at), " + zone + "), '')";
}

// A trigger's row's day key once, as k.d (a subquery with a limit is not
// flattened into the statement's join: each use of k.d would otherwise work
// the day out again).
std::string ledger_day_once(std::string_view row) {
  return "(SELECT " + ledger_day_key(row) + " AS d LIMIT 1) k";
}

// The live entries of the ledger `where` selects (a condition on alias l),
// each with its tenant, location, product, quantity, and the month and day
// of the month of its business day, for the build's grouping; with
// `whole`, each entry twice, under its location and under '' (all
// locations together). The business day is worked out once per entry: the
// subquery that works it out is not flattened into the grouping (its
// OFFSET), which would work it out for the month and for the day apart.
std::string ledger_entry_days(const std::string& from, const std::string& where, bool whole) {
  const std::string entries = "(SELECT l.tenant_id, l.location_id, l.product_id, l.quantity, " +
                              ledger_day_key("l") + " AS d FROM " + from +
                              " WHERE l.deleted_at IS NULL" + where + " LIMIT -1 OFFSET 0) e";
  const std::string place =
      whole ? "CASE WHEN w.whole THEN '' ELSE e.location_id END" : std::string("e.location_id");
  return "(SELECT e.tenant_id, " + place +
         " AS place, e.product_id, substr(e.d, 1, 7) AS month, e.quantity, CAST(substr(e.d, 9, "
         "2) AS INTEGER) AS day FROM " +
         entries + (whole ? " CROSS JOIN (SELECT 0 AS whole UNION ALL SELECT 1) w" : "") + ")";
}

std::string ledger_day_columns() {
  std::string out;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d)
    out += ", " + persistence::inventory::ledger_day_column(d);
  return out;
}

// The entries of each day of the month counted, in the order of the day
// columns: the integer sums of the rows' day numbers matching each one.
std::string ledger_day_sums() {
  std::string out;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d)
    out += ", SUM(day = " + std::to_string(d) + ")";
  return out;
}

std::string ledger_count_add(std::string_view row) {
  const std::string r(row);
  const std::string table(persistence::inventory::kLedgerMonthCountsTable);
  std::string days;
  std::string added;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d) {
    const std::string c = persistence::inventory::ledger_day_column(d);
    days += ", day.day_n = " + std::to_string(d);
    added += ", " + c + " = " + c + " + excluded." + c;
  }
  return "  INSERT INTO " + table + " (tenant_id, location_id, product_id, month, quantity, n" +
         ledger_day_columns() + ") SELECT " + r + ".tenant_id, place.id, " + r +
         ".product_id, day.day_month, " + r + ".quantity, 1" + days +
         " FROM (SELECT '' AS id UNION ALL SELECT " + r +
         ".location_id) place, (SELECT substr(k.d, 1, 7) AS day_month, CAST(substr(k.d, 9, 2) "
         "AS INTEGER) AS day_n FROM " +
         ledger_day_once(row) + ") day WHERE " + r +
         ".deleted_at IS NULL ON CONFLICT DO UPDATE SET n = n + 1" + added + ";\n";
}

std::string ledger_count_remove(std::string_view row) {
  const std::string r(row);
  const std::string table(persistence::inventory::kLedgerMonthCountsTable);
  const std::string key = " AND tenant_id = " + r + ".tenant_id AND location_id IN ('', " + r +
                          ".location_id) AND product_id = " + r +
                          ".product_id AND quantity = " + r + ".quantity";
  std::string days;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d) {
    const std::string c = persistence::inventory::ledger_day_column(d);
    days += ", " + c + " = " + c + " - (day.day_n = " + std::to_string(d) + ")";
  }
  // The rows that reach no entries go: only the ones just taken from can
  // (every other went when it did), so their month is not looked up again.
  return "  UPDATE " + table + " SET n = n - 1" + days +
         " FROM (SELECT substr(k.d, 1, 7) AS day_month, CAST(substr(k.d, 9, 2) AS INTEGER) "
         "AS day_n FROM " +
         ledger_day_once(row) + ") day WHERE " + r + ".deleted_at IS NULL AND " + table +
         ".month = day.day_month" + key + ";\n  DELETE FROM " + table + " WHERE " + r +
         ".deleted_at IS NULL AND n <= 0" + key + ";\n";
}

Triggers ledger_count_triggers() {
  const std::string table(persistence::inventory::kLedgerMonthCountsTable);
  Triggers out{
      {table + "_insert", "CREATE TRIGGER " + table +
                              "_insert AFTER INSERT ON inventory_ledger BEGIN\n" +
                              ledger_count_add("new") + "END"},
      {table + "_update",
       "CREATE TRIGGER " + table +
           "_update AFTER UPDATE OF tenant_id, location_id, product_id, performed_at, quantity, "
           "deleted_at ON inventory_ledger BEGIN\n" +
           ledger_count_remove("old") + ledger_count_add("new") + "END"},
      {table + "_delete", "CREATE TRIGGER " + table +
                              "_delete AFTER DELETE ON inventory_ledger BEGIN\n" +
                              ledger_count_remove("old") + "END"},
  };
  zone_stale_triggers(after_triggers(out), kLedgerCountsZoneTriggers,
                      persistence::inventory::kLedgerCountsStaleTable, table);
  return out;
}

std::string ledger_counts_table() {
  std::string sql = "CREATE TABLE " + std::string(persistence::inventory::kLedgerMonthCountsTable) +
                    " (tenant_id TEXT NOT NULL, location_id TEXT NOT NULL, product_id TEXT NOT "
                    "NULL, month TEXT NOT NULL, quantity TEXT NOT NULL, n INTEGER NOT NULL";
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d)
    sql += ", " + persistence::inventory::ledger_day_column(d) + " INTEGER NOT NULL";
  return sql + ", PRIMARY KEY (tenant_id, location_id, product_id, month, quantity)) WITHOUT ROWID";
}

std::string build_ledger_counts(bool fill) {
  const std::string months(persistence::inventory::kLedgerMonthCountsTable);
  const std::string days(persistence::inventory::kLedgerDayCountsTable);
  std::string script;
  // The earlier form kept a table of day counts beside the month counts.
  for (const char* event : {"_insert", "_update", "_delete"})
    script += "DROP TRIGGER IF EXISTS " + days + event + ";\n";
  script += drop_triggers(ledger_count_triggers());
  script += "DROP TABLE IF EXISTS " + days + ";\nDROP TABLE IF EXISTS " + months + ";\n";
  script += ledger_counts_table() + ";\n";
  // Made on every tenant's days as its record has them now.
  const std::string stale(persistence::inventory::kLedgerCountsStaleTable);
  script += "DROP TABLE IF EXISTS " + stale + ";\n" + stale_table(stale) + ";\n";
  if (!fill) return script + create_triggers(ledger_count_triggers());
  const std::string sums = ledger_day_sums();
  // Each location's rows from the ledger read in its own order (through an
  // index, each entry would be a read of the table somewhere else), sorted
  // into the table's; then the rows of all locations together added up from
  // those (a location's rows are its entries' counts: the same sums, from
  // fewer rows than the entries).
  script += "INSERT INTO " + months + " (tenant_id, location_id, product_id, month, quantity, n" +
            ledger_day_columns() + ") SELECT tenant_id, place, product_id, month, quantity, " +
            "COUNT(*)" + sums + " FROM " +
            ledger_entry_days("inventory_ledger l NOT INDEXED", "", false) +
            " GROUP BY 1, 2, 3, 4, 5;\n";
  std::string totals;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d)
    totals += ", SUM(" + persistence::inventory::ledger_day_column(d) + ")";
  script += "INSERT INTO " + months + " (tenant_id, location_id, product_id, month, quantity, n" +
            ledger_day_columns() + ") SELECT tenant_id, '', product_id, month, quantity, SUM(n)" +
            totals + " FROM " + months + " GROUP BY tenant_id, product_id, month, quantity;\n";
  script += create_triggers(ledger_count_triggers());
  return script;
}

bool ledger_counts_complete(persistence::db::Executor& db) {
  return exists(db, "table", persistence::inventory::kLedgerMonthCountsTable) &&
         !exists(db, "table", persistence::inventory::kLedgerDayCountsTable) &&
         none_stale(db, persistence::inventory::kLedgerCountsStaleTable) &&
         triggers_as_written(db, ledger_count_triggers());
}

bool ledger_counts_shaped(persistence::db::Executor& db) {
  return as_written(db, "table", persistence::inventory::kLedgerMonthCountsTable,
                    ledger_counts_table()) &&
         !exists(db, "table", persistence::inventory::kLedgerDayCountsTable);
}

std::string refill_ledger_counts() {
  const std::string stale(persistence::inventory::kLedgerCountsStaleTable);
  return drop_triggers(ledger_count_triggers()) + "DROP TABLE IF EXISTS " + stale + ";\n" +
         stale_table(stale) + ";\n" + create_triggers(ledger_count_triggers());
}

// The counts of the products of `range`, made again from their live
// entries: each location's and all locations' together (where the triggers
// add an entry to both, the same sums), in one pass of the entries.
std::string ledger_counts_chunk(const KeyRange& range) {
  const std::string months(persistence::inventory::kLedgerMonthCountsTable);
  const std::string sums = ledger_day_sums();
  return delete_tenant_products(months, "location_id", range) + "  INSERT INTO " + months +
         " (tenant_id, location_id, product_id, month, quantity, n" + ledger_day_columns() +
         ") SELECT tenant_id, place, product_id, month, quantity, COUNT(*)" + sums + " FROM " +
         ledger_entry_days("inventory_ledger l",
                           " AND " + range.of({"l.tenant_id", "l.product_id"}), true) +
         " GROUP BY 1, 2, 3, 4, 5;\n";
}

// The ledger, and the tenants' records their days are read from.
constexpr std::array<std::string_view, 2> kLedgerCountsSources{"inventory_ledger", "tenants"};

void start_ledger_counts(persistence::db::Executor& db, KeptBuilds builds) {
  keep_chunked(db, kLedgerCountsSources, ledger_counts_complete, at_once(build_ledger_counts),
               persistence::inventory::kLedgerMonthCountsTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
