/*
 * Converts item conditions and restock actions to and from their stored texts. Both directions use
 * the same tables, by index when writing and by search when reading, so a known text survives the
 * round trip.
 */
#include "domain/returns/sales_return.hpp"

#include <cstddef>

namespace ferrovane::domain::returns {

namespace {

template <class Enum, std::size_t N>
std::optional<Enum> from_text(const std::array<std::string_view, N>& texts, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    // Compared byte for byte, with no lowering or trimming; the index is cast, so table and enum
    // must share one order.
    if (texts[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view text_of(ItemCondition condition) {
  return kItemConditionTexts[static_cast<std::size_t>(condition)];
}

std::string_view text_of(RestockAction action) {
  return kRestockActionTexts[static_cast<std::size_t>(action)];
}

std::optional<ItemCondition> item_condition_from_text(std::string_view text) {
  return from_text<ItemCondition>(kItemConditionTexts, text);
}

std::optional<RestockAction> restock_action_from_text(std::string_view text) {
  return from_text<RestockAction>(kRestockActionTexts, text);
}

}  // namespace ferrovane::domain::returns
