// The profit-and-loss figures of accrual periods for a plan's or pool's
// scope: the whole tenant, one location (none without a location) or chosen
// products (none without products). One day-by-day statement over the range
// the periods cover (one for the tenant and all its branches together), each
// period's figures summed exactly from its days.
#pragma once

#include <optional>
#include <vector>

#include "domain/governance/accrual.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::governance {

// In the order of `periods`. Failures are GovernanceError (Validation for a
// day that does not read, Repository otherwise).
std::vector<domain::governance::PeriodSalesBase> period_bases(
    db::Executor& tx, const domain::shared::Uuid& tenant_id, domain::governance::PlanScope scope,
    const std::optional<domain::shared::Uuid>& location_id,
    const std::vector<domain::shared::Uuid>& product_ids,
    const std::vector<domain::governance::AccrualPeriod>& periods);

// The periods of the whole tenant (no location) and of branches, read by one
// statement grouped by day and branch over the range all of them cover: each
// gets the figures period_bases gives for its scope. In the order of `asks`.
struct BranchAsk {
  std::optional<domain::shared::Uuid> location_id;  // none: the whole tenant
  std::vector<domain::governance::AccrualPeriod> periods;
};
std::vector<std::vector<domain::governance::PeriodSalesBase>> branch_period_bases(
    db::Executor& tx, const domain::shared::Uuid& tenant_id, const std::vector<BranchAsk>& asks);

}  // namespace ferrovane::persistence::governance
