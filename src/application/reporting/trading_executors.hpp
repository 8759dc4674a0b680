// The selling and buying reports: the sales register and the period sales
// reports, the product reports, the sales team's performance, the
// profitability reports, product insight, the pending order lines and the
// purchasing reports (statements in persistence/reporting/trading_reports),
// each declared once (declared.hpp): the purchase summary, register and
// categories are lists of one statement; the others run functions of their
// own over the statements' rows.
//
// Rules 1 to 4 of persistence/reporting/rules.hpp hold (the net-profit
// reports' percentages in two places).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/reporting/declared.hpp"

namespace ferrovane::application::reporting::trading {

using domain::shared::Decimal;

extern const declared::Report sales_register;
extern const declared::Report sales_trend;
extern const declared::Report top_customers;
extern const declared::Report daily_sales_summary;
extern const declared::Report sales_by_product;
extern const declared::Report product_performance;
extern const declared::Report sales_performance;
extern const declared::Report customer_net_profit;
extern const declared::Report supplier_net_profit;
extern const declared::Report concessions_given;
extern const declared::Report product_insight;
extern const declared::Report pending_customer_deliveries;
extern const declared::Report pending_supplier_receipts;
extern const declared::Report purchase_summary;
extern const declared::Report purchase_register;
extern const declared::Report top_suppliers;
extern const declared::Report purchase_by_category;

// One order line's salespeople and their commission records: the weight of
// each, in order. When every record is "product_based", a record with a value
// weighs that value and those without share what the values leave of 100
// (never below 0); otherwise every record weighs 1.
struct CommissionRecord {
  std::optional<std::string> type;
  std::optional<Decimal> value;
};
std::vector<Decimal> salesperson_weights(const std::vector<CommissionRecord>& records);

// One line's amount for one of its salespeople, in ten-thousandths: the
// order's total times the line's total over the lines' total (the line's
// share), times the salesperson's weight over the weights' total, rounded
// half to even, every term given in ten-thousandths. The figure is worked
// out in decimal steps (the share to 28 digits, its weighed part to 28, then
// rounded to four places); this is the exact quotient rounded once, given
// only where the steps' round-off cannot move it: none for a tie, a quotient
// too near one, a zero lines' or weights' total, or terms too large.
std::optional<std::int64_t> exact_share_units(std::int64_t total, std::int64_t line,
                                              std::int64_t lines, std::int64_t weight,
                                              std::int64_t weights);

}  // namespace ferrovane::application::reporting::trading
