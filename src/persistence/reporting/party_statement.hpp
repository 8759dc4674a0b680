// The statement of one customer or one supplier over a range of days: its
// header (name, code, phone, address), the balance brought forward from
// before the range, the dated entries of the range with their debits and
// credits, and the balance after the range.
//
// Customer: its sales orders (not draft or cancelled), broken down by the
// bill dates of their items (one "sale" entry per bill group, dated on its
// bill date, then tax, shipping, charges, round-off and an adjustment on the
// order date; components outside the range are left out), the posted money
// received from it ("payment_in", "sales_return"), and the posted money paid
// back or charged to it as an opening balance, manual charge or sales-return
// refund or deduction. Supplier: its purchase orders ("purchase") and the
// posted money paid to it ("payment_out") and received from it.
//
// Rules 1, 2, 5 and 6 of rules.hpp hold here, and rule 4 with a cap of its
// own: the entries are read up to kStatementEntryCap rows (`capped` says
// so), while the opening and the closing balance come from the same
// aggregates over all the party's rows (the closing one at the day after the
// range). Validation failures: "unsupported party_type: <type>" and "party
// not found".
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::reporting::statement {

using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::Uuid;

inline constexpr std::int64_t kStatementEntryCap = 10'000;

// The desktop's kept bill-date shifts (built and kept by triggers in
// migrations/local/kept_tables/bill_shift.cpp): a row per live line of a counted
// sales order whose bill date is another day than its order's, with the
// order's tenant, customer, location and day, the line's bill date and line
// total as stored, and the later of the two days (`later_day`). A balance at
// day b moves the lines whose two days lie on either side of b, all of which
// have a later day of b or after; the statement reads only those instead of
// every billed line of the customer's history.
inline constexpr std::string_view kBillShiftTable = "local_sales_bill_shift";
// Whether the kept shifts are there (SQLite only).
bool bill_shift_kept(db::Executor& db);

struct StatementEntry {
  std::string date;  // "%Y-%m-%d"
  std::string kind;
  std::optional<std::string> reference;
  std::optional<std::string> notes;
  std::optional<std::string> reference_type;
  std::optional<std::string> bill_reference;
  Decimal debit;
  Decimal credit;
  std::optional<Uuid> reference_id;
  std::optional<Uuid> location_id;
};

struct StatementData {
  std::string name;
  std::optional<std::string> code;
  std::optional<std::string> phone;    // phone, else mobile
  std::optional<std::string> address;  // address line, city, state joined with ", "
  Decimal opening;
  Decimal closing;  // opening + every entry of the range, from the aggregates
  std::vector<StatementEntry> entries;
  bool capped = false;  // the range holds more rows than kStatementEntryCap
};

// `party_type` is "customer" or "supplier"; `to` is not before `from` (the
// caller checks) and not the last day a date can hold.
StatementData party_statement(db::Executor& db, const Uuid& tenant, std::string_view party_type,
                              const Uuid& party, const BusinessDate& from, const BusinessDate& to,
                              const std::optional<Uuid>& location);

// The statements a statement runs, in order, and their bound values (every
// statement takes the same list), for a floor that runs them bare.
// `kept_shift`: a customer's bill-date shift and orders of other days from
// the kept shifts (bill_shift_kept; `billed_first` then plays no part), and
// its balances from its kept balance (trading/party_balances.hpp) less the
// rows from the first day on.
std::vector<std::string> statement_texts(db::BackendKind backend, std::string_view party_type,
                                         bool located, bool billed_first, bool kept_shift);
// The opening and closing balances alone: with `kept`, from the kept
// figures where they are there and hold the party's rows exactly (as the
// statement reads them); without, summed over every row.
struct StatementBalances {
  Decimal opening;
  Decimal closing;
};
StatementBalances statement_balances(db::Executor& db, const Uuid& tenant,
                                     std::string_view party_type, const Uuid& party,
                                     const BusinessDate& from, const BusinessDate& to,
                                     const std::optional<Uuid>& location, bool kept);

// Whether a customer statement finds the orders of other days through the
// tenant's items billed in the range (fewer than the customer's orders);
// `values` as statement_text_values gives them.
bool billed_items_first(db::Executor& db, const db::Values& values);
db::Values statement_text_values(const Uuid& tenant, std::string_view party_type, const Uuid& party,
                                 const BusinessDate& from, const BusinessDate& to,
                                 const std::optional<Uuid>& location);

// An amount text trimmed and read as a decimal; absent or unreadable: zero.
Decimal decimal_or_zero(const std::optional<std::string>& text);

// One sales order of a customer statement, for its breakdown by bill date.
struct SaleCharge {
  std::string kind;
  std::optional<std::string> label;
  Decimal amount;
};
struct BillGroupKey {
  std::optional<std::string> bill_reference;
  std::optional<std::string> bill_date;
  auto operator<=>(const BillGroupKey&) const = default;
};
struct SaleOrderParts {
  std::vector<SaleCharge> charges;
  Decimal total;
  Decimal tax;
  Decimal shipping;
  std::map<BillGroupKey, Decimal> bill_groups;  // line totals per bill group
};

// The entries that take a sale entry's place: its components dated inside
// [from, to] (texts "%Y-%m-%d"); the entry itself when the order has no item.
std::vector<StatementEntry> split_sale_entry(const StatementEntry& sale,
                                             const SaleOrderParts& parts, std::string_view from,
                                             std::string_view to);

}  // namespace ferrovane::persistence::reporting::statement
