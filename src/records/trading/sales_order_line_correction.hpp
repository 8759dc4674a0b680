// The correction of one sales-order or purchase-order line: the tagged action
// (remove, edit, replace) and the request that carries it.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "domain/shared/value_types.hpp"
#include "records/record.hpp"

namespace ferrovane::records::trading {

namespace ds = ferrovane::domain::shared;

// Carries no fields: the line to drop is named by item_id in the request. As the variant's first
// alternative, it is also what a default-constructed action holds.
struct CorrectLineRemove {
  friend bool operator==(const CorrectLineRemove&, const CorrectLineRemove&) = default;
};

// New figures for a line that keeps its product and unit. No member is optional, so there is no
// way to say "leave this one as it is": a change of quantity from 5 to 6 still sends the price and
// both rates.
struct CorrectLineEdit {
  ds::Quantity quantity;
  ds::Money unit_price;
  ds::Decimal tax_rate;
  ds::Decimal discount_rate;
};

// Edit's four figures plus the product and unit they apply to. product_id is not optional, so a
// replacement cannot describe a line without a product, though SalesOrderItemRecord can.
struct CorrectLineReplace {
  ds::EntityId product_id;
  ds::EntityId unit_id;
  ds::Quantity quantity;
  ds::Money unit_price;
  ds::Decimal tax_rate;
  ds::Decimal discount_rate;
};

using CorrectSalesOrderLineActionRequest =
    std::variant<CorrectLineRemove, CorrectLineEdit, CorrectLineReplace>;

struct CorrectSalesOrderLineRequest {
  ds::EntityId item_id;
  std::int64_t version = 0;
  std::string reason;
  // Set this explicitly: left alone, the variant holds CorrectLineRemove and the request asks for
  // the line's removal.
  CorrectSalesOrderLineActionRequest action;
};

}  // namespace ferrovane::records::trading

namespace ferrovane::records {

template <>
inline constexpr auto describe<trading::CorrectLineEdit> = struct_variant<trading::CorrectLineEdit>(
    "CorrectSalesOrderLineActionRequest::Edit",
    req<&trading::CorrectLineEdit::quantity>("quantity"),
    req<&trading::CorrectLineEdit::unit_price>("unitPrice"),
    req<&trading::CorrectLineEdit::tax_rate>("taxRate"),
    req<&trading::CorrectLineEdit::discount_rate>("discountRate"));

template <>
inline constexpr auto describe<trading::CorrectLineReplace> =
    struct_variant<trading::CorrectLineReplace>(
        "CorrectSalesOrderLineActionRequest::Replace",
        req<&trading::CorrectLineReplace::product_id>("productId"),
        req<&trading::CorrectLineReplace::unit_id>("unitId"),
        req<&trading::CorrectLineReplace::quantity>("quantity"),
        req<&trading::CorrectLineReplace::unit_price>("unitPrice"),
        req<&trading::CorrectLineReplace::tax_rate>("taxRate"),
        req<&trading::CorrectLineReplace::discount_rate>("discountRate"));

// The pairs name no C++ type, so their order has to follow the variant's alternatives: remove is
// index 0, edit 1, replace 2. Reordering one list without the other would attach a tag to the
// wrong action.
template <>
inline constexpr auto describe_tagged<trading::CorrectSalesOrderLineActionRequest> =
    tagged<trading::CorrectSalesOrderLineActionRequest>(
        "CorrectSalesOrderLineActionRequest", "type",
        {{"remove", "Remove"}, {"edit", "Edit"}, {"replace", "Replace"}});

template <>
inline constexpr auto describe<trading::CorrectSalesOrderLineRequest> =
    record<trading::CorrectSalesOrderLineRequest>(
        "CorrectSalesOrderLineRequest",
        req<&trading::CorrectSalesOrderLineRequest::item_id>("itemId"),
        req<&trading::CorrectSalesOrderLineRequest::version>("version"),
        req<&trading::CorrectSalesOrderLineRequest::reason>("reason"),
        req<&trading::CorrectSalesOrderLineRequest::action>("action"));

}  // namespace ferrovane::records
