// The earning plans' commands: list, get, create, update, pause, end and
// delete. Every failure is logged once as an ERROR event of the module's
// target with the field error = "[code]: message".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/governance/plan_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::investor {

inline constexpr std::string_view kInvestmentPlansTarget =
    "desktop_app_lib::commands::investor::investment_plans";

Answer investment_plan_list(Engine&, const Call&, StatePtr state);
Answer investment_plan_get(Engine&, const Call&, StatePtr state, std::string id);
Answer investment_plan_create(Engine&, const Call&, StatePtr state,
                              records::governance::CreateInvestmentPlanRequest req);
Answer investment_plan_update(Engine&, const Call&, StatePtr state,
                              records::governance::UpdateInvestmentPlanRequest req);
Answer investment_plan_pause(Engine&, const Call&, StatePtr state,
                             records::governance::InvestmentPlanStatusRequest req);
Answer investment_plan_end(Engine&, const Call&, StatePtr state,
                           records::governance::InvestmentPlanStatusRequest req);
Answer investment_plan_delete(Engine&, const Call&, StatePtr state, std::string id,
                              std::int64_t version);

}  // namespace ferrovane::desktop::commands::investor
