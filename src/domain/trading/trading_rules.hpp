// The money rules every trading document shares: the line rule (gross,
// discount, line total, tax), the document sums built from it, the four
// charge totals and the tax carried by taxable charges, the range check of
// rates and the tenant's round-off limit. Sales orders use all of them;
// purchase orders use the line rule, the sums and the rate check.
//
// All arithmetic is exact fixed-point decimal arithmetic. Every amount that is
// stored is made at four places (halves away from zero, `stored_amount`) where
// it is first worked out: a line's gross, discount and tax, each charge, the
// tax carried by taxable charges and the shipping amount. Every sum and
// difference built from them (line total, subtotal, document total) is then
// exact at four places, so the stored figures add up: total = subtotal -
// discount + tax + shipping + customer charges - round-off, to the last
// digit. The percentage round-off maximum rounds at 4 places, halves to even.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/decimal.hpp"
#include "domain/shared/vocabularies.hpp"
#include "domain/trading/unit_entry.hpp"

namespace ferrovane::domain::trading {

using shared::Decimal;

// The figures of one line, each at four places: gross = quantity x unit
// price; discount = gross x discount rate / 100; line total = gross -
// discount (stored as the line's line_total, without tax); tax = line total x
// tax rate / 100.
struct LineFigures {
  Decimal gross;
  Decimal discount;
  Decimal line_total;
  Decimal tax;
};

LineFigures line_figures(const Decimal& quantity, const Decimal& unit_price,
                         const Decimal& tax_rate, const Decimal& discount_rate);

// The figures of a stored line: from its entry in its own unit when it keeps
// one (gross = entered quantity x entered price, rounded once), else from its
// stock-unit quantity and price.
LineFigures line_figures(const Decimal& stock_quantity, const Decimal& unit_price,
                         const std::optional<UnitEntry>& entered, const Decimal& tax_rate,
                         const Decimal& discount_rate);

// The stock-unit quantity and price of a line entered as `entered` in a unit
// of `factor` stock units: quantity x factor and price / factor, each at four
// places. The price per stock unit costs the stock; the line's money is
// worked from the entry.
struct StockUnitLine {
  Decimal quantity;
  Decimal unit_price;
};
StockUnitLine stock_unit_line(const UnitEntry& entered, const Decimal& factor);

// A line that keeps its entry, as every device and the server hold it: the
// entry is both figures or none, on a line of a product, in one of the
// product's units (`factor` its factor to stock units: none when the unit is
// not one of the product's). The refusal text of a line that breaks it
// (none for a line without an entry or one that holds it).
std::optional<std::string> entry_refusal(bool has_quantity, bool has_price, bool product_line,
                                         bool has_unit, const std::optional<Decimal>& factor);

// The figures a line entered as `entered` in a unit of `factor` stock units
// carries: its stock quantity and price per stock unit (`stock_unit_line`)
// and its line total (entered quantity x entered price, rounded once, less
// its discount). The command writes them; the server refuses a pushed line
// whose stored figures are not these.
struct EnteredFigures {
  Decimal quantity;
  Decimal unit_price;
  Decimal line_total;
};
EnteredFigures entered_figures(const UnitEntry& entered, const Decimal& factor,
                               const Decimal& tax_rate, const Decimal& discount_rate);

// The tables of lines that keep their entry and the columns of each: the
// document the line is of, its price per stock unit (which costs the
// stock), its line total and rates (empty: the table keeps none, and the
// line's money is its entry's, without discount or tax). Every table holds
// the line's product_id, unit_id and stock_quantity.
struct EnteredLineTable {
  std::string_view table;
  std::string_view parent;
  std::string_view unit_price;
  std::string_view line_total;
  std::string_view tax_rate;
  std::string_view discount_rate;
};
inline constexpr std::array<EnteredLineTable, 5> kEnteredLineTables = {{
    {"quotation_items", "quotation_id", "unit_price", "line_total", "tax_rate", "discount_rate"},
    {"purchase_order_items", "po_id", "unit_price", "line_total", "tax_rate", "discount_rate"},
    {"sales_order_items", "so_id", "unit_price", "line_total", "tax_rate", "discount_rate"},
    {"sales_return_items", "sales_return_id", "unit_price", "line_total", "", ""},
    {"purchase_return_items", "purchase_return_id", "unit_cost", "", "", ""},
}};

// The sums of a document's lines, in line order.
struct LineSums {
  Decimal subtotal;  // sum of gross
  Decimal discount;  // sum of discount
  Decimal tax;       // sum of line tax
  void add(const LineFigures& line);
  [[nodiscard]] Decimal net() const { return subtotal - discount; }
};

// The sums of a document's stored lines (a quotation's, a sales order's, a
// purchase order's), each line worked as `line_figures` works a stored line.
template <class Lines>
LineSums line_sums(const Lines& lines) {
  LineSums sums;
  for (const auto& line : lines)
    sums.add(line_figures(line.stock_quantity, line.unit_price, line.entered, line.tax_rate,
                          line.discount_rate));
  return sums;
}

// Refuses a tax or discount rate outside 0..100 (tax rate first) with
// TradingError Validation "tax_rate must be between 0 and 100" or
// "discount_rate must be between 0 and 100".
void validate_rates(const Decimal& tax_rate, const Decimal& discount_rate);

// One charge as the charge rule sees it.
struct ChargeLine {
  shared::ChargeKind kind = shared::ChargeKind::Other;
  Decimal amount;
  bool taxable = false;
  bool billed_to_company = false;
};

// Each charge, at four places, goes to exactly one total: a round-off charge (whoever is
// billed) to round_off, else a company-billed one to company, else by its
// taxable flag.
struct ChargeTotals {
  Decimal customer_plain;
  Decimal customer_taxable;
  Decimal company;
  Decimal round_off;
};

ChargeTotals charge_totals(const std::vector<ChargeLine>& charges);

// The tax of the taxable customer charges at the lines' average tax rate:
// zero when the net of the lines is zero, else taxable x (items tax / net).
Decimal taxable_charge_tax(const Decimal& items_tax, const Decimal& net_items,
                           const Decimal& taxable_charges);

// The amounts of a quotation or sales order from its line sums, its charge
// totals and its shipping amount (zero for a quotation). Company-billed
// charges enter no amount.
struct DocumentAmounts {
  Decimal subtotal;
  Decimal tax_amount;  // line tax + charge tax
  Decimal discount_amount;
  Decimal shipping_amount;
  Decimal total_before_round_off;
  Decimal total_amount;  // total before round-off - round-off charges
};

DocumentAmounts document_amounts(const LineSums& lines, const ChargeTotals& charges,
                                 const Decimal& shipping_amount);

// The tenant's round-off limit: an amount, or a percentage of the document
// total before round-off.
struct RoundOffLimit {
  Decimal value;
  bool is_percentage = false;
};

// From the tenant's settings: "roundOffLimitType" exactly "percentage" makes
// a percentage; "roundOffLimitValue" a decimal text (trimmed) or number;
// anything unreadable is 500, a negative value 0. Never fails.
RoundOffLimit parse_round_off_limit(const nlohmann::json& settings);

// Refuses round-off charges above the allowed maximum (the smaller of the
// limit and the total before round-off) with TradingError Validation "Round
// off {R} exceeds the allowed maximum of {A}", and any positive round-off
// under a limit of zero with "Round off is disabled for this tenant
// (round-off limit is 0)". A round-off total of zero or less always passes.
void check_round_off(const Decimal& round_off, const Decimal& total_before_round_off,
                     const RoundOffLimit& limit);

// An amount as stored: four fraction digits, halves away from zero.
Decimal stored_amount(const Decimal& value);

}  // namespace ferrovane::domain::trading
