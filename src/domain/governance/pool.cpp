#include "domain/governance/pool.hpp"

namespace ferrovane::domain::governance {

std::string_view text_of(PoolStatus status) {
  switch (status) {
    case PoolStatus::Active:
      return "active";
    case PoolStatus::Closed:
      return "closed";
    case PoolStatus::Draft:
      break;
  }
  return "draft";
}

namespace pool {

PoolStatus status_from_text(std::string_view text) {
  if (text == "active") return PoolStatus::Active;
  if (text == "closed") return PoolStatus::Closed;
  return PoolStatus::Draft;
}

ShareClaim claim_of(const ProfitPool& p) {
  return ShareClaim{p.name,        p.id,          p.scope,
                    p.location_id, p.product_ids, shared::Decimal(100) - p.retained_percent};
}

PoolCoverage coverage_of(const ProfitPool& p) {
  return PoolCoverage{p.name, p.scope, p.location_id, p.product_ids};
}

}  // namespace pool

}  // namespace ferrovane::domain::governance
