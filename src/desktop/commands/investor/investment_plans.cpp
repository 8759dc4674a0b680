/*
 * Answers the earning plans' commands by pairing each one with its use case in a shared frame.
 * Reads return the use case's result as the reply; changes run in a write transaction under the
 * tenant and user of the resolved context. Pausing and ending are separate commands that share one
 * request type.
 */
#include "desktop/commands/investor/investment_plans.hpp"

#include <utility>

#include "application/governance/investment_plans.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/investor/investor_wiring.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::investor {

namespace {

namespace ag = application::governance;
namespace rg = records::governance;
using desktop::sync::change_capture::SyncTable;

// Gives all the commands below their frame and the module named in their "execute" spans.
constexpr Register kPlans{{kInvestmentPlansTarget, Area::Governance, {}, false},
                          "ferrovane_application::use_cases::governance::investment_plans"};

}  // namespace

Answer investment_plan_list(Engine&, const Call& call, StatePtr state) {
  return read_command(kPlans, call, *state, &ag::investment_plans::list);
}

Answer investment_plan_get(Engine&, const Call& call, StatePtr state, std::string id) {
  // The id is parsed before the read frame is entered, so a malformed one never reaches the use
  // case.
  return get_command(kPlans, call, *state, id, &ag::investment_plans::get);
}

Answer investment_plan_create(Engine&, const Call& call, StatePtr state,
                              rg::CreateInvestmentPlanRequest req) {
  return write_command(kPlans, call, *state, req, &ag::investment_plans::create);
}

Answer investment_plan_update(Engine&, const Call& call, StatePtr state,
                              rg::UpdateInvestmentPlanRequest req) {
  return write_command(kPlans, call, *state, req, &ag::investment_plans::update);
}

Answer investment_plan_pause(Engine&, const Call& call, StatePtr state,
                             rg::InvestmentPlanStatusRequest req) {
  // Takes the same request type as ending a plan; only the use case passed here tells the two
  // apart.
  return write_command(kPlans, call, *state, req, &ag::investment_plans::pause);
}

Answer investment_plan_end(Engine&, const Call& call, StatePtr state,
                           rg::InvestmentPlanStatusRequest req) {
  return write_command(kPlans, call, *state, req, &ag::investment_plans::end);
}

Answer investment_plan_delete(Engine&, const Call& call, StatePtr state, std::string id,
                              std::int64_t version) {
  // The deletion is recorded with the version the row had before its removal, read from the table
  // and not from the `version` argument; 0 stands in if none was found.
  return delete_command(kPlans, call, *state, id, version, DeleteId::ParsedFirst,
                        SyncTable::InvestmentEarningPlans, &ag::investment_plans::remove);
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreateInvestmentPlanRequest>;
template struct ArgumentReader<records::governance::UpdateInvestmentPlanRequest>;
// One instantiation serves both pause and end, as they share the request type.
template struct ArgumentReader<records::governance::InvestmentPlanStatusRequest>;

}  // namespace ferrovane::desktop::commands
