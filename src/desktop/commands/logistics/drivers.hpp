// The driver commands: list, read, create, update and delete drivers.
// Drivers belong to the tenant (no branch rule). Ids are parsed before the
// session is looked at and recorded in their stored form; the changed rows
// reach the outbox through the command's change set, a delete going to the
// server as a deletion on the version the driver had before it.
#pragma once

#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/logistics/delivery_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::logistics {

inline constexpr std::string_view kDriversTarget = "desktop_app_lib::commands::logistics::drivers";

Answer logistics_list_drivers(Engine&, const Call&, StatePtr state);
Answer logistics_get_driver(Engine&, const Call&, StatePtr state, std::string id);
Answer logistics_create_driver(Engine&, const Call&, StatePtr state,
                               records::logistics::CreateDriverRequest req);
Answer logistics_update_driver(Engine&, const Call&, StatePtr state, std::string id,
                               records::logistics::UpdateDriverRequest req);
Answer logistics_delete_driver(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::logistics
