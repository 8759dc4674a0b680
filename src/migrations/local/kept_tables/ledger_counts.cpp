// The kept entry counts of the stock ledger.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept entry counts of the stock ledger (persistence/inventory/
// ledger_queries): the live entries of each product per location (and under
// location '' for all locations together), stored quantity text and UTC
// month of their performed time, with the same entries per day of that month
// in one column per day, so that the ledger page's total, its deep pages and
// its summary add up a few rows per product (one per month of the range, the
// days of a month the range cuts added from its day columns) instead of
// walking every entry. Three triggers keep them under every write of the
// ledger; a table or trigger missing or written differently makes them built
// afresh from the ledger, in the same transaction as the triggers.
std::string ledger_day_key(std::string_view row) {
  return "COALESCE(date(" + std::string(row) + ".performed_at), '')";
}

std::string ledger_month_key(std::string_view row) {
  return "substr(" + ledger_day_key(row) + ", 1, 7)";
}

// The day of the month of a row's performed time, 0 when it does not parse.
std::string ledger_day_number(std::string_view row) {
  return "CAST(substr(" + ledger_day_key(row) + ", 9, 2) AS INTEGER)";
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
    days += ", day.n = " + std::to_string(d);
    added += ", " + c + " = " + c + " + excluded." + c;
  }
  return "  INSERT INTO " + table + " (tenant_id, location_id, product_id, month, quantity, n" +
         ledger_day_columns() + ") SELECT " + r + ".tenant_id, place.id, " + r + ".product_id, " +
         ledger_month_key(row) + ", " + r + ".quantity, 1" + days +
         " FROM (SELECT '' AS id UNION " + "ALL SELECT " + r + ".location_id) place, (SELECT " +
         ledger_day_number(row) + " AS n) day WHERE " + r +
         ".deleted_at IS NULL ON CONFLICT DO UPDATE SET n = n + 1" + added + ";\n";
}

std::string ledger_count_remove(std::string_view row) {
  const std::string r(row);
  const std::string table(persistence::inventory::kLedgerMonthCountsTable);
  const std::string key =
      " WHERE " + r + ".deleted_at IS NULL AND tenant_id = " + r +
      ".tenant_id AND location_id IN ('', " + r + ".location_id) AND product_id = " + r +
      ".product_id AND month = " + ledger_month_key(row) + " AND quantity = " + r + ".quantity";
  std::string days;
  for (int d = 1; d <= persistence::inventory::kLedgerCountDays; ++d) {
    const std::string c = persistence::inventory::ledger_day_column(d);
    days +=
        ", " + c + " = " + c + " - (" + ledger_day_number(row) + " = " + std::to_string(d) + ")";
  }
  return "  UPDATE " + table + " SET n = n - 1" + days + key + ";\n  DELETE FROM " + table + key +
         " AND n <= 0;\n";
}

Triggers ledger_count_triggers() {
  const std::string table(persistence::inventory::kLedgerMonthCountsTable);
  return {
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
  if (!fill) return script + create_triggers(ledger_count_triggers());
  const std::string sums = ledger_day_sums();
  // Each location's rows from the ledger read in its own order (through an
  // index, each entry would be a read of the table somewhere else), sorted
  // into the table's; then the rows of all locations together added up from
  // those (a location's rows are its entries' counts: the same sums, from
  // fewer rows than the entries).
  script += "INSERT INTO " + months + " (tenant_id, location_id, product_id, month, quantity, n" +
            ledger_day_columns() + ") SELECT tenant_id, place, product_id, month, quantity, " +
            "COUNT(*)" + sums +
            " FROM (SELECT l.tenant_id, l.location_id AS place, l.product_id, " +
            ledger_month_key("l") + " AS month, l.quantity, " + ledger_day_number("l") +
            " AS day FROM inventory_ledger l NOT INDEXED WHERE l.deleted_at IS NULL) GROUP BY 1, "
            "2, 3, 4, 5;\n";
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
         triggers_as_written(db, ledger_count_triggers());
}

bool ledger_counts_shaped(persistence::db::Executor& db) {
  return as_written(db, "table", persistence::inventory::kLedgerMonthCountsTable,
                    ledger_counts_table()) &&
         !exists(db, "table", persistence::inventory::kLedgerDayCountsTable);
}

std::string refill_ledger_counts() {
  return drop_triggers(ledger_count_triggers()) + create_triggers(ledger_count_triggers());
}

// The counts of the products of `range`, made again from their live
// entries: each location's and all locations' together (where the triggers
// add an entry to both, the same sums), in one pass of the entries.
std::string ledger_counts_chunk(const KeyRange& range) {
  const std::string months(persistence::inventory::kLedgerMonthCountsTable);
  const std::string sums = ledger_day_sums();
  return delete_tenant_products(months, "location_id", range) + "  INSERT INTO " + months +
         " (tenant_id, location_id, product_id, month, quantity, n" + ledger_day_columns() +
         ") SELECT tenant_id, place, product_id, month, quantity, COUNT(*)" + sums +
         " FROM (SELECT l.tenant_id, CASE WHEN w.whole THEN '' ELSE l.location_id END AS place, "
         "l.product_id, " +
         ledger_month_key("l") + " AS month, l.quantity, " + ledger_day_number("l") +
         " AS day FROM inventory_ledger l CROSS JOIN (SELECT 0 AS whole UNION ALL SELECT 1) w "
         "WHERE l.deleted_at IS NULL AND " +
         range.of({"l.tenant_id", "l.product_id"}) + ") GROUP BY 1, 2, 3, 4, 5;\n";
}

void start_ledger_counts(persistence::db::Executor& db, KeptBuilds builds) {
  keep_chunked(db, kLedgerSources, ledger_counts_complete, at_once(build_ledger_counts),
               persistence::inventory::kLedgerMonthCountsTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
