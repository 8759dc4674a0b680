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
// Rules 1 to 4 of persistence/reporting/rules.hpp hold.
#pragma once

#include "application/reporting/params.hpp"
#include "application/reporting/shaping.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::application::reporting::ledger {

using Uuid = domain::shared::Uuid;

shaping::ReportContent closing_summary(persistence::db::Executor& db, const Uuid& tenant,
                                       const params::ReportParams& params);
shaping::ReportContent transaction_register(persistence::db::Executor& db, const Uuid& tenant,
                                            const params::ReportParams& params);
shaping::ReportContent customer_statement(persistence::db::Executor& db, const Uuid& tenant,
                                          const params::ReportParams& params);
shaping::ReportContent receivables_aging(persistence::db::Executor& db, const Uuid& tenant,
                                         const params::ReportParams& params);
shaping::ReportContent payables_aging(persistence::db::Executor& db, const Uuid& tenant,
                                      const params::ReportParams& params);
shaping::ReportContent cash_flow_forecast(persistence::db::Executor& db, const Uuid& tenant,
                                          const params::ReportParams& params);
shaping::ReportContent cash_book(persistence::db::Executor& db, const Uuid& tenant,
                                 const params::ReportParams& params);

}  // namespace ferrovane::application::reporting::ledger
