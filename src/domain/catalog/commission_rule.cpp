#include "domain/catalog/commission_rule.hpp"

#include <algorithm>

namespace ferrovane::domain::catalog::commission_rule {

std::optional<std::string> validate_tiers(const std::vector<TierBand>& tiers) {
  if (tiers.empty()) return std::string("Commission tiers cannot be empty");
  std::vector<const TierBand*> ordered;
  ordered.reserve(tiers.size());
  for (const auto& tier : tiers) ordered.push_back(&tier);
  std::stable_sort(ordered.begin(), ordered.end(), [](const TierBand* a, const TierBand* b) {
    return a->min_price < b->min_price;
  });

  const TierBand* previous = nullptr;
  for (const TierBand* tier : ordered) {
    if (tier->max_price && !(tier->min_price < *tier->max_price)) {
      return std::string("Tier minimum price must be less than maximum price");
    }
    if (tier->amount_per_unit.is_negative()) return std::string("Tier amount cannot be negative");
    if (previous != nullptr && (!previous->max_price || *previous->max_price > tier->min_price)) {
      return std::string("Commission tiers overlap");
    }
    previous = tier;
  }
  return std::nullopt;
}

}  // namespace ferrovane::domain::catalog::commission_rule
