// What a sales return line says about the goods that came back: their
// condition, and what completing the return does with them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ferrovane::domain::returns {

enum class ItemCondition : std::uint8_t { Good, Damaged, Opened, Unknown };
inline constexpr std::array<std::string_view, 4> kItemConditionTexts = {"good", "damaged", "opened",
                                                                        "unknown"};

// restock: back on hand at the return's location; quarantine and scrap: kept
// out of sellable stock.
enum class RestockAction : std::uint8_t { Restock, Quarantine, Scrap };
inline constexpr std::array<std::string_view, 3> kRestockActionTexts = {"restock", "quarantine",
                                                                        "scrap"};

std::string_view text_of(ItemCondition condition);
std::string_view text_of(RestockAction action);
// The stored text byte for byte; anything else is none (a decoding error for
// the reader: an unknown action is never taken for "restock").
std::optional<ItemCondition> item_condition_from_text(std::string_view text);
std::optional<RestockAction> restock_action_from_text(std::string_view text);

}  // namespace ferrovane::domain::returns
