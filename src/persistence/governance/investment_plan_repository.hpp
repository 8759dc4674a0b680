// The investment_earning_plans table with the products of each plan
// (investment_plan_products), on the handle each operation is given.
// Failures are GovernanceError: Validation for a broken plan rule or an
// unreadable date, Conflict for a stale version, Repository with the
// database text otherwise.
#pragma once

#include <vector>

#include "domain/governance/plan.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::governance {

class InvestmentPlanRepository {
 public:
  InvestmentPlanRepository(const domain::shared::Clock& clock, domain::shared::IdGenerator& ids)
      : clock_(clock), ids_(ids) {}

  // The live plan with its products; InvestmentPlanNotFound otherwise.
  domain::governance::InvestmentEarningPlan find_by_id(db::Executor& tx,
                                                       const domain::shared::Uuid& tenant_id,
                                                       const domain::shared::Uuid& id) const;
  // Every live plan of the tenant, oldest first, with its products.
  std::vector<domain::governance::InvestmentEarningPlan> list(
      db::Executor& tx, const domain::shared::Uuid& tenant_id) const;
  // The plan rules again, the dates read; the row and one product row per
  // product. Returns the plan as stored.
  domain::governance::InvestmentEarningPlan create(
      db::Executor& tx, domain::governance::InvestmentEarningPlan plan) const;
  // Everything but the investment rewritten, the version the expected one;
  // an ended plan is refused; the product rows replaced.
  domain::governance::InvestmentEarningPlan update(
      db::Executor& tx, domain::governance::InvestmentEarningPlan plan) const;
  domain::governance::InvestmentEarningPlan set_status(db::Executor& tx,
                                                       const domain::shared::Uuid& tenant_id,
                                                       const domain::shared::Uuid& id,
                                                       domain::governance::PlanStatus status,
                                                       std::int64_t expected_version) const;
  void soft_delete(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                   const domain::shared::Uuid& id, std::int64_t expected_version) const;

 private:
  // The live product rows retired (deleted_at and updated_at now, version
  // raised) and one new row per product.
  void replace_products(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                        const domain::shared::Uuid& plan_id,
                        const std::vector<domain::shared::Uuid>& product_ids) const;
  void load_products(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                     std::vector<domain::governance::InvestmentEarningPlan>& plans) const;

  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::governance
