// The profit-and-loss reports: `profit_loss_summary` (the per-day table and
// thirteen figures of the range) and `financial_overview` (nine metrics as
// rows and twelve figures), both on persistence/reporting/pnl; and the
// expense reports, each declared once (declared.hpp). Rules 1 to 4 of
// persistence/reporting/rules.hpp hold.
#pragma once

#include "application/reporting/declared.hpp"

namespace ferrovane::application::reporting::finance {

extern const declared::Report profit_loss_summary;
// The expenses by category (three figures) and the expense register (a list).
extern const declared::Report expense_summary;
extern const declared::Report expense_register;
// Posted cash in and out by day and method, with the inflow, outflow and
// transaction figures.
extern const declared::Report cash_flow_summary;
extern const declared::Report financial_overview;

}  // namespace ferrovane::application::reporting::finance
