// The product display commands: display positions (list, create, update,
// delete), putting a product on display or taking it off, and the lists of
// display status and display events.
//
// Identifier arguments are parsed as UUIDs in any standard form
// ("INVALID_ID", "Invalid identifier: <as sent>"). A branch-bound caller is
// refused a location, or a stored position, of another branch ("FORBIDDEN",
// "You can only create records for your own branch.") before the permission
// is looked at; lists narrow such a caller to the branch. Every writing
// command records its rows and its new audit rows before its commit.
#pragma once

#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/inventory/display_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::inventory {

inline constexpr std::string_view kDisplayTarget = "desktop_app_lib::commands::inventory::display";

Answer inv_list_display_positions(Engine&, const Call&, StatePtr state,
                                  std::optional<std::string> location_id);
Answer inv_create_display_position(Engine&, const Call&, StatePtr state,
                                   records::inventory::CreateDisplayPositionRequest req);
Answer inv_update_display_position(Engine&, const Call&, StatePtr state, std::string id,
                                   records::inventory::UpdateDisplayPositionRequest request);
Answer inv_delete_display_position(Engine&, const Call&, StatePtr state, std::string id);
Answer inv_set_product_display(Engine&, const Call&, StatePtr state,
                               records::inventory::SetProductDisplayRequest req);
Answer inv_list_product_display(Engine&, const Call&, StatePtr state,
                                std::optional<std::string> location_id,
                                std::optional<bool> is_displayed);
Answer inv_list_product_display_events(Engine&, const Call&, StatePtr state,
                                       std::optional<std::string> product_id,
                                       std::optional<std::string> location_id);

}  // namespace ferrovane::desktop::commands::inventory
