/*
 * Builds the ledger-based reports: open items, forecast and aging of receivables and payables,
 * last payments, cash book, closing figures, transaction register and customer statement. One SQL
 * statement lists a side's charges and settlements in date order. party_ledger_rows loads it for
 * open_items and forecast_buckets, while party_aging streams it and repeats the same settling in
 * memory. Both gather a party's credits first and then spend them on its charges from the oldest,
 * so the row order decides which charges stay open. The functions keep no state between calls, and
 * the values functions must match the numbered parameters of their SQL.
 */
#include "persistence/reporting/ledger_reports.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <unordered_map>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/business_day.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/text_cell.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/statements.hpp"

namespace ferrovane::persistence::reporting::ledger {

namespace {

using domain::errors::CustomerProgramsError;
namespace fr = reporting::finance;

// Marked noreturn so that code after a failed check can use the checked value without another
// branch.
[[noreturn]] void ledger_failure(std::string text) {
  throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, std::move(text));
}

// Turns a failed read into an absent value, the same as NULL. A caller that cannot do without the
// value has to test for it, as forecast_buckets does for the due date and the flow.
std::optional<std::string> ledger_text(const db::Row& row, std::string_view column) {
  try {
    return row.optional_text(column);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Unwraps a checked decimal operation, or ends the report with the given text, so an overflow does
// not slip into a total.
Decimal checked_step(const domain::shared::Result<Decimal>& r, std::string_view failure) {
  if (!r) ledger_failure(std::string(failure));
  return r.value();
}

// The words of one side of the ledger; fixed literals of the program.
struct LedgerSide {
  // Table and column names cannot be bound as parameters, so these words are joined into the SQL
  // text.
  std::string_view document_table;
  std::string_view party_table;
  std::string_view party_column;
  // The date a document falls due; party_ledger_sql falls back to the order date when it is NULL.
  std::string_view due_column;
  std::string_view flow;
  std::string_view party_type;
  // The tx_type that raises what is owed on this side. For a customer that is "out" and for a
  // supplier "in", so the two sides mirror each other.
  std::string_view charging;
  // The opposite tx_type, which lowers what is owed and fills the credit column.
  std::string_view settling;
};
constexpr LedgerSide kReceivableSide{"sales_orders", "customers", "customer_id", "delivery_date",
                                     "inflow",       "customer",  "out",         "in"};
constexpr LedgerSide kPayableSide{"purchase_orders", "suppliers", "supplier_id", "expected_date",
                                  "outflow",         "supplier",  "in",          "out"};

// The scaled sum of the posted, live allocations to the sales order `so`.
std::string allocated_scaled(db::BackendKind backend) {
  // A correlated subquery: the statement around it must name sales_orders as so. An allocation
  // counts only while its transaction is also live and posted. COALESCE gives 0 for an order
  // without allocations, which would otherwise turn the paid figure into NULL.
  return "COALESCE((SELECT " + fr::scaled_sum(backend, "ta.amount") +
         " FROM transaction_allocations ta JOIN transactions t ON t.tenant_id = ta.tenant_id AND "
         "t.id = ta.transaction_id WHERE ta.tenant_id = so.tenant_id AND ta.applies_to_type = "
         "'sales_order' AND ta.applies_to_id = so.id AND ta.deleted_at IS NULL AND t.deleted_at "
         "IS NULL AND t.status = 'posted'), 0)";
}

// A customer's credit notes (the credits of completed sales returns,
// transactions `t` of the customer coming in with the return as their
// reference), as the party statement counts them, and the part of each
// already settled: applied to orders (the note's own allocations), paid back
// or deducted (the return's transactions going out).
constexpr std::string_view kCreditNotes =
    "t.deleted_at IS NULL AND t.status = 'posted' AND t.party_type = 'customer' AND t.tx_type = "
    "'in' AND t.reference_type = 'sales_return'";

// Expects the credit note under the alias t. A note of 1000 with 300 applied to orders and 200
// paid back is settled for 500, given as the scaled number 5000000. Both parts fall back to 0,
// because a NULL in one would wipe out the other in the addition.
std::string credit_settled_scaled(db::BackendKind backend) {
  const std::string applied =
      "COALESCE((SELECT " + fr::scaled_sum(backend, "ta.amount") +
      " FROM transaction_allocations ta WHERE ta.tenant_id = t.tenant_id AND ta.transaction_id "
      "= t.id AND ta.deleted_at IS NULL), 0)";
  const std::string paid_back =
      "COALESCE((SELECT " + fr::scaled_sum(backend, "o.amount") +
      " FROM transactions o WHERE o.tenant_id = t.tenant_id AND o.party_type = 'customer' AND "
      "o.party_id = t.party_id AND o.tx_type = 'out' AND o.reference_type = 'sales_return' AND "
      "o.reference_id = t.reference_id AND o.status = 'posted' AND o.deleted_at IS NULL), 0)";
  // Scaled amounts, added exactly on the desktop (statements.hpp).
  if (backend == db::BackendKind::Sqlite) return "scaled_add(" + applied + ", " + paid_back + ")";
  // Only SQLite goes through scaled_add; the other back end adds the two scaled sums with its own
  // operator.
  return "(" + applied + " + " + paid_back + ")";
}

}  // namespace

// Joins two lists into one ledger. Documents of the side come in as debits, and posted
// transactions as a debit or a credit by their tx_type. Settling transactions are taken whatever
// they refer to, charging ones only as opening balances, manual charges or sales returns. So a
// refund paid out on a return is a debit that offsets the credit its note gave. The column names
// come from the first SELECT. The final order by date and item id is what settling oldest first
// relies on.
std::string party_ledger_sql(bool receivable) {
  const LedgerSide& s = receivable ? kReceivableSide : kPayableSide;
  const std::string party_table(s.party_table);
  const std::string flow = "'" + std::string(s.flow) + "'";
  const std::string sql =
      "SELECT p.name AS party_name, p.city AS city, CAST(p.id AS TEXT) AS party_id, p.phone AS "
      "phone, CAST(o.order_date AS TEXT) AS order_date, CAST(COALESCE(o." +
      std::string(s.due_column) +
      ", o.order_date) AS TEXT) AS due_date, CAST(o.total_amount AS TEXT) AS debit, '0' AS "
      "credit, " +
      flow + " AS flow, CAST(o.id AS TEXT) AS item_id FROM " + std::string(s.document_table) +
      " o JOIN " + party_table + " p ON p.tenant_id = o.tenant_id AND p.id = o." +
      std::string(s.party_column) +
      " WHERE o.tenant_id = $1 AND o.deleted_at IS NULL AND p.deleted_at IS NULL AND o.status NOT "
      "IN ('draft', 'cancelled') AND o.order_date <= $2 AND (o.location_id = $3 OR $3 IS NULL) "
      "UNION ALL SELECT p.name, p.city, CAST(p.id AS TEXT), p.phone, CAST(DATE(tx.tx_date) AS "
      "TEXT), CAST(DATE(tx.tx_date) AS TEXT), CAST(CASE WHEN tx.tx_type = '" +
      std::string(s.charging) +
      "' THEN tx.amount ELSE 0 END AS TEXT), CAST(CASE WHEN tx.tx_type = '" +
      std::string(s.settling) + "' THEN tx.amount ELSE 0 END AS TEXT), " + flow +
      ", CAST(tx.id AS TEXT) FROM transactions tx JOIN " + party_table +
      " p ON p.tenant_id = tx.tenant_id AND p.id = tx.party_id WHERE tx.tenant_id = $1 AND "
      "tx.deleted_at IS NULL AND p.deleted_at IS NULL AND tx.party_type = '" +
      std::string(s.party_type) +
      "' AND tx.status = 'posted' AND tx.tx_date < $4 AND (tx.tx_type = '" +
      std::string(s.settling) + "' OR (tx.tx_type = '" + std::string(s.charging) +
      "' AND tx.reference_type IN ('opening_balance', 'manual_charge', 'sales_return'))) AND "
      "(tx.location_id = $3 OR $3 IS NULL) ORDER BY order_date, item_id";
  return sql;
}

// Follows the numbering $1 to $4 in party_ledger_sql. Order dates are compared up to and including
// as_of, while transactions must lie before the next day, so that those made during as_of itself
// still count.
db::Values party_ledger_values(const Uuid& tenant, const BusinessDate& as_of,
                               const std::optional<Uuid>& location) {
  return {db::Value::uuid(tenant), db::Value::date(as_of), optional_uuid(location),
          db::Value::date(as_of.add_days(1))};
}

// Loads the whole ledger in SQL order, which open_items needs unchanged. Texts go through
// ledger_text and may end up absent, but debit and credit are read with decimal_column, outside
// that leniency.
std::vector<LedgerRow> party_ledger_rows(db::Executor& db, const Uuid& tenant,
                                         const BusinessDate& as_of,
                                         const std::optional<Uuid>& location, bool receivable) {
  const std::string sql = party_ledger_sql(receivable);
  const auto rows = repository_call(
      [&] { return db.fetch_all(sql, party_ledger_values(tenant, as_of, location)); });
  std::vector<LedgerRow> out;
  out.reserve(rows.size());
  // The conversion runs under repository_call as well, so a failure while reading an amount is
  // treated like one of the query.
  repository_call([&] {
    for (const auto& row : rows) {
      LedgerRow r;
      r.party_name = ledger_text(row, "party_name");
      r.city = ledger_text(row, "city");
      r.party_id = ledger_text(row, "party_id");
      r.phone = ledger_text(row, "phone");
      r.order_date = ledger_text(row, "order_date");
      r.due_date = ledger_text(row, "due_date");
      r.debit = db::decimal_column(row, "debit");
      r.credit = db::decimal_column(row, "credit");
      r.flow = ledger_text(row, "flow");
      r.item_id = ledger_text(row, "item_id");
      out.push_back(std::move(r));
    }
    return 0;
  });
  return out;
}

// Adds in place; total keeps its old value if the sum overflows, because the failure is thrown
// before the assignment.
void add_to_total(Decimal& total, const Decimal& amount) {
  total = checked_step(Decimal::checked_add(total, amount), "Report total overflow");
}

// The settlement key of a row: its flow and party, an absent value being a
// key of its own (a leading mark tells absent from empty).
std::string settlement_key(const LedgerRow& r) {
  // A row with flow "inflow" and party "42" gives "+inflow", the separator and "+42"; without a
  // party the last part is just "-". The separator keeps the end of the flow from running into the
  // party. party_aging builds the same key by hand, so a change here belongs there too.
  std::string key;
  key.reserve(48);
  key += r.flow ? '+' : '-';
  if (r.flow) key += *r.flow;
  key += '\x1f';
  key += r.party_id ? '+' : '-';
  if (r.party_id) key += *r.party_id;
  return key;
}

// Works in two passes, because a payment listed after a charge must still be able to pay it. With
// charges of 100 and 50 followed by a payment of 120 from the same party, the first charge is
// covered, 20 is left for the second, and the result is one open item of 30. The rows must already
// be in date order.
std::vector<OpenItem> open_items(const std::vector<LedgerRow>& rows) {
  std::unordered_map<std::string, Decimal> settled;
  std::vector<Decimal*> remaining_of(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto [it, fresh] = settled.try_emplace(settlement_key(rows[i]), Decimal(0));
    add_to_total(it->second, rows[i].credit);
    // Pointers to the elements of an unordered_map stay valid when it grows, so the second pass
    // can use them without building the key again.
    remaining_of[i] = &it->second;
  }
  std::vector<OpenItem> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    Decimal& remaining = *remaining_of[i];
    // Takes the smaller of the charge and the credit left. A pure payment row has debit 0, so it
    // uses up nothing and yields no open item.
    const Decimal applied = r.debit <= remaining ? r.debit : remaining;
    remaining = checked_step(Decimal::checked_sub(remaining, applied), "Credit balance overflow");
    const Decimal outstanding =
        checked_step(Decimal::checked_sub(r.debit, applied), "Outstanding balance overflow");
    // The row is recorded by its index, so the caller must keep the same rows vector to look up
    // party, flow and dates. Credit left over at the end is not reported.
    if (outstanding.is_positive()) out.push_back({i, outstanding});
  }
  return out;
}

// Sorts what is still open by due date into three periods. The bounds are the last days of the
// periods, ascending and in the same text form as due_date, since they are compared as text.
// Periods without an open item are left out of the result.
std::vector<ForecastRow> forecast_buckets(const std::vector<LedgerRow>& rows,
                                          const std::array<std::string, 3>& bounds) {
  static constexpr std::array<std::string_view, 3> kPeriods{"next_30_days", "days_31_60",
                                                            "days_61_90"};
  std::array<ForecastRow, 3> buckets;
  std::array<bool, 3> seen{false, false, false};
  for (const auto& item : open_items(rows)) {
    const auto& r = rows[item.row];
    // Checked only for items still open, so a settled row without a due date does no harm.
    if (!r.due_date) ledger_failure("open item without a due date");
    if (!r.flow) ledger_failure("open item without a flow");
    // Stops at the first bound not before the due date, so a date equal to a bound belongs to that
    // period. Overdue items lie before the first bound and therefore land in next_30_days.
    std::size_t b = 0;
    while (b < bounds.size() && *r.due_date > bounds[b]) ++b;
    // Due after the last bound: outside the forecast, and not an error.
    if (b == bounds.size()) continue;
    // A flow other than "outflow" counts as inflow.
    add_to_total(*r.flow == "outflow" ? buckets[b].outflow : buckets[b].inflow, item.outstanding);
    seen[b] = true;
  }
  std::vector<ForecastRow> out;
  for (std::size_t b = 0; b < buckets.size(); ++b) {
    if (!seen[b]) continue;
    buckets[b].period = std::string(kPeriods[b]);
    // Net is inflow less outflow, so 200 coming in against 500 going out gives -300.
    buckets[b].net = checked_step(Decimal::checked_sub(buckets[b].inflow, buckets[b].outflow),
                                  "Report total overflow");
    out.push_back(buckets[b]);
  }
  return out;
}

namespace {

// Copies the cell's text, so that what is stored for a party does not depend on the row it was
// read from.
std::optional<std::string> ledger_cell_optional(const db::Row& row, std::size_t at) {
  const std::string* text = db::text_in_place(row, at);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// Together with equal_to<> the is_transparent tag lets the map be searched with a string_view,
// without making a string for each ledger row.
struct LedgerKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept {
    return std::hash<std::string_view>{}(key);
  }
};

// One ledger row as the aging needs it: its settlement key, its bucket
// (0 current .. 3 over 90 days; 4 without a date) and its debit.
struct AgingLine {
  // Index into both remaining and party_of_key in party_aging, which grow together.
  std::uint32_t key;
  std::uint8_t bucket;
  Decimal debit;
};
// One past the four real buckets. A line may carry it while it is read; party_aging fails only if
// such a line turns out to be open.
constexpr std::uint8_t kUndatedLine = 4;

}  // namespace

// Gives the open amounts per party, split by age. It reads the ledger row by row and keeps only a
// small line for each, then settles as open_items does once the credits are complete. Age counts
// from order_date, which for a transaction is its own date, and not from the due date.
std::vector<AgingRow> party_aging(db::Executor& db, const Uuid& tenant, const BusinessDate& as_of,
                                  const std::optional<Uuid>& location, bool receivable) {
  // The bounds are inclusive: a charge exactly 30 days old is still current, 31 days old falls
  // into days_31_60, 90 into days_61_90 and 91 into days_90_plus.
  const std::string bound30 = as_of.add_days(-30).to_text();
  const std::string bound60 = as_of.add_days(-60).to_text();
  const std::string bound90 = as_of.add_days(-90).to_text();
  const std::string sql = party_ledger_sql(receivable);
  // Per settlement key (flow and party, as settlement_key): what its credits
  // leave, and the party's texts.
  std::unordered_map<std::string, std::uint32_t, LedgerKeyHash, std::equal_to<>> keys;
  // A new key appends one entry here and one to party_of_key, so a single index serves both.
  std::vector<Decimal> remaining;
  std::vector<AgingRow> party_of_key;
  std::vector<AgingLine> lines;
  std::string key;
  // The numbers used with at[] below are positions in this list; reordering it means changing them
  // too.
  static constexpr std::array<std::string_view, 7> kColumns{
      "party_name", "city", "party_id", "phone", "order_date", "flow", "debit"};
  std::array<std::size_t, kColumns.size()> at{};
  bool found = false;
  repository_call([&] {
    db::for_each_row(
        db, sql, party_ledger_values(tenant, as_of, location), [&](const db::Row& row) {
          // Column positions are looked up on the first row and reused. A name that is not found
          // gets the largest size_t, which is no real column index.
          if (!found) {
            for (std::size_t c = 0; c < kColumns.size(); ++c)
              at[c] = row.find(kColumns[c]).value_or(static_cast<std::size_t>(-1));
            found = true;
          }
          const std::string* flow = db::text_in_place(row, at[5]);
          const std::string* party = db::text_in_place(row, at[2]);
          // The same buffer is cleared and refilled for each row, which saves an allocation. Its
          // layout must stay that of settlement_key.
          key.clear();
          key += flow ? '+' : '-';
          if (flow) key += *flow;
          key += '\x1f';
          key += party ? '+' : '-';
          if (party) key += *party;
          auto slot = keys.find(std::string_view(key));
          if (slot == keys.end()) {
            // The index is the size before the append, that is the position the new entry is about
            // to take.
            slot = keys.emplace(key, static_cast<std::uint32_t>(remaining.size())).first;
            remaining.emplace_back(0);
            AgingRow& a = party_of_key.emplace_back();
            a.party_name = ledger_cell_optional(row, at[0]);
            a.city = ledger_cell_optional(row, at[1]);
            a.party_id = ledger_cell_optional(row, at[2]);
            a.phone = ledger_cell_optional(row, at[3]);
          }
          const Decimal debit = db::decimal_column(row, "debit");
          // Credits are only summed here. Nothing can be settled until the last row is read,
          // because a later payment may still cover an earlier charge.
          add_to_total(remaining[slot->second], db::decimal_column(row, "credit"));
          // Stays undated when order_date is NULL; otherwise the day is compared as text with the
          // three bounds, from the newest to the oldest.
          std::uint8_t bucket = kUndatedLine;
          if (const std::string* day = db::text_in_place(row, at[4]))
            bucket = *day >= bound30 ? 0 : *day >= bound60 ? 1 : *day >= bound90 ? 2 : 3;
          lines.push_back({slot->second, bucket, debit});
        });
    return 0;
  });
  // The settlements pay each key's charges in row order (open_items).
  std::unordered_map<std::string_view, std::size_t> party_slots;
  // The position of a key's party in parties, with the largest size_t meaning not placed yet. It
  // spares a search by party id on later lines of the same key.
  std::vector<std::size_t> slot_of_key(remaining.size(), static_cast<std::size_t>(-1));
  std::vector<AgingRow> parties;
  // The lines are still in ledger order, so the oldest charge of a key takes its credit first.
  for (const auto& line : lines) {
    Decimal& left = remaining[line.key];
    const Decimal applied = line.debit <= left ? line.debit : left;
    left = checked_step(Decimal::checked_sub(left, applied), "Credit balance overflow");
    const Decimal outstanding =
        checked_step(Decimal::checked_sub(line.debit, applied), "Outstanding balance overflow");
    // Paid lines drop out before the two checks below, so a missing party or date matters only
    // where money is still open.
    if (!outstanding.is_positive()) continue;
    const AgingRow& of_key = party_of_key[line.key];
    if (!of_key.party_id) ledger_failure("open item without a party id");
    if (line.bucket == kUndatedLine) ledger_failure("open item without a date");
    std::size_t& slot = slot_of_key[line.key];
    if (slot == static_cast<std::size_t>(-1)) {
      // Finds the party's row by id, so keys with the same party id share one. The map holds views
      // into the strings of party_of_key, which no longer changes at this point.
      const auto [it, fresh] = party_slots.try_emplace(*of_key.party_id, parties.size());
      if (fresh) {
        AgingRow& a = parties.emplace_back();
        a.party_name = of_key.party_name;
        a.city = of_key.city;
        a.party_id = of_key.party_id;
        a.phone = of_key.phone;
      }
      slot = it->second;
    }
    // Fetched again for each line, because parties may have grown and moved its elements.
    AgingRow& a = parties[slot];
    Decimal& bucket = line.bucket == 0   ? a.current
                      : line.bucket == 1 ? a.days_31_60
                      : line.bucket == 2 ? a.days_61_90
                                         : a.days_90_plus;
    add_to_total(bucket, outstanding);
    // The total takes the same amounts as the buckets, so it equals the sum of the four.
    add_to_total(a.total, outstanding);
  }
  // Largest total first, equal totals by party id.
  std::vector<std::uint32_t> order(parties.size());
  // Sorts indexes in place of the rows themselves, which would have to move several strings at
  // each swap.
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    const auto c = Decimal::compare(parties[x].total, parties[y].total);
    if (c != 0) return c > 0;
    // The party id can be read without a test, as a row enters parties only after its id was
    // checked. The tie-break also makes the order the same on each run.
    return *parties[x].party_id < *parties[y].party_id;
  });
  // Cut after sorting, so the parties dropped are those with the smallest totals.
  if (order.size() > static_cast<std::size_t>(kRowCap))
    order.resize(static_cast<std::size_t>(kRowCap));
  std::vector<AgingRow> out;
  out.reserve(order.size());
  for (const auto i : order) out.push_back(std::move(parties[i]));
  return out;
}

// Numbers each customer's incoming payments from the newest and keeps number 1. Payments of the
// same date are decided by transaction number and then by id, so exactly one remains. The shared
// cash condition keeps out credit entries and opening balances.
std::string last_payments_sql() {
  return "SELECT customer_id, last_payment_date, last_payment_amount FROM (SELECT CAST(tx.party_id "
         "AS TEXT) AS customer_id, CAST(DATE(tx.tx_date) AS TEXT) AS last_payment_date, "
         "CAST(tx.amount AS TEXT) AS last_payment_amount, ROW_NUMBER() OVER (PARTITION BY "
         "tx.party_id ORDER BY tx.tx_date DESC, tx.tx_number DESC, tx.id DESC) AS position FROM "
         "transactions tx WHERE tx.tenant_id = $1 AND " +
         std::string(fr::kPostedCashCondition) +
         " AND tx.tx_type = 'in' AND tx.party_type = 'customer' AND tx.tx_date < $2 AND "
         "(tx.location_id = $3 OR $3 IS NULL)) ranked WHERE position = 1";
}

// $2 is an exclusive upper limit, so the day after as_of is bound and payments made on as_of
// itself count.
db::Values last_payments_values(const Uuid& tenant, const BusinessDate& as_of,
                                const std::optional<Uuid>& location) {
  return {db::Value::uuid(tenant), db::Value::date(as_of.add_days(1)), optional_uuid(location)};
}

// A customer without a matching payment has no entry, so callers must expect a failed lookup. A
// row without a customer id would be stored under the empty string.
std::unordered_map<std::string, LastPayment> last_payments(db::Executor& db, const Uuid& tenant,
                                                           const BusinessDate& as_of,
                                                           const std::optional<Uuid>& location) {
  const std::string sql = last_payments_sql();
  std::unordered_map<std::string, LastPayment> out;
  repository_call([&] {
    db::for_each_row(db, sql, last_payments_values(tenant, as_of, location),
                     [&](const db::Row& row) {
                       // The first row of a customer is kept, as a map made from the list would.
                       out.try_emplace(ledger_text(row, "customer_id").value_or(""),
                                       LastPayment{ledger_text(row, "last_payment_date"),
                                                   ledger_text(row, "last_payment_amount")});
                     });
    return 0;
  });
  return out;
}

// There is no lower date limit: rows before $2 come along marked "opening", so that a reader can
// form the opening balance before the rows of the period. The party joins also test party_type,
// which keeps an id from matching in the wrong table. Rows without a named customer or supplier
// fall back to the expense's payee and then its payer.
std::string cash_book_sql() {
  return "SELECT CAST(DATE(tx.tx_date) AS TEXT) AS date, tx.tx_number, tx.tx_type, CAST(tx.amount "
         "AS TEXT) AS amount, tx.notes, COALESCE(CASE WHEN tx.party_type = 'customer' THEN c.name "
         "WHEN tx.party_type = 'supplier' THEN s.name END, exp.payee_name, exp.payer_name) AS "
         "party_name, CASE WHEN tx.tx_date < $2 THEN 'opening' ELSE 'period' END AS period FROM "
         "transactions tx LEFT JOIN customers c ON c.tenant_id = tx.tenant_id AND c.id = "
         "tx.party_id AND tx.party_type = 'customer' LEFT JOIN suppliers s ON s.tenant_id = "
         "tx.tenant_id AND s.id = tx.party_id AND tx.party_type = 'supplier' LEFT JOIN expenses "
         "exp "
         "ON exp.tenant_id = tx.tenant_id AND exp.id = tx.reference_id AND tx.reference_type = "
         "'expense' WHERE tx.tenant_id = $1 AND " +
         std::string(fr::kPostedCashCondition) +
         " AND tx.method = $4 AND tx.tx_type IN ('in', 'out') AND tx.tx_date < $3 AND "
         "(tx.location_id = $5 OR $5 IS NULL) ORDER BY tx.tx_date, tx.tx_number, tx.id";
}

// Binds the day after the range's last day as $3, since the SQL keeps only transactions before it.
db::Values cash_book_values(const Uuid& tenant, const BusinessDate& from, const BusinessDate& to,
                            std::string_view method, const std::optional<Uuid>& location) {
  return {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to.add_days(1)),
          db::Value::text(std::string(method)), optional_uuid(location)};
}

// Passes the rows to sink one at a time in date order, opening rows first, without collecting
// them. The sink runs inside repository_call, so what it throws passes through there too.
void for_each_cash_book_row(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                            const BusinessDate& to, std::string_view method,
                            const std::optional<Uuid>& location,
                            const std::function<void(const db::Row&)>& sink) {
  const std::string sql = cash_book_sql();
  repository_call([&] {
    db::for_each_row(db, sql, cash_book_values(tenant, from, to, method, location), sink);
    return 0;
  });
}

// Computes the closing summary in one statement and returns it as named figures in a fixed order.
// Each CTE is an aggregate that yields a single row, so the cross joins give one row even for a
// range with no activity. Amounts travel as scaled sums and counts as plain numbers, and the two
// are read back by different helpers.
std::vector<std::pair<std::string, Decimal>> closing_figures(db::Executor& db, const Uuid& tenant,
                                                             const BusinessDate& from,
                                                             const BusinessDate& to,
                                                             const std::optional<Uuid>& location) {
  const auto backend = db.backend();
  const auto sum = [&](std::string_view e) { return fr::scaled_sum(backend, e); };
  const std::string p(fr::kPostedCashCondition);
  // Puts the condition inside the sum and not in a WHERE clause, so one pass over the range's
  // transactions yields the totals by direction and method side by side.
  const auto cash = [&](std::string_view type, std::string_view method_condition) {
    return sum("CASE WHEN tx.tx_type = '" + std::string(type) + "' AND " + p +
               std::string(method_condition) + " THEN tx.amount ELSE 0 END");
  };
  // Used by both the sales and the team parts, so that the active salespeople are counted over the
  // same orders as the sales.
  const std::string sales_conditions =
      "so.tenant_id = $1 AND so.deleted_at IS NULL AND so.status NOT IN ('draft', 'cancelled') "
      "AND so.order_date >= $2 AND so.order_date <= $3 AND (so.location_id = $5 OR $5 IS NULL)";
  // COALESCE makes a missing method count as other; NULL NOT IN (...) is itself NULL and would
  // drop the amount from the breakdown. Credit entries are already kept out by the shared cash
  // condition.
  const std::string other_method = " AND COALESCE(tx.method, '') NOT IN ('cash', 'bank', 'card')";
  // Stock moves and stock takes are dated by their moment: those of the
  // range's business days, from the first moment of its first day ($6) up to
  // that of the day after its last ($7), so a sale at 00:30 in Karachi
  // closes with that Karachi day, not with the UTC day before.
  const auto at = [&](std::string_view column) {
    // SQLite holds moments as text, and datetime() brings both sides to one form so that they
    // compare in time order. PostgreSQL compares the values as they are.
    return backend == db::BackendKind::Postgres ? std::string(column)
                                                : "datetime(" + std::string(column) + ")";
  };
  // The drawer part adds up cash from before the range, money out counting as negative: 900 in and
  // 250 out open with 650. The inventory part counts movements by the sign of their quantity and
  // does not add up quantities. The team part uses left joins, and COUNT(DISTINCT) skips the NULLs
  // of orders without a salesperson. The new names given in the last SELECT are the ones read back
  // below, so both must change together.
  const std::string sql =
      "WITH sales AS (SELECT COUNT(DISTINCT so.id) AS orders_closed, " + sum("so.total_amount") +
      " AS sales_total, COALESCE(" + scaled_total(backend, allocated_scaled(backend)) +
      ", 0) AS sales_paid FROM sales_orders so WHERE " + sales_conditions +
      "), credits AS (SELECT " + fr::scaled_sum(backend, "t.amount") +
      " AS credit_total, COALESCE(" + scaled_total(backend, credit_settled_scaled(backend)) +
      ", 0) AS credit_settled FROM transactions t WHERE t.tenant_id = $1 AND " +
      std::string(kCreditNotes) +
      " AND t.tx_date >= $2 AND t.tx_date < $4 AND (t.location_id = $5 OR $5 IS NULL)), "
      "purchases AS (SELECT " +
      sum("po.total_amount") +
      " AS purchases FROM purchase_orders po WHERE po.tenant_id = $1 AND po.deleted_at IS NULL "
      "AND po.status NOT IN ('draft', 'cancelled') AND po.order_date >= $2 AND po.order_date <= "
      "$3 AND (po.location_id = $5 OR $5 IS NULL)), cash AS (SELECT " +
      cash("in", "") + " AS cash_in, " + cash("out", "") + " AS cash_out, " +
      cash("in", " AND tx.method = 'cash'") + " AS collected_cash, " +
      cash("in", " AND tx.method = 'bank'") + " AS collected_bank, " +
      cash("in", " AND tx.method = 'card'") + " AS collected_card, " + cash("in", other_method) +
      " AS collected_other, " + cash("out", " AND tx.method = 'cash'") + " AS paid_cash, " +
      cash("out", " AND tx.method = 'bank'") + " AS paid_bank, " +
      cash("out", " AND tx.method = 'card'") + " AS paid_card, " + cash("out", other_method) +
      " AS paid_other, " + cash("in", " AND tx.party_type = 'customer'") +
      " AS customer_receipts, COALESCE(SUM(CASE WHEN " + p +
      " THEN 1 ELSE 0 END), 0) AS transactions FROM transactions tx WHERE tx.tenant_id = $1 AND "
      "tx.deleted_at IS NULL AND tx.tx_date >= $2 AND tx.tx_date < $4 AND (tx.location_id = $5 "
      "OR $5 IS NULL)), drawer AS (SELECT " +
      sum("CASE WHEN tx.tx_type = 'in' THEN tx.amount ELSE -tx.amount END") +
      " AS opening_cash FROM transactions tx WHERE tx.tenant_id = $1 AND " + p +
      " AND tx.method = 'cash' AND tx.tx_date < $2 AND (tx.location_id = $5 OR $5 IS NULL)), "
      "inventory AS (SELECT COUNT(*) AS inventory_movement, COALESCE(SUM(CASE WHEN "
      "CAST(il.quantity AS NUMERIC) > 0 THEN 1 ELSE 0 END), 0) AS inventory_in, "
      "COALESCE(SUM(CASE WHEN CAST(il.quantity AS NUMERIC) < 0 THEN 1 ELSE 0 END), 0) AS "
      "inventory_out FROM inventory_ledger il WHERE il.tenant_id = $1 AND il.deleted_at IS NULL "
      "AND " +
      at("il.performed_at") + " >= " + at("$6") + " AND " + at("il.performed_at") + " < " +
      at("$7") +
      " AND (il.location_id = $5 OR $5 IS NULL)), variances AS (SELECT COUNT(*) AS "
      "stock_variances FROM stock_take_items sti JOIN stock_takes st ON st.tenant_id = "
      "sti.tenant_id AND st.id = sti.stock_take_id AND st.deleted_at IS NULL WHERE sti.tenant_id "
      "= $1 AND sti.deleted_at IS NULL AND " +
      at("st.created_at") + " >= " + at("$6") + " AND " + at("st.created_at") + " < " + at("$7") +
      " AND CAST(sti.discrepancy AS NUMERIC) <> 0 AND (st.location_id = $5 OR $5 IS NULL)), team "
      "AS "
      "(SELECT COUNT(DISTINCT e.id) AS active_salespeople FROM sales_orders so LEFT JOIN "
      "sales_order_bill_salesmen bs ON bs.tenant_id = so.tenant_id AND bs.sales_order_id = so.id "
      "AND bs.deleted_at IS NULL LEFT JOIN employees e ON e.tenant_id = bs.tenant_id AND e.id = "
      "bs.employee_id AND e.deleted_at IS NULL WHERE " +
      sales_conditions +
      ") SELECT CAST(sales.orders_closed AS TEXT) AS orders_closed, CAST(sales.sales_total AS "
      "TEXT) AS sales_total, CAST(sales.sales_paid AS TEXT) AS sales_paid, "
      "CAST(credits.credit_total "
      "AS TEXT) AS credit_total, CAST(credits.credit_settled AS TEXT) AS credit_settled, "
      "CAST(purchases.purchases AS TEXT) AS purchases, CAST(cash.cash_in AS TEXT) AS cash_in, "
      "CAST(cash.cash_out AS TEXT) AS cash_out, CAST(cash.collected_cash AS TEXT) AS "
      "collected_cash, CAST(cash.collected_bank AS TEXT) AS collected_bank, "
      "CAST(cash.collected_card AS TEXT) AS collected_card, CAST(cash.collected_other AS TEXT) AS "
      "collected_other, CAST(cash.paid_cash AS TEXT) AS paid_cash, CAST(cash.paid_bank AS TEXT) "
      "AS paid_bank, CAST(cash.paid_card AS TEXT) AS paid_card, CAST(cash.paid_other AS TEXT) AS "
      "paid_other, CAST(cash.customer_receipts AS TEXT) AS customer_receipts, "
      "CAST(cash.transactions AS TEXT) AS transactions, CAST(drawer.opening_cash AS TEXT) AS "
      "opening_cash, CAST(inventory.inventory_movement AS TEXT) AS inventory_movement, "
      "CAST(inventory.inventory_in AS TEXT) AS inventory_in, CAST(inventory.inventory_out AS "
      "TEXT) AS inventory_out, CAST(variances.stock_variances AS TEXT) AS stock_variances, "
      "CAST(team.active_salespeople AS TEXT) AS active_salespeople FROM sales CROSS JOIN "
      "purchases CROSS JOIN cash CROSS JOIN drawer CROSS JOIN inventory CROSS JOIN variances "
      "CROSS JOIN team CROSS JOIN credits";
  const auto row = repository_call([&] {
    // The tenant's zone is needed before the query, because it fixes the moments at which the
    // first day starts and the last day ends.
    const std::string zone = db::tenant_business_zone(db, tenant);
    return db.fetch_optional(sql,
                             {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to),
                              db::Value::date(to.add_days(1)), optional_uuid(location),
                              db::day_start_value(backend, from, zone),
                              db::day_start_value(backend, to.add_days(1), zone)});
  });
  if (!row) ledger_failure("closing summary returned no row");
  // Text that is not a number fails here through unscale, whereas count below turns it into zero.
  const auto scaled = [&](std::string_view column) {
    return repository_call([&] { return fr::unscale(ledger_text(*row, column)); });
  };
  const auto count = [&](std::string_view column) {
    const auto text = ledger_text(*row, column);
    if (!text) return Decimal(0);
    auto parsed = Decimal::parse_text(*text);
    return parsed ? parsed.value() : Decimal(0);
  };
  // These figures are used more than once below, so they are read into variables first.
  const Decimal cash_in = scaled("cash_in");
  const Decimal cash_out = scaled("cash_out");
  const Decimal collected_cash = scaled("collected_cash");
  const Decimal paid_cash = scaled("paid_cash");
  const Decimal opening_cash = scaled("opening_cash");
  // The change in cash over the range alone; closing_cash adds the opening amount. With 650 at the
  // start, 300 collected and 120 paid, it is 180 and the drawer closes at 830.
  const Decimal in_hand = Decimal::sub(collected_cash, paid_cash);
  // Orders of 1000 with 600 paid owe 400; credit notes of 150 with 50 settled still offset 100,
  // which leaves 300. With an unsettled note of 600 the result is -200, reported as 0 below.
  const Decimal unpaid =
      Decimal::sub(Decimal::sub(scaled("sales_total"), scaled("sales_paid")),
                   Decimal::sub(scaled("credit_total"), scaled("credit_settled")));
  return {
      {"purchases", scaled("purchases")},
      {"net_cash_position", Decimal::sub(cash_in, cash_out)},
      {"cash_in", cash_in},
      {"cash_out", cash_out},
      {"transactions", count("transactions")},
      {"collected_cash", collected_cash},
      {"collected_bank", scaled("collected_bank")},
      {"collected_card", scaled("collected_card")},
      {"collected_other", scaled("collected_other")},
      {"paid_cash", paid_cash},
      {"paid_bank", scaled("paid_bank")},
      {"paid_card", scaled("paid_card")},
      {"paid_other", scaled("paid_other")},
      {"cash_in_hand", in_hand},
      {"opening_cash", opening_cash},
      {"closing_cash", Decimal::add(opening_cash, in_hand)},
      {"customer_receipts", scaled("customer_receipts")},
      // What the range's orders still owe, less the range's credit notes not
      // yet applied, paid back or deducted (owed to the customers); never
      // below zero: a credit beyond what the orders owe (a return taken at
      // this branch of a sale made at another, or of a sale paid in full) is
      // the shop's debt to the customer, not a sale unpaid.
      {"unpaid_sales", std::max(Decimal(0), unpaid)},
      {"inventory_movement", count("inventory_movement")},
      {"inventory_in", count("inventory_in")},
      {"inventory_out", count("inventory_out")},
      {"stock_variances", count("stock_variances")},
      {"orders_closed", count("orders_closed")},
      {"active_salespeople", count("active_salespeople")},
  };
}

// Lists live transactions of any status, with is_cash telling which of them the cash reports
// count. Each joined document also requires its own reference_type, so at most one of the expense,
// sales order and purchase order numbers is filled. The cap applies after the date order and thus
// cuts off the newest rows.
std::vector<db::Row> transaction_register_rows(db::Executor& db, const Uuid& tenant,
                                               const BusinessDate& from, const BusinessDate& to,
                                               const std::optional<Uuid>& location,
                                               const std::optional<std::string>& tx_type,
                                               const std::optional<std::string>& method,
                                               std::int64_t cap) {
  const std::string sql =
      "SELECT CAST(DATE(tx.tx_date) AS TEXT) AS date, tx.tx_number, tx.tx_type, tx.party_type, "
      "tx.method, CAST(tx.amount AS TEXT) AS amount, tx.status, tx.notes, tx.reference_type, "
      "CASE WHEN " +
      std::string(fr::kPostedCashCondition) +
      " THEN 'yes' ELSE 'no' END AS is_cash, CAST(tx.reference_id AS TEXT) AS reference_id, "
      "exp.expense_number, so.so_number, po.po_number FROM transactions tx LEFT JOIN expenses exp "
      "ON exp.tenant_id = tx.tenant_id AND exp.id = tx.reference_id AND tx.reference_type = "
      "'expense' LEFT JOIN sales_orders so ON so.tenant_id = tx.tenant_id AND so.id = "
      "tx.reference_id AND tx.reference_type = 'sales_order' LEFT JOIN purchase_orders po ON "
      "po.tenant_id = tx.tenant_id AND po.id = tx.reference_id AND tx.reference_type = "
      "'purchase_order' WHERE tx.tenant_id = $1 AND tx.deleted_at IS NULL AND tx.tx_date >= $2 "
      "AND tx.tx_date < $3 AND (tx.location_id = $5 OR $5 IS NULL) AND (tx.tx_type = $6 OR $6 IS "
      "NULL) AND (tx.method = $7 OR $7 IS NULL) ORDER BY tx.tx_date, tx.tx_number, tx.id LIMIT $4";
  // An absent filter is bound as a NULL typed as text, which makes the "IS NULL" half of its
  // condition true.
  const auto optional_text = [](const std::optional<std::string>& t) {
    return t ? db::Value::text(*t) : db::Value::null(db::ValueKind::text);
  };
  return repository_call([&] {
    return db.fetch_all(
        sql, {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to.add_days(1)),
              db::Value::i64(cap), optional_uuid(location), optional_text(tx_type),
              optional_text(method)});
  });
}

// Unites orders with credit notes, and an outer SELECT sorts them by customer and date. The credit
// column is '0' for orders and '1' for notes, so on the same day the orders come first. Orders are
// not filtered by status, so drafts and cancelled ones appear with theirs. A note shows its
// return's number, or the transaction's own if no return is found. As the order starts with the
// customer name, the cap cuts off the last customers and not the newest entries.
std::vector<db::Row> customer_statement_rows(db::Executor& db, const Uuid& tenant,
                                             const BusinessDate& from, const BusinessDate& to,
                                             const std::optional<Uuid>& location,
                                             const std::optional<Uuid>& customer,
                                             std::int64_t cap) {
  // The orders of the range, and the customers' credit notes of the range
  // (credit 1: their amount and settled part are owed to the customer).
  const std::string sql =
      "SELECT date, reference, customer_name, amount, paid_scaled, status, credit FROM (SELECT "
      "CAST(so.order_date AS TEXT) AS date, so.so_number AS reference, c.name AS customer_name, "
      "CAST(so.total_amount AS TEXT) AS amount, CAST(" +
      allocated_scaled(db.backend()) +
      " AS TEXT) AS paid_scaled, so.status AS status, '0' AS credit, CAST(so.id AS TEXT) AS row_id "
      "FROM sales_orders so JOIN customers c ON c.tenant_id = so.tenant_id AND c.id = "
      "so.customer_id WHERE so.tenant_id = $1 AND so.deleted_at IS NULL AND so.order_date >= $2 "
      "AND so.order_date <= $3 AND (so.location_id = $4 OR $4 IS NULL) AND (so.customer_id = $6 "
      "OR $6 IS NULL) UNION ALL SELECT substr(CAST(t.tx_date AS TEXT), 1, 10), "
      "COALESCE(sr.sr_number, t.tx_number), c.name, CAST(t.amount AS TEXT), CAST(" +
      credit_settled_scaled(db.backend()) +
      " AS TEXT), COALESCE(sr.status, t.status), '1', CAST(t.id AS TEXT) FROM transactions t JOIN "
      "customers c ON c.tenant_id = t.tenant_id AND c.id = t.party_id LEFT JOIN sales_returns sr "
      "ON sr.tenant_id = t.tenant_id AND sr.id = t.reference_id WHERE t.tenant_id = $1 AND " +
      std::string(kCreditNotes) +
      " AND t.tx_date >= $2 AND t.tx_date < $7 AND (t.location_id = $4 OR $4 IS NULL) AND "
      "(t.party_id = $6 OR $6 IS NULL)) AS statement ORDER BY customer_name, date, credit, "
      "reference, row_id LIMIT $5";
  // Two upper limits are bound: $3 is the last day itself for order dates, and $7 the day after it
  // for the credit notes' transaction times.
  return repository_call([&] {
    return db.fetch_all(sql, {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to),
                              optional_uuid(location), db::Value::i64(cap), optional_uuid(customer),
                              db::Value::date(to.add_days(1))});
  });
}

}  // namespace ferrovane::persistence::reporting::ledger
