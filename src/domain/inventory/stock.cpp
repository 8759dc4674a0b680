/*
 * Reads the stored texts of stock movements and adjustments back into their enums and checks a
 * ledger filter before use. Both parsers share one table search that lowers the input first, while
 * group texts are matched as given. The filter check tries the groups before the single types and
 * reports a failure by throwing, unlike the parsers, which return a failed Result.
 */
#include "domain/inventory/stock.hpp"

#include "domain/errors/area_errors.hpp"

namespace ferrovane::domain::inventory {

namespace {

template <class E, std::size_t N>
shared::Result<E> parse_text(std::string_view text, const std::array<std::string_view, N>& texts,
                             std::string_view failure) {
  const std::string lower = ascii_lower(text);
  for (std::size_t i = 0; i < N; ++i) {
    // The table position is cast to the enum, so each table must list its texts in enumerator
    // order.
    if (texts[i] == lower) return static_cast<E>(i);
  }
  return shared::fail(std::string(failure) + std::string(text));
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

shared::Result<MovementType> parse_movement_type(std::string_view text) {
  return parse_text<MovementType>(text, kMovementTypeTexts, "Invalid movement type: ");
}

shared::Result<AdjustmentType> parse_adjustment_type(std::string_view text) {
  return parse_text<AdjustmentType>(text, kAdjustmentTypeTexts, "Invalid adjustment type: ");
}

std::optional<std::array<MovementType, 2>> movement_type_group(std::string_view text) {
  using M = MovementType;
  if (text == "transfer") return std::array{M::TransferIn, M::TransferOut};
  if (text == "adjustment") return std::array{M::AdjustmentIn, M::AdjustmentOut};
  if (text == "production") return std::array{M::ProductionIn, M::ProductionOut};
  return std::nullopt;
}

void parse_ledger_filter(const LedgerFilter& filter) {
  using errors::InventoryError;
  // "adjustment" is only a group and "sale" only a type; either passes. "Transfer" is refused,
  // since groups are case-sensitive and no single type has that text.
  if (filter.movement_type && !movement_type_group(*filter.movement_type) &&
      !parse_movement_type(*filter.movement_type)) {
    throw InventoryError(InventoryError::Variant::InvalidMovementType);
  }
  // A range open at either end is accepted, and so is one whose two days are equal.
  if (filter.date_from && filter.date_to && *filter.date_to < *filter.date_from) {
    throw InventoryError(InventoryError::Variant::Validation, "Invalid ledger date range");
  }
}

}  // namespace ferrovane::domain::inventory
