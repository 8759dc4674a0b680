// The price bands of a commission rule: which tier lists a rule may hold.
// Checked by the commission rule use cases before anything is stored.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/shared/decimal.hpp"

namespace ferrovane::domain::catalog::commission_rule {

// One band of unit prices and the commission earned per unit sold in it. No
// max price means the band has no upper end.
struct TierBand {
  shared::Decimal min_price;
  std::optional<shared::Decimal> max_price;
  shared::Decimal amount_per_unit;
};

// Returns the first failure text, or nothing when the list is acceptable:
//   - an empty list: "Commission tiers cannot be empty";
//   - then, walking the bands in ascending order of min price (a stable sort,
//     so equal min prices keep their given order), all checks of one band
//     before the next band's:
//       min price below max price, when there is one
//         ("Tier minimum price must be less than maximum price");
//       amount per unit zero or more ("Tier amount cannot be negative");
//       from the second band on, the previous band ends (has a max price) at
//       or before this band's min price ("Commission tiers overlap").
// Touching bands and gaps between bands are allowed; prices may be negative.
std::optional<std::string> validate_tiers(const std::vector<TierBand>& tiers);

}  // namespace ferrovane::domain::catalog::commission_rule
