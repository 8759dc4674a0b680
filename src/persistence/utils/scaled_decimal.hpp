// A sum the database added as whole units of 10^-places (the scaled-integer sums that keep
// SQLite's floating point out of money: SUM(CAST(ROUND(x * 10000) AS INTEGER))), as a Decimal.
#pragma once

#include <cstdint>

#include "domain/shared/decimal.hpp"

namespace ferrovane::persistence::utils {

// Exact for every 64-bit count, the most negative one included.
inline domain::shared::Decimal decimal_from_scaled(std::int64_t units, std::uint32_t places = 4) {
  using domain::shared::uint128_t;
  const bool negative = units < 0;
  const auto magnitude =
      negative ? static_cast<uint128_t>(-(units + 1)) + 1 : static_cast<uint128_t>(units);
  return domain::shared::Decimal::from_parts(magnitude, places, negative);
}

}  // namespace ferrovane::persistence::utils
