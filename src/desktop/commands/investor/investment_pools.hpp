// The profit pools' commands: list, get, create, update, delete, a pool's
// periods and one period. Every failure is logged once as an ERROR event of
// the module's target with the field error = "[code]: message".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/governance/pool_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::investor {

inline constexpr std::string_view kInvestmentPoolsTarget =
    "desktop_app_lib::commands::investor::investment_pools";

Answer investment_pool_list(Engine&, const Call&, StatePtr state);
Answer investment_pool_get(Engine&, const Call&, StatePtr state, std::string id);
Answer investment_pool_create(Engine&, const Call&, StatePtr state,
                              records::governance::CreatePoolRequest req);
Answer investment_pool_update(Engine&, const Call&, StatePtr state,
                              records::governance::UpdatePoolRequest req);
Answer investment_pool_delete(Engine&, const Call&, StatePtr state, std::string id,
                              std::int64_t version);
Answer investment_pool_periods(Engine&, const Call&, StatePtr state, std::string pool_id);
Answer investment_pool_period_get(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::investor
