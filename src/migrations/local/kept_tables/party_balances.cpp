// The kept balances of customers and suppliers.
#include "migrations/local/kept_tables/kept_internal.hpp"

namespace ferrovane::migrations::local {
inline namespace kept {

// The kept balances of customers and suppliers (persistence/trading/
// party_balances): one row per tenant, kind of party, party and location
// (the row's location, '' without one) with the sum of its counted rows in
// ten-thousandths, raised less lowered. The counted rows are a party's
// orders that are live and neither draft nor cancelled, and its posted, live
// transactions that pay it (lowered) or charge it (raised, by the reference
// types its balance counts). Each write of an order or a transaction takes
// away what its old row added and adds what its new row adds; a row left
// without counted rows is dropped. Built afresh whenever the table or any
// trigger is missing or not as written now.
//
// An amount that cannot be added as ten-thousandths (see the paid amounts
// above) is counted in `odd`, and the read adds up that party from its rows;
// so is a sum that left the integer range (it becomes a REAL).
struct BalanceSource {
  std::string_view table;
  std::string_view name;        // of the triggers
  std::string_view party_type;  // an expression of the row `@.`
  std::string_view party;       // the party column
  std::string_view amount;      // the amount column
  std::string_view direction;   // 1 raised, -1 lowered, NULL not counted (of `@.`)
  std::string_view counted;     // the row's own condition (of `@.`)
  std::string_view columns;     // what an update must change to move the balance
};

constexpr std::array<BalanceSource, 3> kBalanceSources{{
    {"sales_orders", "sales_orders", "'customer'", "customer_id", "total_amount", "1",
     "@.deleted_at IS NULL AND @.status NOT IN ('draft', 'cancelled')",
     "tenant_id, customer_id, location_id, status, deleted_at, total_amount"},
    {"purchase_orders", "purchase_orders", "'supplier'", "supplier_id", "total_amount", "1",
     "@.deleted_at IS NULL AND @.status NOT IN ('draft', 'cancelled')",
     "tenant_id, supplier_id, location_id, status, deleted_at, total_amount"},
    {"transactions", "transactions", "@.party_type", "party_id", "amount",
     "CASE WHEN @.party_type = 'customer' THEN CASE WHEN @.tx_type = 'in' THEN -1 WHEN @.tx_type "
     "= 'out' AND @.reference_type IN ('opening_balance', 'manual_charge', 'sales_return') THEN 1 "
     "END WHEN @.party_type = 'supplier' THEN CASE WHEN @.tx_type = 'out' THEN -1 WHEN @.tx_type "
     "= 'in' AND @.reference_type IN ('opening_balance', 'manual_charge') THEN 1 END END",
     "@.status = 'posted' AND @.deleted_at IS NULL",
     "tenant_id, party_type, party_id, location_id, tx_type, reference_type, status, deleted_at, "
     "amount"},
}};

// What row `row` of `s` adds, times `sign`: the upsert of its key, with a
// FROM clause (`from`, empty in a trigger) for the build.
std::string balance_add(const BalanceSource& s, std::string_view row, const std::string& sign,
                        const std::string& from) {
  const std::string r(row);
  const std::string amount = r + "." + std::string(s.amount);
  const std::string exact = ten_thousandths(amount);
  const std::string direction = "(" + of_row(s.direction, row) + ")";
  const std::string table(persistence::trading::kPartyBalancesTable);
  return "  INSERT INTO " + table +
         " (tenant_id, party_type, party_id, location_id, balance, odd, n) SELECT " + r +
         ".tenant_id, " + of_row(s.party_type, row) + ", " + r + "." + std::string(s.party) +
         ", COALESCE(" + r + ".location_id, ''), (" + sign + ") * " + direction + " * COALESCE(" +
         exact + ", 0), (" + sign + ") * (" + amount + " IS NOT NULL AND (" + exact +
         ") IS NULL), (" + sign + ")" + from + " WHERE " + direction + " IS NOT NULL AND " + r +
         ".tenant_id IS NOT NULL AND " + r + "." + std::string(s.party) + " IS NOT NULL AND " +
         of_row(s.counted, row) +
         " ON CONFLICT DO UPDATE SET balance = balance + excluded.balance, odd = odd + "
         "excluded.odd, n = n + excluded.n;\n";
}

// The key of old row `row` dropped when no counted row is left in it.
std::string balance_drop_empty(const BalanceSource& s, std::string_view row) {
  const std::string r(row);
  return "  DELETE FROM " + std::string(persistence::trading::kPartyBalancesTable) +
         " WHERE tenant_id = " + r + ".tenant_id AND party_type = " + of_row(s.party_type, row) +
         " AND party_id = " + r + "." + std::string(s.party) + " AND location_id = COALESCE(" + r +
         ".location_id, '') AND n <= 0;\n";
}

Triggers balance_triggers() {
  const std::string table(persistence::trading::kPartyBalancesTable);
  Triggers out;
  for (const auto& s : kBalanceSources) {
    const std::string name = table + "_" + std::string(s.name);
    const std::string on = " ON " + std::string(s.table) + " BEGIN\n";
    out.emplace_back(name + "_insert", "CREATE TRIGGER " + name + "_insert AFTER INSERT" + on +
                                           balance_add(s, "new", "1", "") + "END");
    out.emplace_back(name + "_update",
                     "CREATE TRIGGER " + name + "_update AFTER UPDATE OF " +
                         std::string(s.columns) + on + balance_add(s, "old", "-1", "") +
                         balance_add(s, "new", "1", "") + balance_drop_empty(s, "old") + "END");
    out.emplace_back(name + "_delete", "CREATE TRIGGER " + name + "_delete AFTER DELETE" + on +
                                           balance_add(s, "old", "-1", "") +
                                           balance_drop_empty(s, "old") + "END");
  }
  return out;
}

std::string party_balances_table() {
  return "CREATE TABLE " + std::string(persistence::trading::kPartyBalancesTable) +
         " (tenant_id TEXT NOT NULL, party_type TEXT NOT NULL, party_id TEXT NOT NULL, "
         "location_id TEXT NOT NULL, balance INTEGER NOT NULL, odd INTEGER NOT NULL, n INTEGER "
         "NOT NULL, PRIMARY KEY (tenant_id, party_type, party_id, location_id)) WITHOUT ROWID";
}

std::string build_party_balances(bool fill) {
  const std::string table(persistence::trading::kPartyBalancesTable);
  std::string script = drop_triggers(balance_triggers());
  script += "DROP TABLE IF EXISTS " + table + ";\n" + party_balances_table() + ";\n";
  // Row by row through the upsert, so that a sum past the integer range
  // becomes a REAL as it does under the triggers (SUM would fail instead).
  if (fill)
    for (const auto& s : kBalanceSources)
      script += balance_add(s, "r", "1", " FROM " + std::string(s.table) + " r");
  script += create_triggers(balance_triggers());
  return script;
}

bool party_balances_complete(persistence::db::Executor& db) {
  return exists(db, "table", persistence::trading::kPartyBalancesTable) &&
         triggers_as_written(db, balance_triggers());
}

constexpr auto kBalanceTables = tables_of(kBalanceSources);

bool party_balances_shaped(persistence::db::Executor& db) {
  return as_written(db, "table", persistence::trading::kPartyBalancesTable, party_balances_table());
}

std::string refill_party_balances() {
  return drop_triggers(balance_triggers()) + create_triggers(balance_triggers());
}

// The balances of the parties of `range` added up again from their rows
// (of a transaction, only a customer's or a supplier's count), each tenant
// the range cuts read through the sources' party indexes.
std::string party_balances_chunk(const KeyRange& range) {
  std::string out = delete_tenant_keyed(persistence::trading::kPartyBalancesTable, "party_type",
                                        "party_id", range);
  for (const auto& s : kBalanceSources) {
    const bool typed = std::string_view(s.table) == "transactions";
    for (const auto& part : tenant_parts(range, s.party)) {
      std::string where = part.where;
      if (typed && part.tenant)
        where = "tenant_id = " + *part.tenant + " AND party_type IN ('customer', 'supplier') AND " +
                where.substr(where.find(" AND ") + 5);
      out += balance_add(
          s, "r", "1", " FROM (SELECT * FROM " + std::string(s.table) + " WHERE " + where + ") r");
    }
  }
  return out;
}

void start_party_balances(persistence::db::Executor& db, KeptBuilds builds) {
  keep_chunked(db, kBalanceTables, party_balances_complete, at_once(build_party_balances),
               persistence::trading::kPartyBalancesTable, builds);
}

}  // namespace kept
}  // namespace ferrovane::migrations::local
