/*
 * Holds the rules of a damage case: its texts, its status moves, how much of an order line may
 * still be damaged, and the money a supplier case comes to. The quantity check returns its refusal
 * as text, while a missing unit cost throws. These functions change no stored state; they work on
 * the values passed in.
 */
#include "domain/returns/damage_case.hpp"

#include <map>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_lifecycles.hpp"

namespace ferrovane::domain::returns {

using shared::Decimal;

std::string_view text_of(DamageCaseKind kind) {
  return kDamageCaseKindTexts[static_cast<std::size_t>(kind)];
}

std::string_view text_of(DamageCaseStatus status) {
  return kDamageCaseStatusTexts[static_cast<std::size_t>(status)];
}

std::string_view name_of(DamageCaseStatus status) {
  // Indexed by the enum value, so the names must stay in the order of DamageCaseStatus.
  static constexpr std::array<std::string_view, 3> kNames = {"Draft", "Completed", "Cancelled"};
  return kNames[static_cast<std::size_t>(status)];
}

std::optional<DamageCaseKind> kind_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kDamageCaseKindTexts.size(); ++i) {
    if (kDamageCaseKindTexts[i] == text) return static_cast<DamageCaseKind>(i);
  }
  return std::nullopt;
}

std::optional<DamageCaseStatus> status_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kDamageCaseStatusTexts.size(); ++i) {
    if (kDamageCaseStatusTexts[i] == text) return static_cast<DamageCaseStatus>(i);
  }
  return std::nullopt;
}

// The move is looked up by the stored texts, while the refusal shows the capitalised names.
std::optional<std::string> refused_transition(DamageCaseStatus from, DamageCaseStatus to) {
  // The case's life, the one the server checks pushed cases by.
  if (shared::lifecycle::allows(shared::lifecycle::kDamageCase, text_of(from), text_of(to)))
    return std::nullopt;
  return "Invalid status transition: from " + std::string(name_of(from)) + " to " +
         std::string(name_of(to));
}

// Can fall below zero: received 5, damaged 4 and returned 2 give -1, and then even a sum of 0 is
// refused.
Decimal OrderLineStock::available() const {
  return received - damaged - returned;
}

std::optional<std::string> availability_failure(
    const std::vector<DamageLine>& lines,
    const std::unordered_map<shared::Uuid, OrderLineStock>& order_lines) {
  // Sums per order line, in the order the lines first name them.
  std::vector<shared::Uuid> order;
  std::map<shared::Uuid, std::pair<Decimal, shared::Uuid>> sums;  // line -> (sum, first product)
  for (const auto& line : lines) {
    // Skipping order lines that are not in the map also guarantees that the `at` lookup further
    // down finds its entry.
    if (!line.po_item_id || !order_lines.contains(*line.po_item_id)) continue;
    // When an order line is named again, try_emplace leaves the entry alone, so the message names
    // the product of the first case line.
    auto [it, fresh] = sums.try_emplace(*line.po_item_id, Decimal{}, line.product_id);
    if (fresh) order.push_back(*line.po_item_id);
    it->second.first += line.stock_quantity;  // throws DecimalError on overflow
  }
  // The map is sorted by id; walking `order` instead reports the failing order line that the case
  // names first.
  for (const auto& id : order) {
    const auto& [sum, product] = sums.at(id);
    const Decimal available = order_lines.at(id).available();
    if (sum > available) {
      return "Damaged quantity " + Decimal::to_text(sum) +
             " exceeds received-but-undamaged quantity of " + Decimal::to_text(available) +
             " for item " + product.to_string();
    }
  }
  return std::nullopt;
}

// One line without a cost throws, so no partial total is returned.
Decimal supplier_damage_total(const std::vector<CostedLine>& lines) {
  Decimal total;
  for (const auto& line : lines) {
    if (!line.unit_cost) {
      throw errors::ReturnsError(errors::ReturnsError::Variant::Validation,
                                 std::string("Supplier damage items require a unit cost"));
    }
    total += line.stock_quantity * *line.unit_cost;  // throws DecimalError on overflow
  }
  return total;
}

Decimal order_allocation(const Decimal& damage_total, const Decimal& order_total,
                         const Decimal& allocated) {
  Decimal open = order_total - allocated;
  // An order allocated beyond its total has nothing open: total 100 and allocated 120 give 0. With
  // 70 allocated, 30 is open, and damage of 50 is cut to 30.
  if (open.is_negative()) open = Decimal{};
  return damage_total < open ? damage_total : open;
}

}  // namespace ferrovane::domain::returns
