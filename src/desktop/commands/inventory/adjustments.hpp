// The manual adjustment commands: create, get, list, note update and the
// refused delete.
//
// inv_create_adjustment applies the branch scope (a branch user adjusts only
// their branch: "FORBIDDEN", "You can only create records for your own
// branch."), converts the quantity into stock units through the product's
// unit edge ("VALIDATION", "No UOM edge found for unit <unit> on product
// <product>"), rounded to four places, halves away from zero, and runs the
// use case. inv_list_adjustments narrows a branch user's list to the branch.
// Every failure is logged once as an ERROR event of the target below.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/inventory/adjustment_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::inventory {

inline constexpr std::string_view kAdjustmentsTarget =
    "desktop_app_lib::commands::inventory::adjustments";

Answer inv_create_adjustment(Engine&, const Call&, StatePtr state,
                             records::inventory::CreateAdjustmentRequest req);
Answer inv_get_adjustment(Engine&, const Call&, StatePtr state, std::string id);
Answer inv_list_adjustments(Engine&, const Call&, StatePtr state,
                            std::optional<std::string> location_id);
Answer inv_update_adjustment_note(Engine&, const Call&, StatePtr state, std::string id,
                                  records::inventory::UpdateAdjustmentNoteRequest req);
Answer inv_delete_adjustment(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::inventory
