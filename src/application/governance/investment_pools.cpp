/*
 * Stores a tenant's profit pools and reads them back with their periods. Create and update share
 * two steps: build_pool turns the request into a complete new pool without touching the database,
 * and validate_pool_input then locks the tenant and tests the pool against investments, plans and
 * other pools. An update puts the stored pool's identity back between the two, so the second step
 * judges the pool exactly as it will be written. Audit rows and commit close each change.
 */
#include "application/governance/investment_pools.hpp"

#include "application/governance/investment_plans.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "persistence/schema/server_columns.hpp"
#include "records/record.hpp"

namespace ferrovane::application::governance::investment_pools {

namespace {

namespace rg = records::governance;
namespace dg = domain::governance;
namespace plans = investment_plans;
using domain::errors::GovernanceError;
using domain::shared::Uuid;
namespace lifecycle = domain::shared::lifecycle;

constexpr std::string_view kPoolResource = "investment_profit_pool";
// Names the table whose server column rules are looked up; the audit rows carry kPoolResource
// instead.
constexpr std::string_view kPoolTable = "investment_profit_pools";

nlohmann::json pool_state(const rg::InvestmentPoolRecord& record) {
  return records::to_value(record);
}

// Dates the server's columns cannot hold are refused with the text every
// other command's row gets from the same column rules (persistence/schema),
// before the local table's checks compare them as texts.
void check_server_dates(const dg::ProfitPool& p) {
  // The order decides which text the caller sees: the first failure throws, so with both dates
  // wrong only start_date is reported.
  const std::pair<std::string_view, const std::optional<std::string>> dates[] = {
      {"start_date", p.start_date}, {"end_date", p.end_date}};
  for (const auto& [column, value] : dates) {
    const auto* rule = persistence::schema::find_server_column(kPoolTable, column);
    // A date left out, or a column without a rule, has nothing to be tested against.
    if (rule == nullptr || !value) continue;
    if (auto failure = persistence::schema::column_value_failure(*rule, nlohmann::json(*value)))
      throw GovernanceError(GovernanceError::Variant::Validation, *failure);
  }
}

// Builds a pool from either request type. Status and version stay at the defaults of ProfitPool,
// and the pool and its members all get new ids; an update has to replace these afterwards.
template <class Request>
dg::ProfitPool build_pool(const GovernanceServices& s, const Uuid& tenant_id, const Request& req) {
  const auto now = s.clock.now();
  dg::ProfitPool p;
  p.id = s.ids.new_v7();
  p.tenant_id = tenant_id;
  p.created_at = now;
  p.updated_at = now;
  p.scope = dg::plan::parse_scope(req.scope);
  p.period = dg::plan::parse_period(req.period);
  p.name = req.name;
  p.location_id = req.location_id;
  p.product_ids = req.product_ids;
  p.retained_percent = req.retained_percent;
  p.start_date = req.start_date;
  p.end_date = req.end_date;
  p.notes = req.notes;
  for (const auto& m : req.members)
    p.members.push_back(dg::PoolMember{s.ids.new_v7(), m.investment_id, m.share_percent});
  check_server_dates(p);
  steps::rule([&] { dg::pool::validate(p); });
  return p;
}

// The rules again, the tenant locked, the members' investments found and,
// unless the pool is closed, its share of the profit checked.
void validate_pool_input(const GovernanceServices& s, persistence::db::Executor& tx,
                         const dg::ProfitPool& pool) {
  // An update changes ids, version and status after build_pool ran the rules, so they run on the
  // final pool too.
  steps::rule([&] { dg::pool::validate(pool); });
  // The same lock save_plan takes, so that a plan and a pool saved at the same time for one tenant
  // cannot both claim the same free share. It must precede the reads below.
  s.pools.lock_tenant(tx, pool.tenant_id);
  // Only the lookup matters and its result is dropped: a member whose investment is not found ends
  // the save here.
  for (const auto& m : pool.members) s.investments.find_by_id(tx, pool.tenant_id, m.investment_id);
  // A closed pool needs no room in the profit, so it can be saved even when others have filled it.
  // Its members were still looked up above.
  if (pool.status == dg::PoolStatus::Closed) return;
  // Only active pools count among the others, yet the pool at hand is weighed even as a draft. If
  // active plans and pools hold 70 percent and a draft claims 40 over the same dates, the total of
  // 110 refuses the draft now and not first when it becomes active.
  std::vector<dg::ShareClaim> claims;
  for (const auto& plan : s.plans.list(tx, pool.tenant_id))
    if (dg::plan::claims_profit(plan)) claims.push_back(dg::plan::claim_of(plan));
  for (const auto& other : s.pools.list(tx, pool.tenant_id))
    if (other.status == dg::PoolStatus::Active) claims.push_back(dg::pool::claim_of(other));
  dg::plan::check_profit_share_total(dg::pool::claim_of(pool), claims);
}

}  // namespace

std::vector<rg::InvestmentPoolRecord> list(const GovernanceServices& s, const Uuid& tenant_id) {
  steps::require(s, plans::kPlanList);
  auto tx = steps::begin_read(s);
  const auto pools = s.pools.list(tx, tenant_id);
  steps::commit(tx);
  std::vector<rg::InvestmentPoolRecord> out;
  out.reserve(pools.size());
  for (const auto& p : pools) out.push_back(rg::to_record(p));
  return out;
}

rg::InvestmentPoolRecord get(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& id) {
  steps::require(s, plans::kPlanRead);
  auto tx = steps::begin_read(s);
  const auto pool = s.pools.find_by_id(tx, tenant_id, id);
  steps::commit(tx);
  return rg::to_record(pool);
}

std::vector<rg::PoolPeriodRecord> periods(const GovernanceServices& s, const Uuid& tenant_id,
                                          const Uuid& pool_id) {
  steps::require(s, plans::kPlanRead);
  auto tx = steps::begin_read(s);
  // Called for its refusal alone: an unknown pool is an error, whereas a known pool without
  // periods answers an empty list.
  s.pools.find_by_id(tx, tenant_id, pool_id);
  const auto stored = s.pools.list_periods(tx, tenant_id, pool_id);
  steps::commit(tx);
  std::vector<rg::PoolPeriodRecord> out;
  out.reserve(stored.size());
  for (const auto& p : stored) out.push_back(rg::to_record(p));
  return out;
}

rg::PoolPeriodRecord period_get(const GovernanceServices& s, const Uuid& tenant_id,
                                const Uuid& id) {
  steps::require(s, plans::kPlanRead);
  auto tx = steps::begin_read(s);
  const auto period = s.pools.find_period(tx, tenant_id, id);
  steps::commit(tx);
  return rg::to_record(period);
}

rg::InvestmentPoolRecord create(const GovernanceServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const rg::CreatePoolRequest& req) {
  steps::require(s, plans::kPlanCreate);
  auto tx = steps::begin(s);
  const auto pool = build_pool(s, tenant_id, req);
  validate_pool_input(s, tx, pool);
  const auto record = rg::to_record(s.pools.create(tx, pool));
  // The action is the plans' code, so only the resource type tells a pool's audit row from a
  // plan's.
  steps::audit(s, tx, tenant_id, user_id, std::string(plans::kPlanCreate),
               std::string(kPoolResource), record.id, std::nullopt, pool_state(record));
  steps::commit(tx);
  return record;
}

rg::InvestmentPoolRecord update(const GovernanceServices& s, const Uuid& tenant_id,
                                const Uuid& user_id, const rg::UpdatePoolRequest& req) {
  steps::require(s, plans::kPlanUpdate);
  auto tx = steps::begin(s);
  const auto stored = s.pools.find_by_id(tx, tenant_id, req.id);
  const auto status = dg::pool::parse_status(req.status);
  // Judged against the stored status before the pool is rebuilt, and also called when the status
  // stays the same.
  dg::pool::ensure_status_change(stored.status, status);
  // The pool is made anew from the request and not patched, so an optional field left out is
  // cleared. The assignments below restore what build_pool could not know: the id, the caller's
  // version, the creation time and the status.
  auto pool = build_pool(s, tenant_id, req);
  pool.id = req.id;
  pool.version = req.version;
  pool.created_at = stored.created_at;
  pool.status = status;
  // A member of an investment already in the pool keeps its row.
  for (auto& m : pool.members)
    for (const auto& held : stored.members)
      if (held.investment_id == m.investment_id) {
        // With A and B stored and A and C requested, A gets its old row id back, C keeps the new
        // id from build_pool, and B is simply missing from the list handed to the repository.
        m.id = held.id;
        break;
      }
  // Has to follow the status assignment, since a closed status skips the share check.
  validate_pool_input(s, tx, pool);
  const auto after = rg::to_record(s.pools.update(tx, pool));
  steps::audit(s, tx, tenant_id, user_id, std::string(plans::kPlanUpdate),
               std::string(kPoolResource), req.id, pool_state(rg::to_record(stored)),
               pool_state(after));
  steps::commit(tx);
  return after;
}

void remove(const GovernanceServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& id,
            std::int64_t version) {
  steps::require(s, plans::kPlanDelete);
  auto tx = steps::begin(s);
  const auto stored = s.pools.find_by_id(tx, tenant_id, id);
  // The lifecycle table answers whether the stored status may lead to deletion, so the rule is
  // held there and not repeated as a comparison here.
  if (!lifecycle::allows(lifecycle::kProfitPool, dg::text_of(stored.status), lifecycle::kDeleted))
    throw GovernanceError(GovernanceError::Variant::Validation,
                          std::string("only draft pools can be deleted"));
  s.pools.soft_delete(tx, tenant_id, id, version);
  steps::audit(s, tx, tenant_id, user_id, std::string(plans::kPlanDelete),
               std::string(kPoolResource), id, pool_state(rg::to_record(stored)), std::nullopt);
  steps::commit(tx);
}

}  // namespace ferrovane::application::governance::investment_pools
