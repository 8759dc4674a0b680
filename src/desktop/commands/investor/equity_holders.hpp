// The equity holders' commands. Every failure is logged once as an ERROR
// event of the module's target with the field error = "[code]: message".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/governance/equity_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::investor {

inline constexpr std::string_view kEquityHoldersTarget =
    "desktop_app_lib::commands::investor::equity_holders";

Answer equity_holder_list(Engine&, const Call&, StatePtr state);
Answer equity_holder_get(Engine&, const Call&, StatePtr state, std::string id);
Answer equity_holder_create(Engine&, const Call&, StatePtr state,
                            records::governance::CreateEquityHolderRequest req);
Answer equity_holder_update(Engine&, const Call&, StatePtr state,
                            records::governance::UpdateEquityHolderRequest req);
Answer equity_holder_delete(Engine&, const Call&, StatePtr state, std::string id,
                            std::int64_t version);

}  // namespace ferrovane::desktop::commands::investor
