// What sales and purchase returns share: their status life and the rule that
// holds a return's lines to the order lines of the same party they send back.
//
// Status life of a return:
//   draft --approve--> approved --complete/close--> completed
//   draft or approved --cancel--> cancelled
// completed and cancelled are final; no status moves to itself.
//
// The line rule: every line comes from a returnable order line of the party
// (the one it names, carrying the same product; or, naming none, the oldest
// line of that product on the order the document names), is not priced
// above what it charged (per stock unit, after its discount), and the lines on one order line
// together stay within what is left of it: fulfilled - already on other live returns.
// Drafting checks the whole rule; completing or closing holds the lines to
// what is left again (application/returns), as a return of the same goods
// entered on another device may have arrived since.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::returns {

enum class ReturnStatus : std::uint8_t { Draft, Approved, Completed, Cancelled };
inline constexpr std::array<std::string_view, 4> kReturnStatusTexts = {"draft", "approved",
                                                                       "completed", "cancelled"};

std::string_view text_of(ReturnStatus status);
// "Draft", "Approved", "Completed", "Cancelled".
std::string_view name_of(ReturnStatus status);
// The stored text byte for byte; anything else is none (a decoding error for
// the reader, never taken for a draft).
std::optional<ReturnStatus> return_status_from_text(std::string_view text);

// The text of a refused move ("Invalid status transition: from Draft to
// Completed"), or none when the move is allowed.
std::optional<std::string> refused_return_transition(ReturnStatus from, ReturnStatus to);

// One order line of the party with what can still be sent back on it.
struct ReturnableLine {
  shared::Uuid order_item_id;
  shared::Uuid order_id;
  shared::Uuid product_id;
  shared::Decimal unit_price;          // charged per stock unit (after the line's discount)
  shared::Decimal fulfilled_quantity;  // delivered or received (less damaged, for purchases)
  shared::Decimal returned_quantity;   // on other returns that are not cancelled
  [[nodiscard]] shared::Decimal remaining() const;
};

// One line of a return as the rule sees it.
struct ReturnLineCheck {
  shared::Uuid product_id;
  shared::Decimal quantity;  // stock units
  shared::Decimal price;     // per stock unit
  std::optional<shared::Uuid> source_line_id;
};

struct ReturnLineLimitsOutcome {
  std::vector<shared::Uuid> matched;  // one order line per request line, in order
  std::optional<shared::Uuid> source_order_id;
};

// What an order line charged for one stock unit: its price less its discount
// (a percentage), kept to four places.
shared::Decimal charged_unit_price(const shared::Decimal& unit_price,
                                   const shared::Decimal& discount_rate);

// The rule above; throws errors::ReturnsError Validation with its text:
// "Return line for product <id> must come from a delivered order line of
// this party", "Return price cannot exceed the source order line price",
// "Total return quantity cannot exceed the quantity delivered on the source
// order line".
ReturnLineLimitsOutcome validate_line_limits(const std::vector<ReturnableLine>& returnable,
                                             const std::optional<shared::Uuid>& source_order,
                                             const std::vector<ReturnLineCheck>& lines);

}  // namespace ferrovane::domain::returns
