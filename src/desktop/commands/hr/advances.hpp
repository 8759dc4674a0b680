// The salary advance commands: pay one out, cancel it, read and list them.
//
// The writes run in one write transaction (command_write.hpp) and record,
// before the commit, the advance row, the expense that books its payout with
// the transaction that pays it (and the expense category when the payout
// created it), and the advance's new audit rows. Advances carry no branch.
// Every failure is logged once as an ERROR event of the module's target with
// the field error = "[code]: message".
#pragma once

#include <cstdint>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/hr/advance_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::hr {

inline constexpr std::string_view kAdvancesTarget = "desktop_app_lib::commands::hr::advances";

Answer hr_create_advance(Engine&, const Call&, StatePtr state,
                         records::hr::CreateAdvanceRequest req);
Answer hr_list_advances(Engine&, const Call&, StatePtr state,
                        std::optional<std::string> location_id);
Answer hr_get_advance(Engine&, const Call&, StatePtr state, std::string id);
Answer hr_cancel_advance(Engine&, const Call&, StatePtr state, std::string id,
                         std::int64_t version);

}  // namespace ferrovane::desktop::commands::hr
