// The location commands: list, get, create, update and delete.
//
// Each: its id argument parsed as a UUID in any standard form ("INVALID_ID",
// "Invalid identifier: <as sent>"; the delete looks at the session first), the
// command context ("INTERNAL" with the context's text), one use case of
// application/inventory/locations (which checks its own permission), the
// inventory error mapping on failure. No branch scope: a branch user sees and
// changes every location of the tenant. Every failure is logged once as an
// ERROR event of the target below with the field error = "[code]: message".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/inventory/location_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::inventory {

inline constexpr std::string_view kLocationsTarget =
    "desktop_app_lib::commands::inventory::locations";

Answer inv_list_locations(Engine&, const Call&, StatePtr state);
Answer inv_get_location(Engine&, const Call&, StatePtr state, std::string id);
Answer inv_create_location(Engine&, const Call&, StatePtr state,
                           records::inventory::CreateLocationRequest req);
Answer inv_update_location(Engine&, const Call&, StatePtr state, std::string id,
                           records::inventory::UpdateLocationRequest request);
Answer inv_delete_location(Engine&, const Call&, StatePtr state, std::string id);

// After the tenant's settings were saved naming `location_id` as the default
// location (none: no default): the locations' own marks made to agree, as a
// write of the command `command` (its rows captured for upload). A failure is
// logged as the command's ERROR event; false then.
bool follow_tenant_default_location(const CommandState& state, std::string_view command,
                                    const std::optional<domain::shared::Uuid>& location_id);

}  // namespace ferrovane::desktop::commands::inventory
