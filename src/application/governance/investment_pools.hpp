// The profit pool use cases: list, get, the periods of a pool, one period,
// create, update (with its status) and delete (audit resource type
// "investment_profit_pool"). There is no pool permission: pools are read
// and written under the earning plans' codes. A pool that is not closed must
// fit, with the shares it hands out, into what the active plans with a basis
// and the active pools leave at every point it covers.
#pragma once

#include <vector>

#include "application/governance/governance_services.hpp"
#include "records/governance/pool_records.hpp"

namespace ferrovane::application::governance::investment_pools {

std::vector<records::governance::InvestmentPoolRecord> list(const GovernanceServices& s,
                                                            const domain::shared::Uuid& tenant_id);
records::governance::InvestmentPoolRecord get(const GovernanceServices& s,
                                              const domain::shared::Uuid& tenant_id,
                                              const domain::shared::Uuid& id);
std::vector<records::governance::PoolPeriodRecord> periods(const GovernanceServices& s,
                                                           const domain::shared::Uuid& tenant_id,
                                                           const domain::shared::Uuid& pool_id);
records::governance::PoolPeriodRecord period_get(const GovernanceServices& s,
                                                 const domain::shared::Uuid& tenant_id,
                                                 const domain::shared::Uuid& id);
records::governance::InvestmentPoolRecord create(const GovernanceServices& s,
                                                 const domain::shared::Uuid& tenant_id,
                                                 const domain::shared::Uuid& user_id,
                                                 const records::governance::CreatePoolRequest& req);
records::governance::InvestmentPoolRecord update(const GovernanceServices& s,
                                                 const domain::shared::Uuid& tenant_id,
                                                 const domain::shared::Uuid& user_id,
                                                 const records::governance::UpdatePoolRequest& req);
// Drafts only.
void remove(const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);

}  // namespace ferrovane::application::governance::investment_pools
