// A document line as it was entered: a quantity of the line's own unit and
// the price of one of that unit, both at four places. A line that keeps its
// entry works its figures from it (1 box at 1,700 is 1,700, whatever 1,700 /
// 12 rounds to per piece); the stock-unit quantity and price beside it move
// the stock and cost it. Lines written before lines kept their entry, and
// lines a peer sends without one, have none and are worked per stock unit.
#pragma once

#include <optional>

#include "domain/shared/decimal.hpp"

namespace ferrovane::domain::trading {

struct UnitEntry {
  shared::Decimal quantity;
  shared::Decimal price;
  bool operator==(const UnitEntry&) const = default;
};

// The entry of a stored line from its two columns: both or nothing (a row
// with one of them only is read as having none).
inline std::optional<UnitEntry> unit_entry_of(const std::optional<shared::Decimal>& quantity,
                                              const std::optional<shared::Decimal>& price) {
  if (!quantity || !price) return std::nullopt;
  return UnitEntry{*quantity, *price};
}

}  // namespace ferrovane::domain::trading
