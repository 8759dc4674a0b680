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
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kPlansFrame{kInvestmentPlansTarget, Area::Governance, {}, false};
constexpr std::string_view kPlansUseCase =
    "ferrovane_application::use_cases::governance::investment_plans";

template <class Request, class Run>
Answer plan_write(std::string_view command, const CommandState& state, const Request& req,
                  Run&& use) {
  return investor_write(kPlansFrame, command, state, req_span_field(kPlansFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kPlansUseCase, [&] {
                            return records::write_text(
                                use(services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

}  // namespace

Answer investment_plan_list(Engine&, const Call& call, StatePtr state) {
  return investor_read(
      kPlansFrame, call.name, *state, {},
      [&](const ag::GovernanceServices& services, FrameRun& run) {
        return execute_use_case(run, kPlansUseCase, [&] {
          return records::write_text(ag::investment_plans::list(services, run.context.tenant_id));
        });
      });
}

Answer investment_plan_get(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid plan_id;
  if (auto failed =
          invalid_id(kPlansFrame, call.name, id, plan_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return investor_read(kPlansFrame, call.name, *state, {{"id", id}},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kPlansUseCase, [&] {
                           return records::write_text(
                               ag::investment_plans::get(services, run.context.tenant_id, plan_id));
                         });
                       });
}

Answer investment_plan_create(Engine&, const Call& call, StatePtr state,
                              rg::CreateInvestmentPlanRequest req) {
  return plan_write(call.name, *state, req, &ag::investment_plans::create);
}

Answer investment_plan_update(Engine&, const Call& call, StatePtr state,
                              rg::UpdateInvestmentPlanRequest req) {
  return plan_write(call.name, *state, req, &ag::investment_plans::update);
}

Answer investment_plan_pause(Engine&, const Call& call, StatePtr state,
                             rg::InvestmentPlanStatusRequest req) {
  return plan_write(call.name, *state, req, &ag::investment_plans::pause);
}

Answer investment_plan_end(Engine&, const Call& call, StatePtr state,
                           rg::InvestmentPlanStatusRequest req) {
  return plan_write(call.name, *state, req, &ag::investment_plans::end);
}

Answer investment_plan_delete(Engine&, const Call& call, StatePtr state, std::string id,
                              std::int64_t version) {
  SpanFields fields{{"id", id}, {"version", std::to_string(version)}, {"tenant_id", ""}};
  Uuid plan_id;
  if (auto failed = invalid_id(kPlansFrame, call.name, id, plan_id, fields)) return *failed;
  return investor_write(
      kPlansFrame, call.name, *state, {{"id", id}, {"version", std::to_string(version)}},
      [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture& changes) {
        const std::string key = plan_id.to_string();
        const auto before = changes.version(SyncTable::InvestmentEarningPlans, key);
        execute_use_case(run, kPlansUseCase, [&] {
          ag::investment_plans::remove(services, run.context.tenant_id, run.context.user_id,
                                       plan_id, version);
          return 0;
        });
        changes.deletion(SyncTable::InvestmentEarningPlans, key, before.value_or(0));
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreateInvestmentPlanRequest>;
template struct ArgumentReader<records::governance::UpdateInvestmentPlanRequest>;
template struct ArgumentReader<records::governance::InvestmentPlanStatusRequest>;

}  // namespace ferrovane::desktop::commands
