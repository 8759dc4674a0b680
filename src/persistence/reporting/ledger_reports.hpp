// The receivable and payable side of the finance reports, the cash book, the
// closing summary's statement, the transaction register and the customer
// statement report.
//
// Party ledger: every customer's (or supplier's) counted documents (not
// draft, not cancelled) and posted money up to a day; a party's settlements
// pay its charges oldest first (by date, then id) and what stays unpaid are
// its open items. The aging buckets age them by their date, the forecast
// files them by their due date.
//
// Rules 1, 2, 4, 5 and 6 of rules.hpp hold here; an overflowing sum fails
// with Repository too, with the texts the reports name.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"

namespace ferrovane::persistence::reporting::ledger {

using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::Uuid;

struct LedgerRow {
  std::optional<std::string> party_name;
  std::optional<std::string> city;
  std::optional<std::string> party_id;
  std::optional<std::string> phone;
  std::optional<std::string> order_date;  // "%Y-%m-%d"
  std::optional<std::string> due_date;
  Decimal debit;
  Decimal credit;
  std::optional<std::string> flow;  // "inflow" (customers) or "outflow" (suppliers)
  std::optional<std::string> item_id;
};

struct OpenItem {
  std::size_t row;  // index into the ledger rows
  Decimal outstanding;
};

// The ledger rows of one side up to `as_of` (inclusive), ordered by date,
// then id; `receivable`: customers, else suppliers.
std::vector<LedgerRow> party_ledger_rows(db::Executor& db, const Uuid& tenant,
                                         const BusinessDate& as_of,
                                         const std::optional<Uuid>& location, bool receivable);

// The charges still unpaid, in row order (settlements per flow and party).
std::vector<OpenItem> open_items(const std::vector<LedgerRow>& rows);

// `total += amount`; Repository "Report total overflow" when it overflows.
void add_to_total(Decimal& total, const Decimal& amount);

struct ForecastRow {
  std::string period;  // next_30_days, days_31_60, days_61_90
  Decimal inflow;
  Decimal outflow;
  Decimal net;
};
// The open items of both sides filed by due date: up to the first bound,
// the second, the third (texts "%Y-%m-%d"); a period without items gives no row.
std::vector<ForecastRow> forecast_buckets(const std::vector<LedgerRow>& rows,
                                          const std::array<std::string, 3>& bounds);

struct AgingRow {
  std::optional<std::string> party_name;
  std::optional<std::string> city;
  std::optional<std::string> party_id;
  std::optional<std::string> phone;
  Decimal current;
  Decimal days_31_60;
  Decimal days_61_90;
  Decimal days_90_plus;
  Decimal total;
};
// The open items of one side up to `as_of` (the charges party_ledger_rows
// lists that open_items leaves unpaid) aged by their date against `as_of`,
// summed per party, largest total first (equal totals by party id), at most
// the row cap (statements.hpp, kRowCap). The ledger's rows are read in place as the engine steps
// them: each party's texts are kept once, each row as its amount and bucket.
std::vector<AgingRow> party_aging(db::Executor& db, const Uuid& tenant, const BusinessDate& as_of,
                                  const std::optional<Uuid>& location, bool receivable);

struct LastPayment {
  std::optional<std::string> date;
  std::optional<std::string> amount;
};
// Each customer's latest posted cash receipt up to `as_of`, by customer id text.
std::unordered_map<std::string, LastPayment> last_payments(db::Executor& db, const Uuid& tenant,
                                                           const BusinessDate& as_of,
                                                           const std::optional<Uuid>& location);

// The posted cash of one method before the day after `to`: rows date,
// tx_number, tx_type, amount, notes, party_name, period ('opening' before
// `from`, else 'period'), ordered by date, number and id.
// Each row is handed to `sink` as the engine steps it (valid only while the
// sink runs); a CustomerProgramsError the sink throws passes unchanged.
void for_each_cash_book_row(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                            const BusinessDate& to, std::string_view method,
                            const std::optional<Uuid>& location,
                            const std::function<void(const db::Row&)>& sink);

// The closing summary's one row: its metrics as decimals by name (counts
// as whole numbers), in the statement's column names. Documents and cash
// count on their days; stock moves and stock takes on the workspace's
// business day of their moment (persistence/db/business_day.hpp).
std::vector<std::pair<std::string, Decimal>> closing_figures(db::Executor& db, const Uuid& tenant,
                                                             const BusinessDate& from,
                                                             const BusinessDate& to,
                                                             const std::optional<Uuid>& location);

// The transactions of the range (every status), at most `cap` rows: date,
// tx_number, tx_type, party_type, method, amount, status, notes,
// reference_type, cash_scaled (the amount when posted cash, scaled),
// reference_id, expense_number, so_number, po_number.
std::vector<db::Row> transaction_register_rows(db::Executor& db, const Uuid& tenant,
                                               const BusinessDate& from, const BusinessDate& to,
                                               const std::optional<Uuid>& location,
                                               const std::optional<std::string>& tx_type,
                                               const std::optional<std::string>& method,
                                               std::int64_t cap);

// The sales orders of the range (every status), at most `cap` rows: date,
// reference, customer_name, amount, paid_scaled (posted allocations,
// scaled), status; ordered by customer name and date.
std::vector<db::Row> customer_statement_rows(db::Executor& db, const Uuid& tenant,
                                             const BusinessDate& from, const BusinessDate& to,
                                             const std::optional<Uuid>& location,
                                             const std::optional<Uuid>& customer, std::int64_t cap);

// The statements above and their bound values, for a floor that runs them bare.
std::string party_ledger_sql(bool receivable);
db::Values party_ledger_values(const Uuid& tenant, const BusinessDate& as_of,
                               const std::optional<Uuid>& location);
std::string last_payments_sql();
db::Values last_payments_values(const Uuid& tenant, const BusinessDate& as_of,
                                const std::optional<Uuid>& location);
std::string cash_book_sql();
db::Values cash_book_values(const Uuid& tenant, const BusinessDate& from, const BusinessDate& to,
                            std::string_view method, const std::optional<Uuid>& location);

}  // namespace ferrovane::persistence::reporting::ledger
