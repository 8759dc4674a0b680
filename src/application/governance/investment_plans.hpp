// The earning plan use cases: list, get, create, update, pause, end and
// delete (audit resource type "investment_plan"). Saving a plan checks the
// tenant's active profit shares (plans with a basis and active pools) at
// every point the plan covers, and answers warnings for a revenue-based plan
// that overlaps an active pool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "application/governance/governance_services.hpp"
#include "domain/foundation/sync_write_permissions.hpp"
#include "records/governance/plan_records.hpp"

namespace ferrovane::application::governance::investment_plans {

inline constexpr std::string_view kPlanList = "investment_plan:list";
inline constexpr std::string_view kPlanRead = "investment_plan:read";
inline constexpr std::string_view kPlanCreate = "investment_plan:create";
inline constexpr std::string_view kPlanUpdate = domain::foundation::kInvestmentPlanUpdate;
inline constexpr std::string_view kPlanDelete = domain::foundation::kInvestmentPlanDelete;

std::vector<records::governance::InvestmentPlanRecord> list(const GovernanceServices& s,
                                                            const domain::shared::Uuid& tenant_id);
records::governance::InvestmentPlanRecord get(const GovernanceServices& s,
                                              const domain::shared::Uuid& tenant_id,
                                              const domain::shared::Uuid& id);
// The checks before a plan is written: the tenant locked (PostgreSQL), the
// overlap warnings and the profit-share ceiling. Writes nothing.
std::vector<std::string> save_plan(const GovernanceServices& s, persistence::db::Executor& tx,
                                   const domain::shared::Uuid& tenant_id,
                                   const domain::governance::InvestmentEarningPlan& plan);
// A new active plan with its products and audit row, inside the caller's
// transaction: no permission checked, nothing begun or committed.
records::governance::InvestmentPlanRecord create_plan_for_investment(
    const GovernanceServices& s, persistence::db::Executor& tx,
    const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& user_id,
    const records::governance::CreateInvestmentPlanRequest& req);
records::governance::InvestmentPlanRecord create(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::governance::CreateInvestmentPlanRequest& req);
// A complete replacement; an ended plan is refused, and a plan stays with
// the investment it was made for (another investmentId is refused).
records::governance::InvestmentPlanRecord update(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::governance::UpdateInvestmentPlanRequest& req);
// Both need "investment_plan:update" and audit their own action.
records::governance::InvestmentPlanRecord pause(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::governance::InvestmentPlanStatusRequest& req);
records::governance::InvestmentPlanRecord end(
    const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::governance::InvestmentPlanStatusRequest& req);
// Refused while the ledger holds accruals of the plan.
void remove(const GovernanceServices& s, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& id,
            std::int64_t version);

}  // namespace ferrovane::application::governance::investment_plans
