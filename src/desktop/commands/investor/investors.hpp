// The investor register's commands. Every failure is logged once as an ERROR
// event of the module's target with the field error = "[code]: message".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/governance/investor_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::investor {

inline constexpr std::string_view kInvestorsTarget =
    "desktop_app_lib::commands::investor::investors";

Answer investor_list(Engine&, const Call&, StatePtr state);
Answer investor_get(Engine&, const Call&, StatePtr state, std::string id);
Answer investor_create(Engine&, const Call&, StatePtr state,
                       records::governance::CreateInvestorRequest req);
Answer investor_update(Engine&, const Call&, StatePtr state,
                       records::governance::UpdateInvestorRequest req);
Answer investor_delete(Engine&, const Call&, StatePtr state, std::string id, std::int64_t version);
Answer investor_get_cap_table_overview(Engine&, const Call&, StatePtr state);
Answer investor_export_cap_table(Engine&, const Call&, StatePtr state);

}  // namespace ferrovane::desktop::commands::investor
