// The loyalty settings commands: read the tenant's programme settings (the
// defaults, unwritten, while the tenant has none) and replace them. The
// update's rows reach the outbox through the command's change set: the first
// update's row as a create, later ones as updates.
#pragma once

#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/customer_programs/loyalty_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::customer_programs {

inline constexpr std::string_view kLoyaltyTarget =
    "desktop_app_lib::commands::customer_programs::loyalty";

Answer customer_programs_loyalty_get_settings(Engine&, const Call&, StatePtr state);
Answer customer_programs_loyalty_update_settings(
    Engine&, const Call&, StatePtr state,
    records::customer_programs::UpdateLoyaltyProgramSettingRequest req);

}  // namespace ferrovane::desktop::commands::customer_programs
