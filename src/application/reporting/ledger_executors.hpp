// The finance reports over the party ledger, the cash book and the day's
// close (persistence/reporting/ledger_reports.hpp):
//   - `closing_summary`: 28 metrics of the range (cash, sales, purchases,
//     stock, team and the profit and loss) as rows and figures;
//   - `transaction_register`: every transaction of the range with its
//     reference, and the posted cash received and paid;
//   - `customer_statement`: the sales orders of the range with their paid
//     amounts and balances;
//   - `receivables_aging`, `payables_aging`: open amounts per party by age
//     at the range's last day, with the overdue figures;
//   - `cash_flow_forecast`: open items of both sides by due date in three
//     windows of 30 days after the range's last day;
//   - `cash_book`: the posted receipts and payments of one method with the
//     running balance from the balance before the range.
// Each is declared once (declared.hpp). Rules 1 to 4 of
// persistence/reporting/rules.hpp hold.
#pragma once

#include "application/reporting/declared.hpp"

namespace ferrovane::application::reporting::ledger {

using Uuid = domain::shared::Uuid;

extern const declared::Report closing_summary;
extern const declared::Report transaction_register;
extern const declared::Report customer_statement;
extern const declared::Report receivables_aging;
extern const declared::Report payables_aging;
extern const declared::Report cash_flow_forecast;
extern const declared::Report cash_book;

}  // namespace ferrovane::application::reporting::ledger
