/*
 * Turns a purchase order's lines into its stored money and answers small questions about its
 * status, label and receipt. set_line_prices works on one line and leaves the order header alone,
 * so a changed line reaches the header only through a later recompute_amounts, which sums the
 * lines and hands the sums to purchase_amounts.
 */
#include "domain/trading/purchase_order.hpp"

#include "domain/errors/area_errors.hpp"
#include "domain/trading/trading_rules.hpp"

namespace ferrovane::domain::trading {

PurchaseOrderStatus purchase_status_from_text(std::string_view text) {
  if (text == "confirmed") return PurchaseOrderStatus::Confirmed;
  if (text == "received") return PurchaseOrderStatus::Received;
  if (text == "cancelled") return PurchaseOrderStatus::Cancelled;
  return PurchaseOrderStatus::Draft;
}

std::string_view purchase_status_name(PurchaseOrderStatus status) {
  switch (status) {
    case PurchaseOrderStatus::Draft:
      return "Draft";
    case PurchaseOrderStatus::Confirmed:
      return "Confirmed";
    case PurchaseOrderStatus::Received:
      return "Received";
    case PurchaseOrderStatus::Cancelled:
      return "Cancelled";
  }
  return "Draft";
}

// Only an absent number falls back to the id; a number that is present but empty is returned as it
// is.
std::string order_label(const PurchaseOrder& order) {
  return order.po_number ? *order.po_number : order.id.to_string();
}

void set_line_prices(PurchaseOrderItem& line, const shared::Decimal& unit_price,
                     const shared::Decimal& tax_rate, const shared::Decimal& discount_rate) {
  // The rounded fields feed line_figures, so the total agrees with the prices and rates kept on
  // the line. Stock quantity and entry must be set beforehand; with an entry present, the total
  // ignores unit_price.
  line.unit_price = stored_amount(unit_price);
  line.tax_rate = stored_amount(tax_rate);
  line.discount_rate = stored_amount(discount_rate);
  line.line_total = stored_amount(line_figures(line.stock_quantity, line.unit_price, line.entered,
                                               line.tax_rate, line.discount_rate)
                                      .line_total);
}

void recompute_amounts(PurchaseOrder& order, const std::vector<PurchaseOrderItem>& lines) {
  const auto amounts = purchase_amounts(line_sums(lines), order.shipping_amount);
  order.subtotal = amounts.subtotal;
  order.discount_amount = amounts.discount_amount;
  order.tax_amount = amounts.tax_amount;
  order.total_amount = amounts.total_amount;
}

PurchaseAmounts purchase_amounts(const LineSums& sums, const shared::Decimal& shipping_amount) {
  // The total is rounded once, from the sums as passed in: 100 - 10 + 9 + 5 shipping gives 104.
  return {stored_amount(sums.subtotal), stored_amount(sums.discount), stored_amount(sums.tax),
          stored_amount(sums.subtotal - sums.discount + sums.tax + shipping_amount)};
}

bool fully_received(const std::vector<PurchaseOrderItem>& lines) {
  for (const auto& l : lines) {
    // Receiving more than ordered also counts as full; the damaged quantity plays no part.
    if (l.received_quantity < l.stock_quantity) return false;
  }
  return true;
}

void validate_line_values(const shared::Decimal& quantity, const shared::Decimal& unit_price,
                          const shared::Decimal& tax_rate, const shared::Decimal& discount_rate) {
  using errors::TradingError;
  // Zero is refused for the quantity but accepted for the price below.
  if (!quantity.is_positive()) {
    throw TradingError(TradingError::Variant::Validation, "Quantity must be greater than zero");
  }
  if (unit_price.is_negative()) {
    throw TradingError(TradingError::Variant::Validation, "Unit price cannot be negative");
  }
  validate_rates(tax_rate, discount_rate);
}

}  // namespace ferrovane::domain::trading
