// The damage-case commands: draft (create, update), complete, create and
// complete in one step, cancel, get and list.
//
// Branch rule: a user bound to a branch creates cases at the branch (a
// request naming another location is "FORBIDDEN", "You can only create
// records for your own branch.") and may change, complete or cancel only the
// branch's cases; the list shows the branch's cases whatever location is
// asked for. Lines without a unit take the product's stock unit; a unit the
// product cannot convert is refused ("VALIDATION"). Quantities are entered
// in stock units. A case is cancelled with a reason (the argument is
// required; the text is kept as sent).
//
// The rows each change writes reach the outbox through the command's change
// set (desktop/sync/change_capture/change_set.hpp). Every failure is logged
// once as an ERROR event of the module's target with the field
// error = "[code]: message".
#pragma once

#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/returns/damage_case_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::returns {

inline constexpr std::string_view kDamageCasesTarget =
    "desktop_app_lib::commands::returns::damage_cases";

Answer returns_create_damage_case(Engine&, const Call&, StatePtr state,
                                  records::returns::CreateDamageCaseRequest req);
Answer returns_update_damage_case(Engine&, const Call&, StatePtr state,
                                  records::returns::UpdateDamageCaseRequest req);
Answer returns_complete_damage_case(Engine&, const Call&, StatePtr state, std::string id);
Answer returns_create_and_complete_damage_case(Engine&, const Call&, StatePtr state,
                                               records::returns::CreateDamageCaseRequest req);
Answer returns_cancel_damage_case(Engine&, const Call&, StatePtr state, std::string id,
                                  std::string reason);
Answer returns_get_damage_case(Engine&, const Call&, StatePtr state, std::string id);
Answer returns_list_damage_cases(Engine&, const Call&, StatePtr state,
                                 std::optional<std::string> location_id);

}  // namespace ferrovane::desktop::commands::returns
