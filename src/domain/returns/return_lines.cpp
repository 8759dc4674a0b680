/*
 * Holds the status rules of returns and ties each return line to the order line it sends back.
 * validate_line_limits first matches the lines one by one and checks their prices, then compares
 * the summed quantities with what remains, and last works out whether one order covers the whole
 * return. Breaking a line rule throws, while a refused status move comes back as text.
 */
#include "domain/returns/return_lines.hpp"

#include <map>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_lifecycles.hpp"

namespace ferrovane::domain::returns {

using shared::Decimal;
using shared::Uuid;

namespace {

[[noreturn]] void refuse(std::string text) {
  throw errors::ReturnsError(errors::ReturnsError::Variant::Validation, std::move(text));
}

}  // namespace

std::string_view text_of(ReturnStatus status) {
  return kReturnStatusTexts[static_cast<std::size_t>(status)];
}

std::string_view name_of(ReturnStatus status) {
  static constexpr std::array<std::string_view, 4> kNames = {"Draft", "Approved", "Completed",
                                                             "Cancelled"};
  return kNames[static_cast<std::size_t>(status)];
}

std::optional<ReturnStatus> return_status_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kReturnStatusTexts.size(); ++i) {
    if (kReturnStatusTexts[i] == text) return static_cast<ReturnStatus>(i);
  }
  return std::nullopt;
}

std::optional<std::string> refused_return_transition(ReturnStatus from, ReturnStatus to) {
  if (shared::lifecycle::allows(shared::lifecycle::kSalesReturn, text_of(from), text_of(to)))
    return std::nullopt;
  return "Invalid status transition: from " + std::string(name_of(from)) + " to " +
         std::string(name_of(to));
}

Decimal charged_unit_price(const Decimal& unit_price, const Decimal& discount_rate) {
  // The rate is a percentage: a price of 20 at rate 15 gives 20 - 300 / 100 = 17.
  const Decimal net = unit_price - unit_price * discount_rate / Decimal(100);
  return Decimal::round_half_away_from_zero(net, 4);
}

Decimal ReturnableLine::remaining() const {
  return fulfilled_quantity - returned_quantity;
}

ReturnLineLimitsOutcome validate_line_limits(const std::vector<ReturnableLine>& returnable,
                                             const std::optional<Uuid>& source_order,
                                             const std::vector<ReturnLineCheck>& lines) {
  ReturnLineLimitsOutcome out;
  // Returning early here is what lets `out.matched.front()` below rely on at least one match.
  if (lines.empty()) return out;
  std::map<Uuid, Decimal> sums;
  // Points into `returnable`, which must stay unchanged while this map is in use.
  std::map<Uuid, const ReturnableLine*> used;
  for (const auto& line : lines) {
    const ReturnableLine* match = nullptr;
    if (line.source_line_id) {
      for (const auto& r : returnable) {
        // A named line must also carry the same product. If it does not, the return is refused;
        // there is no fallback to the source order.
        if (r.order_item_id == *line.source_line_id && r.product_id == line.product_id) {
          match = &r;
          break;
        }
      }
    } else if (source_order) {
      for (const auto& r : returnable) {
        if (r.order_id != *source_order || r.product_id != line.product_id) continue;
        // The lowest order_item_id wins, so the choice does not depend on the order of
        // `returnable`.
        if (match == nullptr || r.order_item_id < match->order_item_id) match = &r;
      }
    }
    if (match == nullptr) {
      refuse("Return line for product " + line.product_id.to_string() +
             " must come from a delivered order line of this party");
    }
    // Runs after the null check because `match` is dereferenced; refuse never returns. An equal
    // price passes.
    if (line.price > match->unit_price)
      refuse("Return price cannot exceed the source order line price");
    sums[match->order_item_id] += line.quantity;
    used[match->order_item_id] = match;
    out.matched.push_back(match->order_item_id);
  }
  // Checked only after all lines are summed: quantities 3 and 4 on an order line with 6 remaining
  // pass singly but are refused as 7.
  for (const auto& [id, sum] : sums) {
    if (sum > used.at(id)->remaining()) {
      refuse("Total return quantity cannot exceed the quantity delivered on the source order line");
    }
  }
  const Uuid first = used.at(out.matched.front())->order_id;
  // The order is reported only when all matched lines belong to it; lines from two orders leave
  // source_order_id empty.
  bool one_order = true;
  for (const auto& id : out.matched) one_order = one_order && used.at(id)->order_id == first;
  if (one_order) out.source_order_id = first;
  return out;
}

}  // namespace ferrovane::domain::returns
