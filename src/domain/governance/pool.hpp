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

// One member as the split sees it: eligible when its investment is active
// and started by the period's end.
struct PoolMemberShare {
  shared::Uuid investment_id;
  shared::Decimal share_percent;
  bool eligible = false;
};

struct PoolMemberAllocation {
  shared::Uuid investment_id;
  shared::Decimal share_percent;
  shared::Decimal amount;
  std::optional<shared::Uuid> ledger_entry_id;
};

struct PoolPeriodSplit {
  std::vector<PoolMemberAllocation> allocations;  // member order
  shared::Decimal retained_amount;
  shared::Decimal distributable_amount;
};

// The stored result of one pool for one period.
struct PoolPeriod {
  shared::Uuid id;
  shared::Uuid tenant_id;
  shared::Uuid pool_id;
  std::string pool_name;
  std::string period_start;  // "%Y-%m-%d"
  std::string period_end;
  shared::Decimal revenue;
  shared::Decimal returns;
  shared::Decimal cogs;
  shared::Decimal returned_cost;
  shared::Decimal gross_profit;
  shared::Decimal retained_percent;
  shared::Decimal retained_amount;
  shared::Decimal distributable_amount;
  shared::Timestamp computed_at;
  std::vector<PoolMemberAllocation> allocations;
  std::int64_t version = 0;
  std::optional<shared::Timestamp> deleted_at;
  shared::Timestamp created_at;
  shared::Timestamp updated_at;
};

namespace pool {

PoolStatus status_from_text(std::string_view text);
// Exact texts; GovernanceError Validation "unknown pool status" otherwise.
PoolStatus parse_status(std::string_view text);
// draft -> any; active -> active or closed; closed -> nothing.
// GovernanceError Validation "pool status transition is not allowed".
void ensure_status_change(PoolStatus from, PoolStatus to);
// The pool rules in order (name, retained percent, period, scope, products,
// dates, members); the first broken one throws DomainError Validation.
// Percents are taken as given: more than four places once trailing zeros
// are dropped is refused.
void validate(const ProfitPool& pool);
void validate_members(const std::vector<PoolMember>& members);
// The split of one period's gross profit: nothing of a loss; the target
// 100 - retained percent of it; each eligible member its share of the target
// rounded half to even to two places, never beyond what is left of the
// target (cut to two places), so the retained part is never eaten by
// rounding; what is not handed out stays retained.
PoolPeriodSplit compute_period(const shared::Decimal& gross_profit,
                               const shared::Decimal& retained_percent,
                               const std::vector<PoolMemberShare>& members);
// The pool's claim on the profit: 100 minus its retained percent.
ShareClaim claim_of(const ProfitPool& pool);
PoolCoverage coverage_of(const ProfitPool& pool);

}  // namespace pool

}  // namespace ferrovane::domain::governance
