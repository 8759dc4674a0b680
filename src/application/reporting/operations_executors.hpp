// The trading, logistics, returns, staff, investor and customer-programme
// reports: `quotation_conversion`, `delivery_performance`, `driver_activity`,
// `returns_damage_summary`, `payroll_summary`, `investment_summary`,
// `loyalty_points_summary` and `customer_activity`.
//
// Rules 1 to 4 of persistence/reporting/rules.hpp hold (points are summed
// and written as amounts are).
#pragma once

#include "application/reporting/params.hpp"
#include "application/reporting/shaping.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::application::reporting::operations {

shaping::ReportContent quotation_conversion(persistence::db::Executor& db,
                                            const domain::shared::Uuid& tenant,
                                            const params::ReportParams& params);
shaping::ReportContent delivery_performance(persistence::db::Executor& db,
                                            const domain::shared::Uuid& tenant,
                                            const params::ReportParams& params);
shaping::ReportContent driver_activity(persistence::db::Executor& db,
                                       const domain::shared::Uuid& tenant,
                                       const params::ReportParams& params);
// Every record's amount: a sales return's refund, a purchase return's lines
// at their unit cost, a damage case's ledger lines at theirs (as a loss,
// positive); the three figures sum them per kind.
shaping::ReportContent returns_damage_summary(persistence::db::Executor& db,
                                              const domain::shared::Uuid& tenant,
                                              const params::ReportParams& params);
shaping::ReportContent payroll_summary(persistence::db::Executor& db,
                                       const domain::shared::Uuid& tenant,
                                       const params::ReportParams& params);
shaping::ReportContent investment_summary(persistence::db::Executor& db,
                                          const domain::shared::Uuid& tenant,
                                          const params::ReportParams& params);
shaping::ReportContent loyalty_points_summary(persistence::db::Executor& db,
                                              const domain::shared::Uuid& tenant,
                                              const params::ReportParams& params);
shaping::ReportContent customer_activity(persistence::db::Executor& db,
                                         const domain::shared::Uuid& tenant,
                                         const params::ReportParams& params);

}  // namespace ferrovane::application::reporting::operations
