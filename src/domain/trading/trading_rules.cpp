/*
 * Works out the money of trading documents, from a single line up to the document total, and
 * checks the rates and round-off that go into it. Line figures are rounded first and then summed
 * in LineSums; charges are sorted into ChargeTotals; document_amounts joins both with shipping.
 * The round-off limit is read from settings by parse_round_off_limit and applied by
 * check_round_off, which document_amounts does not call itself.
 */
#include "domain/trading/trading_rules.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/white_space.hpp"

namespace ferrovane::domain::trading {

namespace {

using errors::TradingError;

const Decimal kHundred(100);

Decimal percent_of(const Decimal& value, const Decimal& rate) {
  return value * (rate / kHundred);
}

}  // namespace

LineFigures line_figures(const Decimal& quantity, const Decimal& unit_price,
                         const Decimal& tax_rate, const Decimal& discount_rate) {
  LineFigures f;
  f.gross = stored_amount(unit_price * quantity);
  f.discount = stored_amount(percent_of(f.gross, discount_rate));
  f.line_total = f.gross - f.discount;
  f.tax = stored_amount(percent_of(f.line_total, tax_rate));
  return f;
}

LineFigures line_figures(const Decimal& stock_quantity, const Decimal& unit_price,
                         const std::optional<UnitEntry>& entered, const Decimal& tax_rate,
                         const Decimal& discount_rate) {
  // The entry wins because its price per stock unit may not divide evenly: 1 at 100 with factor 3
  // is stored as 3 at 33.3333, which would total 99.9999 instead of 100.
  if (entered) return line_figures(entered->quantity, entered->price, tax_rate, discount_rate);
  return line_figures(stock_quantity, unit_price, tax_rate, discount_rate);
}

// The factor is the number of stock units in one entered unit and must not be zero: 2 at 120 with
// factor 12 becomes 24 at 10.
StockUnitLine stock_unit_line(const UnitEntry& entered, const Decimal& factor) {
  return {stored_amount(entered.quantity * factor), stored_amount(entered.price / factor)};
}

// Returns the first refusal that applies, or nothing when the entry is acceptable or wholly
// absent. The positive factor demanded here is what stock_unit_line needs for its division.
std::optional<std::string> entry_refusal(bool has_quantity, bool has_price, bool product_line,
                                         bool has_unit, const std::optional<Decimal>& factor) {
  if (!has_quantity && !has_price) return std::nullopt;
  if (has_quantity != has_price) return "enteredQuantity and enteredPrice must be given together";
  if (!product_line) return "enteredQuantity is for a line of a product";
  if (!has_unit) return "enteredQuantity needs the unitId it is entered in";
  if (!factor || !factor->is_positive()) return "unitId is not one of the product's units";
  return std::nullopt;
}

EnteredFigures entered_figures(const UnitEntry& entered, const Decimal& factor,
                               const Decimal& tax_rate, const Decimal& discount_rate) {
  const auto stock = stock_unit_line(entered, factor);
  return {
      stock.quantity, stock.unit_price,
      line_figures(stock.quantity, stock.unit_price, entered, tax_rate, discount_rate).line_total};
}

void LineSums::add(const LineFigures& line) {
  subtotal += line.gross;
  discount += line.discount;
  tax += line.tax;
}

void validate_rates(const Decimal& tax_rate, const Decimal& discount_rate) {
  // Both ends are allowed, so 0 and 100 pass.
  const auto in_range = [](const Decimal& rate) { return !rate.is_negative() && rate <= kHundred; };
  if (!in_range(tax_rate)) {
    throw TradingError(TradingError::Variant::Validation, "tax_rate must be between 0 and 100");
  }
  if (!in_range(discount_rate)) {
    throw TradingError(TradingError::Variant::Validation,
                       "discount_rate must be between 0 and 100");
  }
}

ChargeTotals charge_totals(const std::vector<ChargeLine>& charges) {
  ChargeTotals t;
  for (const auto& c : charges) {
    const Decimal amount = stored_amount(c.amount);
    // The order of the tests decides: a round-off charge goes to round_off whatever its flags, and
    // one billed to the company stays out of the customer's sums even when taxable.
    if (c.kind == shared::ChargeKind::RoundOff) {
      t.round_off += amount;
    } else if (c.billed_to_company) {
      t.company += amount;
    } else if (c.taxable) {
      t.customer_taxable += amount;
    } else {
      t.customer_plain += amount;
    }
  }
  return t;
}

Decimal taxable_charge_tax(const Decimal& items_tax, const Decimal& net_items,
                           const Decimal& taxable_charges) {
  // Avoids a division by zero; with no net item value the charges bear no tax. Otherwise they are
  // taxed at the items' average rate: tax 90 on net 1000 makes 18 on charges of 200.
  if (net_items.is_zero()) return Decimal();
  return taxable_charges * (items_tax / net_items);
}

DocumentAmounts document_amounts(const LineSums& lines, const ChargeTotals& charges,
                                 const Decimal& shipping_amount) {
  DocumentAmounts a;
  const Decimal net = lines.net();
  const Decimal charge_tax =
      stored_amount(taxable_charge_tax(lines.tax, net, charges.customer_taxable));
  a.subtotal = lines.subtotal;
  a.discount_amount = lines.discount;
  a.tax_amount = lines.tax + charge_tax;
  a.shipping_amount = stored_amount(shipping_amount);
  a.total_before_round_off = ((net + lines.tax) + charge_tax) + a.shipping_amount +
                             (charges.customer_plain + charges.customer_taxable);
  // Round-off is subtracted, so a positive one lowers the total. Net 1000, tax 90, charge tax 18,
  // shipping 50 and charges 230 make 1388; a round-off of 8 leaves 1380. Company charges are not
  // included.
  a.total_amount = a.total_before_round_off - charges.round_off;
  return a;
}

RoundOffLimit parse_round_off_limit(const nlohmann::json& settings) {
  // The fixed limit of 500 stands when the settings are no object or the value is missing or
  // unreadable.
  RoundOffLimit limit{Decimal(500), false};
  if (!settings.is_object()) return limit;
  if (auto type = settings.find("roundOffLimitType");
      type != settings.end() && type->is_string() && type->get<std::string>() == "percentage") {
    limit.is_percentage = true;
  }
  if (auto value = settings.find("roundOffLimitValue"); value != settings.end()) {
    std::optional<Decimal> parsed;
    if (value->is_string()) {
      auto read = Decimal::parse_text(shared::trim_white_space(value->get<std::string>()));
      if (read) parsed = *read;
    } else if (value->is_number()) {
      auto read = Decimal::parse_text(value->dump());
      if (read) parsed = *read;
    }
    if (parsed) limit.value = *parsed;
  }
  // A negative limit becomes zero, which check_round_off treats as round-off disabled.
  if (limit.value.is_negative()) limit.value = Decimal();
  return limit;
}

void check_round_off(const Decimal& round_off, const Decimal& total_before_round_off,
                     const RoundOffLimit& limit) {
  // Zero and negative round-offs pass unchecked, even when the limit is zero.
  if (!round_off.is_positive()) return;
  if (!limit.value.is_positive()) {
    throw TradingError(TradingError::Variant::Validation,
                       "Round off is disabled for this tenant (round-off limit is 0)");
  }
  const Decimal maximum =
      limit.is_percentage
          ? Decimal::round_half_even(total_before_round_off * limit.value / kHundred, 4)
          : limit.value;
  // Capped at the total itself so that round-off cannot push it below zero: a limit of 500 on a
  // total of 300 allows 300.
  const Decimal allowed = total_before_round_off < maximum ? total_before_round_off : maximum;
  if (round_off > allowed) {
    throw TradingError(TradingError::Variant::Validation,
                       "Round off " + Decimal::to_text(round_off) +
                           " exceeds the allowed maximum of " + Decimal::to_text(allowed));
  }
}

// The rounding shared by stored figures: four fraction digits, with halves going away from zero,
// so 0.00005 becomes 0.0001 and -0.00005 becomes -0.0001.
Decimal stored_amount(const Decimal& value) {
  return Decimal::rescale(Decimal::round_half_away_from_zero(value, 4), 4);
}

}  // namespace ferrovane::domain::trading
