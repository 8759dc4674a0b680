// The kept month sums of the stock reports.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept month sums of the stock reports (persistence/reporting/
// stock_reports): one row per tenant, product, location and UTC month with
// the sums of its live entries. An insert adds what the row adds, a delete
// takes it away, an update does both; the last sale of a month an entry
// leaves is read again from the ledger (one index range of that product and
// location), and a month left without entries is dropped. A sum past the
// integer range turns REAL and the reports then walk the ledger. Built
// afresh from the ledger, row by row through the same upsert (SUM would fail
// where the triggers turn REAL), whenever the table or a trigger is missing
// or not as written now.
std::string stock_month_key(std::string_view row) {
  const std::string r(row);
  return "tenant_id = " + r + ".tenant_id AND product_id = " + r +
         ".product_id AND location_id = " + r +
         ".location_id AND month = " + persistence::reporting::stock::stock_month_terms(row).month;
}

std::string stock_month_add(std::string_view row, const std::string& from,
                            const std::string& order) {
  const std::string r(row);
  const auto t = persistence::reporting::stock::stock_month_terms(row);
  return "  INSERT INTO " + std::string(persistence::reporting::stock::kStockMonthSumsTable) +
         " (tenant_id, product_id, location_id, month, quantity, receipt_quantity, "
         "receipt_value, outgoing, last_sale, n) SELECT " +
         r + ".tenant_id, " + r + ".product_id, " + r + ".location_id, " + t.month + ", " +
         t.quantity + ", " + t.receipt_quantity + ", " + t.receipt_value + ", " + t.outgoing +
         ", " + t.last_sale + ", 1" + from + " WHERE " + t.counted + order +
         " ON CONFLICT DO UPDATE SET quantity = quantity + excluded.quantity, receipt_quantity = "
         "receipt_quantity + excluded.receipt_quantity, receipt_value = receipt_value + "
         "excluded.receipt_value, outgoing = outgoing + excluded.outgoing, last_sale = CASE WHEN "
         "excluded.last_sale IS NULL OR last_sale >= excluded.last_sale THEN last_sale ELSE "
         "excluded.last_sale END, n = n + 1;\n";
}

std::string stock_month_remove(std::string_view row) {
  const std::string r(row);
  const std::string table(persistence::reporting::stock::kStockMonthSumsTable);
  const auto t = persistence::reporting::stock::stock_month_terms(row);
  const std::string key = " WHERE " + t.counted + " AND " + stock_month_key(row);
  const std::string at = "datetime(l.performed_at)";
  return "  UPDATE " + table + " SET quantity = quantity - " + t.quantity +
         ", receipt_quantity = receipt_quantity - " + t.receipt_quantity +
         ", receipt_value = receipt_value - " + t.receipt_value + ", outgoing = outgoing - " +
         t.outgoing + ", n = n - 1" + key + ";\n  UPDATE " + table +
         " SET last_sale = (SELECT MAX(" + at +
         ") FROM inventory_ledger l WHERE l.tenant_id = " + table +
         ".tenant_id AND l.product_id = " + table + ".product_id AND l.location_id = " + table +
         ".location_id AND l.deleted_at IS NULL AND " + at + " > " + table + ".month || '-' AND " +
         at + " < " + table + ".month || '-32' AND l.movement_type = 'sale')" + key + " AND " + r +
         ".movement_type = 'sale';\n  DELETE FROM " + table + key + " AND n <= 0;\n";
}

Triggers stock_month_triggers() {
  const auto& names = persistence::reporting::stock::kStockMonthSumsTriggers;
  return {
      {std::string(names[0]), "CREATE TRIGGER " + std::string(names[0]) +
                                  " AFTER INSERT ON inventory_ledger BEGIN\n" +
                                  stock_month_add("new", "") + "END"},
      {std::string(names[1]),
       "CREATE TRIGGER " + std::string(names[1]) +
           " AFTER UPDATE OF tenant_id, product_id, location_id, movement_type, quantity, "
           "unit_cost, reference_type, performed_at, deleted_at ON inventory_ledger BEGIN\n" +
           stock_month_remove("old") + stock_month_add("new", "") + "END"},
      {std::string(names[2]), "CREATE TRIGGER " + std::string(names[2]) +
                                  " AFTER DELETE ON inventory_ledger BEGIN\n" +
                                  stock_month_remove("old") + "END"},
  };
}

// Keyed month first, so that a range of months is one range of the table and
// a new month's rows go at its end.
std::string stock_month_table() {
  return "CREATE TABLE " + std::string(persistence::reporting::stock::kStockMonthSumsTable) +
         " (tenant_id TEXT NOT NULL, month TEXT NOT NULL, product_id TEXT NOT NULL, location_id "
         "TEXT NOT NULL, quantity INTEGER NOT NULL, receipt_quantity INTEGER NOT NULL, "
         "receipt_value INTEGER NOT NULL, outgoing INTEGER NOT NULL, last_sale TEXT, n INTEGER "
         "NOT NULL, PRIMARY KEY (tenant_id, month, product_id, location_id)) WITHOUT ROWID";
}

constexpr std::string_view kStockMonthOddIndex = "local_stock_month_sums_odd";

std::string build_stock_month_sums(bool fill) {
  const std::string table(persistence::reporting::stock::kStockMonthSumsTable);
  std::string script = drop_triggers(stock_month_triggers());
  script += "DROP TABLE IF EXISTS " + table + ";\n" + stock_month_table() + ";\nCREATE INDEX " +
            std::string(kStockMonthOddIndex) + " ON " + table + " (tenant_id) WHERE " +
            std::string(persistence::reporting::stock::kStockMonthOdd) + ";\n";
  // In the table's order, so that its pages are filled one after another,
  // from the ledger read in its own (through an index, each entry would be a
  // read of the table somewhere else).
  if (fill)
    script += stock_month_add("r", " FROM inventory_ledger r NOT INDEXED", " ORDER BY 1, 4, 2, 3");
  script += create_triggers(stock_month_triggers());
  return script;
}

bool stock_month_sums_complete(persistence::db::Executor& db) {
  return as_written(db, "table", persistence::reporting::stock::kStockMonthSumsTable,
                    stock_month_table()) &&
         exists(db, "index", kStockMonthOddIndex) &&
         triggers_as_written(db, stock_month_triggers());
}

bool stock_month_sums_shaped(persistence::db::Executor& db) {
  return as_written(db, "table", persistence::reporting::stock::kStockMonthSumsTable,
                    stock_month_table()) &&
         exists(db, "index", kStockMonthOddIndex);
}

std::string refill_stock_month_sums() {
  return drop_triggers(stock_month_triggers()) + create_triggers(stock_month_triggers());
}

void start_stock_month_sums(persistence::db::Executor& db, KeptBuilds builds) {
  keep_chunked(db, kLedgerSources, stock_month_sums_complete, at_once(build_stock_month_sums),
               persistence::reporting::stock::kStockMonthSumsTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
