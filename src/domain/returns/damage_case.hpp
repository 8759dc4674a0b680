// Damage cases: goods found damaged at a location, either received from a
// supplier on a purchase order (kind supplier, priced at the lines' unit
// costs) or damaged in the business's own hands (kind in_house).
//
// Status life:
//   (none) --create--> draft --update--> draft
//   draft --complete--> completed   (stock out; a supplier case also settles money)
//   draft --cancel--> cancelled
// completed and cancelled are final.
//
// The availability rule holds goods to what is still on hand from the order
// line: received - already damaged - sent back on live purchase returns,
// against the sum of every line of the case that names the order line (two
// lines of 4 on 6 available are refused together, not passed one by one).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::returns {

enum class DamageCaseKind : std::uint8_t { Supplier, InHouse };
inline constexpr std::array<std::string_view, 2> kDamageCaseKindTexts = {"supplier", "in_house"};

enum class DamageCaseStatus : std::uint8_t { Draft, Completed, Cancelled };
inline constexpr std::array<std::string_view, 3> kDamageCaseStatusTexts = {"draft", "completed",
                                                                           "cancelled"};

std::string_view text_of(DamageCaseKind kind);
std::string_view text_of(DamageCaseStatus status);
// "Draft", "Completed", "Cancelled": the names status-transition texts show.
std::string_view name_of(DamageCaseStatus status);

// The stored texts, byte for byte; any other text is none (the reader then
// fails the row: an unknown kind is never taken for in_house, nor an unknown
// status for draft).
std::optional<DamageCaseKind> kind_from_text(std::string_view text);
std::optional<DamageCaseStatus> status_from_text(std::string_view text);

// The moves the case's life lists (only a draft moves, and never to
// itself): the text of the refusal, or none.
std::optional<std::string> refused_transition(DamageCaseStatus from, DamageCaseStatus to);

// One case line as the availability rule sees it.
struct DamageLine {
  shared::Uuid product_id;
  std::optional<shared::Uuid> po_item_id;
  shared::Decimal stock_quantity;
};

// What an order line still holds for damage: received, damaged and returned.
struct OrderLineStock {
  shared::Decimal received;
  shared::Decimal damaged;
  shared::Decimal returned;  // on live (not cancelled) purchase returns
  [[nodiscard]] shared::Decimal available() const;
};

// The first order line whose case lines, added up, exceed what it still
// holds: "Damaged quantity <sum> exceeds received-but-undamaged quantity of
// <available> for item <product>". Lines naming no order line, or a line
// that is not on the order, have no limit.
std::optional<std::string> availability_failure(
    const std::vector<DamageLine>& lines,
    const std::unordered_map<shared::Uuid, OrderLineStock>& order_lines);

// The supplier's money: the sum of quantity x unit cost over the lines.
// Each line must carry a cost (Validation "Supplier damage items require a
// unit cost"); throws shared::DecimalError on overflow.
struct CostedLine {
  shared::Decimal stock_quantity;
  std::optional<shared::Decimal> unit_cost;
};
shared::Decimal supplier_damage_total(const std::vector<CostedLine>& lines);

// The part of the damage set against the order: the smaller of the total
// and what is still open on the order (total - allocated, never below zero).
shared::Decimal order_allocation(const shared::Decimal& damage_total,
                                 const shared::Decimal& order_total,
                                 const shared::Decimal& allocated);

}  // namespace ferrovane::domain::returns
