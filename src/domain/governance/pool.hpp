// Profit pools: a share of the profit of the company, one location or chosen
// products, divided among member investments period by period. The pool
// hands out 100 minus its retained percent of each period's profit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/governance/plan.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::governance {

enum class PoolStatus : std::uint8_t { Draft, Active, Closed };

struct PoolMember {
  shared::Uuid id;
  shared::Uuid investment_id;
  shared::Decimal share_percent;
};

struct ProfitPool {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::string name;
  PlanScope scope = PlanScope::Company;
  std::optional<shared::Uuid> location_id;
  shared::Decimal retained_percent;
  PlanPeriod period = PlanPeriod::Monthly;  // monthly or quarterly
  std::string start_date;                   // "%Y-%m-%d"
  std::optional<std::string> end_date;
  PoolStatus status = PoolStatus::Draft;
  std::optional<std::string> notes;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
  std::vector<PoolMember> members;  // by member id
  std::vector<shared::Uuid> product_ids;
};

std::string_view text_of(PoolStatus status);

namespace pool {

PoolStatus status_from_text(std::string_view text);
// The pool's claim on the profit: 100 minus its retained percent.
ShareClaim claim_of(const ProfitPool& pool);
PoolCoverage coverage_of(const ProfitPool& pool);

}  // namespace pool

}  // namespace ferrovane::domain::governance
