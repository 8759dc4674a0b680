// The vocabularies of stock movements: movement types, ledger reference
// types and adjustment types, with their stored texts, and the check of the
// stock ledger's filter.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/business_date.hpp"
#include "domain/shared/result.hpp"

namespace ferrovane::domain::inventory {

// The letters A-Z lowered; every other byte kept. The texts compared against
// are all ASCII, so no other character can ever match.
std::string ascii_lower(std::string_view text);

enum class MovementType : std::uint8_t {
  Receipt,
  Sale,
  AdjustmentIn,
  AdjustmentOut,
  TransferIn,
  TransferOut,
  TransferOutReversal,
  ReturnIn,
  ReturnOut,
  Damage,
  Correction,
  ProductionIn,
  ProductionOut,
};
inline constexpr std::array<std::string_view, 13> kMovementTypeTexts = {"receipt",
                                                                        "sale",
                                                                        "adjustment_in",
                                                                        "adjustment_out",
                                                                        "transfer_in",
                                                                        "transfer_out",
                                                                        "transfer_out_reversal",
                                                                        "return_in",
                                                                        "return_out",
                                                                        "damage",
                                                                        "correction",
                                                                        "production_in",
                                                                        "production_out"};
constexpr std::string_view to_text(MovementType t) {
  return kMovementTypeTexts[static_cast<std::size_t>(t)];
}
// Any letter case; otherwise "Invalid movement type: " and the text as given.
shared::Result<MovementType> parse_movement_type(std::string_view text);

enum class LedgerReferenceType : std::uint8_t {
  PurchaseOrder,
  SalesOrder,
  Delivery,
  SalesReturn,
  PurchaseReturn,
  DamageCase,
  StockTransfer,
  Adjustment,
  StockTake,
  ProductionOrder,
};
inline constexpr std::array<std::string_view, 10> kLedgerReferenceTypeTexts = {
    "purchase_order", "sales_order",    "delivery",   "sales_return", "purchase_return",
    "damage_case",    "stock_transfer", "adjustment", "stock_take",   "production_order"};
constexpr std::string_view to_text(LedgerReferenceType t) {
  return kLedgerReferenceTypeTexts[static_cast<std::size_t>(t)];
}

enum class AdjustmentType : std::uint8_t { Add, Remove, Set };
inline constexpr std::array<std::string_view, 3> kAdjustmentTypeTexts = {"add", "remove", "set"};
constexpr std::string_view to_text(AdjustmentType t) {
  return kAdjustmentTypeTexts[static_cast<std::size_t>(t)];
}
// Any letter case; otherwise "Invalid adjustment type: " and the text as given.
shared::Result<AdjustmentType> parse_adjustment_type(std::string_view text);

// The filter of the ledger reads as far as it is checked: one movement type,
// or one of the groups "transfer", "adjustment" and "production" (exact
// case), and a range of days.
struct LedgerFilter {
  std::optional<std::string> movement_type;
  std::optional<shared::BusinessDate> date_from;
  std::optional<shared::BusinessDate> date_to;
};

// The movement types a group text stands for; none for any other text.
std::optional<std::array<MovementType, 2>> movement_type_group(std::string_view text);

// Throws InventoryError: InvalidMovementType for a type that is neither a
// group nor a movement type; Validation "Invalid ledger date range" when
// date_to is before date_from.
void parse_ledger_filter(const LedgerFilter& filter);

}  // namespace ferrovane::domain::inventory
