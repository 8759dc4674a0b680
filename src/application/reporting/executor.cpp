/*
 * Maps a report code to its declaration and runs it. One compile-time table serves both the lookup
 * and the listing, and a second list names the codes known but not built. A run scans the table,
 * hands the matching declaration to its own run function, and turns to the second list only to
 * choose which Validation error to throw.
 */
#include "application/reporting/executor.hpp"

#include <algorithm>
#include <array>

#include "application/reporting/finance_executors.hpp"
#include "application/reporting/ledger_executors.hpp"
#include "application/reporting/operations_executors.hpp"
#include "application/reporting/reports_not_built.hpp"
#include "application/reporting/stock_executors.hpp"
#include "application/reporting/trading_executors.hpp"
#include "domain/errors/area_errors.hpp"

namespace ferrovane::application::reporting::executor {

namespace {

using domain::errors::CustomerProgramsError;

// Every built report by its declaration (its code is the declaration's). The
// size follows the entries, so that branches adding codes never disagree on it.
constexpr auto kBuiltReports = std::to_array<const declared::Report*>({
    &finance::profit_loss_summary,
    &finance::financial_overview,
    &finance::expense_summary,
    &finance::expense_register,
    &finance::cash_flow_summary,
    // the ledger, the cash book and the close
    &ledger::closing_summary,
    &ledger::transaction_register,
    &ledger::customer_statement,
    &ledger::receivables_aging,
    &ledger::payables_aging,
    &ledger::cash_flow_forecast,
    &ledger::cash_book,
    // selling and buying
    &trading::sales_register,
    &trading::sales_trend,
    &trading::top_customers,
    &trading::daily_sales_summary,
    &trading::sales_by_product,
    &trading::product_performance,
    &trading::sales_performance,
    &trading::customer_net_profit,
    &trading::supplier_net_profit,
    &trading::concessions_given,
    &trading::product_insight,
    &trading::pending_customer_deliveries,
    &trading::pending_supplier_receipts,
    &trading::purchase_summary,
    &trading::purchase_register,
    &trading::top_suppliers,
    &trading::purchase_by_category,
    // stock
    &stock::inventory_valuation,
    &stock::low_stock_alert,
    &stock::slow_moving_stock,
    &stock::inventory_turnover,
    &stock::stock_movement,
    &stock::stock_transfer_register,
    &stock::stock_takeover_variance,
    // trading, logistics, returns, staff, investors, customer programmes
    &operations::quotation_conversion,
    &operations::delivery_performance,
    &operations::driver_activity,
    &operations::returns_damage_summary,
    &operations::payroll_summary,
    &operations::investment_summary,
    &operations::loyalty_points_summary,
    &operations::customer_activity,
});

// Compares only the total, at compile time. The table above holds 44 entries, so this builds only
// while kReportsNotBuilt is empty; adding a report to the catalogue means changing the 44 as well.
static_assert(kBuiltReports.size() + kReportsNotBuilt.size() == 44,
              "every code of the catalogue is built or listed as not built, once");

}  // namespace

// The span views a constant with static storage, so callers may keep it for the whole program.
std::span<const declared::Report* const> declarations() {
  return kBuiltReports;
}

bool is_built(std::string_view code) {
  // Compares the text of the codes exactly, so a difference in case or a stray space means no
  // match.
  return std::any_of(kBuiltReports.begin(), kBuiltReports.end(),
                     [&](const declared::Report* r) { return r->code == code; });
}

// True for a code in either list, so a true answer alone does not mean execute can run it;
// is_built tells that.
bool is_catalogue_code(std::string_view code) {
  return is_built(code) || std::find(kReportsNotBuilt.begin(), kReportsNotBuilt.end(), code) !=
                               kReportsNotBuilt.end();
}

shaping::ReportContent execute(persistence::db::Executor& db, const domain::shared::Uuid& tenant,
                               std::string_view code, const params::ReportParams& params) {
  // The declaration is passed to its own run function because one function can serve many reports:
  // run_list learns the columns and statement from *r. The first match wins, and whatever the run
  // throws passes through unchanged.
  for (const declared::Report* r : kBuiltReports)
    if (r->code == code) return r->run(*r, db, tenant, params);
  // Reached only when no declaration matched, so a catalogue code here must come from
  // kReportsNotBuilt.
  if (is_catalogue_code(code))
    throw CustomerProgramsError(CustomerProgramsError::Variant::Validation,
                                "report " + std::string(code) + " is not available in this build");
  // Neither list has the code; the text is echoed as received, and an empty code ends here too
  // unless a list holds one.
  throw CustomerProgramsError(CustomerProgramsError::Variant::Validation,
                              "unknown report code: " + std::string(code));
}

}  // namespace ferrovane::application::reporting::executor
