/*
 * Reads and changes a tenant's earning plans: the entry points check the permission, open a
 * transaction, do their work in it and commit last. Creating and replacing a plan share one path:
 * the request's fields are copied in, the domain rules run, and save_plan weighs the plan against
 * the other plans and the active pools before the row is written. create_plan_for_investment
 * leaves permission and commit to its caller, so a plan can be made in the same transaction as its
 * investment. Each change writes its audit row in the transaction of the change, so neither is
 * kept without the other.
 */
#include "application/governance/investment_plans.hpp"

#include "domain/errors/area_errors.hpp"
#include "domain/governance/pool.hpp"
#include "records/record.hpp"

namespace ferrovane::application::governance::investment_plans {

namespace {

namespace rg = records::governance;
namespace dg = domain::governance;
using domain::errors::GovernanceError;
using domain::shared::Uuid;

constexpr std::string_view kPlanResource = "investment_plan";

nlohmann::json plan_state(const rg::InvestmentPlanRecord& record) {
  return records::to_value(record);
}

// Create and update both fill a plan from here, since their requests name these fields alike. An
// optional the request leaves out empties the plan's field, which makes an update a full
// replacement. Identity, status, version and times stay with the caller.
template <class Request>
void plan_fields_from(dg::InvestmentEarningPlan& p, const Request& req) {
  p.method = dg::plan::parse_method(req.method);
  p.period = dg::plan::parse_period(req.period);
  p.scope = dg::plan::parse_scope(req.scope);
  // An update starts from a copy of the stored plan, so the old basis has to go first: a request
  // without one would otherwise leave it standing.
  p.profit_basis.reset();
  if (req.profit_basis) p.profit_basis = dg::plan::parse_basis(*req.profit_basis);
  p.investment_id = req.investment_id;
  p.display_name = req.display_name;
  p.location_id = req.location_id;
  p.product_ids = req.product_ids;
  p.profit_share_percent = req.profit_share_percent;
  p.rate_percent = req.rate_percent;
  p.fixed_amount = req.fixed_amount;
  p.target_amount = req.target_amount;
  p.notes = req.notes;
  p.start_date = req.start_date;
  p.end_date = req.end_date;
}

// Pause and end differ only in the status and the audit action; both need kPlanUpdate. The request
// carries just an id and a version here, so no terms change and save_plan is not run. The record
// is read before set_status because the audit row wants both states.
rg::InvestmentPlanRecord change_plan_status(const GovernanceServices& s, const Uuid& tenant_id,
                                            const Uuid& user_id,
                                            const rg::InvestmentPlanStatusRequest& req,
                                            dg::PlanStatus status, std::string_view action) {
  steps::require(s, kPlanUpdate);
  auto tx = steps::begin(s);
  const auto before = rg::to_record(s.plans.find_by_id(tx, tenant_id, req.id));
  const auto after = rg::to_record(s.plans.set_status(tx, tenant_id, req.id, status, req.version));
  steps::audit(s, tx, tenant_id, user_id, std::string(action), std::string(kPlanResource), req.id,
               plan_state(before), plan_state(after));
  steps::commit(tx);
  return after;
}

}  // namespace

std::vector<rg::InvestmentPlanRecord> list(const GovernanceServices& s, const Uuid& tenant_id) {
  steps::require(s, kPlanList);
  auto tx = steps::begin_read(s);
  const auto plans = s.plans.list(tx, tenant_id);
  // The rows are already held in memory, so the transaction ends before they are turned into
  // records.
  steps::commit(tx);
  std::vector<rg::InvestmentPlanRecord> out;
  out.reserve(plans.size());
  for (const auto& p : plans) out.push_back(rg::to_record(p));
  return out;
}

rg::InvestmentPlanRecord get(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  steps::require(s, kPlanRead);
  auto tx = steps::begin_read(s);
  const auto plan = s.plans.find_by_id(tx, tenant_id, id);
  steps::commit(tx);
  return rg::to_record(plan);
}

std::vector<std::string> save_plan(const GovernanceServices& s, persistence::db::Executor& tx,
                                   const Uuid& tenant_id, const dg::InvestmentEarningPlan& plan) {
  // The lock comes before the reads the decision rests on. With 60 percent taken, two saves of 30
  // that both read first would each find 40 free and together bring the total to 120. For the same
  // reason the caller must write the plan in this transaction.
  s.pools.lock_tenant(tx, tenant_id);
  const auto pools = s.pools.list(tx, tenant_id);
  std::vector<dg::PoolCoverage> active_pools;
  std::vector<dg::ShareClaim> pool_claims;
  for (const auto& pool : pools) {
    // Pools in other states neither cause a warning nor take a share. An active one is noted
    // twice: its coverage for the overlap warnings, its claim for the ceiling.
    if (pool.status != dg::PoolStatus::Active) continue;
    active_pools.push_back(dg::pool::coverage_of(pool));
    pool_claims.push_back(dg::pool::claim_of(pool));
  }
  auto warnings = dg::plan::pool_overlap_warnings(plan, active_pools);
  // A plan that claims no profit skips the ceiling and the reading of the other plans, but still
  // gets its warnings.
  if (dg::plan::claims_profit(plan)) {
    std::vector<dg::ShareClaim> claims;
    for (const auto& other : s.plans.list(tx, tenant_id))
      if (dg::plan::claims_profit(other)) claims.push_back(dg::plan::claim_of(other));
    claims.insert(claims.end(), pool_claims.begin(), pool_claims.end());
    // Plans and pools draw on the same profit, so their claims are weighed in one list. A refusal
    // leaves by exception, before the caller has written the plan.
    dg::plan::check_profit_share_total(dg::plan::claim_of(plan), claims);
  }
  return warnings;
}

rg::InvestmentPlanRecord create_plan_for_investment(const GovernanceServices& s,
                                                    persistence::db::Executor& tx,
                                                    const Uuid& tenant_id, const Uuid& user_id,
                                                    const rg::CreateInvestmentPlanRequest& req) {
  const auto now = s.clock.now();
  dg::InvestmentEarningPlan plan;
  plan.id = s.ids.new_v7();
  plan.tenant_id = tenant_id;
  plan.created_at = now;
  plan.updated_at = now;
  plan_fields_from(plan, req);
  // The request has no say in the status: a new plan starts active. It is set before the rules and
  // save_plan look at the plan.
  plan.status = dg::PlanStatus::Active;
  steps::rule([&] { dg::plan::validate(plan); });
  auto warnings = save_plan(s, tx, tenant_id, plan);
  auto record = rg::to_record(s.plans.create(tx, plan));
  // The warnings come from save_plan and not from the stored row, so they are put on the record by
  // hand.
  record.warnings = std::move(warnings);
  steps::audit(s, tx, tenant_id, user_id, std::string(kPlanCreate), std::string(kPlanResource),
               record.id, std::nullopt, plan_state(record));
  return record;
}

rg::InvestmentPlanRecord create(const GovernanceServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const rg::CreateInvestmentPlanRequest& req) {
  steps::require(s, kPlanCreate);
  auto tx = steps::begin(s);
  auto record = create_plan_for_investment(s, tx, tenant_id, user_id, req);
  steps::commit(tx);
  return record;
}

rg::InvestmentPlanRecord update(const GovernanceServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const rg::UpdateInvestmentPlanRequest& req) {
  steps::require(s, kPlanUpdate);
  auto tx = steps::begin(s);
  const auto stored = s.plans.find_by_id(tx, tenant_id, req.id);
  const auto before = rg::to_record(stored);
  // Tested before the request's status is parsed, so a plan closed to editing is refused whatever
  // the request holds.
  dg::plan::ensure_editable(stored.status);
  const auto status = dg::plan::parse_status(req.status);
  // Keeping the status is no transition: an active plan saved as active does not go through the
  // transition rule.
  if (status != stored.status)
    steps::rule([&] { dg::plan::ensure_status_transition(stored.status, status); });
  // The copy keeps what the request does not carry, such as the tenant and the creation time.
  dg::InvestmentEarningPlan plan = stored;
  plan_fields_from(plan, req);
  if (plan.investment_id != stored.investment_id)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("a plan stays with its investment: investmentId cannot "
                                      "change"));
  plan.status = status;
  // The version the caller worked from, not the one just loaded, which would hide a change made in
  // between.
  plan.version = req.version;
  steps::rule([&] { dg::plan::validate(plan); });
  auto warnings = save_plan(s, tx, tenant_id, plan);
  auto after = rg::to_record(s.plans.update(tx, plan));
  after.warnings = std::move(warnings);
  steps::audit(s, tx, tenant_id, user_id, std::string(kPlanUpdate), std::string(kPlanResource),
               req.id, plan_state(before), plan_state(after));
  steps::commit(tx);
  return after;
}

rg::InvestmentPlanRecord pause(const GovernanceServices& s, const Uuid& tenant_id,
                               const Uuid& user_id, const rg::InvestmentPlanStatusRequest& req) {
  return change_plan_status(s, tenant_id, user_id, req, dg::PlanStatus::Paused,
                            "investment_plan:pause");
}

rg::InvestmentPlanRecord end(const GovernanceServices& s, const Uuid& tenant_id,
                             const Uuid& user_id, const rg::InvestmentPlanStatusRequest& req) {
  return change_plan_status(s, tenant_id, user_id, req, dg::PlanStatus::Ended,
                            "investment_plan:end");
}

void remove(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  steps::require(s, kPlanDelete);
  auto tx = steps::begin(s);
  const auto stored = s.plans.find_by_id(tx, tenant_id, id);
  steps::rule([&] { dg::plan::ensure_deletable(stored.status); });
  // The ledger is read for the whole investment, and the plan's id picks out its own accruals. If
  // an investment has two plans and only the other one has accruals, this one can still go.
  dg::plan::ensure_no_posted_accruals(
      s.ledger.list_by_investment(tx, tenant_id, stored.investment_id), id);
  s.plans.soft_delete(tx, tenant_id, id, version);
  steps::audit(s, tx, tenant_id, user_id, std::string(kPlanDelete), std::string(kPlanResource), id,
               plan_state(rg::to_record(stored)), std::nullopt);
  steps::commit(tx);
}

}  // namespace ferrovane::application::governance::investment_plans
