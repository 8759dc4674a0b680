// The kept paid amounts of sales orders.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept paid amounts of sales orders (persistence/trading/
// sales_order_queries, read by the customer credit): a row per order that has
// live allocations of posted, live transactions, holding their sum in
// ten-thousandths, how many there are, and how many of them could not be
// added that way (see below). Each write of an allocation adds or takes away
// its own amount, a change of a transaction's status or deletion adds or
// takes away its allocations' amounts, and the rarer writes (a new
// transaction, a moved transaction or order, a new order) add up the orders
// they touch again from their allocations. Built afresh whenever it or any
// trigger is missing or not as written now.
//
// The amounts are numeric-affinity columns: one with at most four places
// below 10^11 is held exactly enough that rounding it times 10^4 gives its
// exact ten-thousandths. Any other (a text the column kept as written, more
// places, a larger amount) is counted in `odd` instead, and the read adds up
// that order from its allocations. A sum that leaves the integer range
// becomes a REAL, which the read treats the same way.
constexpr std::array<std::string_view, 10> kPaidTriggers{
    "local_sales_order_paid_allocation_insert",  "local_sales_order_paid_allocation_update",
    "local_sales_order_paid_allocation_delete",  "local_sales_order_paid_transaction_insert",
    "local_sales_order_paid_transaction_status", "local_sales_order_paid_transaction_moved",
    "local_sales_order_paid_transaction_delete", "local_sales_order_paid_order_insert",
    "local_sales_order_paid_order_update",       "local_sales_order_paid_order_delete"};

// Whether allocation `a`'s amount is added as ten-thousandths, and what it adds.
std::string paid_exact(const std::string& a) {
  return "typeof(" + a + ".amount) IN ('integer', 'real') AND abs(" + a +
         ".amount) < 100000000000 AND " + a + ".amount = round(" + a + ".amount, 4)";
}

// The columns (paid, odd, n) one allocation `a` adds, times `sign`.
std::string paid_terms(const std::string& a, const std::string& sign) {
  return "(" + sign + ") * CASE WHEN " + paid_exact(a) + " THEN CAST(round(" + a +
         ".amount * 10000) AS INTEGER) ELSE 0 END, (" + sign + ") * CASE WHEN " + paid_exact(a) +
         " THEN 0 ELSE 1 END, (" + sign + ")";
}

std::string paid_upsert(const std::string& select) {
  const std::string table(persistence::trading::kSalesOrderPaidTable);
  return "  INSERT INTO " + table + " (order_id, tenant_id, customer_id, paid, odd, n) " + select +
         " ON CONFLICT (order_id) DO UPDATE SET paid = paid + excluded.paid, odd = odd + "
         "excluded.odd, n = n + excluded.n;\n";
}

// The rows the orders `ids` (a list or a subquery) no longer need.
std::string paid_drop_empty(const std::string& ids) {
  return "  DELETE FROM " + std::string(persistence::trading::kSalesOrderPaidTable) +
         " WHERE order_id IN (" + ids + ") AND n <= 0;\n";
}

// One allocation row `a` (new or old) added (`sign` 1) or taken away (-1),
// when it counts: live, to a sales order of its tenant, of a posted, live
// transaction.
std::string paid_allocation(const std::string& a, const std::string& sign) {
  return paid_upsert("SELECT s.id, s.tenant_id, s.customer_id, " + paid_terms(a, sign) +
                     " FROM sales_orders s WHERE s.id = " + a +
                     ".applies_to_id AND s.tenant_id = " + a + ".tenant_id AND " + a +
                     ".applies_to_type = 'sales_order' AND " + a +
                     ".deleted_at IS NULL AND EXISTS (SELECT 1 FROM transactions t WHERE "
                     "t.tenant_id = " +
                     a + ".tenant_id AND t.id = " + a +
                     ".transaction_id AND t.deleted_at IS NULL AND t.status = 'posted')");
}

// The live sales-order allocations of transaction row `t`, added or taken
// away by `sign`. Found by the transaction: a condition on the kind of
// document would let the planner walk every sales-order allocation of the
// tenant instead.
std::string paid_transaction(const std::string& t, const std::string& sign) {
  return paid_upsert("SELECT s.id, s.tenant_id, s.customer_id, " + paid_terms("ta", sign) +
                     " FROM transaction_allocations ta CROSS JOIN sales_orders s ON s.id = "
                     "ta.applies_to_id AND s.tenant_id = ta.tenant_id WHERE ta.tenant_id = " +
                     t + ".tenant_id AND ta.transaction_id = " + t +
                     ".id AND ta.deleted_at IS NULL AND ta.applies_to_type || '' = 'sales_order'");
}

// The documents a transaction's live allocations pay.
std::string paid_by(std::string_view row) {
  const std::string r(row);
  return "SELECT applies_to_id FROM transaction_allocations WHERE tenant_id = " + r +
         ".tenant_id AND transaction_id = " + r + ".id AND deleted_at IS NULL";
}

// The rows of the orders `ids` (a list or a subquery) added up again from
// every allocation that counts.
std::string paid_refresh(const std::string& ids) {
  const std::string table(persistence::trading::kSalesOrderPaidTable);
  return "  DELETE FROM " + table + " WHERE order_id IN (" + ids + ");\n" +
         paid_upsert("SELECT s.id, s.tenant_id, s.customer_id, " + paid_terms("ta", "1") +
                     " FROM sales_orders s CROSS JOIN transaction_allocations ta ON ta.tenant_id "
                     "= s.tenant_id AND ta.applies_to_type = 'sales_order' AND ta.applies_to_id "
                     "= s.id AND ta.deleted_at IS NULL CROSS JOIN transactions t ON t.tenant_id "
                     "= ta.tenant_id AND t.id = ta.transaction_id WHERE s.id IN (" +
                     ids + ") AND t.deleted_at IS NULL AND t.status = 'posted'");
}

// 1 when transaction row `row` is posted and live, else 0 (never NULL).
std::string posted_live(std::string_view row) {
  const std::string r(row);
  return "(" + r + ".status IS 'posted' AND " + r + ".deleted_at IS NULL)";
}

Triggers paid_triggers() {
  const std::string table(persistence::trading::kSalesOrderPaidTable);
  Triggers out;
  const auto trigger = after_triggers(out);
  trigger(kPaidTriggers[0],
          "INSERT ON transaction_allocations WHEN new.applies_to_type = 'sales_order'",
          paid_allocation("new", "1"));
  trigger(kPaidTriggers[1],
          "UPDATE OF tenant_id, transaction_id, applies_to_type, applies_to_id, amount, "
          "deleted_at ON transaction_allocations",
          paid_allocation("old", "-1") + paid_allocation("new", "1") +
              paid_drop_empty("old.applies_to_id"));
  trigger(kPaidTriggers[2], "DELETE ON transaction_allocations",
          paid_allocation("old", "-1") + paid_drop_empty("old.applies_to_id"));
  // A new transaction normally has no allocations yet; one replaced by a
  // pulled row may have, and its orders are added up again.
  trigger(kPaidTriggers[3], "INSERT ON transactions", paid_refresh(paid_by("new")));
  trigger(kPaidTriggers[4],
          "UPDATE OF status, deleted_at ON transactions WHEN old.id = new.id AND old.tenant_id = "
          "new.tenant_id AND " +
              posted_live("old") + " IS NOT " + posted_live("new"),
          paid_transaction("new", "CASE WHEN " + posted_live("new") + " THEN 1 ELSE -1 END") +
              paid_drop_empty(paid_by("new")));
  // A transaction given another id or tenant: its allocations follow it by
  // the cascade, and the orders of both are added up again.
  trigger(kPaidTriggers[5],
          "UPDATE OF id, tenant_id ON transactions WHEN old.id IS NOT new.id OR old.tenant_id IS "
          "NOT new.tenant_id",
          paid_refresh(paid_by("old") + " UNION " + paid_by("new")));
  // Only without enforced keys can a transaction go before its allocations.
  trigger(kPaidTriggers[6], "DELETE ON transactions WHEN " + posted_live("old"),
          paid_transaction("old", "-1") + paid_drop_empty(paid_by("old")));
  trigger(kPaidTriggers[7], "INSERT ON sales_orders", paid_refresh("new.id"));
  trigger(kPaidTriggers[8], "UPDATE OF id, tenant_id, customer_id ON sales_orders",
          paid_refresh("old.id, new.id"));
  trigger(kPaidTriggers[9], "DELETE ON sales_orders",
          "  DELETE FROM " + table + " WHERE order_id = old.id;\n");
  return out;
}

// The triggers of earlier forms of the table, dropped with it.
constexpr std::array<std::string_view, 1> kOldPaidTriggers{
    "local_sales_order_paid_transaction_update"};

std::string build_paid_amounts(bool fill) {
  const std::string table(persistence::trading::kSalesOrderPaidTable);
  std::string script = drop_triggers(kPaidTriggers) + drop_triggers(kOldPaidTriggers);
  script += "DROP TABLE IF EXISTS " + table + ";\nCREATE TABLE " + table +
            " (order_id TEXT NOT NULL PRIMARY KEY, tenant_id TEXT, customer_id TEXT, paid INTEGER "
            "NOT NULL, odd INTEGER NOT NULL, n INTEGER NOT NULL) WITHOUT ROWID;\n";
  // Every allocation that counts, added up by the triggers' upsert: the
  // allocations read in their table's order (their transactions were made
  // beside them), sorted by order, so that the rows are written one after
  // another (read by order, through an index, each would be a read of the
  // tables somewhere else); the index after the fill (kept under each
  // upsert, it would be written in the customers' order).
  if (fill)
    script += paid_upsert(
        "SELECT s.id, s.tenant_id, s.customer_id, " + paid_terms("ta", "1") +
        " FROM transaction_allocations ta NOT INDEXED CROSS JOIN transactions t ON t.tenant_id = "
        "ta.tenant_id AND t.id = ta.transaction_id CROSS JOIN sales_orders s ON s.tenant_id = "
        "ta.tenant_id AND s.id = ta.applies_to_id WHERE ta.applies_to_type = 'sales_order' AND "
        "ta.deleted_at IS NULL AND t.deleted_at IS NULL AND t.status = 'posted' ORDER BY s.id");
  script += "CREATE INDEX " + table + "_customer ON " + table +
            " (tenant_id, customer_id, order_id, paid, odd);\n";
  script += create_triggers(paid_triggers());
  return script;
}

bool paid_amounts_complete(persistence::db::Executor& db) {
  return exists(db, "table", persistence::trading::kSalesOrderPaidTable) &&
         triggers_as_written(db, paid_triggers());
}

constexpr std::array<std::string_view, 3> kPaidSources{"sales_orders", "transactions",
                                                       "transaction_allocations"};

bool paid_amounts_shaped(persistence::db::Executor& db) {
  return exists(db, "table", persistence::trading::kSalesOrderPaidTable);
}

std::string refill_paid_amounts() {
  return drop_triggers(kPaidTriggers) + drop_triggers(kOldPaidTriggers) +
         create_triggers(paid_triggers());
}

void start_paid_amounts(persistence::db::Executor& db, KeptBuilds builds) {
  keep_chunked(db, kPaidSources, paid_amounts_complete, at_once(build_paid_amounts),
               persistence::trading::kSalesOrderPaidTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
