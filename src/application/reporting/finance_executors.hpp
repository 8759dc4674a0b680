// The profit-and-loss reports: `profit_loss_summary` (the per-day table and
// thirteen figures of the range) and `financial_overview` (nine metrics as
// rows and twelve figures). Both stand on persistence/reporting/pnl.
#pragma once

#include "application/reporting/params.hpp"
#include "application/reporting/shaping.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::application::reporting::finance {

shaping::ReportContent profit_loss_summary(persistence::db::Executor& db,
                                           const domain::shared::Uuid& tenant,
                                           const params::ReportParams& params);
shaping::ReportContent financial_overview(persistence::db::Executor& db,
                                          const domain::shared::Uuid& tenant,
                                          const params::ReportParams& params);

}  // namespace ferrovane::application::reporting::finance
