/*
 * Reads a sales order's status and works out what is left to ship and to pay, straight from the
 * fields passed in and without changing them.
 */
#include "domain/trading/sales_order.hpp"

#include "domain/shared/white_space.hpp"

namespace ferrovane::domain::trading {

SalesOrderStatus status_from_text(std::string_view text) {
  if (text == "confirmed") return SalesOrderStatus::Confirmed;
  if (text == "completed") return SalesOrderStatus::Completed;
  if (text == "cancelled") return SalesOrderStatus::Cancelled;
  return SalesOrderStatus::Draft;
}

std::string_view status_name(SalesOrderStatus status) {
  switch (status) {
    case SalesOrderStatus::Draft:
      return "Draft";
    case SalesOrderStatus::Confirmed:
      return "Confirmed";
    case SalesOrderStatus::Completed:
      return "Completed";
    case SalesOrderStatus::Cancelled:
      return "Cancelled";
  }
  return "Draft";
}

shared::Decimal open_stock_quantity(const SalesOrderItem& line) {
  // A custom line has no product, so it never counts as open stock, whatever its quantities say.
  if (!line.product_id) return shared::Decimal();
  return line.stock_quantity - line.shipped_stock_quantity;
}

shared::Decimal unpaid_balance(const SalesOrder& order) {
  // Not held at zero: 100 paid on a total of 80 gives -20.
  return order.total_amount - order.paid_amount;
}

bool is_blank(const std::optional<std::string>& text) {
  return !text || shared::trim_white_space(*text).empty();
}

}  // namespace ferrovane::domain::trading
