// Small records nested in the trading result records: the six money totals
// of an order (snake_case keys, also inside camelCase parents) and the user
// who created a document.
#pragma once

#include <string>

#include "domain/shared/value_types.hpp"
#include "records/record.hpp"

namespace ferrovane::records::trading {

struct OrderAmounts {
  domain::shared::Decimal subtotal;
  domain::shared::Decimal tax_amount;
  domain::shared::Decimal discount_amount;
  domain::shared::Decimal shipping_amount;
  domain::shared::Decimal total_amount;
  domain::shared::Decimal paid_amount;
};

struct TradingUserSummary {
  domain::shared::EntityId id;
  std::string name;
};

}  // namespace ferrovane::records::trading

namespace ferrovane::records {

template <>
inline constexpr auto describe<trading::OrderAmounts> = record<trading::OrderAmounts>(
    "OrderAmounts", req<&trading::OrderAmounts::subtotal, money>("subtotal"),
    req<&trading::OrderAmounts::tax_amount, money>("tax_amount"),
    req<&trading::OrderAmounts::discount_amount, money>("discount_amount"),
    req<&trading::OrderAmounts::shipping_amount, money>("shipping_amount"),
    req<&trading::OrderAmounts::total_amount, money>("total_amount"),
    req<&trading::OrderAmounts::paid_amount, money>("paid_amount"));

template <>
inline constexpr auto describe<trading::TradingUserSummary> = record<trading::TradingUserSummary>(
    "TradingUserSummary", req<&trading::TradingUserSummary::id>("id"),
    req<&trading::TradingUserSummary::name>("name"));

}  // namespace ferrovane::records
