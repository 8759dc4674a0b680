// The trading, logistics, returns, staff, investor and customer-programme
// reports, each declared once (declared.hpp): `quotation_conversion`,
// `delivery_performance`, `driver_activity`, `payroll_summary`,
// `investment_summary`, `loyalty_points_summary` and `customer_activity`
// are lists of one statement each; `returns_damage_summary` works out every
// record's amount: a sales return's refund, a purchase return's lines at
// their unit cost, a damage case's ledger lines at theirs (as a loss,
// positive), and its three figures sum them per kind.
//
// Rules 1 to 4 of persistence/reporting/rules.hpp hold (points are summed
// and written as amounts are).
#pragma once

#include "application/reporting/declared.hpp"

namespace ferrovane::application::reporting::operations {

extern const declared::Report quotation_conversion;
extern const declared::Report delivery_performance;
extern const declared::Report driver_activity;
extern const declared::Report returns_damage_summary;
extern const declared::Report payroll_summary;
extern const declared::Report investment_summary;
extern const declared::Report loyalty_points_summary;
extern const declared::Report customer_activity;

}  // namespace ferrovane::application::reporting::operations
