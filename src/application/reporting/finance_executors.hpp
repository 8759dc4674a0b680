// The profit-and-loss reports: `profit_loss_summary` (the per-day table and
// thirteen figures of the range) and `financial_overview` (nine metrics as
// rows and twelve figures), both on persistence/reporting/pnl; and the
// expense reports. Rules 1 to 4 of persistence/reporting/rules.hpp hold.
#pragma once

#include "application/reporting/params.hpp"
#include "application/reporting/shaping.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::application::reporting::finance {

shaping::ReportContent profit_loss_summary(persistence::db::Executor& db,
                                           const domain::shared::Uuid& tenant,
                                           const params::ReportParams& params);
// The expenses by category (three figures) and the expense register (none).
shaping::ReportContent expense_summary(persistence::db::Executor& db,
                                       const domain::shared::Uuid& tenant,
                                       const params::ReportParams& params);
shaping::ReportContent expense_register(persistence::db::Executor& db,
                                        const domain::shared::Uuid& tenant,
                                        const params::ReportParams& params);
// Posted cash in and out by day and method, with the inflow, outflow and
// transaction figures.
shaping::ReportContent cash_flow_summary(persistence::db::Executor& db,
                                         const domain::shared::Uuid& tenant,
                                         const params::ReportParams& params);
shaping::ReportContent financial_overview(persistence::db::Executor& db,
                                          const domain::shared::Uuid& tenant,
                                          const params::ReportParams& params);

}  // namespace ferrovane::application::reporting::finance
